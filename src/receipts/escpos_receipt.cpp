/*
 * Lays out a sale's receipt as one ESC/POS stream: logo, styled rows, feed and cut.
 * buildEscPosReceipt() runs logo loading and buildEscPosBytes() together on a pool thread and
 * hands back either the bytes or an error text. The paper width in the business profile decides
 * both the characters per line and the logo's size.
 */
#include "escpos_receipt.h"

#include "escpos_generator.h"
#include "receipt_layout.h"
#include "receipt_logo.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

const QString EscPosPrinterProfile::kDefaultName = QStringLiteral("default");

EscPosPrinterProfile EscPosPrinterProfile::load(const QString &)
{
    return EscPosPrinterProfile{kDefaultName, 32, 48};
}

QByteArray buildEscPosBytes(const SaleReceipt &receipt, const std::optional<QImage> &squaredLogo,
                            const EscPosPrinterProfile &profile)
{
    using Align = EscPosGenerator::Align;
    using Style = EscPosGenerator::Style;
    const int columns = receipt.business.paperMm58 ? profile.columns58 : profile.columns80;

    EscPosGenerator out;
    out.reset();
    if (squaredLogo) {
        out.image(*squaredLogo);
        out.feed(1);
    }
    for (const ReceiptRow &row : buildReceiptRows(receipt)) {
        switch (row.style) {
        case ReceiptRow::Style::Title:
            // Double width halves the room: a 32-column line holds 16 title characters.
            out.text(row.text, Style{Align::Center, true, 2, 2});
            break;
        case ReceiptRow::Style::Bold:
            out.text(row.text, Style{Align::Center, true, 1, 1});
            break;
        case ReceiptRow::Style::Normal:
            out.text(row.text, Style{Align::Center, false, 1, 1});
            break;
        case ReceiptRow::Style::Rule:
            out.rule(columns);
            break;
        }
    }
    out.feed(2);
    out.cut();
    return out.bytes();
}

namespace {

// The outcome crosses the thread as a value, since QtConcurrent would turn a ReceiptTextError into
// a QUnhandledException and callers could no longer catch it by type.
struct Built {
    QByteArray bytes;
    std::optional<QString> error;
};

} // namespace

QCoro::Task<QByteArray> buildEscPosReceipt(SaleReceipt receipt)
{
    const EscPosPrinterProfile profile = EscPosPrinterProfile::load(EscPosPrinterProfile::kDefaultName);
    // Captures copies, so the pool thread does not depend on the coroutine's own variables.
    const auto build = [receipt, profile]() -> Built {
        const int side = receipt.business.paperMm58 ? ReceiptLogo::kSide58 : ReceiptLogo::kSide80;
        const std::optional<QImage> logo = ReceiptLogo::loadSquaredLogo(receipt.business.logoPath, side);
        try {
            return Built{buildEscPosBytes(receipt, logo, profile), std::nullopt};
        } catch (const ReceiptTextError &e) {
            return Built{QByteArray(), e.message()};
        }
    };
    QFuture<Built> building = QtConcurrent::run(build);
    const Built built = co_await building;
    if (built.error)
        throw ReceiptTextError(*built.error);
    co_return QByteArray(built.bytes);
}
