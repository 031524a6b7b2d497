#include "receipt_picture.h"

#include "receipt_png.h"

#include <QCoroSignal>
#include <QPointer>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <cmath>

QCoro::Task<QByteArray> ReceiptPicture::capturePng(QQuickItem *card)
{
    if (!card || !card->window() || !card->isVisible() || !(card->width() > 0) || !(card->height() > 0))
        co_return QByteArray();
    // Card sizes are a few hundred units; anything that does not fit an image is no card.
    const double width = std::ceil(card->width() * ReceiptPng::kPixelRatio);
    const double height = std::ceil(card->height() * ReceiptPng::kPixelRatio);
    if (!(width <= 16384 && height <= 16384))
        co_return QByteArray();
    const QSharedPointer<QQuickItemGrabResult> grab = card->grabToImage(QSize(int(width), int(height)));
    if (!grab)
        co_return QByteArray();
    const std::chrono::milliseconds timeout = kGrabTimeout;
    const auto ready = co_await qCoro(grab.data(), &QQuickItemGrabResult::ready, timeout);
    if (!ready)
        co_return QByteArray();
    co_return ReceiptPng::encode(grab->image());
}
