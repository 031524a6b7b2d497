/*
 * Answers the business switcher from the session and the business registry, and carries out its
 * create, switch and delete actions. No list or name is kept here: what the page shows is read
 * from the container when asked, and a state change in either controller is passed on as `changed`
 * so that the page reads again. The three actions do nothing without a container and otherwise
 * share one coroutine, which turns a standard exception into the `failed` signal.
 */
#include "karobar_switcher_model.h"

#include "app_container.h"
#include "auth_controller.h"
#include "karobar_registry_controller.h"
#include "khata_text.h"

namespace {
enum Action { Create, Switch, Delete };

QString currentTenant(AppContainer &container)
{
    const auto &session = container.auth().session();
    return session ? session->tenantId : QString();
}
} // namespace

AppContainer *KarobarSwitcherModel::container() const
{
    return m_container;
}

void KarobarSwitcherModel::setContainer(AppContainer *container)
{
    // The old container's controllers are let go first; otherwise their changes would still
    // refresh this model after it has moved on to another container.
    if (m_container) {
        disconnect(&m_container->registry(), nullptr, this, nullptr);
        disconnect(&m_container->auth(), nullptr, this, nullptr);
    }
    m_container = container;
    if (m_container) {
        connect(&m_container->registry(), &KarobarRegistryController::stateChanged, this,
                &KarobarSwitcherModel::changed);
        connect(&m_container->auth(), &AuthController::stateChanged, this, &KarobarSwitcherModel::changed);
    }
    Q_EMIT changed();
}

QString KarobarSwitcherModel::businessTitle() const
{
    const bool hasSession = m_container && m_container->auth().session();
    return KhataText::businessTitle(hasSession ? m_container->auth().session()->businessName : QString());
}

QString KarobarSwitcherModel::businessId() const
{
    return m_container ? currentTenant(*m_container) : QString();
}

QVariantList KarobarSwitcherModel::businesses() const
{
    QVariantList list;
    if (!m_container)
        return list;
    // Without a session this is empty, and the test below then marks no row as current, even one
    // whose id is empty.
    const QString current = currentTenant(*m_container);
    for (const KarobarProfile &p : m_container->registry().state().profiles)
        list.append(QVariantMap{{QStringLiteral("id"), p.id},
                                {QStringLiteral("name"), p.name},
                                {QStringLiteral("current"), !current.isEmpty() && p.id == current}});
    return list;
}

int KarobarSwitcherModel::count() const
{
    return m_container ? int(m_container->registry().state().profiles.size()) : 0;
}

bool KarobarSwitcherModel::listUnreadable() const
{
    return m_container && m_container->registry().state().readFailed;
}

void KarobarSwitcherModel::create(const QString &name)
{
    if (m_container)
        run(Create, name);
}

void KarobarSwitcherModel::switchTo(const QString &id)
{
    // Without a session the current id is empty, so any other id still goes through to the
    // registry.
    if (m_container && id != currentTenant(*m_container))
        run(Switch, id);
}

void KarobarSwitcherModel::remove(const QString &id)
{
    if (m_container)
        run(Delete, id);
}

// The argument is taken by value: the coroutine outlives the call that started it, and a reference
// to the caller's string could dangle after the first wait.
QCoro::Task<void> KarobarSwitcherModel::run(int action, QString argument)
{
    // The page, and this model with it, may be gone when the registry finishes, so after the wait
    // only locals are used until `self` has been checked.
    QPointer<KarobarSwitcherModel> self(this);
    QPointer<AppContainer> container = m_container;
    QString failure;
    try {
        KarobarRegistryController &registry = container->registry();
        if (action == Create) {
            co_await registry.createKarobar(argument);
        } else if (action == Switch) {
            // Holds a copy of the matching profile, independent of the registry's list while the
            // switch is under way.
            KarobarProfile target;
            for (const KarobarProfile &p : registry.state().profiles)
                if (p.id == argument)
                    target = p;
            co_await registry.switchTo(target);
        } else {
            co_await registry.deleteKarobar(argument);
        }
    } catch (const std::exception &e) {
        // Storage refused the change; whatever was done stays, and the user can try again.
        qWarning("The business change failed: %s", e.what());
        failure = QStringLiteral("Karobar change nahi ho saka. Dobara koshish karein.");
    }
    if (self && !failure.isEmpty())
        Q_EMIT failed(failure);
}
