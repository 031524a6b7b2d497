#include "bounded_tcp_server.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace {

// How long a refused connection may take to receive its answer before it is dropped.
constexpr std::chrono::milliseconds kClosingGrace{2000};

} // namespace

BoundedTcpServer::BoundedTcpServer(Limits limits, QObject *parent)
    : QTcpServer(parent)
    , m_limits(limits)
{
}

void BoundedTcpServer::incomingConnection(qintptr socketDescriptor)
{
    QSslSocket *tlsSocket = m_tls ? new QSslSocket(this) : nullptr;
    QTcpSocket *socket = tlsSocket ? tlsSocket : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        socket->deleteLater();
        return;
    }
    if (m_limits.maxConnections > 0 && *m_open >= m_limits.maxConnections) {
        // Answered in the clear even on a TLS port: a handshake costs more than the refusal saves.
        const QByteArray body = R"({"error":"Too many connections; try again shortly"})";
        socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kClosingGrace, socket, &QObject::deleteLater);
        return;
    }
    ++*m_open;
    connect(socket, &QObject::destroyed, [open = m_open] { --*open; });
    if (tlsSocket) {
        tlsSocket->setSslConfiguration(*m_tls);
        tlsSocket->startServerEncryption();
    }
    // Replies go out in more than one write; without this, Nagle's algorithm and the client's delayed
    // acknowledgement hold each reply back by some 40 ms.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    // Bytes received on this connection since its last reply; they count in the server-wide total too,
    // which is shared rather than reached through `this`, as a socket may go after the listener.
    auto received = std::make_shared<qint64>(0);
    auto closing = std::make_shared<bool>(false);
    const std::shared_ptr<qint64> total = m_buffered;
    const Limits limits = m_limits;
    const auto release = [received, total] {
        *total -= *received;
        *received = 0;
    };
    // A request must arrive whole within the request timeout from its first byte (trickling bytes does
    // not extend it); between requests the idle timeout runs.
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    const auto idle = [timer, closing, limits] {
        if (!*closing)
            timer->start(limits.idleTimeout);
    };
    // Answers with an error of our own and closes; the HTTP layer reads nothing more of this connection,
    // and a peer that does not take the answer is dropped soon after.
    const auto refuse = [socket, timer, closing, release](const QByteArray &status, const QByteArray &message) {
        release();
        *closing = true;
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        const QByteArray body = R"({"error":")" + message + R"("})";
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
        timer->start(kClosingGrace);
    };

    connect(timer, &QTimer::timeout, socket, [socket, received, closing, refuse] {
        if (*closing || *received == 0)
            socket->abort();
        else
            refuse("408 Request Timeout", "Request not completed in time");
    });
    // Connected before the HTTP layer's own handler, so the count is taken before it reads anything.
    connect(socket, &QTcpSocket::readyRead, socket, [socket, timer, received, total, limits, refuse] {
        const bool starts = *received == 0;
        const qint64 arrived = socket->bytesAvailable();
        *received += arrived;
        *total += arrived;
        if (*received > limits.maxRequestBytes)
            refuse("413 Payload Too Large", "Request too large");
        else if (*total > limits.maxBufferedBytes)
            refuse("503 Service Unavailable", "Server busy with other large requests; try again shortly");
        else if (starts)
            timer->start(limits.requestTimeout);
    });
    connect(socket, &QTcpSocket::bytesWritten, socket, [release, idle](qint64) {
        release();
        idle();
    });
    connect(socket, &QObject::destroyed, [release] { release(); });
    idle();
    addPendingConnection(socket);
}
