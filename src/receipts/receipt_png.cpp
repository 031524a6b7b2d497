/*
 * Sets a rendered receipt card on a larger white canvas, encodes it as PNG in memory, and names
 * the picture after the sale time.
 */
#include "receipt_png.h"

#include "receipt_layout.h"

#include <QBuffer>
#include <QPainter>

namespace ReceiptPng {

QImage onWhiteCanvas(const QImage &card)
{
    QImage canvas(card.width() + 2 * kMargin, card.height() + 2 * kMargin, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    // Placed pixel for pixel: a grab may carry a device pixel ratio that would otherwise shrink it.
    QImage pixels = card;
    // With a ratio of 3, a card 900 pixels wide would cover only 300 of the canvas's 1044.
    pixels.setDevicePixelRatio(1.0);
    QPainter painter(&canvas);
    painter.drawImage(kMargin, kMargin, pixels);
    return canvas;
}

QByteArray encode(const QImage &card)
{
    if (card.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!onWhiteCanvas(card).save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace ReceiptPng

QString receiptPngFileName(const SaleReceipt &receipt)
{
    // Two sales in the same minute get the same name.
    const DateTime t = receiptLocalTime(receipt.soldAt);
    return QString::asprintf("pos-receipt-%04d%02d%02d-%02d%02d.png", t.year(), t.month(), t.day(), t.hour(),
                             t.minute());
}
