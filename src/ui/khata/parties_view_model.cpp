/*
 * Turns the ledger's parties into one shared catalog and two filtered lists of indexes into it. A
 * ledger change runs refresh(), which builds a new catalog and reads the totals, then filter(); a
 * new search text goes straight to filter() on the catalog at hand. Both list models receive the
 * same catalog, so a party shown on both tabs is stored once.
 */
#include "parties_view_model.h"

#include "khata_text.h"
#include "money.h"

PartiesViewModel::PartiesViewModel(QObject *parent)
    : QObject(parent)
    , m_watch(this, [this] { refresh(); })
    , m_catalog(std::make_shared<PartyCatalog>())
{
    // As members, the lists are destroyed before the QObject base deletes its children, and each
    // leaves its parent then, so neither is deleted twice.
    m_customers.setParent(this);
    m_suppliers.setParent(this);
}

void PartiesViewModel::setLedger(LedgerController *ledger)
{
    if (!m_watch.setLedger(ledger))
        return;
    // Runs before the signal, so that a handler already reads the new ledger's lists and figures.
    refresh();
    Q_EMIT ledgerChanged();
}

void PartiesViewModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    const QString needle = text.trimmed().toLower();
    // Typing a space after "lahore" changes the text but not the needle: the signal goes out and
    // the lists are left alone.
    if (needle != m_needle) {
        m_needle = needle;
        filter(false);
    }
    Q_EMIT searchTextChanged();
}

bool PartiesViewModel::hydrated() const
{
    return m_watch.state().hydrated;
}

bool PartiesViewModel::loadFailed() const
{
    const LedgerController *ledger = m_watch.ledger();
    return ledger && ledger->loadStatus() == DocumentLoadStatus::Failed;
}

QString PartiesViewModel::loadError() const
{
    const LedgerController *ledger = m_watch.ledger();
    return ledger ? ledger->loadError() : QString();
}

QString PartiesViewModel::receivableText() const
{
    return Money::formatPaisas(m_receivable);
}

QString PartiesViewModel::payableText() const
{
    return Money::formatPaisas(m_payable);
}

QString PartiesViewModel::addTypeForTab(int tab)
{
    return tab == 1 ? QStringLiteral("supplier") : QStringLiteral("customer");
}

QString PartiesViewModel::businessTitle(const QString &name)
{
    return KhataText::businessTitle(name);
}

void PartiesViewModel::refresh()
{
    // This run reads the current state, so a refresh still queued would repeat it.
    m_watch.cancel();
    LedgerController *ledger = m_watch.ledger();
    // A new catalog each time: the list models still hold the previous one and compare their rows
    // with it in show().
    auto catalog = std::make_shared<PartyCatalog>();
    if (ledger) {
        const LedgerState &state = ledger->state();
        catalog->items.reserve(size_t(state.parties.size()));
        for (const Party &party : state.parties) {
            PartyCatalog::Item item;
            item.party = party;
            item.lowerName = party.name.toLower();
            if (party.phone)
                item.lowerPhone = party.phone->toLower();
            if (party.city)
                item.lowerCity = party.city->toLower();
            item.balancePaisas = ledger->partyBalancePaisas(party.id);
            catalog->items.push_back(std::move(item));
        }
        m_receivable = ledger->totalReceivablePaisas();
        m_payable = ledger->totalPayablePaisas();
    } else {
        m_receivable = 0;
        m_payable = 0;
    }
    m_catalog = std::move(catalog);
    filter(true);
    Q_EMIT figuresChanged();
}

// A party matches by name, phone or city, and an empty needle matches all. One of type `party`
// goes into both lists. `catalogChanged` is false for a keystroke, since kept rows then have the
// same data as before.
void PartiesViewModel::filter(bool catalogChanged)
{
    std::vector<int> customers;
    std::vector<int> suppliers;
    const auto &items = m_catalog->items;
    for (size_t i = 0; i < items.size(); ++i) {
        const PartyCatalog::Item &item = items[i];
        // A missing phone or city is an empty text here, and an empty text never contains a needle.
        if (!m_needle.isEmpty() && !item.lowerName.contains(m_needle) && !item.lowerPhone.contains(m_needle) &&
            !item.lowerCity.contains(m_needle))
            continue;
        if (m_customers.lists(item.party.type))
            customers.push_back(int(i));
        if (m_suppliers.lists(item.party.type))
            suppliers.push_back(int(i));
    }
    m_customers.show(m_catalog, std::move(customers), catalogChanged);
    m_suppliers.show(m_catalog, std::move(suppliers), catalogChanged);
}
