#pragma once

#include "sale_receipt.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <optional>

// What the receipt printer can do. Only the built-in profile "default" exists: a plain ESC/POS printer
// with Font A, 32 characters per line on 58 mm paper and 48 on 80 mm.
struct EscPosPrinterProfile {
    QString name;
    int columns58 = 32;
    int columns80 = 48;

    static const QString kDefaultName; // "default"
    // The named profile; an unknown name gives the default one.
    static EscPosPrinterProfile load(const QString &name);
};

// The printed slip of a sale: optional logo (already squared), the receipt rows in their styles, a
// feed and a cut. Throws ReceiptTextError when a text cannot be printed; no partial stream is given then.
QByteArray
buildEscPosBytes(const SaleReceipt &receipt, const std::optional<QImage> &squaredLogo,
                 const EscPosPrinterProfile &profile = EscPosPrinterProfile::load(EscPosPrinterProfile::kDefaultName));

// The same with the profile's logo loaded (off the interface thread: reading and decoding a picture file
// can take a while). Throws ReceiptTextError as above.
QCoro::Task<QByteArray> buildEscPosReceipt(SaleReceipt receipt);
