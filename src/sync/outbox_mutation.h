#pragma once

#include "date_time.h"
#include "json.h"

#include <QString>
#include <boost/json/object.hpp>

// One queued local change as the sync worker sends it.
struct OutboxMutation {
    QString idempotencyKey;
    QString entityType;
    QString operation;
    json::object payload;
    DateTime occurredAt; // whole seconds, UTC
};
