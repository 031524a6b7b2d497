#pragma once

#include "amount_input_controller.h"
#include "ledger_watch.h"

#include <QDate>
#include <QDateTime>
#include <QObject>

// The entry sheet: a new amount given or received for one party, or an existing entry to edit or
// delete. open() takes what the sheet was opened with; the page binds to the rest and calls save().
class EntrySheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(LedgerController *ledger READ ledger WRITE setLedger NOTIFY ledgerChanged)
    Q_PROPERTY(AmountInputController *amount READ amount CONSTANT)
    Q_PROPERTY(bool editing READ editing NOTIFY opened)
    Q_PROPERTY(bool partyFound READ partyFound NOTIFY opened)
    // The title says what the entry records ("Samaan aaya"), following the chosen type.
    Q_PROPERTY(QString title READ title NOTIFY typeChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY opened) // the party's name
    // Fixed type: shown as lockedLabel; otherwise a choice of typeChoices ({label, type}, "Liya" first).
    Q_PROPERTY(bool typeLocked READ typeLocked NOTIFY opened)
    Q_PROPERTY(QString lockedLabel READ lockedLabel NOTIFY typeChanged)
    Q_PROPERTY(QVariantList typeChoices READ typeChoices NOTIFY opened)
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(QDateTime dateTime READ dateTime NOTIFY datesChanged)
    Q_PROPERTY(QString dateText READ dateText NOTIFY datesChanged)
    Q_PROPERTY(bool hasRecovery READ hasRecovery NOTIFY datesChanged)
    Q_PROPERTY(QDateTime recoveryDateTime READ recoveryDateTime NOTIFY datesChanged)
    // The recovery date, or "Not set".
    Q_PROPERTY(QString recoveryText READ recoveryText NOTIFY datesChanged)
    // The days the two date pickers offer: from 1 January 2000 to a year (ten years for the recovery
    // date) after today.
    Q_PROPERTY(QDate firstDay READ firstDay CONSTANT)
    Q_PROPERTY(QDate lastDay READ lastDay NOTIFY opened)
    Q_PROPERTY(QDate recoveryLastDay READ recoveryLastDay NOTIFY opened)
    Q_PROPERTY(QString initialNote READ initialNote NOTIFY opened)
    Q_PROPERTY(bool padOpen READ padOpen WRITE setPadOpen NOTIFY padOpenChanged)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY opened)
    Q_PROPERTY(QString deleteLabel READ deleteLabel CONSTANT)
public:
    explicit EntrySheetModel(QObject *parent = nullptr);

    LedgerController *ledger() const { return m_watch.ledger(); }
    void setLedger(LedgerController *ledger);

    // `forcedType`: a type name, or empty; `existingEntryId`: the entry to edit, or empty for a new one.
    Q_INVOKABLE void open(const QString &partyId, const QString &forcedType = QString(),
                          const QString &existingEntryId = QString());
    // The day picked, at `hour`:`minute`; a negative hour keeps the time of day (the time picker was
    // dismissed). Days outside the picker's range are brought into it.
    Q_INVOKABLE void pickDateTime(const QDate &day, int hour, int minute);
    Q_INVOKABLE void pickRecoveryDateTime(const QDate &day, int hour, int minute);
    Q_INVOKABLE void clearRecovery();
    // Saves and gives an empty text (the sheet closes), or gives the message to show.
    Q_INVOKABLE QString save(const QString &note);
    // Deletes the edited entry (and the party with its last entry) at once.
    Q_INVOKABLE void deleteEntry();

    AmountInputController *amount() { return &m_amount; }
    bool editing() const { return m_existing.has_value(); }
    bool partyFound() const { return m_party.has_value(); }
    QString title() const;
    QString subtitle() const;
    bool typeLocked() const { return m_lockType; }
    QString lockedLabel() const;
    QVariantList typeChoices() const;
    QString type() const;
    void setType(const QString &type);
    QDateTime dateTime() const { return m_dateTime.toQDateTime(); }
    QString dateText() const;
    bool hasRecovery() const { return m_recoveryAt.has_value(); }
    QDateTime recoveryDateTime() const;
    QString recoveryText() const;
    static QDate firstDay() { return QDate(2000, 1, 1); }
    QDate lastDay() const;
    QDate recoveryLastDay() const;
    QString initialNote() const;
    bool padOpen() const { return m_padOpen; }
    void setPadOpen(bool open);
    QString saveLabel() const;
    static QString deleteLabel() { return QStringLiteral("Delete entry"); }

    DateTime entryDate() const { return m_dateTime; }
    std::optional<DateTime> recoveryAt() const { return m_recoveryAt; }
    TxType txType() const { return m_type; }

Q_SIGNALS:
    void ledgerChanged();
    void opened();
    void typeChanged();
    void datesChanged();
    void padOpenChanged();

private:
    PartyType partyType() const { return m_party ? m_party->type : PartyType::customer; }
    DateTime now() const;
    DateTime picked(const QDate &day, int hour, int minute, const DateTime &before, const QDate &lastDay) const;

    LedgerWatch m_watch;
    AmountInputController m_amount;
    QString m_partyId;
    std::optional<Party> m_party;
    std::optional<LedgerEntry> m_existing;
    bool m_lockType = false;
    TxType m_type = TxType::creditGiven;
    DateTime m_dateTime;
    std::optional<DateTime> m_recoveryAt;
    bool m_padOpen = true;
};
