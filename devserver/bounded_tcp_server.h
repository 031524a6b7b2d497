#pragma once

#include <QSslConfiguration>
#include <QTcpServer>
#include <chrono>
#include <memory>
#include <optional>

// A listener that bounds what its connections may hold. A connection may send at most
// `maxRequestBytes` between two replies (more gets "413 Payload Too Large"), and all connections
// together at most `maxBufferedBytes` (more gets "503 Service Unavailable"); either way the connection
// is closed before the HTTP layer buffers any more of it. A request that stops arriving part-way is cut
// off after `requestTimeout` ("408 Request Timeout"); a connection with no request under way is closed
// after `idleTimeout`. Beyond `maxConnections` open at once (0: no cap) a new one gets "503" and is closed.
// With a TLS configuration every connection is encrypted before the HTTP layer sees it.
class BoundedTcpServer final : public QTcpServer {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxRequestBytes = 32 * 1024 * 1024;
        qint64 maxBufferedBytes = 64 * 1024 * 1024;
        std::chrono::milliseconds requestTimeout{30'000};
        std::chrono::milliseconds idleTimeout{120'000};
        int maxConnections = 0;
    };

    explicit BoundedTcpServer(Limits limits, QObject *parent = nullptr);
    void setTls(const QSslConfiguration &configuration) { m_tls = configuration; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    Limits m_limits;
    // Bytes of requests received and not yet answered, over all connections; shared with the connections'
    // handlers, which may run while this object is being destroyed.
    std::shared_ptr<qint64> m_buffered = std::make_shared<qint64>(0);
    std::shared_ptr<int> m_open = std::make_shared<int>(0);
    std::optional<QSslConfiguration> m_tls;
};
