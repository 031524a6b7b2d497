#pragma once

#include "sale_receipt.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>

// Turns a receipt card into its shared picture (PNG, the card at 3 pixels per unit on white with a
// 72-pixel margin). Drawing needs the scene, so the QML module provides the real one; tests use a fake.
class ReceiptPictureSource {
public:
    virtual ~ReceiptPictureSource() = default;
    // `shownCard` is the card drawn in the preview sheet; without one a card is drawn out of sight for the
    // purpose. Empty when no picture came of it. Never throws.
    virtual QCoro::Task<QByteArray> receiptPng(SaleReceipt receipt, QPointer<QObject> shownCard) = 0;
};
