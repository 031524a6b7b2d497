#include "pos_images.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(RukkaBooksPlugin)
Q_IMPORT_QML_PLUGIN(RukkaStylePlugin)

// The shared look-and-motion components and picture references, driven through real QML.
class UiComponentsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void picturesAreReferredToByKind_data();
    void picturesAreReferredToByKind();
    void pickedFilesBecomePathsOrDataUrls();
    void avatarShowsInitialWithoutPicture_data();
    void avatarShowsInitialWithoutPicture();
    void loaderFallsBackToTheIcon();
    void fadeInTakesItsDurationPlusTheExtra();
    void pagesAreAnimatedAndGiveTheirResult();

private:
    QObject *create(const QByteArray &qml);
    QQmlEngine m_engine;
    QList<QObject *> m_created;
};

void UiComponentsTest::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("RukkaStyle"));
    m_engine.addImportPath(QStringLiteral("qrc:/"));
    m_engine.addImageProvider(QStringLiteral("posfile"), new PosFileImageProvider);
}

QObject *UiComponentsTest::create(const QByteArray &qml)
{
    QQmlComponent component(&m_engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/test.qml")));
    QObject *object = component.create();
    if (!object)
        qWarning() << component.errors();
    m_created.append(object);
    return object;
}

void UiComponentsTest::picturesAreReferredToByKind_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("source");
    QTest::newRow("data url") << "data:image/png;base64,iVBORw0KGgo="
                              << "data:image/png;base64,iVBORw0KGgo=";
    QTest::newRow("data url that is not base64 is a file") << "data:image/png;base64,***"
                                                           << "image://posfile/data%3Aimage%2Fpng%3Bbase64%2C%2A%2A%2A";
    QTest::newRow("https") << "https://x.test/a.png"
                           << "https://x.test/a.png";
    QTest::newRow("blob") << "blob:abc"
                          << "blob:abc";
    QTest::newRow("file path") << "/pics/shop logo.png"
                               << "image://posfile/%2Fpics%2Fshop%20logo.png";
    QTest::newRow("none") << ""
                          << "";
}

void UiComponentsTest::picturesAreReferredToByKind()
{
    QFETCH(QString, reference);
    QFETCH(QString, source);
    QCOMPARE(PosImages::sourceFor(reference).toString(QUrl::FullyEncoded), source);
}

void UiComponentsTest::pickedFilesBecomePathsOrDataUrls()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logo.png"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(path));
    QCOMPARE(PosImages::referenceForPickedFile(QUrl::fromLocalFile(path)), path);
    QVERIFY(PosImages::localFileExists(path));
    QVERIFY(!PosImages::localFileExists(dir.filePath(QStringLiteral("gone.png"))));
    QVERIFY(!PosImages::localFileExists(QString()));
    QCOMPARE(PosImages::dataUrl("abc", QString()), QStringLiteral("data:image/jpeg;base64,YWJj"));
    QCOMPARE(PosImages::dataUrl("abc", QStringLiteral("image/png")), QStringLiteral("data:image/png;base64,YWJj"));
    // A file that later disappears leaves the avatar empty, not broken.
    QSize size;
    QVERIFY(
        PosFileImageProvider().requestImage(QString::fromLatin1(QUrl::toPercentEncoding(path)), &size, {}).width() ==
        4);
    QVERIFY(PosFileImageProvider().requestImage(QStringLiteral("%2Fnowhere.png"), &size, {}).isNull());
}

void UiComponentsTest::avatarShowsInitialWithoutPicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("shown");
    QTest::newRow("first letter upper case") << "ali"
                                             << ""
                                             << "A";
    QTest::newRow("empty name") << ""
                                << ""
                                << "?";
    QTest::newRow("icon wins") << "ali"
                               << "★"
                               << "★";
}

void UiComponentsTest::avatarShowsInitialWithoutPicture()
{
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QFETCH(QString, shown);
    QObject *avatar = create("import RukkaBooks\nPosImageAvatar { radiusSize: 20 }");
    QVERIFY(avatar);
    avatar->setProperty("name", name);
    avatar->setProperty("icon", icon);
    QObject *label = avatar->findChild<QObject *>(QStringLiteral("avatarInitial"));
    QVERIFY(label);
    QCOMPARE(label->property("text").toString(), shown);
}

void UiComponentsTest::loaderFallsBackToTheIcon()
{
    QObject *loader = create("import RukkaBooks\nBrandLoader { width: 300; height: 300 }");
    QVERIFY(loader);
    QObject *mark = loader->findChild<QObject *>(QStringLiteral("brandMark"));
    QTRY_COMPARE(mark->property("status").toInt(), 1); // Image.Ready
    QCOMPARE(loader->property("color").value<QColor>(), QColor(Qt::black));

    QObject *broken = create("import RukkaBooks\nBrandLoader { width: 300; height: 300; "
                             "markSource: \"qrc:/assets/branding/missing.png\" }");
    QObject *icon = broken->findChild<QObject *>(QStringLiteral("brandIcon"));
    QTRY_VERIFY(icon->property("visible").toBool());
    QTRY_COMPARE(icon->property("status").toInt(), 1);
}

void UiComponentsTest::fadeInTakesItsDurationPlusTheExtra()
{
    QObject *fade = create("import RukkaBooks\nFadeSlideIn { extraMs: 60 }");
    QVERIFY(fade);
    QCOMPARE(fade->property("durationMs").toInt(), 340);
}

void UiComponentsTest::pagesAreAnimatedAndGiveTheirResult()
{
    QObject *window = create("import QtQuick\nimport RukkaBooks\nWindow { width: 300; height: 300; visible: true\n"
                             "  property alias stack: stack\n  AppStackView { id: stack; anchors.fill: parent;"
                             " initialItem: Rectangle {} }\n"
                             "  Component { id: page; Rectangle { property var pageResult: 7 } }\n"
                             "  property var result\n"
                             "  function open() { stack.pushSmooth(page, {}, function (r) { result = r }) }\n"
                             "  function back() { stack.pop() }\n}");
    QVERIFY(window);
    QObject *stack = window->property("stack").value<QObject *>();
    QVERIFY(QTest::qWaitForWindowExposed(qobject_cast<QWindow *>(window)));

    // Both ways are animated (the lengths themselves are theme constants; Xvfb's frame clock makes wall-clock
    // checks of them unreliable).
    QMetaObject::invokeMethod(window, "open");
    QVERIFY(stack->property("busy").toBool());
    QTRY_VERIFY(!stack->property("busy").toBool());
    QCOMPARE(stack->property("depth").toInt(), 2);
    QMetaObject::invokeMethod(window, "back");
    QVERIFY(stack->property("busy").toBool());
    QTRY_VERIFY(!stack->property("busy").toBool());
    QCOMPARE(stack->property("depth").toInt(), 1);
    // The page's result reaches the caller when it is popped.
    QTRY_COMPARE(window->property("result").toInt(), 7);
}

QTEST_MAIN(UiComponentsTest)
#include "test_ui_components.moc"
