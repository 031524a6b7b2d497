#include "api_base_url.h"
#include "app_container.h"
#include "pos_images.h"
#include "run_settings.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(RukkaBooksPlugin)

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
    const int status = app.exec();
    container.dispose();
    return status;
}
