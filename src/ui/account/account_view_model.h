#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppContainer;
Q_MOC_INCLUDE("app_container.h")

// What the Account tab shows of the session and the business profile, and whether the sign-in will
// outlast this run.
class AccountViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppContainer *container READ container WRITE setContainer NOTIFY changed)
    Q_PROPERTY(QString businessName READ businessName NOTIFY changed)
    Q_PROPERTY(QString phone READ phone NOTIFY changed)
    Q_PROPERTY(bool keepsSession READ keepsSession NOTIFY changed)
    // The business card: the profile's texts first, then the session's, then the product name.
    Q_PROPERTY(QString cardName READ cardName NOTIFY changed)
    Q_PROPERTY(QString typeLabel READ typeLabel NOTIFY changed)
    Q_PROPERTY(QString cardContact READ cardContact NOTIFY changed)
    Q_PROPERTY(QString cardAddress READ cardAddress NOTIFY changed)
    Q_PROPERTY(QString logoPath READ logoPath NOTIFY changed)
public:
    using QObject::QObject;

    AppContainer *container() const;
    void setContainer(AppContainer *container);
    QString businessName() const;
    QString phone() const;
    bool keepsSession() const;
    QString cardName() const;
    QString typeLabel() const;
    QString cardContact() const;
    QString cardAddress() const;
    QString logoPath() const;

Q_SIGNALS:
    void changed();

private:
    QPointer<AppContainer> m_container;
};
