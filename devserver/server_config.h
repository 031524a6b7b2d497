#pragma once

#include "dev_server.h"

#include <QString>
#include <QStringList>

// The server's settings: built-in defaults for the mode, then a configuration file, then the command line.
struct ServerConfig {
    bool production = false;
    QString database;
    QString databasePassword;
    QString dataDir;
    bool dataDirGiven = false; // a development setting
    QString listen = QStringLiteral("127.0.0.1");
    quint16 port = 8787;
    QString tlsCertificate;
    QString tlsPrivateKey;
    QString adsFile;
    qint64 accessTokenTtlSeconds = 3600;
    qint64 refreshTokenDays = 90;
    int maxConnections = 0;
    int codeRequestsPerPhone = 5;
    int codeRequestsPerAddress = 0;
    qint64 codeRequestWindowSeconds = 10 * 60;
    bool trustProxy = false;
    QString smsGatewayUrl;
    QString smsGatewaySecret;
    QString codeMessage;
    QString codeCommand;
    QString configFile;
    bool configHoldsSecret = false;
    bool configReadableByOthers = false;

    // The defaults of a mode: production has short access tokens, a connection cap and a per-address limit.
    static ServerConfig defaults(bool production);
    // "key = value" lines; '#' starts a comment. Throws std::runtime_error naming the line at fault.
    void readFile(const QString &path);
    // Sets one setting by its name in the file ("port", "database", ...). Throws for an unknown or bad value.
    void set(const QString &key, const QString &value);
    // Why this configuration must not run; empty when it may.
    QStringList problems() const;
    // The server's options. Throws std::runtime_error when the TLS files cannot be read.
    DevServer::Options options() const;
};
