#include "bounded_tcp_server.h"

#include <QTcpSocket>
#include <memory>

BoundedTcpServer::BoundedTcpServer(qint64 maxRequestBytes, QObject *parent)
    : QTcpServer(parent)
    , m_maxRequestBytes(maxRequestBytes) {}

void BoundedTcpServer::incomingConnection(qintptr socketDescriptor) {
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        socket->deleteLater();
        return;
    }
    // Replies go out in more than one write; without this, Nagle's algorithm and the client's delayed
    // acknowledgement hold each reply back by some 40 ms.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Connected before the HTTP layer's own handler, so the count is taken before it reads anything.
    auto received = std::make_shared<qint64>(0);
    const qint64 limit = m_maxRequestBytes;
    connect(socket, &QTcpSocket::bytesWritten, socket, [received](qint64) { *received = 0; });
    connect(socket, &QTcpSocket::readyRead, socket, [socket, received, limit] {
        *received += socket->bytesAvailable();
        if (*received <= limit)
            return;
        // Stops the HTTP layer from reading this connection any further.
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        static const QByteArray body = R"({"error":"Request too large"})";
        socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    });
    addPendingConnection(socket);
}
