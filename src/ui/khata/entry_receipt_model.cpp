/*
 * Looks up one party and one of its entries in the ledger and turns them into the texts and rows
 * of a receipt card. refresh() copies both records into m_party and m_entry, and the getters about
 * the entry read those copies once found() holds. It runs after a new ledger or id is set and when
 * m_watch calls back. The share state is separate: beginShare() raises it and endShare() lowers
 * it, and the picture is made by the caller in between.
 */
#include "entry_receipt_model.h"

#include "khata_text.h"
#include "money.h"

#include <QVariantMap>

namespace {
QVariantMap row(const QString &label, const QString &value, const QString &tone = QString())
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}, {QStringLiteral("tone"), tone}};
}
} // namespace

EntryReceiptModel::EntryReceiptModel(QObject *parent)
    : QObject(parent)
    , m_watch(this, [this] { refresh(); })
{
}

void EntryReceiptModel::setLedger(LedgerController *ledger)
{
    if (!m_watch.setLedger(ledger))
        return;
    refresh();
    Q_EMIT ledgerChanged();
}

void EntryReceiptModel::setPartyId(const QString &id)
{
    if (id == m_partyId)
        return;
    m_partyId = id;
    refresh();
}

void EntryReceiptModel::setEntryId(const QString &id)
{
    if (id == m_entryId)
        return;
    m_entryId = id;
    refresh();
}

// The entry is looked for only under a party that was found and must match on both ids, so one
// party's entry cannot show under another's name. The id setters rely on the changed() sent here,
// which also goes out when the lookup fails.
void EntryReceiptModel::refresh()
{
    m_watch.cancel();
    const LedgerState &state = m_watch.state();
    m_party.reset();
    m_entry.reset();
    for (const Party &party : state.parties) {
        if (party.id == m_partyId) {
            m_party = party;
            break;
        }
    }
    if (m_party) {
        for (const LedgerEntry &entry : state.entries) {
            if (entry.id == m_entryId && entry.partyId == m_partyId) {
                m_entry = entry;
                break;
            }
        }
    }
    Q_EMIT changed();
}

QString EntryReceiptModel::pageTitle() const
{
    return found() ? entryTitle() : QStringLiteral("Entry");
}

QString EntryReceiptModel::partyName() const
{
    return found() ? m_party->name : QString();
}

QString EntryReceiptModel::entryTitle() const
{
    return found() ? KhataText::receiptTitle(m_entry->type) : QString();
}

QVariantList EntryReceiptModel::rows() const
{
    if (!found())
        return {};
    const LedgerEntry &e = *m_entry;
    // Only paymentReceived counts as money in ("+", "positive"); any other type, such as
    // creditGiven, gets "-" and "negative".
    const bool received = e.type == TxType::paymentReceived;
    const QString dash = QStringLiteral("—");
    // A note of blanks only trims to nothing and so shows the muted dash, as a missing note does.
    const QString note = e.note.value_or(QString()).trimmed();
    return {
        row(QStringLiteral("Amount"),
            Money::formatPaisasSigned(e.amountPaisas, received ? QStringLiteral("+") : QStringLiteral("-")),
            received ? QStringLiteral("positive") : QStringLiteral("negative")),
        row(QStringLiteral("Time"), KhataText::longDate(e.date)),
        note.isEmpty() ? row(QStringLiteral("Note"), dash, QStringLiteral("muted")) : row(QStringLiteral("Note"), note),
        e.recoveryAt ? row(QStringLiteral("Recovery"), KhataText::longDate(*e.recoveryAt))
                     : row(QStringLiteral("Recovery"), dash, QStringLiteral("muted")),
    };
}

QString EntryReceiptModel::footerText() const
{
    return QStringLiteral("Rukka Books · ") + m_webAddress;
}

void EntryReceiptModel::setWebAddress(const QString &address)
{
    if (address == m_webAddress)
        return;
    m_webAddress = address;
    Q_EMIT webAddressChanged();
}

QString EntryReceiptModel::fileName() const
{
    return found() ? KhataText::receiptFileName(m_party->name) : QString();
}

QString EntryReceiptModel::shareLabel() const
{
    return m_busy ? QStringLiteral("Preparing…") : QStringLiteral("Share receipt");
}

// Each true result needs an endShare(), also when the share failed, or busy stays up and later
// presses are refused.
bool EntryReceiptModel::beginShare()
{
    if (m_busy || !found())
        return false;
    m_busy = true;
    Q_EMIT busyChanged();
    return true;
}

void EntryReceiptModel::endShare()
{
    if (!m_busy)
        return;
    m_busy = false;
    Q_EMIT busyChanged();
}

// The id passed on is that of m_entry, because setEntryId() refreshes before it returns.
void EntryReceiptModel::deleteEntry()
{
    LedgerController *ledger = m_watch.ledger();
    if (ledger && found())
        ledger->deleteEntry(m_entryId);
}
