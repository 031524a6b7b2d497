#pragma once

#include <QObject>
#include <QQuickImageProvider>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// How pictures of parties, catalog entries and logos are referred to: a "data:" URL, a network address
// ("blob:", "http://", "https://") or a local file path, stored unchanged.
class PosImages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The image source that shows a reference: the data URL itself when its text after the first "," is
    // Base64, the address for network references, otherwise the local file through the "posfile" provider.
    Q_INVOKABLE static QUrl sourceFor(const QString &reference);
    // The reference for a picked file: its path when it exists on this machine, otherwise its bytes as a
    // data URL ("image/jpeg" when its type is unknown). Empty when the file cannot be read.
    Q_INVOKABLE static QString referenceForPickedFile(const QUrl &file);
    Q_INVOKABLE static bool localFileExists(const QString &path);
    static QString dataUrl(const QByteArray &bytes, const QString &mimeType);
    static bool isBase64(QByteArrayView text);
};

// Reads a local picture file for "image://posfile/<path>".
class PosFileImageProvider : public QQuickImageProvider {
public:
    PosFileImageProvider()
        : QQuickImageProvider(QQuickImageProvider::Image)
    {
    }
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
