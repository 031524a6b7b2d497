/*
 * Starts the sync server, or does one administrative job and exits, as the command line asks.
 * Settings are layered in a ServerConfig: the defaults of the mode, then the configuration file,
 * then the flags; problems() judges the result as a whole and options() turns it into what
 * DevServer takes. With --check-config or --revoke-device a DevServerStore is opened directly and
 * no DevServer is built. main returns 2 when the settings are refused and 1 when the database or
 * the start fails.
 */
#include "dev_server.h"
#include "dev_server_store.h"
#include "server_config.h"
#include "server_database.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#ifndef RUKKA_SERVER_PRODUCTION_DEFAULT
#define RUKKA_SERVER_PRODUCTION_DEFAULT 0
#endif

namespace {

// One line per event, key=value, for the journal. Never a code, a token or a password.
void logLine(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Indexed by QtMsgType, so the order must follow that enum: QtInfoMsg is 4, which is why
    // "info" comes after "fatal". A type outside the table is logged as info instead of reading
    // past its end.
    static const char *levels[] = {"debug", "warning", "critical", "fatal", "info"};
    const char *level = type >= 0 && type <= QtInfoMsg ? levels[type] : "info";
    QTextStream(stderr) << "level=" << level << ' ' << message << '\n';
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool productionByDefault = RUKKA_SERVER_PRODUCTION_DEFAULT != 0;
    const QString name = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    // Must be set before the data folder is looked up below: AppLocalDataLocation contains the
    // application name, so the two kinds of build get different default folders.
    QCoreApplication::setApplicationName(productionByDefault ? QStringLiteral("rukkabooks-server")
                                                             : QStringLiteral("rukkabooks-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        productionByDefault ? QStringLiteral("Rukka Books sync server (production mode unless told otherwise)")
                            : QStringLiteral("Rukka Books development server (127.0.0.1 only)"));
    parser.addHelpOption();
    const QCommandLineOption configOption(
        QStringLiteral("config"), QStringLiteral("Configuration file (key = value lines)."), QStringLiteral("file"));
    const QCommandLineOption modeOption(QStringLiteral("mode"), QStringLiteral("development or production."),
                                        QStringLiteral("mode"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on; 0 picks a free one (default 8787)."),
                                        QStringLiteral("port"));
    const QCommandLineOption listenOption(QStringLiteral("listen"),
                                          QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                          QStringLiteral("address"));
    const QCommandLineOption dataOption(QStringLiteral("data-dir"),
                                        QStringLiteral("Folder of the server's data (development)."),
                                        QStringLiteral("dir"));
    const QCommandLineOption databaseOption(
        QStringLiteral("database"),
        QStringLiteral("sqlite:PATH or postgresql://user@host:port/db (default: a SQLite file in the data folder)."),
        QStringLiteral("url"));
    const QCommandLineOption adsOption(QStringLiteral("ads-file"),
                                       QStringLiteral("JSON file with a list \"ads\" served at /ads."),
                                       QStringLiteral("file"));
    const QCommandLineOption ttlOption(QStringLiteral("access-token-ttl"),
                                       QStringLiteral("Seconds an access token stays valid."),
                                       QStringLiteral("seconds"));
    const QCommandLineOption checkOption(QStringLiteral("check-config"),
                                         QStringLiteral("Check the settings and the database, then exit."));
    const QCommandLineOption revokeOption(QStringLiteral("revoke-device"),
                                          QStringLiteral("End every sign-in of a device, then exit."),
                                          QStringLiteral("device-id"));
    parser.addOptions({configOption, modeOption, portOption, listenOption, dataOption, databaseOption, adsOption,
                       ttlOption, checkOption, revokeOption});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    ServerConfig config;
    try {
        // The mode decides the defaults; the file and then the command line override them.
        bool production = productionByDefault;
        // Any other word counts as development here, but just to pick the defaults: the same value
        // goes through config.set() below, which throws, so --mode=prod ends with status 2.
        if (parser.isSet(modeOption))
            production = parser.value(modeOption) == u"production";
        config = ServerConfig::defaults(production);
        if (parser.isSet(configOption)) {
            config.readFile(parser.value(configOption));
            // The file's mode line comes too late for the defaults, so start again from those of
            // its mode. A development build reading mode = production and no access_token_ttl gets
            // 900 seconds from the second pass. With --mode this is skipped, and the flag
            // overrides the file's mode in the loop below.
            if (!parser.isSet(modeOption) && config.production != production)
                config = [&] {
                    ServerConfig again = ServerConfig::defaults(config.production);
                    again.readFile(parser.value(configOption));
                    return again;
                }();
        }
        // Flags use the same keys as the file, so both get the same checks in ServerConfig::set.
        // They win over the file because they are applied after it.
        const QList<std::pair<const QCommandLineOption *, const char *>> flags = {
            {&modeOption, "mode"},           {&portOption, "port"},         {&listenOption, "listen"},
            {&dataOption, "data_dir"},       {&databaseOption, "database"}, {&adsOption, "ads_file"},
            {&ttlOption, "access_token_ttl"}};
        for (const auto &[option, key] : flags)
            if (parser.isSet(*option))
                config.set(QString::fromLatin1(key), parser.value(*option));
    } catch (const std::exception &e) {
        err << name << ": " << e.what() << "\n";
        return 2;
    }
    // Assigned directly rather than through set(), which would mark the folder as given by the
    // user and make problems() complain in production.
    if (config.dataDir.isEmpty() && config.database.isEmpty())
        config.dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);

    const QStringList problems = config.problems();
    if (!problems.isEmpty()) {
        for (const QString &problem : problems)
            err << name << ": " << problem << "\n";
        err << name << ": refusing to start (" << (config.production ? "production" : "development") << " mode)\n";
        return 2;
    }
    qInstallMessageHandler(logLine);

    DevServer::Options options;
    try {
        // Can still fail after problems() found nothing, because this is where the certificate and
        // key files are read.
        options = config.options();
    } catch (const std::exception &e) {
        err << name << ": " << e.what() << "\n";
        return 2;
    }

    if (parser.isSet(checkOption) || parser.isSet(revokeOption)) {
        // Opens the database (creating or updating its schema) without listening.
        try {
            const DatabaseUrl url =
                options.database.isEmpty()
                    ? DatabaseUrl::sqlite(options.dataDir + QStringLiteral("/") + DevServer::databaseFileName())
                    : DatabaseUrl::parse(options.database);
            // The password goes into a copy, so that url, which is printed below, does not receive
            // it.
            DatabaseUrl withPassword = url;
            if (!options.databasePassword.isEmpty())
                withPassword.password = options.databasePassword;
            SystemClock clock;
            // The store keeps a reference to the clock, so the clock is declared first and
            // outlives it. Default settings are enough: this path sends no code and issues no
            // token.
            DevServerStore store(ServerDatabase::create(withPassword), clock, DevServerStore::Settings());
            store.open();
            if (parser.isSet(revokeOption)) {
                const int ended = store.revokeDevice(parser.value(revokeOption));
                out << "Ended " << ended << " tokens of device " << parser.value(revokeOption) << "\n";
                return 0;
            }
            out << "Configuration is valid (" << (config.production ? "production" : "development")
                << " mode); database " << url.display() << " is at schema version " << ServerDatabase::schemaVersion
                << ".\n";
            return 0;
        } catch (const std::exception &e) {
            err << name << ": " << e.what() << "\n";
            return 1;
        }
    }

    DevServer server(options);
    try {
        // Has to come before baseUrl() is printed: with port 0 the real port is not known until
        // the server listens.
        server.start(config.port);
    } catch (const std::exception &e) {
        err << name << ": " << e.what() << "\n";
        return 1;
    }
    qInfo("event=start mode=%s database=%s url=%s", config.production ? "production" : "development",
          qPrintable(server.databaseDescription()), qPrintable(server.baseUrl()));
    out << "Rukka Books " << (config.production ? "server" : "development server") << " at " << server.baseUrl() << "\n"
        << "Database: " << server.databaseDescription() << "\n";
    if (!config.production)
        out << "One-time codes are returned in the reply as \"dev_code\": for development only.\n";
    // The stream buffers and exec() blocks until the application quits, so without this the
    // address could stay unseen while the server runs.
    out.flush();
    return app.exec();
}
