/*
 * Serves QML with account and business card texts worked out at each read from the container's
 * session and business profile, with no copy kept here. Setting a container links the state
 * signals of both controllers to the one changed signal that all the properties share, so any
 * change of either makes bindings read again.
 */
#include "account_view_model.h"

#include "app_container.h"
#include "auth_controller.h"
#include "business_profile_controller.h"
#include "business_types.h"

AppContainer *AccountViewModel::container() const
{
    return m_container;
}

void AccountViewModel::setContainer(AppContainer *container)
{
    // The old controllers are unhooked while m_container still points at them. Setting the same
    // container twice therefore leaves one connection to each controller, not two.
    if (m_container) {
        disconnect(&m_container->auth(), nullptr, this, nullptr);
        disconnect(&m_container->businessProfile(), nullptr, this, nullptr);
    }
    m_container = container;
    if (m_container) {
        connect(&m_container->auth(), &AuthController::stateChanged, this, &AccountViewModel::changed);
        connect(&m_container->businessProfile(), &BusinessProfileController::stateChanged, this,
                &AccountViewModel::changed);
    }
    Q_EMIT changed();
}

QString AccountViewModel::businessName() const
{
    if (!m_container || !m_container->auth().session())
        return {};
    return m_container->auth().session()->businessName;
}

QString AccountViewModel::phone() const
{
    if (!m_container || !m_container->auth().session())
        return {};
    return m_container->auth().session()->phone;
}

bool AccountViewModel::keepsSession() const
{
    // True without a container, where businessName and phone give empty text.
    return !m_container || m_container->auth().keepsSessionAcrossRuns();
}

QString AccountViewModel::cardName() const
{
    // Trimmed before the test, so a profile name of three spaces counts as blank and the session's
    // name is used.
    const QString profileName = m_container ? m_container->businessProfile().state().name.trimmed() : QString();
    if (!profileName.isEmpty())
        return profileName;
    const QString sessionName = businessName();
    return sessionName.isEmpty() ? QStringLiteral("Rukka Books") : sessionName;
}

QString AccountViewModel::typeLabel() const
{
    // A type that has no label shows as empty text.
    return m_container ? businessTypeLabel(m_container->businessProfile().state().businessType).value_or(QString())
                       : QString();
}

QString AccountViewModel::cardContact() const
{
    const QString contact = m_container ? m_container->businessProfile().state().contact.trimmed() : QString();
    return contact.isEmpty() ? phone() : contact;
}

QString AccountViewModel::cardAddress() const
{
    return m_container ? m_container->businessProfile().state().address.trimmed() : QString();
}

QString AccountViewModel::logoPath() const
{
    return m_container ? m_container->businessProfile().state().logoPath.value_or(QString()) : QString();
}
