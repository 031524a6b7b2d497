#pragma once

#include "ledger_watch.h"
#include "party_list_model.h"

#include <QObject>

// The parties screen: the two tabs' lists, the search text both share, the two balance cards and the
// loading states. Rebuilt once per ledger state (at most once per event-loop turn); a search keystroke
// only filters the catalog of that state.
class PartiesViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(LedgerController *ledger READ ledger WRITE setLedger NOTIFY ledgerChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(PartyListModel *customers READ customers CONSTANT)
    Q_PROPERTY(PartyListModel *suppliers READ suppliers CONSTANT)
    // False until the books are loaded: the screen then shows only a progress indicator.
    Q_PROPERTY(bool hydrated READ hydrated NOTIFY figuresChanged)
    // The stored books could not be read (the store keeps trying): not the same as an empty ledger.
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY figuresChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY figuresChanged)
    Q_PROPERTY(qint64 receivablePaisas READ receivablePaisas NOTIFY figuresChanged)
    Q_PROPERTY(qint64 payablePaisas READ payablePaisas NOTIFY figuresChanged)
    Q_PROPERTY(QString receivableText READ receivableText NOTIFY figuresChanged)
    Q_PROPERTY(QString payableText READ payableText NOTIFY figuresChanged)
    Q_PROPERTY(QString receivableCaption READ receivableCaption CONSTANT)
    Q_PROPERTY(QString payableCaption READ payableCaption CONSTANT)
    Q_PROPERTY(QString searchHint READ searchHint CONSTANT)
public:
    explicit PartiesViewModel(QObject *parent = nullptr);

    LedgerController *ledger() const { return m_watch.ledger(); }
    void setLedger(LedgerController *ledger);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    PartyListModel *customers() { return &m_customers; }
    PartyListModel *suppliers() { return &m_suppliers; }
    bool hydrated() const;
    bool loadFailed() const;
    QString loadError() const;
    qint64 receivablePaisas() const { return m_receivable; }
    qint64 payablePaisas() const { return m_payable; }
    QString receivableText() const;
    QString payableText() const;
    static QString receivableCaption() { return QStringLiteral("Mainey lene hain"); }
    static QString payableCaption() { return QStringLiteral("Mainey dene hain"); }
    static QString searchHint() { return QStringLiteral("Search name or phone"); }

    // The party type the floating "Add" button opens the sheet with on tab `tab` (0 Customers, 1 Suppliers).
    Q_INVOKABLE static QString addTypeForTab(int tab);
    // The header's business line: the session's business name trimmed, or "My Business".
    Q_INVOKABLE static QString businessTitle(const QString &name);
    // Builds from the ledger now, without waiting for the event loop.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void ledgerChanged();
    void searchTextChanged();
    void figuresChanged();

private:
    void filter(bool catalogChanged);

    LedgerWatch m_watch;
    PartyListModel m_customers{PartyListModel::Side::customers};
    PartyListModel m_suppliers{PartyListModel::Side::suppliers};
    std::shared_ptr<const PartyCatalog> m_catalog;
    QString m_searchText;
    QString m_needle; // trimmed and lower-cased
    qint64 m_receivable = 0;
    qint64 m_payable = 0;
};
