/*
 * Turns picture references into sources QML can show, and picked files into references that carry
 * the picture itself. Showing goes through sourceFor, which accepts no local path, or
 * logoSourceFor, which also hands a local file to the posfile provider. Storing goes through
 * pictureFromFile, which shrinks and encodes the file, and dataUrl, which wraps the bytes. Both
 * ways of reading a file apply the same check for kind and size first, and failures come back as
 * an empty value.
 */
#include "pos_images.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace {

bool isNetworkAddress(const QString &reference)
{
    return reference.startsWith(QLatin1String("http://")) || reference.startsWith(QLatin1String("https://"));
}

// A local path as older versions stored it: absolute, or a file: URL.
std::optional<QString> localPath(const QString &reference)
{
    if (reference.startsWith(QLatin1String("file:")))
        return QUrl(reference).toLocalFile();
    if (QFileInfo(reference).isAbsolute())
        return reference;
    // A relative name is not a local path here, so it is never looked up in the working directory.
    return std::nullopt;
}

// Only regular files: a FIFO or a device would block the reader or never end.
bool isPictureFile(const QFileInfo &info)
{
    // The limit is inclusive: a file of exactly 32 MiB is still read.
    return info.isFile() && info.size() <= PosImages::kMaxFileBytes;
}

} // namespace

bool PosImages::isBase64(QByteArrayView text)
{
    // Without the abort flag Qt skips characters that are not Base64 and reports no error, so
    // nearly any text would pass. Text that decodes to no bytes is refused too.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok && !decoded.decoded.isEmpty();
}

QUrl PosImages::sourceFor(const QString &reference)
{
    if (reference.startsWith(QLatin1String("data:"))) {
        const qsizetype comma = reference.indexOf(QLatin1Char(','));
        // For "data:image/png;base64,AAAA" only "AAAA" is tested. Characters outside Latin-1
        // become "?", which is not Base64, so they fail the test as well.
        if (comma >= 0 && isBase64(reference.mid(comma + 1).toLatin1()))
            return QUrl(reference);
    } else if (isNetworkAddress(reference)) {
        return QUrl(reference);
    }
    return {};
}

QUrl PosImages::logoSourceFor(const QString &reference)
{
    const QUrl shown = sourceFor(reference);
    if (!shown.isEmpty())
        return shown;
    const std::optional<QString> path = localPath(reference);
    if (!path || !isPictureFile(QFileInfo(*path)))
        return {};
    // The whole path is percent-encoded, slashes included: "/a b#1.png" becomes
    // "%2Fa%20b%231.png". A bare "#" or "?" would otherwise end the path part of the URL.
    return QUrl(QStringLiteral("image://posfile/") + QString::fromLatin1(QUrl::toPercentEncoding(*path)));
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

QString PosImages::pictureFromFile(const QString &path)
{
    if (path.isEmpty() || !isPictureFile(QFileInfo(path)))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&file);
    // Applies the orientation stored in the file, since the encoded copy does not rely on it. The
    // size read below is the one before turning, which does no harm because the limit is a square:
    // 4000x3000 becomes 512x384, or 384x512 once turned.
    reader.setAutoTransform(true);
    // A JPEG is decoded straight at the smaller size; other formats are scaled after decoding.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kStoredSide || size.height() > kStoredSide))
        reader.setScaledSize(size.scaled(kStoredSide, kStoredSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Catches pictures whose format could not tell its size before decoding, so the limit holds
    // for them too.
    if (image.width() > kStoredSide || image.height() > kStoredSide)
        image = image.scaled(kStoredSide, kStoredSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // This asks whether the pixel format has an alpha channel, not whether a pixel is see-through,
    // so a fully opaque picture may still be stored as PNG. JPEG would lose the channel.
    const bool transparent = image.hasAlphaChannel();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, transparent ? "PNG" : "JPEG", transparent ? -1 : 85))
        return {};
    return dataUrl(bytes, transparent ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"));
}

QString PosImages::referenceForPickedFile(const QUrl &file)
{
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (isNetworkAddress(path))
        return path;
    return pictureFromFile(path);
}

QString PosImages::storedReference(const QString &reference)
{
    const std::optional<QString> path = localPath(reference);
    if (!path)
        return reference;
    const QString picture = pictureFromFile(*path);
    // A file that is too large or cannot be decoded also leaves the old path in place, so saving a
    // record never blanks its reference.
    return picture.isEmpty() ? reference : picture;
}

QImage PosFileImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // A missing, unreadable or irregular file gives an empty image: the avatar's background shows.
    const QString path = QUrl::fromPercentEncoding(id.toLatin1());
    QImage image;
    // The check is repeated here because the file may have changed since logoSourceFor made the
    // URL.
    if (isPictureFile(QFileInfo(path))) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        // The result covers the requested size rather than fitting inside it: 1000x500 asked for
        // at 100x100 is decoded at 200x100. With a requested 100x0 the width alone decides, giving
        // 100x50.
        if (requestedSize.isValid() && full.isValid())
            reader.setScaledSize(full.scaled(requestedSize, Qt::KeepAspectRatioByExpanding));
        image = reader.read();
    }
    if (size)
        *size = image.size();
    return image;
}
