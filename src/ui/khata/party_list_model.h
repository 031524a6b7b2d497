#pragma once

#include "ledger_records.h"

#include <QAbstractListModel>
#include <memory>
#include <vector>

// Every listed party once per ledger state, with what searching and the rows need: lower-cased name,
// phone and city, and the balance (taken from the store's memoised balances, never summed per row).
struct PartyCatalog {
    struct Item {
        Party party;
        QString lowerName;
        QString lowerPhone;
        QString lowerCity;
        qint64 balancePaisas = 0;
    };
    std::vector<Item> items;
};

// One tab of the parties screen: the customers (customers and other parties) or the suppliers
// (suppliers and other parties) that match the search, in the ledger's order (newest first).
class PartyListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString side READ side CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY countChanged)
    Q_PROPERTY(QString emptyHeading READ emptyHeading CONSTANT)
    Q_PROPERTY(QString emptyLine READ emptyLine CONSTANT)
    Q_PROPERTY(QString emptyButtonLabel READ emptyButtonLabel CONSTANT)
    // The party type the empty state's button (and the add button on this tab) opens the sheet with.
    Q_PROPERTY(QString addType READ addType CONSTANT)
    // The party of the first row, empty when there is none: a wide window's ledger pane opens on it.
    Q_PROPERTY(QString firstPartyId READ firstPartyId NOTIFY firstPartyIdChanged)
public:
    enum class Side { customers, suppliers };
    enum Role {
        PartyIdRole = Qt::UserRole + 1,
        NameRole,
        PhoneRole,
        CityRole,
        ImagePathRole,
        AvatarLetterRole,
        PartyTypeRole,
        TypeWordRole,
        BalancePaisasRole,
        BalanceTextRole,
        BalanceToneRole,
    };

    explicit PartyListModel(Side side, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString side() const;
    int count() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    QString emptyHeading() const;
    QString emptyLine() const;
    QString emptyButtonLabel() const;
    QString addType() const;
    QString firstPartyId() const { return m_rows.empty() ? QString() : item(0).party.id; }

    // Whether a party of this type belongs on this tab.
    bool lists(PartyType type) const;
    // Shows `rows` (indexes into `catalog`). Rows that stay are kept; `catalogChanged` says that their
    // balances or fields may differ.
    void show(std::shared_ptr<const PartyCatalog> catalog, std::vector<int> rows, bool catalogChanged);
    const PartyCatalog::Item &item(int row) const { return m_catalog->items[size_t(m_rows[size_t(row)])]; }

Q_SIGNALS:
    void countChanged();
    void firstPartyIdChanged();

private:
    Side m_side;
    std::shared_ptr<const PartyCatalog> m_catalog;
    std::vector<int> m_rows;
};
