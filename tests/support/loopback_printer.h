#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

// A network receipt printer on loopback that keeps every byte it is sent.
class PrinterOnLoopback : public QObject {
public:
    PrinterOnLoopback()
    {
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++connections;
                sockets.append(socket);
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket] { received += socket->readAll(); });
            }
        });
        if (!server.listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen on loopback");
    }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()); }
    // Closes every connection from the printer's side, as a printer switched off does.
    void hangUp()
    {
        for (QTcpSocket *socket : std::as_const(sockets))
            socket->disconnectFromHost();
    }

    QTcpServer server;
    QList<QTcpSocket *> sockets;
    QByteArray received;
    int connections = 0;
};
