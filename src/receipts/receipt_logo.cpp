#include "receipt_logo.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>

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

QImage squareLogo(const QImage &image, int side)
{
    const int d = std::min(image.width(), image.height());
    const QImage square =
        image.copy((image.width() - d) / 2, (image.height() - d) / 2, d, d).convertToFormat(QImage::Format_ARGB32);

    // A disc of the square: painting the circle with the picture as its brush gives a smooth edge.
    QImage disc(d, d, QImage::Format_ARGB32_Premultiplied);
    disc.fill(Qt::transparent);
    {
        QPainter painter(&disc);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(square));
        painter.drawEllipse(QRectF(0, 0, d, d));
    }
    const QImage scaled = disc.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);

    QImage out(side, side, QImage::Format_RGB32);
    out.fill(Qt::white);
    {
        QPainter painter(&out);
        painter.drawImage(0, 0, scaled);
    }
    return out;
}

} // namespace ReceiptLogo
