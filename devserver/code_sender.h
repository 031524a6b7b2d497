#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

// Delivers one-time codes in production: an HTTP POST to an SMS gateway, or a command of the operator's.
// Sending runs in the background; a failure is logged (never with the code) and the user asks again.
class CodeSender : public QObject {
    Q_OBJECT
public:
    struct Gateway {
        QUrl url;
        QString secret;  // sent as "Authorization: Bearer <secret>"
        QString message; // "{code}" is replaced by the code
    };

    using QObject::QObject;
    // POSTs {"to": phone, "message": text} as JSON.
    void setGateway(Gateway gateway) { m_gateway = std::move(gateway); }
    // Runs `program` with the phone as its one argument and the message on its standard input, so that the
    // code never shows in a process list.
    void setCommand(QString program, QString message)
    {
        m_command = std::move(program);
        m_commandMessage = std::move(message);
    }
    bool configured() const { return m_gateway.url.isValid() || !m_command.isEmpty(); }

    void send(const QString &phone, const QString &code);

Q_SIGNALS:
    // For tests and logs: whether a delivery was accepted, without the code.
    void finished(bool delivered);

private:
    Gateway m_gateway;
    QString m_command;
    QString m_commandMessage;
    QNetworkAccessManager m_network;
};
