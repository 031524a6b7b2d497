/*
 * Watches for the server while the session needs a new sign-in, then renews that session with a
 * code sent to its own phone. The auth controller's state starts and stops a timer that requests
 * the health address; the first answer after a silence is announced once. The page then calls
 * `sendCode` and `verify`, which ignore calls while a request is running or no sign-in is needed.
 * After success the container's sign-in work runs and the sync worker may be prompted.
 */
#include "resume_sign_in_model.h"

#include "app_container.h"
#include "auth_controller.h"
#include "auth_exception.h"
#include "sync_worker.h"

#include <QNetworkReply>
#include <QNetworkRequest>

ResumeSignInModel::ResumeSignInModel(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(kLookEveryMs);
    connect(&m_timer, &QTimer::timeout, this, &ResumeSignInModel::look);
}

AppContainer *ResumeSignInModel::container() const
{
    return m_container;
}

void ResumeSignInModel::setContainer(AppContainer *container)
{
    if (m_container)
        disconnect(&m_container->auth(), nullptr, this, nullptr);
    m_container = container;
    // Runs on each auth state change and once at the end of this method, for the state already in
    // place. The timer's first tick comes only after a full interval, hence the immediate look;
    // the active check keeps repeated state changes from restarting the wait. Forgetting
    // reachability on stopping lets the next offline spell announce the server afresh.
    const auto follow = [this] {
        if (needed()) {
            if (!m_timer.isActive()) {
                m_timer.start();
                look();
            }
        } else {
            m_timer.stop();
            m_reachable = false;
        }
        Q_EMIT changed();
    };
    if (m_container)
        connect(&m_container->auth(), &AuthController::stateChanged, this, follow);
    follow();
}

bool ResumeSignInModel::needed() const
{
    return m_container && m_container->auth().needsSignIn();
}

QString ResumeSignInModel::phone() const
{
    if (!m_container || !m_container->auth().session())
        return {};
    return m_container->auth().session()->phone;
}

void ResumeSignInModel::look()
{
    // One look at a time: a tick that comes while an answer is outstanding is skipped.
    if (m_looking || !m_container || !needed())
        return;
    m_looking = true;
    QNetworkRequest request(QUrl(m_container->settings().apiBaseUrl + QStringLiteral("/health")));
    // A silent server ends the request with an error, and `finished` then clears `m_looking`.
    // Without a limit one hanging request would hold up all later looks.
    request.setTransferTimeout(kLookEveryMs);
    QNetworkReply *reply = m_network.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        m_looking = false;
        const bool reachable = reply->error() == QNetworkReply::NoError;
        // Only the change from unreachable to reachable counts: looks that fail, succeed and
        // succeed again announce the server once. The need is tested again below because the
        // sign-in may have been completed while the answer was on its way.
        const bool cameBack = reachable && !m_reachable;
        m_reachable = reachable;
        Q_EMIT changed();
        if (cameBack && needed())
            Q_EMIT serverCameBack();
    });
}

void ResumeSignInModel::sendCode()
{
    if (!m_busy && needed())
        requestCode();
}

// Relies on the caller having checked `needed()`, which also means that there is a container.
QCoro::Task<void> ResumeSignInModel::requestCode()
{
    m_busy = true;
    m_errorText.clear();
    Q_EMIT changed();
    QPointer<ResumeSignInModel> self(this);
    try {
        const QString number = phone();
        const std::optional<QString> code = co_await m_container->auth().requestOtp(number);
        if (!self)
            co_return;
        m_codeSent = true;
        m_devCode = code.value_or(QString());
    } catch (...) {
        if (!self)
            co_return;
        m_errorText = failureText(std::current_exception());
    }
    m_busy = false;
    Q_EMIT changed();
}

void ResumeSignInModel::verify(const QString &code)
{
    if (m_busy || !needed())
        return;
    if (code.trimmed().isEmpty()) {
        m_errorText = QStringLiteral("Enter the OTP code");
        Q_EMIT changed();
        return;
    }
    resume(code.trimmed());
}

QCoro::Task<void> ResumeSignInModel::resume(QString code)
{
    m_busy = true;
    m_errorText.clear();
    Q_EMIT changed();
    QPointer<ResumeSignInModel> self(this);
    QPointer<AppContainer> container(m_container);
    try {
        co_await m_container->auth().resumeSignIn(code);
        if (!self)
            co_return;
        // The code step is closed before `signedIn` goes out, so its receivers find the model
        // idle. What follows on success uses only the local container pointer, and so goes on even
        // if the page is destroyed meanwhile.
        m_busy = false;
        m_codeSent = false;
        m_devCode.clear();
        Q_EMIT changed();
        Q_EMIT signedIn();
        if (container)
            co_await container->afterSignIn();
        // What waited in the outbox goes out now rather than after the back-off of the offline passes.
        if (container && container->syncWorker().timerActive())
            container->syncWorker().tick();
    } catch (...) {
        if (!self)
            co_return;
        m_errorText = failureText(std::current_exception());
        m_busy = false;
        Q_EMIT changed();
    }
}

void ResumeSignInModel::reset()
{
    m_codeSent = false;
    m_devCode.clear();
    m_errorText.clear();
    Q_EMIT changed();
}
