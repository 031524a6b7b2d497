#pragma once

// The POS side of the busy shop, shared by the POS benchmarks: 500 items in 40 categories, a 100-line
// bill, 50,000 stored receipts and 50,000 sales among 150,000 cash entries.
#include "json.h"
#include "ledger_codec.h"
#include "ledger_records.h"
#include "pos_controller.h"
#include "pos_screen_model.h"
#include "sale_receipt.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <string>

namespace PosShop {

constexpr int kCategories = 40;
constexpr int kItems = 500;
constexpr int kBillLines = 100;
constexpr int kStoredReceipts = 50'000;
constexpr int kSales = 50'000;
constexpr int kOtherCash = 100'000;

inline QString saleId(int i)
{
    return QStringLiteral("20000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
}

// 50,000 receipts of one to five lines, keyed by the ids of the sales below.
inline QByteArray receiptsDocument()
{
    std::string out = "{";
    for (int i = 0; i < kStoredReceipts; ++i) {
        SaleReceipt r;
        for (int l = 0; l <= i % 5; ++l)
            r.lines.append(
                SaleReceiptLine{QStringLiteral("Item number %1").arg(l), 1.5, QStringLiteral("kg"), 1250, 1875});
        r.subtotalPaisas = r.netPaisas = r.paidPaisas = 1875 * (1 + i % 5);
        r.soldAt = DateTime::fromParts(2025, 3, 5, 15, 7, 0);
        if (i > 0)
            out.push_back(',');
        Json::appendString(out, saleId(i).toStdString());
        out.push_back(':');
        Json::append(out, r.toJson());
    }
    out.push_back('}');
    return QByteArray(out.data(), qsizetype(out.size()));
}

// 150,000 cash entries over about five years, newest first; every third one a POS sale.
inline QByteArray ledgerDocument(const DateTime &now)
{
    LedgerState s;
    const int total = kSales + kOtherCash;
    for (int i = 0; i < total; ++i) {
        CashEntry c;
        const bool sale = i % 3 == 0;
        c.id = sale ? saleId(i / 3) : QStringLiteral("30000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        c.amountPaisas = 1000 + i % 9000;
        c.isIn = sale || i % 2 == 0;
        c.category = sale ? PosScreenModel::saleCategory() : QStringLiteral("Kharcha");
        c.note = sale ? std::optional<QString>(PosScreenModel::saleNote()) : std::nullopt;
        // Nineteen minutes apart, going back from now.
        c.date = DateTime(now.micros() - qint64(i) * 600'000'000LL * 19 / 10, false);
        s.cash.append(c);
    }
    s.hydrated = true;
    return LedgerCodec::encodeDocument(s);
}

// The catalog, made through the store: 40 categories, 500 items spread over them ("Chawal" in six of
// every seven names, so a search for it matches most of the catalog).
inline void stockCatalog(PosController &pos)
{
    QList<PosCategory> categories;
    for (int c = 0; c < kCategories; ++c)
        categories.append(pos.addCategory(QStringLiteral("Category %1").arg(c)));
    for (int i = 0; i < kItems; ++i)
        pos.addItem(categories.at(i % kCategories).id,
                    QStringLiteral("Item %1 %2").arg(i).arg(i % 7 ? QStringLiteral("Chawal") : QStringLiteral("Sugar")),
                    std::nullopt, 1000 + i, QStringLiteral("kg"));
}

} // namespace PosShop
