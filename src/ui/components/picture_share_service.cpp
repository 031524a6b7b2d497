#include "picture_share_service.h"

#include "receipt_picture.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QUrl>

PictureShareService::PictureShareService(QObject *parent)
    : QObject(parent)
{
}

void PictureShareService::setFolder(const QString &folder)
{
    if (folder == m_folder)
        return;
    m_folder = folder;
    Q_EMIT folderChanged();
}

void PictureShareService::setFolderUrl(const QUrl &url)
{
    setFolder(url.isLocalFile() ? url.toLocalFile() : url.toString());
}

QString PictureShareService::sharedText(const QString &path)
{
    return QStringLiteral("Saved %1 in %2 and copied it to the clipboard")
        .arg(QFileInfo(path).fileName(), QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
}

QString PictureShareService::shareFile(const QByteArray &bytes, const QString &fileName)
{
    // The name comes from a party's name: keep it a plain file name inside the folder.
    const QString name = QFileInfo(fileName).fileName();
    if (bytes.isEmpty() || m_folder.isEmpty() || name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return {};
    if (!QDir().mkpath(m_folder))
        return {};
    const QString path = QDir(m_folder).filePath(name);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return {};
    QImage picture;
    if (picture.loadFromData(bytes, "PNG")) {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setImage(picture);
    }
    return path;
}

void PictureShareService::shareCardPicture(QQuickItem *card, const QString &fileName, const QString &subject)
{
    Q_UNUSED(subject); // a file on disk has no subject line
    captureAndShare(QPointer<QQuickItem>(card), fileName);
}

QCoro::Task<void> PictureShareService::captureAndShare(QPointer<QQuickItem> card, QString fileName)
{
    QPointer<PictureShareService> self(this);
    const QByteArray png = co_await ReceiptPicture::capturePng(card.data());
    if (!self)
        co_return;
    const QString path = shareFile(png, fileName);
    if (path.isEmpty()) {
        Q_EMIT failed();
        co_return;
    }
    m_lastFile = path;
    Q_EMIT shared(path);
}
