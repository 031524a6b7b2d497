#include "dev_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStandardPaths>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rukkabooks-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Rukka Books development server (127.0.0.1 only)"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on; 0 picks a free one."),
                                        QStringLiteral("port"), QStringLiteral("8787"));
    const QCommandLineOption dataOption(QStringLiteral("data-dir"), QStringLiteral("Folder of the server's data."),
                                        QStringLiteral("dir"));
    const QCommandLineOption adsOption(QStringLiteral("ads-file"),
                                       QStringLiteral("JSON file with a list \"ads\" served at /ads."),
                                       QStringLiteral("file"));
    const QCommandLineOption ttlOption(QStringLiteral("access-token-ttl"),
                                       QStringLiteral("Seconds an access token stays valid."),
                                       QStringLiteral("seconds"), QStringLiteral("3600"));
    const QCommandLineOption databaseOption(
        QStringLiteral("database"),
        QStringLiteral("sqlite:PATH or postgresql://user@host:port/db (default: a SQLite file in the data folder)."),
        QStringLiteral("url"));
    parser.addOptions({portOption, dataOption, databaseOption, adsOption, ttlOption});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    bool ttlOk = false;
    const qint64 ttl = parser.value(ttlOption).toLongLong(&ttlOk);
    if (!portOk || port > 65535) {
        err << "rukkabooks-devserver: --port must be a number from 0 to 65535\n";
        return 2;
    }
    if (!ttlOk || ttl <= 0) {
        err << "rukkabooks-devserver: --access-token-ttl must be a whole number of seconds above 0\n";
        return 2;
    }

    DevServer::Options options;
    options.dataDir = parser.isSet(dataOption) ? parser.value(dataOption)
                                               : QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    options.database = parser.value(databaseOption);
    options.adsFile = parser.value(adsOption);
    options.accessTokenTtlSeconds = ttl;

    DevServer server(options);
    try {
        server.start(quint16(port));
    } catch (const std::exception &e) {
        err << "rukkabooks-devserver: " << e.what() << "\n";
        return 1;
    }
    out << "Rukka Books development server at " << server.baseUrl() << "\n"
        << "Database: " << server.databaseDescription() << "\n"
        << "One-time codes are returned in the reply as \"dev_code\": for development only.\n";
    out.flush();
    return app.exec();
}
