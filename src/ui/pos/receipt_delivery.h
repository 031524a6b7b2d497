#pragma once

#include "sale_receipt.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

class Clipboard;
class ReceiptPictureSource;
#include "receipt_preview.h"
class ShareService;
class ThermalPrinter;

// The platform pieces a receipt leaves the application through.
struct ReceiptDeliveryServices {
    ThermalPrinter &printer;
    Clipboard &clipboard;
    ShareService &share;
    ReceiptPictureSource &pictures;
};

// How a receipt leaves the application from one page: printed (with a preview when that cannot be done),
// shown in the preview sheet, or shared as a picture. Belongs to the page's view model; its notices are
// the page's, and once the page is gone nothing more is reported.
class ReceiptDelivery : public QObject {
    Q_OBJECT
public:
    ReceiptDelivery(ReceiptDeliveryServices services, QObject *parent = nullptr);

    ReceiptDeliveryServices &services() { return m_services; }

    // Prints on the business's printer, saying how it went; opens the preview when there is no printer or
    // printing failed. Completes once that preview is closed.
    QCoro::Task<void> printSaleReceipt(SaleReceipt receipt);
    // Opens the preview sheet (previewRequested) and completes once it is closed.
    QCoro::Task<void> showPreview(SaleReceipt receipt);
    // Shares the receipt as a picture without showing it (a card drawn out of sight).
    QCoro::Task<void> shareAsPicture(SaleReceipt receipt);
    // Hands a picture to the share service and says where it went; true when it was shared.
    QCoro::Task<bool> sharePicture(QByteArray png, QString fileName);

    // The notices of this part, quoted exactly.
    static QString noPrinterText() { return QStringLiteral("Setup mein thermal printer select karein"); }
    static QString noPermissionText() { return QStringLiteral("Bluetooth permission nahi mili"); }
    static QString printedText(qint64 netPaisas);
    static QString printFailedText() { return QStringLiteral("Print fail — printer on/paired check karein"); }
    static QString printErrorText(const QString &error) { return QStringLiteral("Print error: ") + error; }
    static QString copiedText() { return QStringLiteral("Receipt copied!"); }
    static QString shareFailedText() { return QStringLiteral("Receipt share nahi ho saki"); }
    // Where a shared picture went, on a desktop.
    static QString sharedText(const QString &path, bool onClipboard);

Q_SIGNALS:
    void notice(const QString &text);
    // The page opens the preview sheet for it and calls its close() when the sheet goes.
    void previewRequested(ReceiptPreview *preview);

private:
    ReceiptDeliveryServices m_services;
};
