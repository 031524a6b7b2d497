#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class AppContainer;
class DesktopShareService;

// The khata pages' way to share a card as a picture: the card is captured here (that needs the scene)
// and handed to the container's one share service, which never writes over an earlier file.
class PictureShareService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Where shared files go.
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
public:
    explicit PictureShareService(DesktopShareService *share, QObject *parent = nullptr);
    static PictureShareService *create(QQmlEngine *engine, QJSEngine *);

    QString folder() const;

    // Captures `card` as the receipt picture (3 pixels per unit on a white margin) and shares it as
    // `fileName`. Ends with shared(path) or failed(); the caller's page may be gone by then.
    Q_INVOKABLE void shareCardPicture(QQuickItem *card, const QString &fileName, const QString &subject);

    // What the page tells the user after a share.
    Q_INVOKABLE static QString sharedText(const QString &path);

Q_SIGNALS:
    void folderChanged();
    void shared(const QString &path);
    void failed();

private:
    QCoro::Task<void> captureAndShare(QPointer<QQuickItem> card, QString fileName, QString subject);

    QPointer<DesktopShareService> m_share;
};
