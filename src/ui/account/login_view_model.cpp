/*
 * Drives the two sign-in steps: a phone number is checked and a code requested for it, then the
 * code is verified and the container's work after sign-in is run. The public methods check the
 * input and start a coroutine; the coroutines set the busy flag, wait for the auth controller and
 * put any failure in the error text. That one flag covers both steps, so a request is refused
 * while another is running. State changes of the auth controller are passed on as `changed`.
 */
#include "login_view_model.h"

#include "app_container.h"
#include "auth_controller.h"
#include "auth_exception.h"

AppContainer *LoginViewModel::container() const
{
    return m_container;
}

void LoginViewModel::setContainer(AppContainer *container)
{
    if (m_container)
        disconnect(&m_container->auth(), nullptr, this, nullptr);
    m_container = container;
    if (m_container)
        connect(&m_container->auth(), &AuthController::stateChanged, this, &LoginViewModel::changed);
    Q_EMIT changed();
}

bool LoginViewModel::noKeyring() const
{
    return m_container && m_container->auth().secretStoreMissing();
}

// Spaces and hyphens are skipped, and a plus is accepted only as the first character. "+92
// 300-1234567" counts 12 digits and passes; "0300+1234567" is refused at the plus. Only the ASCII
// digits 0 to 9 count, and 10 to 15 of them are accepted.
QString LoginViewModel::phoneProblem(const QString &phone, bool complete)
{
    const QString trimmed = phone.trimmed();
    int digits = 0;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
        else if (c == QLatin1Char('+') && i == 0)
            continue;
        else if (c != QLatin1Char(' ') && c != QLatin1Char('-'))
            return QStringLiteral("Use digits only, like +923001234567 or 03001234567");
    }
    // While the number is still being typed, being short is no mistake yet, so the length is
    // judged only for a complete one.
    if (!complete || trimmed.isEmpty())
        return {};
    // Local numbers have 11 digits, international ones at most 15.
    if (digits < 10)
        return QStringLiteral("This number is too short. Type the whole number, like 03001234567");
    if (digits > 15)
        return QStringLiteral("This number is too long. Type it like +923001234567");
    return {};
}

void LoginViewModel::phoneEdited(const QString &phone)
{
    const QString problem = phoneProblem(phone, false);
    // Typing on without a new problem leaves the text the same, and no signal is sent for it.
    if (problem == m_phoneError)
        return;
    m_phoneError = problem;
    Q_EMIT changed();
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
    // Also clears an earlier field error once the number passes. When it does not, the card's
    // error is emptied so that only the field explains the problem.
    m_phoneError = phoneProblem(trimmed, true);
    if (!m_phoneError.isEmpty()) {
        m_errorText.clear();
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
    // The screen can be destroyed during the wait. Each path after it checks `self` before
    // touching a member.
    QPointer<LoginViewModel> self(this);
    try {
        const std::optional<QString> devCode = co_await m_container->auth().requestOtp(phone);
        if (!self)
            co_return;
        // Set only on success, so a failed request leaves the screen at the step it was on.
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
    // A local pointer, because `m_container` goes away with this model, while the work after
    // sign-in must still reach the container.
    QPointer<AppContainer> container(m_container);
    try {
        co_await m_container->auth().verifyOtp(code, phone, businessName);
        // The shell has replaced this screen by now; what follows a sign-in runs regardless.
        if (container)
            co_await container->afterSignIn();
    } catch (...) {
        // A failure of the work after sign-in lands here too, not only a refused code. The busy
        // flag is released only on this path; after success it stays set.
        if (!self)
            co_return;
        m_errorText = failureText(std::current_exception());
        m_busy = false;
        Q_EMIT changed();
    }
}

void LoginViewModel::goBack()
{
    // The number the code went to is kept; only the code step's own state is dropped.
    m_codeSent = false;
    m_errorText.clear();
    m_devCode.clear();
    Q_EMIT changed();
}
