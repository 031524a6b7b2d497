/*
 * Shows QML the session's business and the list of others, and switches between them. Names, ids
 * and the list are not cached: the getters read the container's session and registry afresh, and
 * changed(), passed on from both controllers, makes bindings ask again. switchTo raises the
 * switching flag, a free coroutine waits for the registry, and its callback lowers the flag.
 */
#include "business_switch_model.h"

#include "app_container.h"
#include "auth_controller.h"
#include "karobar_registry_controller.h"
#include "khata_text.h"

#include <QCoroTask>
#include <exception>

QObject *BusinessSwitchModel::containerObject() const
{
    return m_container;
}

void BusinessSwitchModel::setContainerObject(QObject *container)
{
    // Disconnecting first keeps the old container's changes away from this model, and prevents
    // doubled signals when the same container is set again.
    if (m_container) {
        disconnect(&m_container->auth(), nullptr, this, nullptr);
        disconnect(&m_container->registry(), nullptr, this, nullptr);
    }
    // Null or an object of another type leaves no container; the getters then answer as they do
    // without a session, and the list is empty.
    m_container = qobject_cast<AppContainer *>(container);
    if (m_container) {
        connect(&m_container->auth(), &AuthController::stateChanged, this, &BusinessSwitchModel::changed);
        connect(&m_container->registry(), &KarobarRegistryController::stateChanged, this,
                &BusinessSwitchModel::changed);
    }
    Q_EMIT changed();
}

QString BusinessSwitchModel::businessTitle() const
{
    const bool hasSession = m_container && m_container->auth().session();
    return KhataText::businessTitle(hasSession ? m_container->auth().session()->businessName : QString());
}

QString BusinessSwitchModel::businessId() const
{
    const bool hasSession = m_container && m_container->auth().session();
    return hasSession ? m_container->auth().session()->tenantId : QString();
}

QVariantList BusinessSwitchModel::businesses() const
{
    QVariantList list;
    if (!m_container)
        return list;
    const auto &session = m_container->auth().session();
    // Without a session this is empty, so no profile that has an id is marked as current.
    const QString current = session ? session->tenantId : QString();
    for (const KarobarProfile &profile : m_container->registry().state().profiles) {
        list.append(QVariantMap{{QStringLiteral("id"), profile.id},
                                {QStringLiteral("name"), KhataText::businessTitle(profile.name)},
                                {QStringLiteral("current"), profile.id == current}});
    }
    return list;
}

namespace {
// The profile is a copy because the registry's list, where it was found, may change during the
// wait.
QCoro::Task<void> switchBusiness(QPointer<BusinessSwitchModel> model, AppContainer *container, KarobarProfile profile,
                                 std::function<void()> done)
{
    try {
        co_await container->registry().switchTo(std::move(profile));
    } catch (const std::exception &error) {
        // The registry keeps the session as it was; the list stays open for another try.
        qWarning("Business switch failed: %s", error.what());
    }
    // Reached after success and after a caught failure, so the flag is lowered either way. The
    // callback uses its model pointer unchecked and relies on this test.
    if (model)
        done();
}
} // namespace

void BusinessSwitchModel::switchTo(const QString &id)
{
    // One switch at a time: further calls are ignored until the running one has ended.
    if (!m_container || m_switching)
        return;
    const auto &profiles = m_container->registry().state().profiles;
    const auto found = std::find_if(profiles.begin(), profiles.end(), [&](const auto &p) { return p.id == id; });
    if (found == profiles.end())
        return;
    // Must be set before the coroutine starts. That runs at once up to its first real wait and may
    // even finish there; setting the flag afterwards would leave it raised for good.
    m_switching = true;
    Q_EMIT switchingChanged();
    QPointer<BusinessSwitchModel> self(this);
    const std::function<void()> done = [self] {
        self->m_switching = false;
        Q_EMIT self->switchingChanged();
    };
    switchBusiness(self, m_container, *found, done);
}
