/*
 * Plays the server for tests: it listens on loopback, gathers the bytes of each connection until a
 * whole request is in, records it and writes one reply. Everything runs on signals in the owner's
 * thread, so requests are handled only while that thread processes events. A test sets the replies
 * first, makes its calls, then reads the recorded requests.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QTcpServer>
#include <QTcpSocket>

// A tiny HTTP server on loopback that answers every request with a fixed reply (the next queued one, or
// the last one again) and keeps each request exactly as it arrived, headers in their order.
class CannedHttpServer : public QObject {
public:
    struct Reply {
        int status = 200;
        QByteArray contentType = "application/json"; // empty: no Content-Type header
        QByteArray body;
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QList<QByteArray> headerNames() const
        {
            QList<QByteArray> names;
            for (const auto &h : headers)
                names.append(h.first);
            return names;
        }
        // Returns the first match; nullopt tells a header that was not sent from one sent empty.
        std::optional<QByteArray> header(const QByteArray &name) const
        {
            for (const auto &h : headers)
                if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                    return h.second;
            return std::nullopt;
        }
    };

    CannedHttpServer()
    {
        // Port 0 lets the system pick a free port, which baseUrl() reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(m_server.serverPort()); }
    // Replaces everything waiting, whereas queue() adds behind it. On a new server queue(A)
    // therefore comes second: the default reply goes out first, then A for every later request.
    void reply(Reply r) { m_replies = {std::move(r)}; }
    void queue(Reply r) { m_replies.append(std::move(r)); }
    const QList<Request> &requests() const { return m_requests; }
    // Needs at least one recorded request.
    const Request &last() const { return m_requests.constLast(); }

private:
    void onData(QTcpSocket *socket)
    {
        // A request may arrive in pieces, so each socket has its own buffer, and an early return
        // below leaves the bytes there for the next readyRead.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        // Stays 0 without a Content-Length, as for a GET, so the request ends with its headers.
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With end at 100 and a length of 20, the request is
        // whole at 124 bytes.
        if (buffer.size() < end + 4 + length)
            return;
        // The body is copied out before the remove, which invalidates the buffer reference.
        request.body = buffer.mid(end + 4, length);
        m_buffers.remove(socket);
        m_requests.append(request);

        const Reply r = m_replies.size() > 1 ? m_replies.takeFirst() : m_replies.value(0);
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " Canned\r\n";
        if (!r.contentType.isEmpty())
            out += "Content-Type: " + r.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
        socket->write(out);
        // Closes after the pending bytes are written, so each connection carries one request.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QList<Reply> m_replies{Reply{}};
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
