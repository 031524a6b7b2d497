#pragma once

#include <QObject>
#include <QQuickImageProvider>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// How pictures of parties, catalog entries and logos are referred to. A picked picture is stored as its
// content, a "data:" URL of a JPEG (or a PNG when it has transparency) at most kStoredSide pixels a side,
// so that other computers, the server and backups all have it. References that come from the books or
// the server are shown only from "data:" URLs and http(s) addresses, never read as a local file: a path
// there may name anything on this machine (a FIFO would block the picture thread).
class PosImages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr int kStoredSide = 512;
    // Larger files are not pictures worth reading.
    static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

    using QObject::QObject;

    // The image source that shows a reference: a "data:" URL whose text after the first "," is Base64, or
    // an http(s) address. Anything else (a local path above all) shows nothing.
    Q_INVOKABLE static QUrl sourceFor(const QString &reference);
    // The same for this business's own logo, a setting of this machine that older versions kept as a
    // local path: such a path is also shown while it names a regular file, through the "posfile" provider.
    Q_INVOKABLE static QUrl logoSourceFor(const QString &reference);
    // The reference for a picked file: its picture as a "data:" URL, an http(s) address as it is. Empty when
    // it is not a regular file holding a picture.
    Q_INVOKABLE static QString referenceForPickedFile(const QUrl &file);
    // The reference to store when a record is saved again: a local path (from older versions) becomes the
    // picture's "data:" URL while the file is there; anything else, or a path whose file is gone, is kept.
    Q_INVOKABLE static QString storedReference(const QString &reference);
    Q_INVOKABLE static bool localFileExists(const QString &path);
    static QString dataUrl(const QByteArray &bytes, const QString &mimeType);
    static bool isBase64(QByteArrayView text);
    // The picture in a regular local file, scaled and encoded as stored; empty when there is none.
    static QString pictureFromFile(const QString &path);
};

// Reads a local picture file for "image://posfile/<path>": regular files of at most
// PosImages::kMaxFileBytes only, decoded at the requested size.
class PosFileImageProvider : public QQuickImageProvider {
public:
    PosFileImageProvider()
        : QQuickImageProvider(QQuickImageProvider::Image)
    {
    }
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
