#pragma once

#include <QTcpServer>

// A listener whose connections may send at most `maxRequestBytes` between two replies. A client that
// sends more gets "413 Payload Too Large" and the connection is closed, before the HTTP layer buffers a
// body of any size.
class BoundedTcpServer final : public QTcpServer {
    Q_OBJECT
public:
    BoundedTcpServer(qint64 maxRequestBytes, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    qint64 m_maxRequestBytes;
};
