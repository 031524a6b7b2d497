#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

// A check of the sign-in flow failed ("Phone is required", "Invalid login response"). Its text form is
// "Exception: " followed by the message.
class AuthException : public std::runtime_error {
public:
    explicit AuthException(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }

    const QString &message() const { return m_message; }
    QString toString() const { return QStringLiteral("Exception: ") + m_message; }

private:
    QString m_message;
};

// The text a screen shows for a failure: an ApiException's or AuthException's own text form, a plain
// sentence for a server that cannot be reached (with the transport's reason after it), otherwise the
// exception's message.
QString failureText(std::exception_ptr error);
