#pragma once

#include <QString>

// Random version-4 UUIDs in canonical text form, for record ids, idempotency keys and batches.
class UuidSource {
public:
    virtual ~UuidSource() = default;
    virtual QString newId() = 0;
};

class SystemUuidSource final : public UuidSource {
public:
    QString newId() override;
};
