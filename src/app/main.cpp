#include "api_base_url.h"
#include "api_client.h"
#include "app_container.h"
#include "app_qml.h"
#include "backup_controller.h"
#include "data_folder_lock.h"
#include "file_log.h"
#include "logging.h"
#include "pos_images.h"
#include "run_settings.h"
#include "run_to_completion.h"
#ifdef RUKKA_TEST_HOOKS
#include "replay_edits.h"
#endif

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(RukkaBooksPlugin)
Q_IMPORT_QML_PLUGIN(RukkaStylePlugin)

namespace {
// The parties list once it holds rows, searched through the visual tree (pages sit in stacks and loaders).
bool partiesListed(QQuickItem *item)
{
    if (!item)
        return false;
    if (item->objectName() == QLatin1String("customerList") && item->isVisible())
        return item->property("count").toInt() > 0;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.cbegin(), children.cend(), partiesListed);
}

// For the start-up benchmark: prints the wall-clock time of the first frame that shows the login page, or
// (signed in) the parties with their rows, and quits when asked to.
void reportFirstFrame(QQmlApplicationEngine &engine, AppContainer &container)
{
    auto *window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return;
    // Frames are reported from the render thread, so several may already be queued when the first one
    // reports: the connection is shared and the report happens once.
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto listedBefore = std::make_shared<bool>(false);
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [=, &container] {
        if (!*connection)
            return;
        const char *what = nullptr;
        if (container.shellPage() == QLatin1String("login"))
            what = "login";
        else if (*listedBefore) // the frame after the rows exist is the one that shows them
            what = "parties";
        else if (container.shellPage() == QLatin1String("home"))
            *listedBefore = partiesListed(window->contentItem());
        if (!what)
            return;
        QObject::disconnect(*connection);
        *connection = QMetaObject::Connection();
        std::printf("%s drawn at %lld\n", what, static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        std::fflush(stdout);
        if (qgetenv("RUKKA_REPORT_STARTUP") == "quit")
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
}
// Tells the user that another copy has this data folder, on stderr and (where a screen can show it) in a
// small window; returns when the user has read it.
void sayFolderInUse(const QString &dataDir, const QString &holder)
{
    const QString who = holder.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(holder);
    const QString message = QStringLiteral("Rukka Books is already open on this computer with the same data%1. Use the "
                                           "open window, or close it before starting Rukka Books again.")
                                .arg(who);
    std::fprintf(stderr, "rukkabooks: %s\nData folder: %s\n", qPrintable(message),
                 qPrintable(QDir::toNativeSeparators(dataDir)));
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("message"), message);
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Controls
        import QtQuick.Layouts
        ApplicationWindow {
            id: window
            title: "Rukka Books"
            width: 460; height: 200; visible: true
            flags: Qt.Dialog
            ColumnLayout {
                anchors.fill: parent; anchors.margins: 24; spacing: 16
                Label { text: message; wrapMode: Text.Wrap; Layout.fillWidth: true; font.pixelSize: 15 }
                Button {
                    text: "Close"; highlighted: true; focus: true; Layout.alignment: Qt.AlignRight
                    onClicked: Qt.quit()
                    Keys.onReturnPressed: Qt.quit(); Keys.onEscapePressed: Qt.quit()
                }
            }
        })");
    if (!engine.rootObjects().isEmpty())
        QGuiApplication::exec();
}

// The server from the command line, the environment or the data folder; otherwise (or when the one given
// is refused) the user is asked. Empty when the user closed the window instead.
QString askForServerIfNeeded(const QStringList &arguments, const QString &dataDir)
{
    const ServerAddress::Choice choice = ServerAddress::resolve(arguments, dataDir);
    if (!choice.url.isEmpty())
        return choice.url;
    if (!choice.problem.isEmpty())
        std::fprintf(stderr, "rukkabooks: %s\n", qPrintable(choice.problem));
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({{QStringLiteral("dataDir"), dataDir}, {QStringLiteral("problem"), choice.problem}});
    engine.load(QUrl(QStringLiteral("qrc:/RukkaBooks/shell/ServerAddressWindow.qml")));
    if (engine.rootObjects().isEmpty())
        return {};
    QObject *window = engine.rootObjects().first();
    if (qEnvironmentVariableIsSet("RUKKA_REPORT_STARTUP")) {
        // For the package check: the question was drawn on screen.
        if (auto *quick = qobject_cast<QQuickWindow *>(window)) {
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = QObject::connect(quick, &QQuickWindow::frameSwapped, quick, [once] {
                if (!*once)
                    return;
                QObject::disconnect(*once);
                *once = QMetaObject::Connection();
                std::printf("server question drawn at %lld\n",
                            static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
                std::fflush(stdout);
                if (qgetenv("RUKKA_REPORT_STARTUP") == "quit")
                    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            });
        }
    }
    QGuiApplication::exec(); // until the window closes, answered or not
    return window->property("accepted").toString();
}
} // namespace

int main(int argc, char *argv[])
{
    // For the crash tests only: edits made without a window (see replay_edits.h).
#ifdef RUKKA_TEST_HOOKS
    if (ReplayEdits::requested(argc, argv))
        return ReplayEdits::run(argc, argv);
#endif

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Rukka Books"));
    QGuiApplication::setOrganizationName(QStringLiteral("Rukka"));
    // The desktop matches the window to its menu entry and shows the same icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("pk.rukkabooks.RukkaBooks"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/branding/app_icon.png")));
    QQuickStyle::setStyle(QStringLiteral("RukkaStyle"));

    const QStringList arguments = QCoreApplication::arguments();
    const QString dataDir = RunSettings::resolveDataDir(arguments);
    // Before anything opens the data: a second copy leaves it untouched.
    DataFolderLock lock(dataDir);
    if (!lock.acquire()) {
        sayFolderInUse(dataDir, lock.holderDescription());
        return 3;
    }
    // Only the copy holding the folder writes its log.
    const FileLog log(FileLog::folderIn(dataDir));
    qCInfo(lcApp, "Rukka Books %s started", ApiClient::appVersion);
    AppContainer::Overrides overrides;
#ifdef RUKKA_TEST_HOOKS
    // The start-up benchmark's prepared folder is signed in without a keyring.
    const QString testSecrets = qEnvironmentVariable("RUKKA_TEST_SECRETS_FILE");
    if (!testSecrets.isEmpty())
        overrides.secrets = [testSecrets] { return ReplayEdits::fileSecretStore(testSecrets); };
#endif
    const QString apiBaseUrl = askForServerIfNeeded(arguments, dataDir);
    if (apiBaseUrl.isEmpty())
        return 0; // the window was closed without an address
    AppContainer container({dataDir, apiBaseUrl}, overrides);

    QQmlApplicationEngine engine;
    engine.addImageProvider(QStringLiteral("posfile"), new PosFileImageProvider);
    AppQml::provide(engine, container);
    // The frame's first drawing needs the session: create it (and start restoring) now.
    container.auth();
    // The day's automatic backup, once the start has settled, and each day after while the app runs.
    container.backup().startAutomatic();
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/RukkaBooks/shell/Main.qml")));
    if (qEnvironmentVariableIsSet("RUKKA_REPORT_STARTUP"))
        reportFirstFrame(engine, container);
    const int status = app.exec();
    // The window is gone; everything queued is written before the process ends (each wait bounded).
    runToCompletion(container.shutDown());
    return status;
}
