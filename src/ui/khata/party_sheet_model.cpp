/*
 * Backs the sheet that adds a party: it holds the chosen type, checks the typed fields and hands
 * them to the ledger. save() checks the name, then the phone, then that a ledger is set, and stops
 * at the first problem, so one message is shown at a time. A refused field is left in
 * m_problemField; success keeps the new id and emits saved.
 */
#include "party_sheet_model.h"

#include "khata_text.h"

#include <QVariantMap>

namespace {
// "  Lahore " gives "Lahore"; a text of spaces alone gives none, the same as an empty one.
std::optional<QString> trimmedOrNone(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}
} // namespace

PartySheetModel::PartySheetModel(QObject *parent)
    : QObject(parent)
    , m_watch(this, [] {})
{
}

void PartySheetModel::setLedger(LedgerController *ledger)
{
    if (m_watch.setLedger(ledger))
        Q_EMIT ledgerChanged();
}

QString PartySheetModel::type() const
{
    return partyTypeName(m_type);
}

void PartySheetModel::setType(const QString &type)
{
    const std::optional<PartyType> parsed = partyTypeFromName(type);
    // An unknown name or the current type changes nothing and emits nothing.
    if (!parsed || *parsed == m_type)
        return;
    m_type = *parsed;
    Q_EMIT typeChanged();
}

QString PartySheetModel::bothTabsNote() const
{
    return m_type == PartyType::party ? QStringLiteral("Party appears in both Customers and Suppliers.") : QString();
}

QVariantList PartySheetModel::typeChoices()
{
    QVariantList out;
    for (const PartyType type : {PartyType::customer, PartyType::supplier, PartyType::party})
        out << QVariantMap{{QStringLiteral("label"), KhataText::typeWord(type)},
                           {QStringLiteral("type"), partyTypeName(type)}};
    return out;
}

QStringList PartySheetModel::cities()
{
    return KhataText::cities();
}

QString PartySheetModel::save(const QString &name, const QString &phone, const QString &city, const QString &imagePath)
{
    const QString trimmed = name.trimmed();
    m_problemField.clear();
    if (trimmed.isEmpty()) {
        m_problemField = QStringLiteral("name");
        return QStringLiteral("Name likhein");
    }
    if (!KhataText::phoneAcceptable(phone)) {
        m_problemField = QStringLiteral("phone");
        return phoneProblem();
    }
    LedgerController *ledger = m_watch.ledger();
    // m_problemField is already empty here, so this refusal marks no field.
    if (!ledger)
        return QStringLiteral("Books are not open yet. Try again in a moment.");
    const Party party =
        ledger->addParty(trimmed, m_type, trimmedOrNone(phone), trimmedOrNone(city), trimmedOrNone(imagePath));
    // Set before the signal: saved also notifies lastPartyId, so a binding may read the id during
    // the emit.
    m_lastPartyId = party.id;
    Q_EMIT saved(party.id);
    return {};
}
