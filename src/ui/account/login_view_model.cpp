#include "login_view_model.h"

#include "app_container.h"
#include "auth_controller.h"
#include "auth_exception.h"

QObject *LoginViewModel::containerObject() const
{
    return m_container;
}

void LoginViewModel::setContainerObject(QObject *container)
{
    if (m_container)
        disconnect(&m_container->auth(), nullptr, this, nullptr);
    m_container = qobject_cast<AppContainer *>(container);
    if (m_container)
        connect(&m_container->auth(), &AuthController::stateChanged, this, &LoginViewModel::changed);
    Q_EMIT changed();
}

bool LoginViewModel::noKeyring() const
{
    return m_container && m_container->auth().secretStoreMissing();
}

void LoginViewModel::sendOtp(QString phone)
{
    if (m_busy)
        return;
    const QString trimmed = phone.trimmed();
    if (trimmed.isEmpty()) {
        m_errorText = QStringLiteral("Enter your phone number");
        Q_EMIT changed();
        return;
    }
    requestCode(trimmed);
}

QCoro::Task<void> LoginViewModel::requestCode(QString phone)
{
    if (!m_container)
        co_return;
    m_busy = true;
    m_errorText.clear();
    Q_EMIT changed();
    QPointer<LoginViewModel> self(this);
    try {
        const std::optional<QString> devCode = co_await m_container->auth().requestOtp(phone);
        if (!self)
            co_return;
        m_codeSent = true;
        m_sentTo = phone;
        m_devCode = devCode.value_or(QString());
    } catch (...) {
        if (!self)
            co_return;
        m_errorText = failureText(std::current_exception());
    }
    m_busy = false;
    Q_EMIT changed();
}

void LoginViewModel::verifyOtp(QString code, QString phone, QString businessName)
{
    if (m_busy)
        return;
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) {
        m_errorText = QStringLiteral("Enter the OTP code");
        Q_EMIT changed();
        return;
    }
    verify(trimmed, phone.trimmed(), businessName.trimmed());
}

QCoro::Task<void> LoginViewModel::verify(QString code, QString phone, QString businessName)
{
    if (!m_container)
        co_return;
    m_busy = true;
    m_errorText.clear();
    Q_EMIT changed();
    QPointer<LoginViewModel> self(this);
    QPointer<AppContainer> container(m_container);
    try {
        co_await m_container->auth().verifyOtp(code, phone, businessName);
        // The shell has replaced this screen by now; what follows a sign-in runs regardless.
        if (container)
            co_await container->afterSignIn();
    } catch (...) {
        if (!self)
            co_return;
        m_errorText = failureText(std::current_exception());
        m_busy = false;
        Q_EMIT changed();
    }
}

void LoginViewModel::goBack()
{
    m_codeSent = false;
    m_errorText.clear();
    m_devCode.clear();
    Q_EMIT changed();
}
