#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppContainer;
Q_MOC_INCLUDE("app_container.h")

// The two steps of signing in: a phone number, then the one-time code. Errors are shown in the card as
// the failure's text; empty input is caught before any request. A failed verification leaves the screen
// at the code step with its error, so the user can correct the code.
class LoginViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppContainer *container READ container WRITE setContainer NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool codeSent READ codeSent NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString devCode READ devCode NOTIFY changed)
    Q_PROPERTY(QString sentTo READ sentTo NOTIFY changed)
    // What is wrong with the typed phone number, shown next to the field; empty when nothing is.
    Q_PROPERTY(QString phoneError READ phoneError NOTIFY changed)
    // No secret store on this machine: a sign-in lasts for this run only.
    Q_PROPERTY(bool noKeyring READ noKeyring NOTIFY changed)
public:
    using QObject::QObject;

    AppContainer *container() const;
    void setContainer(AppContainer *container);
    bool busy() const { return m_busy; }
    bool codeSent() const { return m_codeSent; }
    QString errorText() const { return m_errorText; }
    QString devCode() const { return m_devCode; }
    QString sentTo() const { return m_sentTo; }
    QString phoneError() const { return m_phoneError; }
    bool noKeyring() const;

    Q_INVOKABLE void sendOtp(QString phone);
    Q_INVOKABLE void verifyOtp(QString code, QString phone, QString businessName = QString());
    Q_INVOKABLE void goBack();
    // As the phone is typed: says at once when it holds something a phone number cannot.
    Q_INVOKABLE void phoneEdited(const QString &phone);

    // Why `phone` cannot be sent; `complete` adds the checks of its length (made when it is sent).
    static QString phoneProblem(const QString &phone, bool complete);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> requestCode(QString phone);
    QCoro::Task<void> verify(QString code, QString phone, QString businessName);

    QPointer<AppContainer> m_container;
    bool m_busy = false;
    bool m_codeSent = false;
    QString m_errorText;
    QString m_devCode;
    QString m_sentTo;
    QString m_phoneError;
};
