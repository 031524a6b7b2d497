/*
 * Hands the POS pages their models, each built over the container's services and parented to the
 * object that asked, and turns a receipt into PNG bytes. A picture request captures the card
 * already on screen if it still exists; otherwise a card is created off to the left in a visible
 * window, given time to draw, captured and deleted. The container is held weakly, so once it is
 * gone the factories return null, the undo reports false and the share folder reads empty.
 */
#include "pos_views.h"

#include "app_container.h"
#include "app_qml.h"
#include "catalog_model.h"
#include "change_notifier.h"
#include "desktop_share_service.h"
#include "module_access_controller.h"
#include "pos_controller.h"
#include "pos_screen_model.h"
#include "receipt_layout.h"
#include "receipt_picture.h"
#include "rokar_hub_model.h"
#include "sales_hub_model.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

namespace {

// Same map shape as ReceiptPreview's lines: a marker line becomes empty text with "rule" true, so
// the marker itself is never shown as text.
QVariantList cardLines(const SaleReceipt &receipt)
{
    QVariantList lines;
    for (const QString &line : buildReceiptLines(receipt)) {
        const bool rule = line == kReceiptRuleMarker;
        lines.append(QVariantMap{{QStringLiteral("text"), rule ? QString() : line}, {QStringLiteral("rule"), rule}});
    }
    return lines;
}

QVariantMap cardProperties(const SaleReceipt &receipt)
{
    return QVariantMap{{QStringLiteral("lines"), cardLines(receipt)},
                       {QStringLiteral("businessName"), receipt.business.name},
                       {QStringLiteral("logoPath"), receipt.business.logoPath.value_or(QString())},
                       {QStringLiteral("x"), -10000},
                       {QStringLiteral("y"), 0}};
}

// A hidden window renders no frames, so the first visible Quick window is taken; null when there
// is none.
QQuickWindow *drawingWindow()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows)
        if (auto *quick = qobject_cast<QQuickWindow *>(window); quick && quick->isVisible())
            return quick;
    return nullptr;
}

} // namespace

PosViews::PosViews(QQmlEngine *engine, AppContainer *container)
    : QObject(nullptr)
    , m_engine(engine)
    , m_container(container)
{
    if (m_container)
        connect(&m_container->shareService(), &DesktopShareService::folderChanged, this, &PosViews::shareFolderChanged);
}

PosViews *PosViews::create(QQmlEngine *engine, QJSEngine *)
{
    auto *container = AppQml::of(engine);
    return new PosViews(engine, container);
}

// Dereferences the container unchecked: call it only after testing m_container, as counter() and
// salesHub() do. This object goes in by reference as the picture source, so it must outlive the
// receipt work of those models.
PosScreenServices PosViews::services()
{
    AppContainer &c = *m_container;
    return PosScreenServices{c.pos(),
                             c.ledger(),
                             c.receipts(),
                             c.businessProfile(),
                             c.auth(),
                             c.clock(),
                             ReceiptDeliveryServices{c.printer(), c.clipboard(), c.shareService(), *this}};
}

template <typename T>
T *PosViews::owned(T *model, QObject *owner)
{
    model->setParent(owner);
    // Without this the JavaScript garbage collector could claim an object returned from an
    // invokable; the parent alone decides when it is deleted.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

PosScreenModel *PosViews::counter(bool inHub, QObject *owner)
{
    return m_container ? owned(new PosScreenModel(services(), inHub), owner) : nullptr;
}

SalesHubModel *PosViews::salesHub(QObject *owner)
{
    return m_container ? owned(new SalesHubModel(services()), owner) : nullptr;
}

CatalogModel *PosViews::catalog(QObject *owner)
{
    return m_container ? owned(new CatalogModel(m_container->pos()), owner) : nullptr;
}

RokarHubModel *PosViews::rokarHub(QObject *owner)
{
    return m_container ? owned(new RokarHubModel(m_rokarMemory, m_container->moduleAccess()), owner) : nullptr;
}

bool PosViews::undoCatalogDelete(const QString &id)
{
    return m_container && m_container->pos().restoreDeleted(id);
}

QString PosViews::shareFolder() const
{
    return m_container ? m_container->shareService().folder() : QString();
}

void PosViews::setShareFolderUrl(const QUrl &url)
{
    if (m_container)
        m_container->shareService().setFolderUrl(url);
}

QCoro::Task<QByteArray> PosViews::receiptPng(SaleReceipt receipt, QPointer<QObject> shownCard)
{
    // Also taken when the sheet's card was destroyed before the call, as the QPointer then reads
    // null.
    if (!shownCard)
        co_return co_await offscreenPng(std::move(receipt));
    auto *card = qobject_cast<QQuickItem *>(shownCard.data());
    co_return co_await ReceiptPicture::capturePng(card);
}

QCoro::Task<QByteArray> PosViews::offscreenPng(SaleReceipt receipt)
{
    QQuickWindow *window = drawingWindow();
    if (!window || !m_engine)
        co_return QByteArray();
    QQmlComponent component(m_engine, QUrl(QStringLiteral("qrc:/RukkaBooks/pos/ReceiptCard.qml")));
    const QVariantMap properties = cardProperties(receipt);
    QObject *made = component.createWithInitialProperties(properties);
    auto *card = qobject_cast<QQuickItem *>(made);
    // A failed creation and a root that is not an item both end here; deleting null is harmless.
    if (!card) {
        delete made;
        co_return QByteArray();
    }
    // Drawn in the window like any item, far out of sight, and gone whatever happens.
    QPointer<QQuickItem> held(card);
    // Puts the card in the window's scene without making it a QObject child, hence the explicit
    // delete at the end.
    card->setParentItem(window->contentItem());
    QObject waitContext;
    ChangeNotifier drawn(&waitContext);
    co_await drawn.wait(kDrawWait);
    QByteArray png;
    if (held)
        png = co_await ReceiptPicture::capturePng(held.data());
    // Null if the card was destroyed during one of the waits, and then nothing is deleted twice.
    delete held.data();
    co_return png;
}
