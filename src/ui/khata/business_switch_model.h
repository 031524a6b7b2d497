#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class AppContainer;

// The parties screen's business line and the plain list it switches from: the session's business name
// and the user's businesses, switched through the registry.
class BusinessSwitchModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *container READ containerObject WRITE setContainerObject NOTIFY changed)
    // The session's business name trimmed, or "My Business".
    Q_PROPERTY(QString businessTitle READ businessTitle NOTIFY changed)
    // The session's business id, empty without a session; a change means other books.
    Q_PROPERTY(QString businessId READ businessId NOTIFY changed)
    // [{id, name, current}] in the registry's order.
    Q_PROPERTY(QVariantList businesses READ businesses NOTIFY changed)
    Q_PROPERTY(bool switching READ switching NOTIFY switchingChanged)
public:
    using QObject::QObject;

    QObject *containerObject() const;
    void setContainerObject(QObject *container);
    QString businessTitle() const;
    QString businessId() const;
    QVariantList businesses() const;
    bool switching() const { return m_switching; }

    // Switches to the listed business with this id; nothing for the current one or an unknown id.
    Q_INVOKABLE void switchTo(const QString &id);

Q_SIGNALS:
    void changed();
    void switchingChanged();

private:
    QPointer<AppContainer> m_container;
    bool m_switching = false;
};
