#include "account_view_model.h"

#include "app_container.h"
#include "auth_controller.h"

QObject *AccountViewModel::containerObject() const
{
    return m_container;
}

void AccountViewModel::setContainerObject(QObject *container)
{
    if (m_container)
        disconnect(&m_container->auth(), nullptr, this, nullptr);
    m_container = qobject_cast<AppContainer *>(container);
    if (m_container)
        connect(&m_container->auth(), &AuthController::stateChanged, this, &AccountViewModel::changed);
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
    return !m_container || m_container->auth().keepsSessionAcrossRuns();
}
