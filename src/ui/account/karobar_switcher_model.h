#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class AppContainer;
Q_MOC_INCLUDE("app_container.h")

// The session's business as the pages head it, what the business switcher lists, and its three
// actions. The sheet closes before it acts, so this model belongs to the page that opens the sheet: a
// failure after the sheet has gone still reaches the page through `failed`.
class KarobarSwitcherModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppContainer *container READ container WRITE setContainer NOTIFY changed)
    // The session's business name trimmed, or "My Business".
    Q_PROPERTY(QString businessTitle READ businessTitle NOTIFY changed)
    // The session's business id, empty without a session; a change means other books.
    Q_PROPERTY(QString businessId READ businessId NOTIFY changed)
    // Each {"id", "name", "current"}, in the registry's order.
    Q_PROPERTY(QVariantList businesses READ businesses NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // The stored list could not be read (it is read again shortly); only the current business is listed.
    Q_PROPERTY(bool listUnreadable READ listUnreadable NOTIFY changed)
public:
    using QObject::QObject;

    AppContainer *container() const;
    void setContainer(AppContainer *container);
    QString businessTitle() const;
    QString businessId() const;
    QVariantList businesses() const;
    int count() const;
    bool listUnreadable() const;

    // Creates the business (a blank name becomes "My Business") and switches to it.
    Q_INVOKABLE void create(const QString &name);
    // Does nothing for the current business.
    Q_INVOKABLE void switchTo(const QString &id);
    Q_INVOKABLE void remove(const QString &id);

Q_SIGNALS:
    void changed();
    void failed(const QString &message);

private:
    QCoro::Task<void> run(int action, QString argument);

    QPointer<AppContainer> m_container;
};
