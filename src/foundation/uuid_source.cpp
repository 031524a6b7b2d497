#include "uuid_source.h"

#include <QUuid>

QString SystemUuidSource::newId()
{
    // QUuid::createUuid gives a random (version 4) UUID.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString FakeUuidSource::newId()
{
    ++m_counter;
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(m_counter, 12, 10, QLatin1Char('0'));
}
