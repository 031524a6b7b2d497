/*
 * Checks how picture references are turned into image sources, and how a handful of QML components
 * behave when built from short inline QML. The picture tests call PosImages and
 * PosFileImageProvider directly, on files made in temporary folders. The component tests build
 * their object through create(), on one engine that initTestCase() must have prepared first, then
 * read properties by name or find children by objectName. Whatever loads or animates is polled
 * with a timeout rather than read once.
 */
#include "pos_images.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <sys/stat.h>

// Statically linked QML plugins register their types only when the program refers to them, so
// without these two lines the imports in the inline QML could fail.
Q_IMPORT_QML_PLUGIN(RukkaBooksPlugin)
Q_IMPORT_QML_PLUGIN(RukkaStylePlugin)

// The shared look-and-motion components and picture references, driven through real QML.
class UiComponentsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Qt Test calls a slot ending in _data before its namesake, then runs the namesake once for
    // each row, so the two names must stay in step.
    void picturesAreReferredToByKind_data();
    void picturesAreReferredToByKind();
    void pickedFilesBecomeDataUrls();
    void avatarShowsInitialWithoutPicture_data();
    void avatarShowsInitialWithoutPicture();
    void loaderFallsBackToTheIcon();
    void fadeInTakesItsDurationPlusTheExtra();
    void pagesAreAnimatedAndGiveTheirResult();

private:
    // Gives null when the QML does not build, so callers need to check before using the object.
    QObject *create(const QByteArray &qml);
    // One engine serves all the tests, so the import path and image provider set at the start hold
    // for every object made later.
    QQmlEngine m_engine;
    QList<QObject *> m_created;
};

void UiComponentsTest::initTestCase()
{
    // The style has to be chosen before the first Qt Quick Controls type is loaded; a later call
    // has no effect.
    QQuickStyle::setStyle(QStringLiteral("RukkaStyle"));
    m_engine.addImportPath(QStringLiteral("qrc:/"));
    m_engine.addImageProvider(QStringLiteral("posfile"), new PosFileImageProvider);
}

QObject *UiComponentsTest::create(const QByteArray &qml)
{
    QQmlComponent component(&m_engine);
    // The URL is only the base for relative paths and the name shown in errors; the content comes
    // from the byte array.
    component.setData(qml, QUrl(QStringLiteral("qrc:/test.qml")));
    QObject *object = component.create();
    // The errors are printed here because the component, which holds them, is gone once this
    // method returns.
    if (!object)
        qWarning() << component.errors();
    m_created.append(object);
    return object;
}

void UiComponentsTest::picturesAreReferredToByKind_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("logoSource"); // "<file>" stands for the temporary picture file
    QTest::newRow("data url") << "data:image/png;base64,iVBORw0KGgo="
                              << "data:image/png;base64,iVBORw0KGgo="
                              << "data:image/png;base64,iVBORw0KGgo=";
    // The asterisks are outside the base64 alphabet, so the right prefix alone is not enough to be
    // accepted.
    QTest::newRow("data url that is not base64") << "data:image/png;base64,***"
                                                 << ""
                                                 << "";
    QTest::newRow("https") << "https://x.test/a.png"
                           << "https://x.test/a.png"
                           << "https://x.test/a.png";
    QTest::newRow("http") << "http://x.test/a.png"
                          << "http://x.test/a.png"
                          << "http://x.test/a.png";
    QTest::newRow("blob") << "blob:abc"
                          << ""
                          << "";
    // A path in the books may have come from anywhere; only this machine's own logo is read from disk.
    QTest::newRow("path of a picture") << "<file>"
                                       << ""
                                       << "image://posfile/<file>";
    QTest::newRow("file url of a picture") << "file://<file>"
                                           << ""
                                           << "image://posfile/<file>";
    // A FIFO exists but is no regular file, and opening one for reading with no writer would
    // block.
    QTest::newRow("path of a FIFO") << "<fifo>"
                                    << ""
                                    << "";
    QTest::newRow("path of nothing") << "/pics/shop logo.png"
                                     << ""
                                     << "";
    QTest::newRow("none") << ""
                          << ""
                          << "";
}

void UiComponentsTest::picturesAreReferredToByKind()
{
    QFETCH(QString, reference);
    QFETCH(QString, source);
    QFETCH(QString, logoSource);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("logo.png"));
    QImage(4, 4, QImage::Format_RGB32).save(file);
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The rows are built before the temporary folder exists, so the real paths are put in here.
    reference.replace(QStringLiteral("<file>"), file).replace(QStringLiteral("<fifo>"), fifo);
    // Slashes are encoded too, so the whole path travels as one image id: "/tmp/d/logo.png"
    // becomes "%2Ftmp%2Fd%2Flogo.png".
    logoSource.replace(QStringLiteral("<file>"), QString::fromLatin1(QUrl::toPercentEncoding(file)));
    QCOMPARE(PosImages::sourceFor(reference).toString(QUrl::FullyEncoded), source);
    QCOMPARE(PosImages::logoSourceFor(reference).toString(QUrl::FullyEncoded), logoSource);
}

