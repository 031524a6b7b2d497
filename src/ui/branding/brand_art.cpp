// Draws the brand pictures at build time: an open ledger book on a blue tile, and the application icon
// in the sizes a desktop's icon theme uses.
//   brand_art OUTPUT_DIR
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

const QColor kBlue(0x2F, 0x7B, 0xFF);
const QColor kDeepBlue(0x1A, 0x56, 0xDB);
const QColor kNavy(0x0B, 0x1B, 0x3A);
const QColor kPale(0xE8, 0xF2, 0xFF);

// The mark inside `box`: a rounded blue tile holding an open book with ledger lines and a green tick.
void drawMark(QPainter &p, const QRectF &box)
{
    p.save();
    QLinearGradient tile(box.topLeft(), box.bottomRight());
    tile.setColorAt(0, kBlue);
    tile.setColorAt(1, kDeepBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(box, box.width() * 0.22, box.width() * 0.22);

    const qreal w = box.width();
    const QPointF c = box.center();
    // Two pages of an open book.
    QPainterPath left;
    left.moveTo(c.x(), c.y() - w * 0.20);
    left.cubicTo(c.x() - w * 0.12, c.y() - w * 0.27, c.x() - w * 0.26, c.y() - w * 0.25, c.x() - w * 0.32,
                 c.y() - w * 0.20);
    left.lineTo(c.x() - w * 0.32, c.y() + w * 0.22);
    left.cubicTo(c.x() - w * 0.24, c.y() + w * 0.17, c.x() - w * 0.12, c.y() + w * 0.18, c.x(), c.y() + w * 0.25);
    left.closeSubpath();
    QTransform mirror;
    mirror.translate(c.x(), 0);
    mirror.scale(-1, 1);
    mirror.translate(-c.x(), 0);
    const QPainterPath right = mirror.map(left);
    p.setBrush(Qt::white);
    p.drawPath(left);
    p.setBrush(kPale);
    p.drawPath(right);

    // Ledger lines on the left page, a tick on the right.
    p.setPen(QPen(kBlue, w * 0.025, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
        const qreal y = c.y() - w * 0.10 + i * w * 0.075;
        p.drawLine(QPointF(c.x() - w * 0.25, y), QPointF(c.x() - w * 0.07, y + w * 0.01));
    }
    p.setPen(QPen(QColor(0x16, 0xA3, 0x4A), w * 0.045, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(c.x() + w * 0.08, c.y() + w * 0.01);
    tick.lineTo(c.x() + w * 0.14, c.y() + w * 0.08);
    tick.lineTo(c.x() + w * 0.26, c.y() - w * 0.09);
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
    p.restore();
}

// The application icon at `size` pixels: the mark on a navy tile, drawn at each size rather than scaled
// so that the small ones stay sharp.
QImage appIcon(int size)
{
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kNavy);
    const qreal unit = size / 512.0;
    p.drawRoundedRect(QRectF(0, 0, size, size), 112 * unit, 112 * unit);
    drawMark(p, QRectF(96 * unit, 96 * unit, 320 * unit, 320 * unit));
    return icon;
}

bool save(const QImage &image, const QString &path)
{
    return image.save(path, "PNG");
}

// The smallest part of `image` that holds every pixel that is not fully transparent.
QImage trimmed(const QImage &image)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < left || bottom < top)
        return image;
    return image.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());

    // The loader shows the top 72% of this square, so the mark sits high.
    QImage foreground(432, 432, QImage::Format_ARGB32_Premultiplied);
    foreground.fill(Qt::transparent);
    {
        QPainter p(&foreground);
        p.setRenderHint(QPainter::Antialiasing);
        drawMark(p, QRectF(96, 48, 240, 240));
    }

    const QImage icon = appIcon(512);

    QImage logo(1200, 360, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::transparent);
    {
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        drawMark(p, QRectF(20, 40, 280, 280));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(120);
        font.setBold(true);
        p.setFont(font);
        p.setPen(kNavy);
        p.drawText(QRectF(340, 40, 860, 170), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Rukka"));
        p.setPen(kBlue);
        p.drawText(QRectF(340, 190, 860, 150), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Books"));
    }

    // The words end well short of the canvas: trim it to what was drawn, so the logo centres where it is put.
    logo = trimmed(logo);

    // The desktop's icon theme sizes, for the installed application.
    bool iconsOk = true;
    for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const QString dir = QStringLiteral("hicolor/%1x%1/apps").arg(size);
        QDir().mkpath(out.filePath(dir));
        iconsOk = save(appIcon(size), out.filePath(dir + QStringLiteral("/pk.rukkabooks.RukkaBooks.png"))) && iconsOk;
    }

    const bool ok = iconsOk && save(foreground, out.filePath(QStringLiteral("launcher_foreground.png"))) &&
                    save(icon, out.filePath(QStringLiteral("app_icon.png"))) &&
                    save(logo, out.filePath(QStringLiteral("rukka_books_logo_hd.png")));
    return ok ? 0 : 1;
}
