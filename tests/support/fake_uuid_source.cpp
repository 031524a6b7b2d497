/*
 * Pads a decimal count to twelve digits, so the tenth id ends in 000000000010.
 */
#include "fake_uuid_source.h"

QString FakeUuidSource::newId()
{
    ++m_counter;
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(m_counter, 12, 10, QLatin1Char('0'));
}