// A picked picture is stored as its content, at most 512 pixels a side: JPEG, or PNG when it has
// transparency. A FIFO or a missing file gives nothing, and returns at once.
void UiComponentsTest::pickedFilesBecomeDataUrls()
{
    QTemporaryDir dir;
    // Base64 has no comma, so the first one ends the data URL's header and the rest is the
    // picture.
    const auto decoded = [](const QString &reference) {
        const qsizetype comma = reference.indexOf(u',');
        return QImage::fromData(QByteArray::fromBase64(reference.mid(comma + 1).toLatin1()));
    };
    const QString photo = dir.filePath(QStringLiteral("photo.png"));
    // The longer side sets the scale: 2000 goes down to 512, a factor of 0.256, which takes 1000
    // to 256.
    QImage wide(2000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::red);
    QVERIFY(wide.save(photo));
    const QString stored = PosImages::referenceForPickedFile(QUrl::fromLocalFile(photo));
    QVERIFY(stored.startsWith(QStringLiteral("data:image/jpeg;base64,")));
    QCOMPARE(decoded(stored).size(), QSize(512, 256));
    QCOMPARE(PosImages::sourceFor(stored).toString(), stored);

    const QString icon = dir.filePath(QStringLiteral("icon.png"));
    // Both sides are under 512, so the size must stay 40 by 20; small pictures are not enlarged.
    QImage clear(40, 20, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    QVERIFY(clear.save(icon));
    const QString small = PosImages::referenceForPickedFile(QUrl::fromLocalFile(icon));
    QVERIFY(small.startsWith(QStringLiteral("data:image/png;base64,")));
    QCOMPARE(decoded(small).size(), QSize(40, 20));
    QCOMPARE(decoded(small).pixelColor(0, 0).alpha(), 0);

    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(PosImages::referenceForPickedFile(QUrl::fromLocalFile(fifo)), QString());
    QCOMPARE(PosImages::referenceForPickedFile(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.png")))),
             QString());
    const QString notAPicture = dir.filePath(QStringLiteral("notes.txt"));
    QFile text(notAPicture);
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not a picture") > 0);
    // Closing flushes the buffered text, so the next call meets a file with content that is no
    // image, not an empty one.
    text.close();
    QCOMPARE(PosImages::referenceForPickedFile(QUrl::fromLocalFile(notAPicture)), QString());
    QCOMPARE(PosImages::referenceForPickedFile(QUrl(QStringLiteral("https://x.test/a.png"))),
             QStringLiteral("https://x.test/a.png"));

    // Saved again, a path of older versions becomes the picture while its file is there, else stays.
    QCOMPARE(PosImages::storedReference(photo), stored);
    // Comparing with the earlier result also needs the same pixels to encode to the same bytes
    // each time.
    QCOMPARE(PosImages::storedReference(QUrl::fromLocalFile(photo).toString()), stored);
    const QString gone = dir.filePath(QStringLiteral("gone.png"));
    // Unlike a fresh pick, which gives an empty string here, an unreadable path is kept, so saving
    // again does not lose the reference.
    QCOMPARE(PosImages::storedReference(gone), gone);
    QCOMPARE(PosImages::storedReference(fifo), fifo);
    QCOMPARE(PosImages::storedReference(stored), stored);
    QCOMPARE(PosImages::storedReference(QString()), QString());

    // The logo's provider reads regular files only, at the size asked for.
    QSize size;
    // The path is encoded as in logoSourceFor(), since the provider receives the id in that form.
    const auto request = [&](const QString &path, QSize wanted) {
        return PosFileImageProvider().requestImage(QString::fromLatin1(QUrl::toPercentEncoding(path)), &size, wanted);
    };
    // The picture covers the wanted square rather than fitting inside it: 1000 goes to 112, a
    // factor of 0.112, so 2000 becomes 224.
    QCOMPARE(request(photo, QSize(112, 112)).size(), QSize(224, 112));
    QVERIFY(request(fifo, QSize()).isNull());
    QVERIFY(request(gone, QSize()).isNull());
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
    // The properties are set after creation, so the label has to follow changes and not just its
    // starting values.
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

    // The mark's file does not exist, so the icon must become visible, and also be loaded itself.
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
    // With 60 extra, a total of 340 leaves 280 for the component's own duration.
    QCOMPARE(fade->property("durationMs").toInt(), 340);
}

void UiComponentsTest::pagesAreAnimatedAndGiveTheirResult()
{
    // The callback given to pushSmooth() stores what it receives in the window's result, and the
    // page offers 7 as its pageResult.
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
    // The invoked function has already run when this line is reached, so a change of page without
    // a transition would show as not busy.
    QVERIFY(stack->property("busy").toBool());
    // The push must finish first; otherwise the busy check after going back could be met by this
    // transition instead of the pop's.
    QTRY_VERIFY(!stack->property("busy").toBool());
    QCOMPARE(stack->property("depth").toInt(), 2);
    QMetaObject::invokeMethod(window, "back");
    QVERIFY(stack->property("busy").toBool());
    QTRY_VERIFY(!stack->property("busy").toBool());
    QCOMPARE(stack->property("depth").toInt(), 1);
    // The page's result reaches the caller when it is popped.
    QTRY_COMPARE(window->property("result").toInt(), 7);
}

// The class is declared in a .cpp file, so its generated moc code has to be included at the end.
QTEST_MAIN(UiComponentsTest)
#include "test_ui_components.moc"
