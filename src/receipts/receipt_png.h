#pragma once

#include "sale_receipt.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// The shared picture of a receipt: the rendered card on white with a margin all round, as PNG.
namespace ReceiptPng {

constexpr int kMargin = 72;      // pixels of white on each side
constexpr qreal kPixelRatio = 3; // device pixels per logical pixel of the card

// The card drawn at (72, 72) on an opaque white canvas 144 pixels wider and higher.
QImage onWhiteCanvas(const QImage &card);
// PNG bytes of the card on its canvas; empty when there is no card or encoding fails.
QByteArray encode(const QImage &card);

} // namespace ReceiptPng

// "pos-receipt-yyyyMMdd-HHmm.png" of the sale time.
QString receiptPngFileName(const SaleReceipt &receipt);
