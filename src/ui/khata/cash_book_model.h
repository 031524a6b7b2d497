#pragma once

#include "ledger_watch.h"

#include <QAbstractListModel>
#include <vector>

// The cash book: every cash entry, newest first by date, and its two summary cards. Rows are kept as
// (date key, position) pairs over a snapshot of the ledger's cash list, so a row costs nothing until a
// view asks for it. A change that puts entries in front or removes a few (what every local operation
// does) is applied as row insertions and removals; anything else rebuilds the order.
class CashBookModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(LedgerController *ledger READ ledger WRITE setLedger NOTIFY ledgerChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY countChanged)
    Q_PROPERTY(qint64 cashInHandPaisas READ cashInHandPaisas NOTIFY figuresChanged)
    Q_PROPERTY(qint64 todayNetPaisas READ todayNetPaisas NOTIFY figuresChanged)
    Q_PROPERTY(QString cashInHandText READ cashInHandText NOTIFY figuresChanged)
    // "Rs +1,500", "Rs -200", "Rs +0": the sign follows "Rs", as in every amount of the cash book.
    Q_PROPERTY(QString todayText READ todayText NOTIFY figuresChanged)
    Q_PROPERTY(QString cashInHandCaption READ cashInHandCaption CONSTANT)
    Q_PROPERTY(QString todayCaption READ todayCaption CONSTANT)
    Q_PROPERTY(QString pageTitle READ pageTitle CONSTANT)
    Q_PROPERTY(QString emptyHeading READ emptyHeading CONSTANT)
    Q_PROPERTY(QString emptyLine READ emptyLine CONSTANT)
public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        CategoryRole, // the row's title
        DateTextRole, // the row's subtitle
        AmountTextRole,
        AmountPaisasRole,
        IsInRole, // arrow down in blue when true, up in amber otherwise
        LinkedRole,
        NoteRole, // the note, trimmed; shown only where the table is wide
    };

    explicit CashBookModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    LedgerController *ledger() const { return m_watch.ledger(); }
    void setLedger(LedgerController *ledger);
    int count() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    qint64 cashInHandPaisas() const { return m_cashInHand; }
    qint64 todayNetPaisas() const { return m_todayNet; }
    QString cashInHandText() const;
    QString todayText() const;
    static QString cashInHandCaption() { return QStringLiteral("Cash in hand"); }
    static QString todayCaption() { return QStringLiteral("Aaj ka balance"); }
    static QString pageTitle() { return QStringLiteral("Rokar / Cashbook"); }
    static QString emptyHeading() { return QStringLiteral("Abhi koi cash entry nahi"); }
    static QString emptyLine() { return QStringLiteral("Cash In / Cash Out se pehli entry darj karein."); }

    const CashEntry &entryAt(int row) const { return m_cash.at(m_rows[size_t(row)].pos); }
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void ledgerChanged();
    void countChanged();
    void figuresChanged();

private:
    struct Row {
        qint64 key;    // the date's moment
        qsizetype pos; // index in m_cash
    };
    static bool before(const Row &a, const Row &b) { return a.key != b.key ? a.key > b.key : a.pos < b.pos; }
    bool applyDiff(const CashEntryList &next);
    void rebuild(const CashEntryList &next);

    LedgerWatch m_watch;
    CashEntryList m_cash; // the list the rows point into, shared with the ledger's state
    std::vector<Row> m_rows;
    qint64 m_cashInHand = 0;
    qint64 m_todayNet = 0;
};
