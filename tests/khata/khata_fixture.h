#pragma once

#include "fake_clock.h"
#include "fake_uuid_source.h"
#include "ledger_controller.h"
#include "memory_preference_store.h"

#include "test_support.h"

// A loaded, empty ledger on an in-memory store with a clock that stands at 5 March 2024, 14:07 local.
struct KhataFixture {
    MemoryPreferenceStore prefs;
    NoSessionTenantContext tenant;
    FakeClock clock{DateTime::fromParts(2024, 3, 5, 14, 7, 9, 123000), 300};
    FakeUuidSource uuids;
    // Must stay the last member: it is built from the four above, so they have to exist before it
    // and outlive the flush.
    LedgerController ledger{prefs, tenant, clock, uuids, nullptr};

    KhataFixture() { await(ledger.hydrate()); }
    ~KhataFixture() { await(ledger.flush()); }

    static DateTime at(int day, int hour = 10, int minute = 0, int month = 3)
    {
        return DateTime::fromParts(2024, month, day, hour, minute);
    }
    Party party(const QString &name, PartyType type, const std::optional<QString> &phone = std::nullopt,
                const std::optional<QString> &city = std::nullopt)
    {
        return ledger.addParty(name, type, phone, city);
    }
    // The id of the entry added last.
    QString entry(const Party &p, TxType type, qint64 paisas, const DateTime &date,
                  const std::optional<DateTime> &recoveryAt = std::nullopt, const QString &note = QString())
    {
        ledger.addEntry(p.id, type, paisas, date, recoveryAt, note);
        // Relies on the ledger putting a new entry in front whatever its date.
        return ledger.state().entries.first().id;
    }
};
