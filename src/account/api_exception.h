#pragma once

#include <QString>
#include <exception>
#include <string>

// A server reply with status 400 or more. Its text form is "ApiException(<status>): <message>".
class ApiException : public std::exception {
public:
    ApiException(int statusCode, QString message);

    int statusCode() const { return m_statusCode; }
    const QString &message() const { return m_message; }
    QString toString() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    int m_statusCode;
    QString m_message;
    std::string m_what;
};
