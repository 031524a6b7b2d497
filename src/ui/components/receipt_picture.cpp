#include "receipt_picture.h"

#include "change_notifier.h"
#include "receipt_png.h"

#include <QDeadlineTimer>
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
    // The grab reports through a signal; a change notifier waits for it safely (see ChangeNotifier).
    QObject context;
    ChangeNotifier notifier(&context);
    auto ready = std::make_shared<bool>(false);
    QObject::connect(grab.data(), &QQuickItemGrabResult::ready, &context, [ready, &notifier] {
        *ready = true;
        notifier.notify();
    });
    const QDeadlineTimer deadline(kGrabTimeout);
    while (!*ready && !deadline.hasExpired()) {
        const std::chrono::milliseconds left(deadline.remainingTime());
        co_await notifier.wait(left);
    }
    if (!*ready)
        co_return QByteArray();
    co_return ReceiptPng::encode(grab->image());
}
