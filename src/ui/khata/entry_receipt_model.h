#pragma once

#include "ledger_watch.h"

#include <QObject>

// The receipt card of one ledger entry, its share file and its delete. The entry must belong to the
// given party; otherwise (also after it was deleted) `found` is false and the page shows notFoundText.
class EntryReceiptModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(LedgerController *ledger READ ledger WRITE setLedger NOTIFY ledgerChanged)
    Q_PROPERTY(QString partyId READ partyId WRITE setPartyId NOTIFY changed)
    Q_PROPERTY(QString entryId READ entryId WRITE setEntryId NOTIFY changed)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    // The app bar: the entry title, or "Entry" when nothing is found.
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY changed)
    Q_PROPERTY(QString notFoundText READ notFoundText CONSTANT)
    Q_PROPERTY(QString partyName READ partyName NOTIFY changed)
    Q_PROPERTY(QString entryTitle READ entryTitle NOTIFY changed)
    Q_PROPERTY(QString caption READ caption CONSTANT)
    // The card's rows, top to bottom: [{label, value, tone}], tone "positive", "negative", "muted" or "".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString footerText READ footerText NOTIFY webAddressChanged)
    // The product's web address in the footer; the application sets it to the one its printed receipts use.
    Q_PROPERTY(QString webAddress READ webAddress WRITE setWebAddress NOTIFY webAddressChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    Q_PROPERTY(QString shareSubject READ shareSubject CONSTANT)
    Q_PROPERTY(QString shareMimeType READ shareMimeType CONSTANT)
    Q_PROPERTY(QString shareFailedText READ shareFailedText CONSTANT)
    // True from beginShare() to endShare(): the share button is disabled and reads "Preparing…".
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString shareLabel READ shareLabel NOTIFY busyChanged)
    Q_PROPERTY(QString editLabel READ editLabel CONSTANT)
    Q_PROPERTY(QString deleteTooltip READ deleteTooltip CONSTANT)
public:
    static constexpr int kPixelRatio = 3; // image pixels per layout unit of the card
    static constexpr int kMargin = 72;    // white pixels around the card in the shared picture

    explicit EntryReceiptModel(QObject *parent = nullptr);

    LedgerController *ledger() const { return m_watch.ledger(); }
    void setLedger(LedgerController *ledger);
    QString partyId() const { return m_partyId; }
    void setPartyId(const QString &id);
    QString entryId() const { return m_entryId; }
    void setEntryId(const QString &id);

    bool found() const { return m_party && m_entry; }
    QString pageTitle() const;
    static QString notFoundText() { return QStringLiteral("Entry not found"); }
    QString partyName() const;
    QString entryTitle() const;
    static QString caption() { return QStringLiteral("Entry receipt"); }
    QVariantList rows() const;
    QString footerText() const;
    QString webAddress() const { return m_webAddress; }
    void setWebAddress(const QString &address);
    QString fileName() const;
    static QString shareSubject() { return QStringLiteral("Receipt"); }
    static QString shareMimeType() { return QStringLiteral("image/png"); }
    static QString shareFailedText() { return QStringLiteral("Receipt share nahi ho saki"); }
    bool busy() const { return m_busy; }
    QString shareLabel() const;
    static QString editLabel() { return QStringLiteral("Edit entry"); }
    static QString deleteTooltip() { return QStringLiteral("Delete entry"); }

    // Marks a share as started; false while one is running, so a second press starts nothing.
    Q_INVOKABLE bool beginShare();
    Q_INVOKABLE void endShare();
    Q_INVOKABLE void deleteEntry();
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void ledgerChanged();
    void changed();
    void webAddressChanged();
    void busyChanged();

private:
    LedgerWatch m_watch;
    QString m_partyId;
    QString m_entryId;
    std::optional<Party> m_party;
    std::optional<LedgerEntry> m_entry;
    QString m_webAddress = QStringLiteral("www.rukkabooks.pk");
    bool m_busy = false;
};
