#pragma once

#include "clock.h"
#include "code_sender.h"

#include <QByteArray>
#include <QHostAddress>
#include <QHttpServer>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class DevServerStore;
class BoundedTcpServer;

// The server: every endpoint the application uses, under "/api/v1". In development (the default) it
// listens on loopback only and hands out codes in its replies; in production codes go through a sender,
// refresh tokens rotate and expire, and it may listen elsewhere with TLS. Tests run it in-process;
// `rukkabooks-devserver` and `rukkabooks-server` run it on their own.
class DevServer final : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString dataDir; // holds rukkabooks_devserver.sqlite, unless `database` names another place
        // "sqlite:PATH" or "postgresql://user@host:port/db" (or "postgresql://user@/db?host=SOCKET_DIR").
        QString database;
        QString adsFile; // JSON object with "ads"; none: an empty list
        qint64 accessTokenTtlSeconds = 3600;
        qint64 maxRequestBytes = 32 * 1024 * 1024;
        const Clock *clock = nullptr; // none: the system clock
        // Request bodies being received, over all connections together.
        qint64 maxBufferedRequestBytes = 64 * 1024 * 1024;
        // A request that stops arriving part-way is cut off after this; an idle connection after the other.
        std::chrono::milliseconds requestTimeout{30'000};
        std::chrono::milliseconds idleTimeout{120'000};
        // Code requests allowed per phone within the window (by `clock`).
        int codeRequestsPerWindow = 5;
        qint64 codeRequestWindowSeconds = 10 * 60;

        bool production = false;
        QString databasePassword;
        QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
        std::optional<QSslConfiguration> tls;
        int maxConnections = 0;         // 0: no cap
        int codeRequestsPerAddress = 0; // 0: no limit
        // Production: a refresh spends its refresh token and gives a new one, valid this long.
        qint64 refreshTokenTtlSeconds = 90 * 24 * 3600;
        // Behind a reverse proxy on loopback, the client's address is the last one in X-Forwarded-For.
        bool trustProxy = false;
        CodeSender::Gateway codeGateway;
        QString codeCommand;
    };

    static constexpr qint64 maxAdsFileBytes = 8 * 1024 * 1024;

    explicit DevServer(Options options, QObject *parent = nullptr);
    ~DevServer() override;

    // Opens the data and reads the ads, then listens on 127.0.0.1 (port 0: any free port). Gives the
    // port; throws std::runtime_error with the reason when it cannot start.
    quint16 start(quint16 port);
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>/api/v1" ("https://" with TLS)
    QString baseUrl() const;
    CodeSender &codeSender() { return m_codeSender; }
    DevServerStore &store() { return *m_store; }
    // Where the data is, without any password.
    QString databaseDescription() const { return m_databaseDescription; }

    static QString databaseFileName() { return QStringLiteral("rukkabooks_devserver.sqlite"); }

private:
    void addRoutes();

    Options m_options;
    SystemClock m_systemClock;
    CodeSender m_codeSender;
    std::unique_ptr<DevServerStore> m_store;
    QHttpServer m_http;
    QByteArray m_adsReply;
    QString m_databaseDescription;
    quint16 m_port = 0;
};
