#include "api_exception.h"

ApiException::ApiException(int statusCode, QString message)
    : m_statusCode(statusCode)
    , m_message(std::move(message))
    , m_what(toString().toStdString())
{
}

QString ApiException::toString() const
{
    return QStringLiteral("ApiException(%1): %2").arg(m_statusCode).arg(m_message);
}
