#pragma once

#include "ledger_records.h"
#include "pos_records.h"
#include "tenant_keys.h"

#include <QSet>

// The numbered edit stream of crash_driver (and of the application's replay mode), read back from the
// books.
namespace CrashStream {

class Tenant final : public TenantContext {
public:
    explicit Tenant(QString id = QStringLiteral("shop-1"))
        : m_id(std::move(id))
    {
    }
    std::optional<QString> sessionTenantId() const override { return m_id; }
    bool isOriginTenant() const override { return true; }

private:
    QString m_id;
};

inline bool isPosEdit(qint64 n)
{
    return n % 4 == 0;
}

// The edit numbers the books hold (a payment counts once though it makes two records).
inline QSet<qint64> numbers(const LedgerState &ledger, const PosState &pos)
{
    QSet<qint64> out;
    for (const Party &p : ledger.parties)
        out.insert(p.name.mid(1).toLongLong());
    for (const LedgerEntry &e : ledger.entries)
        out.insert(e.amountPaisas);
    for (const CashEntry &c : ledger.cash)
        out.insert(c.amountPaisas);
    for (const PosCategory &c : pos.categories)
        out.insert(c.name.mid(1).toLongLong());
    return out;
}

// Every record id the books hold.
inline QStringList recordIds(const LedgerState &ledger, const PosState &pos)
{
    QStringList ids;
    for (const Party &p : ledger.parties)
        ids << p.id;
    for (const LedgerEntry &e : ledger.entries)
        ids << e.id;
    for (const CashEntry &c : ledger.cash)
        ids << c.id;
    for (const PosCategory &c : pos.categories)
        ids << c.id;
    return ids;
}

} // namespace CrashStream
