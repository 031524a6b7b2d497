/*
 * Holds what the cash sheet edits and turns it into one ledger entry. The setters signal only real
 * changes; save checks the amount and ledger, then queues the entry with copies of its values.
 */
#include "cash_sheet_model.h"

CashSheetModel::CashSheetModel(QObject *parent)
    : QObject(parent)
    , m_watch(this, [] {})
{
    // As a member it is destroyed before the QObject base, which takes it off the child list, so
    // the parent does not delete it again.
    m_amount.setParent(this);
}

void CashSheetModel::setLedger(LedgerController *ledger)
{
    if (m_watch.setLedger(ledger))
        Q_EMIT ledgerChanged();
}

void CashSheetModel::setIsIn(bool in)
{
    if (in == m_isIn)
        return;
    m_isIn = in;
    Q_EMIT isInChanged();
}

QString CashSheetModel::title() const
{
    return m_isIn ? QStringLiteral("Cash In") : QStringLiteral("Cash Out");
}

void CashSheetModel::setPadOpen(bool open)
{
    if (open == m_padOpen)
        return;
    m_padOpen = open;
    Q_EMIT padOpenChanged();
}

bool CashSheetModel::save(const QString &category)
{
    const std::optional<qint64> paisas = m_amount.paisas();
    LedgerController *ledger = m_watch.ledger();
    if (!paisas || *paisas <= 0 || !ledger)
        return false;
    const QString trimmed = category.trimmed();
    // A category of blanks only, such as "  ", is stored as "Misc".
    const QString stored = trimmed.isEmpty() ? defaultCategory() : trimmed;
    const qint64 amount = *paisas;
    // Copied so that flipping the direction before the queued call runs does not alter this entry.
    const bool in = m_isIn;
    // The ledger is the context: the call is dropped only if the books themselves are gone.
    QMetaObject::invokeMethod(
        ledger, [ledger, amount, stored, in] { ledger->addCash(amount, stored, in); }, Qt::QueuedConnection);
    return true;
}
