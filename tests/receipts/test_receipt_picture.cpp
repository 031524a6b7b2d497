/*
 * Loads a small scene into a visible window, captures one item of it as a PNG and checks the
 * decoded pixels. It covers the grab itself: three pixels per unit, the white margin, and an empty
 * result when there is nothing to grab.
 */
#include "receipt_picture.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "test_support.h"

// The shared receipt picture, taken from a card drawn in a real window.
class ReceiptPictureTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cardBecomesAPngWithAWhiteMargin();
    void cardThatIsNotDrawnGivesNothing();
};

void ReceiptPictureTest::cardBecomesAPngWithAWhiteMargin()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The card sits away from the window's corner, so a capture of the wrong area shows. The blue
    // square marks the card's own top-left corner.
    component.setData(R"(
        import QtQuick
        import QtQuick.Window
        Window {
            width: 400; height: 300; visible: true
            Rectangle {
                objectName: "card"; x: 20; y: 10; width: 280; height: 100; color: "red"
                Rectangle { width: 10; height: 10; color: "blue" }
            }
        })",
                      QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    QVERIFY2(window, qPrintable(component.errorString()));
    // An item can be grabbed only once its window is shown.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *card = window->findChild<QQuickItem *>(QStringLiteral("card"));
    QVERIFY(card);

    const QByteArray png = await(ReceiptPicture::capturePng(card));
    const QImage picture = QImage::fromData(png, "PNG");
    // 280 units at 3 pixels each, plus 72 pixels of white on each side.
    QCOMPARE(picture.size(), QSize(984, 444));
    QCOMPARE(picture.pixelColor(71, 100), QColor(Qt::white));
    QCOMPARE(picture.pixelColor(72 + 15, 72 + 15), QColor(Qt::blue)); // the 10-unit corner is 30 pixels
    // 45 pixels in is past the 30-pixel blue square, so red shows here.
    QCOMPARE(picture.pixelColor(72 + 45, 72 + 15), QColor(Qt::red));
    QCOMPARE(picture.pixelColor(911, 371), QColor(Qt::red));
    QCOMPARE(picture.pixelColor(912, 372), QColor(Qt::white));
}

void ReceiptPictureTest::cardThatIsNotDrawnGivesNothing()
{
    // This item has a size but no window to draw it.
    QQuickItem loose;
    loose.setSize(QSizeF(280, 100));
    QVERIFY(await(ReceiptPicture::capturePng(&loose)).isEmpty());
    QVERIFY(await(ReceiptPicture::capturePng(nullptr)).isEmpty());
}

QTEST_MAIN(ReceiptPictureTest)
#include "test_receipt_picture.moc"
