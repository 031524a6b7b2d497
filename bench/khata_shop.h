#pragma once

#include "busy_shop.h"
#include "ledger_codec.h"
#include "ledger_controller.h"
#include "memory_preference_store.h"

#include <QCoroTask>

// The busy-shop ledger hydrated in memory, with one party given 5,000 entries of its own: what the khata
// benchmarks open, build and search.
struct KhataShop {
    MemoryPreferenceStore prefs;
    NoSessionTenantContext tenant;
    SystemClock clock;
    SystemUuidSource uuids;
    LedgerController ledger{prefs, tenant, clock, uuids, nullptr};
    QString bigPartyId;

    KhataShop()
    {
        LedgerState state = BusyShop::ledger();
        bigPartyId = state.parties.first().id;
        BusyShop::addBigParty(state, bigPartyId);
        const QByteArray text = LedgerCodec::encodeDocument(state);
        QCoro::waitFor(prefs.setUtf8(QStringLiteral("rukkabooks_ledger_v1_default"), text));
        QCoro::waitFor(ledger.hydrate());
    }
    // Lets the document write of the last change land, outside the timed part.
    void settle() { QCoro::waitFor(ledger.flush()); }
};
