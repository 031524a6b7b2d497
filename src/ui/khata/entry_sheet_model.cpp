/*
 * Holds the state of a sheet that adds or edits one ledger entry. open() must come first: it
 * copies the party and any existing entry out of the ledger and sets the type, dates, amount and
 * number pad from them. The setters and pickers then change only this state, and save() checks it
 * against the live ledger before it writes. Whether m_existing is set decides between adding and
 * updating throughout.
 */
#include "entry_sheet_model.h"

#include "khata_text.h"

#include <QVariantMap>
#include <algorithm>

// The watch gets an empty callback, so a change in the books does not overwrite what the user is
// typing. The copies made by open() can therefore grow old, which is why save() looks the records
// up again.
EntrySheetModel::EntrySheetModel(QObject *parent)
    : QObject(parent)
    , m_watch(this, [] {})
{
    // Being both a member and a child is sound: the member is destroyed before the QObject base
    // and takes itself off the child list, so it is not deleted twice.
    m_amount.setParent(this);
    m_dateTime = now();
}

void EntrySheetModel::setLedger(LedgerController *ledger)
{
    if (m_watch.setLedger(ledger))
        Q_EMIT ledgerChanged();
}

// The ledger's clock is preferred, so new entries and the pickers' last days agree with the books;
// the system clock serves until a ledger is set.
DateTime EntrySheetModel::now() const
{
    const LedgerController *ledger = m_watch.ledger();
    return ledger ? ledger->clock().now() : DateTime::fromQDateTime(QDateTime::currentDateTime());
}

void EntrySheetModel::open(const QString &partyId, const QString &forcedType, const QString &existingEntryId)
{
    const LedgerState &state = m_watch.state();
    m_partyId = partyId;
    m_party.reset();
    for (const Party &party : state.parties) {
        if (party.id == partyId) {
            m_party = party;
            break;
        }
    }
    m_existing.reset();
    if (!existingEntryId.isEmpty()) {
        for (const LedgerEntry &entry : state.entries) {
            if (entry.id == existingEntryId) {
                m_existing = entry;
                break;
            }
        }
    }
    const std::optional<TxType> forced = forcedType.isEmpty() ? std::nullopt : txTypeFromName(forcedType);
    // An existing entry is never locked, so its type can still be changed. A forced type
    // nevertheless wins over the entry's own type in the next line.
    m_lockType = forced && !m_existing;
    m_type = forced ? *forced : m_existing ? m_existing->type : TxType::creditGiven;
    m_dateTime = m_existing ? m_existing->date : now();
    m_recoveryAt = m_existing ? m_existing->recoveryAt : std::nullopt;
    m_amount.reset(m_existing ? AmountInputController::rupeesText(m_existing->amountPaisas) : QString());
    m_padOpen = !m_existing;

    // A new supplier entry starts on "Diya"; a type the party's kind does not offer (an opening
    // balance being edited) becomes the first one offered.
    if (m_party) {
        if (!m_lockType && !m_existing && m_party->type == PartyType::supplier)
            m_type = TxType::supplierBill;
        else
            m_type = KhataText::coerceType(m_type, m_party->type);
    }
    // The signals wait until all fields are set, so a binding that reads several of them sees one
    // consistent sheet. typeChanged() goes out even for an unchanged type, because title and
    // lockedLabel also depend on the party and on m_existing.
    Q_EMIT opened();
    Q_EMIT typeChanged();
    Q_EMIT datesChanged();
    Q_EMIT padOpenChanged();
}

QString EntrySheetModel::title() const
{
    // The title names what will be recorded, so that a supplier's two buttons cannot be mistaken.
    const QString recorded = KhataText::entryTitle(txTypeFromName(type()).value_or(m_type), partyType());
    if (m_existing)
        return QStringLiteral("Edit entry: ") + recorded;
    return recorded;
}

QString EntrySheetModel::subtitle() const
{
    return m_party ? m_party->name : QString();
}

QString EntrySheetModel::lockedLabel() const
{
    return m_lockType ? KhataText::lockedTypeLabel(partyType(), m_type) : QString();
}

// The order of offeredTypes() carries meaning: its first type is shown as "Liya" and its second as
// "Diya".
QVariantList EntrySheetModel::typeChoices() const
{
    const auto offered = KhataText::offeredTypes(partyType());
    return {
        QVariantMap{{QStringLiteral("label"), QStringLiteral("Liya")},
                    {QStringLiteral("type"), txTypeName(offered[0])}},
        QVariantMap{{QStringLiteral("label"), QStringLiteral("Diya")},
                    {QStringLiteral("type"), txTypeName(offered[1])}},
    };
}

QString EntrySheetModel::type() const
{
    // The choice shows the coerced type; with a fixed type the sheet saves what it was given.
    return txTypeName(m_lockType ? m_type : KhataText::coerceType(m_type, partyType()));
}

// Unknown names are ignored, and so is any choice while the type is locked.
void EntrySheetModel::setType(const QString &type)
{
    const std::optional<TxType> parsed = txTypeFromName(type);
    if (!parsed || m_lockType || *parsed == m_type)
        return;
    m_type = *parsed;
    Q_EMIT typeChanged();
}

