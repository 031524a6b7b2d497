#pragma once

#include "pending_choice.h"
#include "sale_receipt.h"

#include <QObject>
#include <QVariantList>
#include <memory>

class ReceiptDelivery;

// What the receipt preview sheet shows and does: the card's lines, Copy (the 32-column text), WhatsApp
// (the card as a picture, "Preparing…" meanwhile) and OK. Made by ReceiptDelivery for one opening of the
// sheet; the page calls close() when the sheet goes, whichever way.
class ReceiptPreview : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    // One map per display line: {"text": "...", "rule": false}; a rule has "rule": true and no text.
    Q_PROPERTY(QVariantList lines READ lines CONSTANT)
    Q_PROPERTY(QString copyText READ copyText CONSTANT)
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    // For the card's round picture.
    Q_PROPERTY(QString businessName READ businessName CONSTANT)
    Q_PROPERTY(QString logoPath READ logoPath CONSTANT)
    Q_PROPERTY(bool preparing READ preparing NOTIFY preparingChanged)
    // "WhatsApp", or "Preparing…" while the picture is made.
    Q_PROPERTY(QString shareText READ shareText NOTIFY preparingChanged)
public:
    ReceiptPreview(ReceiptDelivery &delivery, SaleReceipt receipt, QObject *parent = nullptr);
    ~ReceiptPreview() override;

    static constexpr int kCardWidth = 280; // logical pixels

    const SaleReceipt &receipt() const { return m_receipt; }
    QString title() const { return QStringLiteral("Receipt Preview"); }
    QVariantList lines() const { return m_lines; }
    QString copyText() const;
    QString fileName() const;
    QString businessName() const { return m_receipt.business.name; }
    QString logoPath() const { return m_receipt.business.logoPath.value_or(QString()); }
    bool preparing() const { return m_preparing; }
    QString shareText() const;
    bool isClosed() const { return m_done->answer.has_value(); }

    // Puts the plain text on the clipboard; "Receipt copied!".
    Q_INVOKABLE void copy();
    // Shares the card drawn in the sheet as a picture. Ignored while a picture is being made.
    Q_INVOKABLE void share(QObject *card);
    // The sheet has gone; the flow that opened it goes on.
    Q_INVOKABLE void close();

    // Completes once close() was called (or the preview went away).
    QCoro::Task<void> closed();

Q_SIGNALS:
    void preparingChanged();
    // The page may close the sheet now (after OK).
    void closeRequested();

private:
    QCoro::Task<void> shareCard(QPointer<QObject> card);

    ReceiptDelivery &m_delivery;
    SaleReceipt m_receipt;
    QVariantList m_lines;
    bool m_preparing = false;
    std::shared_ptr<PendingChoice> m_done = std::make_shared<PendingChoice>();
};
