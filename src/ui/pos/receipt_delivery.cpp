/*
 * Takes a receipt out by printer, preview sheet or shared picture, and turns the outcome into a
 * notice for the page. Printing falls back to the preview when no printer is set or the job fails,
 * but not when permission is refused. For sharing, the picture source renders the receipt and
 * sharePicture() passes the bytes on; ReceiptPreview uses that second step too. The printing and
 * sharing coroutines hold a QPointer to this object and stop quietly once it is gone.
 */
#include "receipt_delivery.h"

#include "escpos_generator.h"
#include "escpos_receipt.h"
#include "logging.h"
#include "money.h"
#include "receipt_picture_source.h"
#include "receipt_png.h"
#include "receipt_preview.h"
#include "receipt_print.h"
#include "receipt_raster.h"
#include "share_service.h"
#include "thermal_printer.h"

namespace {

SharedFile receiptFile(QString fileName, QByteArray png)
{
    return SharedFile{std::move(fileName), std::move(png), QStringLiteral("image/png"), QStringLiteral("Sale Receipt")};
}

} // namespace

ReceiptDelivery::ReceiptDelivery(ReceiptDeliveryServices services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
}

QString ReceiptDelivery::printedText(qint64 netPaisas)
{
    return QStringLiteral("Receipt print ho gayi · ") + Money::formatPaisas(netPaisas);
}

QString ReceiptDelivery::sharedText(const QString &path, bool onClipboard)
{
    return onClipboard ? QStringLiteral("Receipt picture saved to %1 and copied to the clipboard").arg(path)
                       : QStringLiteral("Receipt picture saved to %1").arg(path);
}

QCoro::Task<void> ReceiptDelivery::printSaleReceipt(SaleReceipt receipt)
{
    QPointer<ReceiptDelivery> self(this);
    if (!receipt.business.hasPrinter()) {
        Q_EMIT notice(noPrinterText());
        co_await showPreview(std::move(receipt));
        co_return;
    }
    ThermalPrinter &printer = m_services.printer;
    const QString mac = receipt.business.printerMac;
    bool printed = false;
    // A catch block may not contain co_await, so a failure is only stored here and the preview is
    // opened after the try.
    std::optional<QString> error;
    try {
        const bool allowed = co_await ensurePrinterPermissions(printer, mac);
        // A page closed while permission was being asked ends the flow before anything is printed.
        if (!self)
            co_return;
        if (!allowed) {
            Q_EMIT notice(noPermissionText());
            co_return;
        }
        const QByteArray bytes = co_await buildPrinterReceipt(receipt);
        printed = co_await printEscPos(printer, bytes, mac);
    } catch (const ReceiptTextError &e) {
        error = e.message();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown failure");
    }
    if (!self)
        co_return;
    // An exception and a plain false get different notices, but both go on to the preview; only
    // success returns early.
    if (error) {
        Q_EMIT notice(printErrorText(*error));
    } else if (printed) {
        Q_EMIT notice(printedText(receipt.netPaisas));
        co_return;
    } else {
        Q_EMIT notice(printFailedText());
    }
    co_await showPreview(std::move(receipt));
}

QCoro::Task<void> ReceiptDelivery::showPreview(SaleReceipt receipt)
{
    // As a child of this object the preview dies with it, and its destructor then releases the
    // wait below; `shown` is null in that case.
    auto *preview = new ReceiptPreview(*this, std::move(receipt), this);
    QPointer<ReceiptPreview> shown(preview);
    // Started before the signal: a page that closes the sheet at once is still seen.
    QCoro::Task<void> closing = preview->closed();
    Q_EMIT previewRequested(preview);
    co_await std::move(closing);
    // Deferred, because close() still emits closeRequested after giving the answer.
    if (shown)
        shown->deleteLater();
}

QCoro::Task<void> ReceiptDelivery::shareAsPicture(SaleReceipt receipt)
{
    QPointer<ReceiptDelivery> self(this);
    ReceiptPictureSource &pictures = m_services.pictures;
    // Taken first, since the receipt is moved into the picture call below.
    const QString name = receiptPngFileName(receipt);
    // A null card asks the source to draw one itself.
    const QPointer<QObject> noCard;
    const QByteArray png = co_await pictures.receiptPng(std::move(receipt), noCard);
    if (!self)
        co_return;
    const bool shared = co_await sharePicture(png, name);
    Q_UNUSED(shared);
}

QCoro::Task<bool> ReceiptDelivery::sharePicture(QByteArray png, QString fileName)
{
    QPointer<ReceiptDelivery> self(this);
    // Empty bytes mean that no picture could be made, so the share service is not called.
    if (png.isEmpty()) {
        Q_EMIT notice(shareFailedText());
        co_return false;
    }
    ShareService &share = m_services.share;
    // Named before the await, and built outside the coroutine: g++ 12 mishandles temporaries and braced
    // aggregates of Qt values in a coroutine.
    SharedFile file = receiptFile(std::move(fileName), std::move(png));
    ShareOutcome outcome;
    try {
        outcome = co_await share.shareFile(std::move(file));
    } catch (...) {
        qCWarning(lcPos, "A receipt picture could not be shared: %s",
                  qPrintable(Logging::reason(std::current_exception())));
        // A thrown failure ends like an ordinary refusal, so the caller sees only false.
        outcome.shared = false;
    }
    // The result still reaches the caller when the page has gone; only the notice is dropped.
    if (!self)
        co_return outcome.shared;
    // A share that succeeded without a saved path is silent, as there is no place to name.
    if (!outcome.shared)
        Q_EMIT notice(shareFailedText());
    else if (!outcome.savedPath.isEmpty())
        Q_EMIT notice(sharedText(outcome.savedPath, outcome.copiedToClipboard));
    co_return outcome.shared;
}
