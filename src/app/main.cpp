#include "api_base_url.h"
#include "app_container.h"
#include "pos_images.h"
#include "run_settings.h"

#include <QDateTime>
#include <QDir>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(RukkaBooksPlugin)

namespace {
// For the start-up benchmark: prints the wall-clock time of the first frame that shows the login page
// (and quits when asked to).
void reportFirstLoginFrame(QQmlApplicationEngine &engine, AppContainer &container)
{
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return;
    auto *connection = new QMetaObject::Connection;
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [connection, &container] {
        if (container.shellPage() != QLatin1String("login"))
            return;
        QObject::disconnect(*connection);
        delete connection;
        std::printf("login drawn at %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        std::fflush(stdout);
        if (qgetenv("RUKKA_REPORT_STARTUP") == "quit")
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
}
} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Rukka Books"));
    QGuiApplication::setOrganizationName(QStringLiteral("Rukka"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    const QStringList arguments = QCoreApplication::arguments();
    AppContainer container({RunSettings::resolveDataDir(arguments), resolveApiBaseUrl(arguments)});
    QDir().mkpath(container.settings().dataDir);

    QQmlApplicationEngine engine;
    engine.addImageProvider(QStringLiteral("posfile"), new PosFileImageProvider);
    engine.rootContext()->setContextProperty(QStringLiteral("app"), &container);
    // The frame's first drawing needs the session: create it (and start restoring) now.
    container.auth();
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/RukkaBooks/shell/Main.qml")));
    if (qEnvironmentVariableIsSet("RUKKA_REPORT_STARTUP"))
        reportFirstLoginFrame(engine, container);
    const int status = app.exec();
    container.dispose();
    return status;
}
