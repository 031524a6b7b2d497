#pragma once

#include "sale_receipt.h"

#include <QList>
#include <QString>
#include <QStringList>

// What a sale receipt says, in order. The preview card, the copied text and the printed slip all render
// these rows, so they never disagree about content or order.
struct ReceiptRow {
    enum class Style {
        Title,  // the business name: large and bold on paper
        Bold,   // "Sale Receipt", the item lines, TOTAL and Return
        Normal, // everything else
        Rule,   // a horizontal rule
    };
    Style style = Style::Normal;
    QString text; // empty for a rule

    friend bool operator==(const ReceiptRow &, const ReceiptRow &) = default;
};

// The web address printed at the foot of every receipt. A built-in setting of the product.
inline const QString kReceiptWebAddress = QStringLiteral("www.rukkabooks.pk");
// Printed in place of a blank business name.
inline const QString kReceiptFallbackName = QStringLiteral("Rukka Books");
// The display line that stands for a horizontal rule: U+0000 followed by "rule".
inline const QString kReceiptRuleMarker = QString(QChar(u'\0')) + QStringLiteral("rule");

QList<ReceiptRow> buildReceiptRows(const SaleReceipt &receipt);
// "Bill #12", as the receipt and the sales hub write a bill number.
QString billNumberText(qint64 billNumber);
// The display lines of the receipt card; rules are kReceiptRuleMarker.
QStringList buildReceiptLines(const SaleReceipt &receipt);
// 32-column text for the clipboard: every line centred (or as it is when 32 characters or longer), rules as
// 32 "=", each line ended by "\n".
QString buildPlainReceiptText(const SaleReceipt &receipt);

// A whole quantity without a fraction ("2"), any other in its shortest round-trip form ("2.5", "0.125").
QString fmtQty(double qty);
// The sale time on this machine's clock (a time stored in UTC by another client is converted).
DateTime receiptLocalTime(const DateTime &soldAt);
// "05 Mar 2025, 3:07 PM" in the machine's local time.
QString formatReceiptDate(const DateTime &soldAt);