QString EntrySheetModel::dateText() const
{
    return KhataText::longDate(m_dateTime);
}

QDateTime EntrySheetModel::recoveryDateTime() const
{
    return m_recoveryAt ? m_recoveryAt->toQDateTime() : QDateTime();
}

QString EntrySheetModel::recoveryText() const
{
    return m_recoveryAt ? KhataText::longDate(*m_recoveryAt) : QStringLiteral("Not set");
}

// Counts days, not calendar years: from 1 March 2023 the last day is 29 February 2024.
QDate EntrySheetModel::lastDay() const
{
    return now().date().addDays(365);
}

QDate EntrySheetModel::recoveryLastDay() const
{
    return now().date().addDays(3650);
}

QString EntrySheetModel::initialNote() const
{
    return m_existing ? m_existing->note.value_or(QString()) : QString();
}

void EntrySheetModel::setPadOpen(bool open)
{
    if (open == m_padOpen)
        return;
    m_padOpen = open;
    Q_EMIT padOpenChanged();
}

QString EntrySheetModel::saveLabel() const
{
    return m_existing ? QStringLiteral("Update entry") : QStringLiteral("Save entry");
}

// Joins a picked day and time with the old value for whatever was not picked. A UTC value is first
// turned into local time, since that is what the result is built from: 20:30 UTC on 1 March is
// 01:30 on 2 March in a UTC+5 zone, and 2 March is the day kept when `day` is invalid. A day
// before 2000 becomes 1 January 2000.
DateTime EntrySheetModel::picked(const QDate &day, int hour, int minute, const DateTime &before,
                                 const QDate &lastDay) const
{
    const QDate shown = before.isUtc() ? before.toQDateTime().toLocalTime().date() : before.date();
    const QDate d = day.isValid() ? std::clamp(day, firstDay(), lastDay) : shown;
    const DateTime local = before.isUtc() ? DateTime::fromQDateTime(before.toQDateTime().toLocalTime()) : before;
    // Hour and minute count only as a pair: if either is out of range, both come from the old
    // value.
    const bool timePicked = hour >= 0 && hour < 24 && minute >= 0 && minute < 60;
    return DateTime::fromParts(d.year(), d.month(), d.day(), timePicked ? hour : local.hour(),
                               timePicked ? minute : local.minute());
}

void EntrySheetModel::pickDateTime(const QDate &day, int hour, int minute)
{
    setPadOpen(false);
    m_dateTime = picked(day, hour, minute, m_dateTime, lastDay());
    Q_EMIT datesChanged();
}

void EntrySheetModel::pickRecoveryDateTime(const QDate &day, int hour, int minute)
{
    setPadOpen(false);
    // A first recovery date starts from the entry's own date, so with the time picker dismissed on
    // an entry of 14:20 the recovery is also at 14:20.
    m_recoveryAt = picked(day, hour, minute, m_recoveryAt.value_or(m_dateTime), recoveryLastDay());
    Q_EMIT datesChanged();
}

void EntrySheetModel::clearRecovery()
{
    if (!m_recoveryAt)
        return;
    m_recoveryAt.reset();
    Q_EMIT datesChanged();
}

// The amount is checked first, then the ledger, then whether the record still exists; nothing is
// written until all three pass. An amount of 0 is refused like a missing one.
QString EntrySheetModel::save(const QString &note)
{
    const std::optional<qint64> paisas = m_amount.paisas();
    if (!paisas || *paisas <= 0)
        return QStringLiteral("Amount enter karein");
    LedgerController *ledger = m_watch.ledger();
    if (!ledger)
        return QStringLiteral("Books are not open yet. Try again in a moment.");
    // The party or the entry can go while the sheet is open (a pull, another page). Saving then would
    // add an entry no screen lists, or change nothing, while the sheet closes as if it had worked.
    const LedgerState &state = ledger->state();
    if (m_existing) {
        const QString &id = m_existing->id;
        if (state.entries.indexOf([&id](const LedgerEntry &e) { return e.id == id; }) < 0)
            return QStringLiteral("This entry was deleted, so the change was not saved.");
    } else if (state.parties.indexOf([this](const Party &p) { return p.id == m_partyId; }) < 0) {
        return QStringLiteral("This party was deleted, so the entry was not saved.");
    }
    // Must stay the same choice as in type(), so that what is saved is what the sheet shows.
    const TxType type = m_lockType ? m_type : KhataText::coerceType(m_type, partyType());
    if (m_existing)
        ledger->updateEntry(m_existing->id, type, *paisas, m_dateTime, m_recoveryAt, note.trimmed());
    else
        ledger->addEntry(m_partyId, type, *paisas, m_dateTime, m_recoveryAt, note.trimmed());
    return {};
}

void EntrySheetModel::deleteEntry()
{
    LedgerController *ledger = m_watch.ledger();
    if (ledger && m_existing)
        ledger->deleteEntry(m_existing->id);
}
