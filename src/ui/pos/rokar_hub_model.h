#pragma once

#include "module_access_controller.h"

#include <QObject>
#include <QStringList>

// The rokar hub's last tab, kept by the state container for the whole run and never stored: every start
// of the application opens the hub on "Categories".
class RokarHubMemory : public QObject {
    Q_OBJECT
public:
    enum class Tab { cashbook, categories, items, pos };
    Q_ENUM(Tab)

    using QObject::QObject;

    Tab tab() const { return m_tab; }
    void setTab(Tab tab) { m_tab = tab; }

    // The page of a tab: with the cashbook shown 0..3 in tab order; without it "Cashbook" and "Categories"
    // are both page 0.
    static int tabIndex(Tab tab, bool cashbookShown);
    // The reverse: any page past the known ones is "POS".
    static Tab tabAt(int page, bool cashbookShown);

private:
    Tab m_tab = Tab::categories;
};

// One opening of the rokar hub: the chips ("Cashbook" only while module access shows the khata), the
// page it opens on, and the tab it remembers as the user moves. A change of module access while it is open
// keeps the page on the same tab.
class RokarHubModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList tabLabels READ tabLabels NOTIFY tabsChanged)
    // "cashbook", "categories", "items", "pos" for the pages, in the same order as the labels.
    Q_PROPERTY(QStringList pageKinds READ pageKinds NOTIFY tabsChanged)
    Q_PROPERTY(bool cashbookShown READ cashbookShown NOTIFY tabsChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
public:
    RokarHubModel(RokarHubMemory &memory, ModuleAccessController &access, QObject *parent = nullptr);

    static QString title() { return QStringLiteral("Rokar"); }
    static bool showsCashbook(ModuleAccessController::ModuleAccess access);

    QStringList tabLabels() const;
    QStringList pageKinds() const;
    bool cashbookShown() const { return m_cashbookShown; }
    int currentIndex() const { return m_index; }

    // A chip was chosen: false when it is the current page already (nothing to animate or remember);
    // otherwise the page is selected and remembered, and the pager animates to it.
    Q_INVOKABLE bool goTo(int page);
    // The pager's centre page changed (a swipe past half way, or each page passed while animating).
    // Ignored while the pages are being rebuilt for a change of module access.
    Q_INVOKABLE void pageChanged(int page);

Q_SIGNALS:
    void tabsChanged();
    void currentIndexChanged();

private:
    void select(int page);
    void followAccess();
    int pageCount() const { return m_cashbookShown ? 4 : 3; }

    RokarHubMemory &m_memory;
    ModuleAccessController &m_access;
    bool m_cashbookShown;
    int m_index = 0;
    bool m_rebuilding = false;
};
