/*
 * Collects what arrives over all connections into one buffer, filled only while the event loop
 * runs, so a test must wait for the bytes.
 */
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

// A network receipt printer on loopback that keeps every byte it is sent.
class PrinterOnLoopback : public QObject {
public:
    PrinterOnLoopback()
    {
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket *socket = server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket] { received += socket->readAll(); });
        });
        // Port 0 lets the system pick a free one, which address() reports.
        if (!server.listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen on loopback");
    }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()); }

    QTcpServer server;
    QByteArray received;
};
