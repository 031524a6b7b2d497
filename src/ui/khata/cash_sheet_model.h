#pragma once

#include "amount_input_controller.h"
#include "ledger_watch.h"

#include <QObject>

// The Cash In / Cash Out sheet: direction, amount and category. A save with no amount above zero does
// nothing; otherwise the page closes the sheet and the entry is added on the next turn of the event loop,
// so the closing sheet is not held up by the commit.
class CashSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(LedgerController *ledger READ ledger WRITE setLedger NOTIFY ledgerChanged)
    Q_PROPERTY(bool isIn READ isIn WRITE setIsIn NOTIFY isInChanged)
    Q_PROPERTY(QString title READ title NOTIFY isInChanged)
    Q_PROPERTY(AmountInputController *amount READ amount CONSTANT)
    Q_PROPERTY(QString defaultCategory READ defaultCategory CONSTANT)
    Q_PROPERTY(QString categoryLabel READ categoryLabel CONSTANT)
    Q_PROPERTY(bool padOpen READ padOpen WRITE setPadOpen NOTIFY padOpenChanged)
public:
    explicit CashSheetModel(QObject *parent = nullptr);

    LedgerController *ledger() const { return m_watch.ledger(); }
    void setLedger(LedgerController *ledger);
    bool isIn() const { return m_isIn; }
    void setIsIn(bool in);
    QString title() const;
    AmountInputController *amount() { return &m_amount; }
    static QString defaultCategory() { return QStringLiteral("Misc"); }
    static QString categoryLabel() { return QStringLiteral("Category (Rent, Tea, Fuel…)"); }
    bool padOpen() const { return m_padOpen; }
    void setPadOpen(bool open);

    // False (and nothing happens) without an amount above zero. Otherwise true: the page closes the
    // sheet, and the entry is added once the event loop turns, even if this model is gone by then.
    Q_INVOKABLE bool save(const QString &category);

Q_SIGNALS:
    void ledgerChanged();
    void isInChanged();
    void padOpenChanged();

private:
    LedgerWatch m_watch;
    AmountInputController m_amount;
    bool m_isIn = true;
    bool m_padOpen = true;
};
