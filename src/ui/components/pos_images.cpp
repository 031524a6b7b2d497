#include "pos_images.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>

bool PosImages::isBase64(QByteArrayView text)
{
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok && !decoded.decoded.isEmpty();
}

QUrl PosImages::sourceFor(const QString &reference)
{
    if (reference.isEmpty())
        return {};
    if (reference.startsWith(QLatin1String("data:"))) {
        const qsizetype comma = reference.indexOf(QLatin1Char(','));
        if (comma >= 0 && isBase64(reference.mid(comma + 1).toLatin1()))
            return QUrl(reference);
    } else if (reference.startsWith(QLatin1String("blob:")) || reference.startsWith(QLatin1String("http://")) ||
               reference.startsWith(QLatin1String("https://"))) {
        return QUrl(reference);
    }
    // Anything else, an undecodable data URL included, is read as a local file.
    return QUrl(QStringLiteral("image://posfile/") + QString::fromLatin1(QUrl::toPercentEncoding(reference)));
}

bool PosImages::localFileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

QString PosImages::dataUrl(const QByteArray &bytes, const QString &mimeType)
{
    return QStringLiteral("data:") + (mimeType.isEmpty() ? QStringLiteral("image/jpeg") : mimeType) +
           QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

QString PosImages::referenceForPickedFile(const QUrl &file)
{
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (path.isEmpty())
        return {};
    if (path.startsWith(QLatin1String("blob:")) || path.startsWith(QLatin1String("http")) || localFileExists(path))
        return path;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    const QString mime = type.isDefault() ? QString() : type.name();
    return dataUrl(f.readAll(), mime);
}

QImage PosFileImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // A missing or unreadable file gives an empty image: the avatar's background shows.
    QImage image(QUrl::fromPercentEncoding(id.toLatin1()));
    if (!image.isNull() && requestedSize.isValid())
        image = image.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (size)
        *size = image.size();
    return image;
}
