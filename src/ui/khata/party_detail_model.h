#pragma once

#include "ledger_watch.h"

#include <QAbstractListModel>

// One party's ledger: the header figures, the action buttons' fixed types and the party's entries,
// newest first by date, each in its "Diye" or "Liye" column. Built in one pass over the ledger's
// entries per state; when the party disappears (its last entry deleted) `exists` turns false and
// partyGone() is emitted so that the page can close itself.
class PartyDetailModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(LedgerController *ledger READ ledger WRITE setLedger NOTIFY ledgerChanged)
    Q_PROPERTY(QString partyId READ partyId WRITE setPartyId NOTIFY partyIdChanged)
    Q_PROPERTY(bool exists READ exists NOTIFY headerChanged)
    Q_PROPERTY(QString name READ name NOTIFY headerChanged)
    Q_PROPERTY(QString partyType READ partyType NOTIFY headerChanged)
    Q_PROPERTY(QString typeWord READ typeWord NOTIFY headerChanged)
    // "0300… · Lahore", or "No phone" when there is none.
    Q_PROPERTY(QString contactLine READ contactLine NOTIFY headerChanged)
    // "Appears in Customers and Suppliers" for a party of both kinds, else empty.
    Q_PROPERTY(QString bothTabsNote READ bothTabsNote NOTIFY headerChanged)
    Q_PROPERTY(qint64 balancePaisas READ balancePaisas NOTIFY headerChanged)
    Q_PROPERTY(QString netLabel READ netLabel NOTIFY headerChanged)
    Q_PROPERTY(QString netAmountText READ netAmountText NOTIFY headerChanged)
    // "positive" (green) or "negative" (red).
    Q_PROPERTY(QString netTone READ netTone NOTIFY headerChanged)
    // The entry types the "Mainey Diya" and "Mainey Liya" buttons open the entry sheet fixed to.
    Q_PROPERTY(QString diyaType READ diyaType NOTIFY headerChanged)
    Q_PROPERTY(QString liyaType READ liyaType NOTIFY headerChanged)
    // What each button records, under its label: the title its entry gets ("Samaan aaya", "Raqam di").
    Q_PROPERTY(QString diyaCaption READ diyaCaption NOTIFY headerChanged)
    Q_PROPERTY(QString liyaCaption READ liyaCaption NOTIFY headerChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY countChanged)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString shareTooltip READ shareTooltip CONSTANT)
    Q_PROPERTY(QString shareFailedText READ shareFailedText CONSTANT)
    Q_PROPERTY(QString copyOfferText READ copyOfferText CONSTANT)
public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        EntryTypeRole,
        AmountPaisasRole,
        ColumnRole,       // "diye" or "liye"
        DiyeTextRole,     // "Rs -200" in the "Diye" column, else empty
        LiyeTextRole,     // "Rs +500" in the "Liye" column, else empty
        OpensReceiptRole, // a tap opens the receipt screen; otherwise the edit sheet
    };

    explicit PartyDetailModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    LedgerController *ledger() const { return m_watch.ledger(); }
    void setLedger(LedgerController *ledger);
    QString partyId() const { return m_partyId; }
    void setPartyId(const QString &id);

    bool exists() const { return m_party.has_value(); }
    QString name() const;
    QString partyType() const;
    QString typeWord() const;
    QString contactLine() const;
    QString bothTabsNote() const;
    qint64 balancePaisas() const { return m_balance; }
    QString netLabel() const;
    QString netAmountText() const;
    QString netTone() const;
    QString diyaType() const;
    QString liyaType() const;
    QString diyaCaption() const;
    QString liyaCaption() const;
    int count() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    static QString emptyText() { return QStringLiteral("No entries yet"); }
    static QString shareTooltip() { return QStringLiteral("Share ledger on WhatsApp"); }
    // Shown when the platform could not open the WhatsApp link.
    static QString shareFailedText() { return QStringLiteral("WhatsApp open nahi ho saka"); }
    // Offered then instead: the ledger text goes to the clipboard.
    static QString copyOfferText() { return QStringLiteral("WhatsApp open nahi ho saka. Khata ka text copy karein?"); }

    // The party's ledger as text, and WhatsApp's link that carries it.
    Q_INVOKABLE QString ledgerText() const;
    Q_INVOKABLE QString whatsAppUrl() const;
    // The entry's id of a row, for the receipt screen or the edit sheet.
    Q_INVOKABLE QString entryIdAt(int row) const;
    Q_INVOKABLE void refresh();

    const QList<LedgerEntry> &entries() const { return m_entries; }

Q_SIGNALS:
    void ledgerChanged();
    void partyIdChanged();
    void headerChanged();
    void countChanged();
    void partyGone();

private:
    void showEntries(QList<LedgerEntry> entries, bool typeChanged);

    LedgerWatch m_watch;
    QString m_partyId;
    std::optional<Party> m_party;
    qint64 m_balance = 0;
    QList<LedgerEntry> m_entries; // newest first
};
