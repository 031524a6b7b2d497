#include "uuid_source.h"

#include <QUuid>

QString SystemUuidSource::newId()
{
    // QUuid::createUuid gives a random (version 4) UUID.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
