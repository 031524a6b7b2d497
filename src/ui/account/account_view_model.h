#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppContainer;

// What the Account tab shows of the session: the business, the phone, and whether the sign-in will
// outlast this run.
class AccountViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *container READ containerObject WRITE setContainerObject NOTIFY changed)
    Q_PROPERTY(QString businessName READ businessName NOTIFY changed)
    Q_PROPERTY(QString phone READ phone NOTIFY changed)
    Q_PROPERTY(bool keepsSession READ keepsSession NOTIFY changed)
public:
    using QObject::QObject;

    QObject *containerObject() const;
    void setContainerObject(QObject *container);
    QString businessName() const;
    QString phone() const;
    bool keepsSession() const;

Q_SIGNALS:
    void changed();

private:
    QPointer<AppContainer> m_container;
};
