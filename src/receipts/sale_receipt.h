#pragma once

#include "business_profile.h"
#include "clock.h"
#include "date_time.h"
#include "sale_receipt_line.h"

#include <QList>
#include <QString>

// A finished sale as it is shown, printed and shared, frozen at the moment of sale. The business is not
// stored with it: a stored receipt is joined with the profile current when it is read.
struct SaleReceipt {
    BusinessProfile business;
    QList<SaleReceiptLine> lines; // in bill order
    qint64 subtotalPaisas = 0;    // the bill before discount
    qint64 discountPaisas = 0;
    qint64 netPaisas = 0; // amount due
    qint64 paidPaisas = 0;
    DateTime soldAt;       // local wall-clock time
    QString customerName;  // trimmed; empty when none was entered
    QString customerPhone; // trimmed; empty when none was entered
    // The business's short bill number, given when the receipt is kept; 0 for none (receipts kept
    // before numbers existed, and one not kept yet). A label for people: the sale id is the identity.
    qint64 billNumber = 0;

    // Change handed back: paid minus net, never below 0.
    qint64 changePaisas() const;

    // Keys in order: lines, subtotalPaisas, discountPaisas, netPaisas, paidPaisas, soldAt, customerName,
    // customerPhone, then billNumber only when there is one. Throws Json::WriteError for a quantity that is not finite.
    json::object toJson() const;
    // Lenient like the POS document: odd amounts read as 0, a missing or unreadable sale time as the
    // clock's current local time. Throws JsonRead::DecodeError only when "lines" is neither a list nor
    // null, which is no receipt at all.
    static SaleReceipt fromJsonWithBusiness(const json::object &o, const BusinessProfile &business, const Clock &clock);

    friend bool operator==(const SaleReceipt &, const SaleReceipt &) = default;
};

// What the counter hands over when a bill is finished.
struct PosSale {
    BusinessProfile business;
    QString customerName;
    QString customerPhone;
    qint64 discountPaisas = 0;
    QList<CartLine> lines;
    qint64 netPaisas = 0;
    qint64 paidPaisas = 0;
    qint64 subtotalPaisas = 0;
};

// The receipt of a finished bill: one line per cart line, sold now.
SaleReceipt buildSaleReceiptFromPos(const PosSale &sale, const Clock &clock);
