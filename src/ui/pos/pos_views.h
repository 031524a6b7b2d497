#pragma once

#include "catalog_model.h"
#include "pos_screen_model.h"
#include "receipt_picture_source.h"
#include "rokar_hub_model.h"
#include "sales_hub_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppContainer;
class QQmlEngine;
class QJSEngine;

// Makes the POS pages' models with the container's services, and draws receipt cards for the shared
// pictures. One per engine, over the container given to it (AppQml). A model belongs to the
// page that asked for it (`owner`) and goes with it.
class PosViews : public QObject, public ReceiptPictureSource {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Where shared receipt pictures are written.
    Q_PROPERTY(QString shareFolder READ shareFolder NOTIFY shareFolderChanged)
public:
    PosViews(QQmlEngine *engine, AppContainer *container);
    static PosViews *create(QQmlEngine *engine, QJSEngine *);

    Q_INVOKABLE PosScreenModel *counter(bool inHub, QObject *owner);
    Q_INVOKABLE SalesHubModel *salesHub(QObject *owner);
    Q_INVOKABLE CatalogModel *catalog(QObject *owner);
    Q_INVOKABLE RokarHubModel *rokarHub(QObject *owner);
    // Puts back a deleted category or item; lives here, as the page that deleted it may be gone.
    Q_INVOKABLE bool undoCatalogDelete(const QString &id);

    QString shareFolder() const;
    Q_INVOKABLE void setShareFolderUrl(const QUrl &url);

    QCoro::Task<QByteArray> receiptPng(SaleReceipt receipt, QPointer<QObject> shownCard) override;

    // How long an out-of-sight card is given to be drawn before it is captured.
    static constexpr std::chrono::milliseconds kDrawWait{80};

Q_SIGNALS:
    void shareFolderChanged();

private:
    PosScreenServices services();
    template <typename T>
    T *owned(T *model, QObject *owner);
    QCoro::Task<QByteArray> offscreenPng(SaleReceipt receipt);

    QQmlEngine *m_engine;
    QPointer<AppContainer> m_container;
    // The rokar hub's last tab: one window for the whole run, so it lives as long as this.
    RokarHubMemory m_rokarMemory;
};
