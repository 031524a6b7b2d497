/*
 * Serves one receipt to the preview sheet: its lines are built once, and it copies the plain text
 * or shares the drawn card on request. The flow that opened the sheet waits in closed(), which
 * close() or the destructor releases. Notices are emitted through the ReceiptDelivery, so the page
 * hears them all from one object.
 */
#include "receipt_preview.h"

#include "clipboard.h"
#include "receipt_delivery.h"
#include "receipt_layout.h"
#include "receipt_picture_source.h"
#include "receipt_png.h"

#include <QVariantMap>

ReceiptPreview::ReceiptPreview(ReceiptDelivery &delivery, SaleReceipt receipt, QObject *parent)
    : QObject(parent)
    , m_delivery(delivery)
    , m_receipt(std::move(receipt))
{
    for (const QString &line : buildReceiptLines(m_receipt)) {
        const bool rule = line == kReceiptRuleMarker;
        m_lines.append(QVariantMap{{QStringLiteral("text"), rule ? QString() : line}, {QStringLiteral("rule"), rule}});
    }
}

ReceiptPreview::~ReceiptPreview()
{
    // A flow still waiting for the sheet goes on (and finds its page gone).
    m_done->give(false);
}

QString ReceiptPreview::copyText() const
{
    return buildPlainReceiptText(m_receipt);
}

QString ReceiptPreview::fileName() const
{
    return receiptPngFileName(m_receipt);
}

QString ReceiptPreview::shareText() const
{
    return m_preparing ? QStringLiteral("Preparing…") : QStringLiteral("WhatsApp");
}

void ReceiptPreview::copy()
{
    m_delivery.services().clipboard.setText(copyText());
    Q_EMIT m_delivery.notice(ReceiptDelivery::copiedText());
}

void ReceiptPreview::share(QObject *card)
{
    if (m_preparing)
        return;
    // The task runs at once up to its first wait, so m_preparing is already set when a second
    // press arrives.
    shareCard(QPointer<QObject>(card));
}

void ReceiptPreview::close()
{
    m_done->give(true);
    Q_EMIT closeRequested();
}

QCoro::Task<void> ReceiptPreview::closed()
{
    // The local copy keeps the choice alive when the preview is deleted during the wait. An answer
    // given earlier ends the loop without waiting.
    const std::shared_ptr<PendingChoice> done = m_done;
    while (!done->answer)
        co_await done->changed.wait();
}

QCoro::Task<void> ReceiptPreview::shareCard(QPointer<QObject> card)
{
    QPointer<ReceiptPreview> self(this);
    QPointer<ReceiptDelivery> delivery(&m_delivery);
    ReceiptPictureSource &pictures = m_delivery.services().pictures;
    // Receipt and name are copied because the preview may be deleted while the picture is drawn.
    const SaleReceipt receipt = m_receipt;
    const QString name = fileName();
    m_preparing = true;
    Q_EMIT preparingChanged();

    const QByteArray png = co_await pictures.receiptPng(receipt, card);
    // Checked apart from `self`: if only the sheet has gone, the picture is still shared.
    if (delivery) {
        const bool shared = co_await delivery->sharePicture(png, name);
        Q_UNUSED(shared);
    }
    if (!self)
        co_return;
    m_preparing = false;
    Q_EMIT preparingChanged();
}
