#pragma once

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class AppContainer;
Q_MOC_INCLUDE("app_container.h")

// The books were opened offline (no keyring kept the tokens): says so, watches for the server to be
// reachable and then asks the same phone for a code to sign in again. Another phone means signing out.
class ResumeSignInModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppContainer *container READ container WRITE setContainer NOTIFY changed)
    // The session has no tokens: nothing is sent to the server.
    Q_PROPERTY(bool needed READ needed NOTIFY changed)
    // The server answered the last look.
    Q_PROPERTY(bool serverReachable READ serverReachable NOTIFY changed)
    Q_PROPERTY(QString phone READ phone NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool codeSent READ codeSent NOTIFY changed)
    Q_PROPERTY(QString devCode READ devCode NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    explicit ResumeSignInModel(QObject *parent = nullptr);

    AppContainer *container() const;
    void setContainer(AppContainer *container);
    bool needed() const;
    bool serverReachable() const { return m_reachable; }
    QString phone() const;
    bool busy() const { return m_busy; }
    bool codeSent() const { return m_codeSent; }
    QString devCode() const { return m_devCode; }
    QString errorText() const { return m_errorText; }

    Q_INVOKABLE void sendCode();
    Q_INVOKABLE void verify(const QString &code);
    Q_INVOKABLE void reset();

    // How often the server is looked for while the books are offline.
    static constexpr int kLookEveryMs = 10000;

Q_SIGNALS:
    void changed();
    // The server is there again: time to ask for the sign-in.
    void serverCameBack();
    void signedIn();

private:
    void look();
    QCoro::Task<void> requestCode();
    QCoro::Task<void> resume(QString code);

    QPointer<AppContainer> m_container;
    QNetworkAccessManager m_network;
    QTimer m_timer;
    bool m_looking = false;
    bool m_reachable = false;
    bool m_busy = false;
    bool m_codeSent = false;
    QString m_devCode;
    QString m_errorText;
};
