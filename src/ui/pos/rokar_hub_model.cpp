/*
 * Translates between hub tabs and page numbers, and keeps an open hub on its tab while the
 * Cashbook page comes and goes. RokarHubModel opens on the tab held in RokarHubMemory, and both
 * goTo() and pageChanged() write the new one back through select(). The memory is held by
 * reference, so it must outlive the model.
 */
#include "rokar_hub_model.h"

int RokarHubMemory::tabIndex(Tab tab, bool cashbookShown)
{
    const int order = int(tab);
    if (cashbookShown)
        return order;
    return tab == Tab::cashbook ? 0 : order - 1;
}

RokarHubMemory::Tab RokarHubMemory::tabAt(int page, bool cashbookShown)
{
    // Without the cashbook each page stands one place later in the enum: page 1 is order 2, items.
    const int order = cashbookShown ? page : page + 1;
    if (order <= int(Tab::cashbook))
        return cashbookShown ? Tab::cashbook : Tab::categories;
    return order >= int(Tab::pos) ? Tab::pos : Tab(order);
}

RokarHubModel::RokarHubModel(RokarHubMemory &memory, ModuleAccessController &access, QObject *parent)
    : QObject(parent)
    , m_memory(memory)
    , m_access(access)
    , m_cashbookShown(showsCashbook(access.mode()))
{
    // A remembered cashbook that is now hidden opens page 0, Categories.
    m_index = std::clamp(RokarHubMemory::tabIndex(m_memory.tab(), m_cashbookShown), 0, pageCount() - 1);
    connect(&m_access, &ModuleAccessController::stateChanged, this, &RokarHubModel::followAccess);
}

bool RokarHubModel::showsCashbook(ModuleAccessController::ModuleAccess access)
{
    return access != ModuleAccessController::ModuleAccess::salesOnly;
}

// The order must match pageKinds(), the Tab enum and pageCount().
QStringList RokarHubModel::tabLabels() const
{
    QStringList labels{QStringLiteral("Categories"), QStringLiteral("Items"), QStringLiteral("POS")};
    if (m_cashbookShown)
        labels.prepend(QStringLiteral("Cashbook"));
    return labels;
}

QStringList RokarHubModel::pageKinds() const
{
    QStringList kinds{QStringLiteral("categories"), QStringLiteral("items"), QStringLiteral("pos")};
    if (m_cashbookShown)
        kinds.prepend(QStringLiteral("cashbook"));
    return kinds;
}

bool RokarHubModel::goTo(int page)
{
    if (page == m_index || page < 0 || page >= pageCount())
        return false;
    select(page);
    return true;
}

void RokarHubModel::pageChanged(int page)
{
    if (m_rebuilding || page < 0 || page >= pageCount())
        return;
    select(page);
}

void RokarHubModel::select(int page)
{
    // Written even when the index stays the same, since the remembered tab may still be a hidden
    // cashbook.
    m_memory.setTab(RokarHubMemory::tabAt(page, m_cashbookShown));
    if (page != m_index) {
        m_index = page;
        Q_EMIT currentIndexChanged();
    }
}

void RokarHubModel::followAccess()
{
    const bool shown = showsCashbook(m_access.mode());
    if (shown == m_cashbookShown)
        return;
    // Read with the old flag, before it changes. With items open at page 2, hiding the cashbook
    // gives tab items and then page 1.
    const RokarHubMemory::Tab showing = RokarHubMemory::tabAt(m_index, m_cashbookShown);
    m_cashbookShown = shown;
    const int page = std::clamp(RokarHubMemory::tabIndex(showing, shown), 0, pageCount() - 1);
    const bool moved = page != m_index;
    // The index is right before the pages are rebuilt, and the pages the pager passes through while it
    // is rebuilt are nobody's choice: they would overwrite the remembered tab.
    m_index = page;
    m_rebuilding = true;
    Q_EMIT tabsChanged();
    m_rebuilding = false;
    // Comes after tabsChanged because the new index may need the new pages: POS moves from 2 to 3
    // when the cashbook returns.
    if (moved)
        Q_EMIT currentIndexChanged();
}
