#pragma once

#include "sale_receipt.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <optional>
#include <stdexcept>

// The receipt as a picture for the printer: drawn with Qt's text shaping, so names in Urdu or any other
// script print, where the text form is limited to Latin-1.
namespace ReceiptRaster {

constexpr int kDots58 = 384; // printable dots across 58 mm paper
constexpr int kDots80 = 576; // and across 80 mm paper
// The longest picture drawn: 2 m of paper at 8 dots a millimetre. Anything longer comes from a runaway text,
// and its picture could not be allocated (an allocation that fails would print a blank receipt).
constexpr int kMaxHeightDots = 16'000;

// The receipt would not fit in kMaxHeightDots; the message is for the user.
struct TooLongError : std::runtime_error {
    TooLongError();
};

int dotWidth(bool paperMm58);
// Makes the bundled receipt fonts known to Qt. Cheap after the first call; call it on the interface thread
// before drawing elsewhere.
void registerFonts();
// The receipt drawn black on white at the paper's dot width: the logo (already squared), then every
// receipt row in its style, each centred and laid out in its own writing direction, long lines wrapped.
// Throws std::runtime_error without a QGuiApplication, TooLongError past kMaxHeightDots.
QImage render(const SaleReceipt &receipt, const std::optional<QImage> &squaredLogo);
// ESC @, the picture as raster bands, then the feed and cut of the text form.
QByteArray buildBytes(const SaleReceipt &receipt, const std::optional<QImage> &squaredLogo);

} // namespace ReceiptRaster

// The picture form with the profile's logo, drawn off the interface thread.
QCoro::Task<QByteArray> buildRasterReceipt(SaleReceipt receipt);
// The bytes the business's printer gets: the picture form when its profile asks for it, the text form
// (buildEscPosReceipt) otherwise. A text the text form cannot print throws ReceiptTextError, whose message
// then also points to the picture setting.
QCoro::Task<QByteArray> buildPrinterReceipt(SaleReceipt receipt);
