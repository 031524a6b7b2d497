#pragma once

#include <QNetworkReply>
#include <QString>
#include <stdexcept>

// The request never got an HTTP reply (no network, refused connection, failed name lookup, dropped
// connection). Carries the HTTP client's own error and text unchanged.
class TransportError : public std::runtime_error {
public:
    TransportError(QNetworkReply::NetworkError code, const QString &message)
        : std::runtime_error(message.toStdString())
        , m_code(code)
    {
    }

    QNetworkReply::NetworkError code() const { return m_code; }

private:
    QNetworkReply::NetworkError m_code;
};
