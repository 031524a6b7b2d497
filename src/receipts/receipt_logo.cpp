#include "receipt_logo.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <algorithm>
#include <cmath>

namespace ReceiptLogo {

std::optional<QByteArray> loadLogoBytes(const std::optional<QString> &logoPath)
{
    if (!logoPath || logoPath->isEmpty())
        return std::nullopt;
    const QString &path = *logoPath;
    if (path.startsWith(QLatin1String("data:"))) {
        const qsizetype comma = path.indexOf(QLatin1Char(','));
        if (comma < 0)
            return std::nullopt;
        const QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(path.mid(comma + 1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
            return std::nullopt;
        return decoded.decoded;
    }
    if (path.startsWith(QLatin1String("blob:")) || path.startsWith(QLatin1String("http")))
        return std::nullopt;
    // The picture the user chose for the business; a device or a directory under that name is not one.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxFileBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes)
        return std::nullopt;
    return bytes;
}

std::optional<QImage> loadSquaredLogo(const std::optional<QString> &logoPath, int side)
{
    const std::optional<QByteArray> bytes = loadLogoBytes(logoPath);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    const QImage image = QImage::fromData(*bytes);
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    return squareLogo(image, side);
}

namespace {

// How much of the source pixel (x, y) lies inside the circle that fills a d × d square, sampled 4 × 4.
double discCoverage(int x, int y, int d)
{
    const double r = d / 2.0;
    const auto inside = [r](double px, double py) { return (px - r) * (px - r) + (py - r) * (py - r) <= r * r; };
    // Whole pixels well inside or outside need no sampling.
    const double dx = std::max({double(x) - r, r - double(x + 1), 0.0});
    const double dy = std::max({double(y) - r, r - double(y + 1), 0.0});
    const double farX = std::max(std::abs(x - r), std::abs(x + 1 - r));
    const double farY = std::max(std::abs(y - r), std::abs(y + 1 - r));
    if (farX * farX + farY * farY <= r * r)
        return 1.0;
    if (dx * dx + dy * dy > r * r)
        return 0.0;
    int hits = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            hits += inside(x + (i + 0.5) / 4.0, y + (j + 0.5) / 4.0);
    return hits / 16.0;
}

} // namespace

QImage squareLogo(const QImage &image, int side)
{
    // Same result as cropping, making the disc and resizing, but only the pixels that survive the
    // nearest-neighbour resize are looked at: a phone photo as logo stays cheap.
    const int d = std::min(image.width(), image.height());
    const int left = (image.width() - d) / 2;
    const int top = (image.height() - d) / 2;
    QImage out(side, side, QImage::Format_RGB32);
    out.fill(Qt::white);
    if (d < 1 || side < 1)
        return out;
    QList<int> source(side);
    for (int i = 0; i < side; ++i)
        source[i] = std::min(d - 1, int((qint64(2 * i + 1) * d) / (2 * qint64(side))));
    for (int y = 0; y < side; ++y) {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        const int sy = source[y];
        for (int x = 0; x < side; ++x) {
            const int sx = source[x];
            const double coverage = discCoverage(sx, sy, d);
            if (coverage <= 0.0)
                continue;
            const QColor c = image.pixelColor(left + sx, top + sy);
            const double alpha = c.alphaF() * coverage;
            // Over white.
            const auto over = [alpha](int channel) {
                return int(std::lround(alpha * channel + (1.0 - alpha) * 255.0));
            };
            row[x] = qRgb(over(c.red()), over(c.green()), over(c.blue()));
        }
    }
    return out;
}

} // namespace ReceiptLogo
