#pragma once

#include "uuid_source.h"

// Well-formed version-4 ids from a counter: 00000000-0000-4000-8000-000000000001, ...2, ...
class FakeUuidSource final : public UuidSource {
public:
    QString newId() override;
    int issued() const { return m_counter; }

private:
    int m_counter = 0;
};
