#pragma once

#include "ledger_watch.h"

#include <QObject>
#include <QStringList>

// The party sheet: the chosen type and saving a new customer, supplier or party.
class PartySheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(LedgerController *ledger READ ledger WRITE setLedger NOTIFY ledgerChanged)
    // "customer", "supplier" or "party"; the sheet opens with the type it was asked for.
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY typeChanged)
    // "Party appears in both Customers and Suppliers." while "Party" is chosen, else empty.
    Q_PROPERTY(QString bothTabsNote READ bothTabsNote NOTIFY typeChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    // [{label: "Customer", type: "customer"}, ...] in the order of the choice.
    Q_PROPERTY(QVariantList typeChoices READ typeChoices CONSTANT)
    Q_PROPERTY(QStringList cities READ cities CONSTANT)
    Q_PROPERTY(QString cityHint READ cityHint CONSTANT)
    Q_PROPERTY(QString lastPartyId READ lastPartyId NOTIFY saved)
public:
    explicit PartySheetModel(QObject *parent = nullptr);

    LedgerController *ledger() const { return m_watch.ledger(); }
    void setLedger(LedgerController *ledger);
    QString type() const;
    void setType(const QString &type);
    QString bothTabsNote() const;
    static QString title() { return QStringLiteral("Add party"); }
    static QVariantList typeChoices();
    static QStringList cities();
    static QString cityHint() { return QStringLiteral("Select city"); }
    QString lastPartyId() const { return m_lastPartyId; }

    // The field the last refused save was about: "name", "phone" or empty.
    Q_INVOKABLE QString problemField() const { return m_problemField; }
    // Shown under the phone box when it cannot be a number.
    static QString phoneProblem()
    {
        return QStringLiteral("Phone number sahi likhein: sirf digits, jaise 0300 1234567");
    }
    // Adds the party and gives an empty text, or gives the message to show and adds nothing. An empty
    // phone, city or picture path is stored as none.
    Q_INVOKABLE QString save(const QString &name, const QString &phone, const QString &city, const QString &imagePath);

Q_SIGNALS:
    void ledgerChanged();
    void typeChanged();
    void saved(const QString &partyId);

private:
    LedgerWatch m_watch;
    PartyType m_type = PartyType::customer;
    QString m_lastPartyId;
    QString m_problemField;
};
