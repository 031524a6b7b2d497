#include "receipt_raster.h"

#include "escpos_generator.h"
#include "escpos_receipt.h"
#include "receipt_layout.h"
#include "receipt_logo.h"

#include <QCoroFuture>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ReceiptRaster {

namespace {

constexpr int kSideMargin = 8; // dots kept clear at each edge: some heads do not reach the paper's edge
constexpr int kRuleGap = 8;    // dots above and below a rule
constexpr int kRuleThickness = 2;
constexpr int kBottomMargin = 8;
constexpr int kTextPixels = 24; // the height of the printer's own Font A
constexpr int kTitlePixels = 40;

QStringList g_families;

QStringList receiptFamilies()
{
    registerFonts();
    return g_families;
}

QFont fontFor(ReceiptRow::Style style)
{
    QFont font;
    font.setFamilies(receiptFamilies());
    font.setPixelSize(style == ReceiptRow::Style::Title ? kTitlePixels : kTextPixels);
    font.setBold(style == ReceiptRow::Style::Title || style == ReceiptRow::Style::Bold);
    // The head burns whole dots: glyphs rendered in one bit come out the same on every print, where
    // thresholded grey edges shift with the glyph cache.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// One row laid out for the paper; a rule has no layout.
struct LaidRow {
    std::unique_ptr<QTextLayout> layout;
    int height = 0;
};

LaidRow layRow(const ReceiptRow &row, int textWidth)
{
    if (row.style == ReceiptRow::Style::Rule)
        return LaidRow{nullptr, 2 * kRuleGap + kRuleThickness};
    auto layout = std::make_unique<QTextLayout>(row.text, fontFor(row.style));
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Each row takes the direction of its first strong letter, so an Urdu name starts at the right and
    // keeps its numbers and Latin words in reading order.
    option.setTextDirection(row.text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout->setTextOption(option);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(textWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return LaidRow{std::move(layout), int(std::ceil(y))};
}

} // namespace

TooLongError::TooLongError()
    : std::runtime_error("This receipt is too long to print as a picture (more than 2 m of paper)")
{
}

int dotWidth(bool paperMm58)
{
    return paperMm58 ? kDots58 : kDots80;
}

void registerFonts()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    static std::once_flag once;
    std::call_once(once, [] {
        // Latin first, so digits and English words keep one look; Urdu falls through to Nastaliq.
        const char *const files[] = {":/receipts/fonts/NotoSans-Regular.ttf", ":/receipts/fonts/NotoSans-Bold.ttf",
                                     ":/receipts/fonts/NotoNastaliqUrdu-Regular.ttf"};
        for (const char *file : files) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
            for (const QString &family : QFontDatabase::applicationFontFamilies(id))
                if (!g_families.contains(family))
                    g_families.append(family);
        }
        if (g_families.isEmpty())
            g_families = {QStringLiteral("Noto Sans"), QStringLiteral("Noto Nastaliq Urdu")};
    });
}

QImage render(const SaleReceipt &receipt, const std::optional<QImage> &squaredLogo)
{
    // Fonts come from the platform's font database, which only a graphical application has.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw std::runtime_error("a receipt picture needs the graphical application");
    const int width = dotWidth(receipt.business.paperMm58);
    const int textWidth = width - 2 * kSideMargin;
    std::vector<LaidRow> rows;
    int height = 0;
    if (squaredLogo)
        height += squaredLogo->height() + kRuleGap;
    for (const ReceiptRow &row : buildReceiptRows(receipt)) {
        rows.push_back(layRow(row, textWidth));
        height += rows.back().height;
        if (height > kMaxHeightDots)
            throw TooLongError();
    }
    height += kBottomMargin;
    if (height > kMaxHeightDots)
        throw TooLongError();

    QImage picture(width, height, QImage::Format_RGB32);
    if (picture.isNull())
        throw std::runtime_error("There is not enough memory to draw this receipt as a picture");
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setPen(Qt::black);
    int y = 0;
    if (squaredLogo) {
        QImage logo = *squaredLogo;
        logo.setDevicePixelRatio(1.0);
        painter.drawImage((width - logo.width()) / 2, y, logo);
        y += logo.height() + kRuleGap;
    }
    for (const LaidRow &row : rows) {
        if (row.layout)
            row.layout->draw(&painter, QPointF(kSideMargin, y));
        else
            painter.fillRect(kSideMargin, y + kRuleGap, textWidth, kRuleThickness, Qt::black);
        y += row.height;
    }
    painter.end();
    return picture;
}

QByteArray buildBytes(const SaleReceipt &receipt, const std::optional<QImage> &squaredLogo)
{
    EscPosGenerator out;
    out.reset();
    out.rasterImage(render(receipt, squaredLogo));
    out.feed(2);
    out.cut();
    return out.bytes();
}

} // namespace ReceiptRaster

QCoro::Task<QByteArray> buildRasterReceipt(SaleReceipt receipt)
{
    ReceiptRaster::registerFonts();
    // A failure is carried back whole: QtConcurrent would turn it into an unnamed QUnhandledException.
    using Built = std::pair<QByteArray, std::exception_ptr>;
    const auto build = [receipt]() -> Built {
        try {
            const int side = receipt.business.paperMm58 ? ReceiptLogo::kSide58 : ReceiptLogo::kSide80;
            const std::optional<QImage> logo = ReceiptLogo::loadSquaredLogo(receipt.business.logoPath, side);
            return Built(ReceiptRaster::buildBytes(receipt, logo), nullptr);
        } catch (...) {
            return Built(QByteArray(), std::current_exception());
        }
    };
    QFuture<Built> building = QtConcurrent::run(build);
    const Built built = co_await building;
    if (built.second)
        std::rethrow_exception(built.second);
    co_return QByteArray(built.first);
}

QCoro::Task<QByteArray> buildPrinterReceipt(SaleReceipt receipt)
{
    if (receipt.business.receiptAsPicture) {
        QCoro::Task<QByteArray> picture = buildRasterReceipt(std::move(receipt));
        co_return co_await std::move(picture);
    }
    std::optional<QString> error;
    QByteArray bytes;
    try {
        QCoro::Task<QByteArray> text = buildEscPosReceipt(std::move(receipt));
        bytes = co_await std::move(text);
    } catch (const ReceiptTextError &e) {
        error = e.message();
    }
    if (error)
        throw ReceiptTextError(*error +
                               QStringLiteral(". Business setup mein \"Print receipts as a picture\" on karein"));
    co_return QByteArray(bytes);
}
