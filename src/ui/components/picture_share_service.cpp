/*
 * Shares a card drawn on screen as a PNG file. QML calls shareCardPicture, which starts the
 * captureAndShare coroutine; this waits for the picture, then for the share service, and reports
 * through shared() or failed(). Either wait can outlast this object, so a guarded pointer is
 * checked after each one before a member is read or a signal sent.
 */
#include "picture_share_service.h"

#include "app_container.h"
#include "app_qml.h"
#include "desktop_share_service.h"
#include "receipt_picture.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>

namespace {

// Built by a plain function: g++ 12 mishandles braced aggregates of Qt values inside a coroutine.
SharedFile pictureFile(QString fileName, QByteArray png, QString subject)
{
    SharedFile file;
    file.fileName = std::move(fileName);
    file.bytes = std::move(png);
    file.mimeType = QStringLiteral("image/png");
    file.subject = std::move(subject);
    return file;
}

} // namespace

PictureShareService::PictureShareService(DesktopShareService *share, QObject *parent)
    : QObject(parent)
    , m_share(share)
{
    if (m_share)
        connect(m_share, &DesktopShareService::folderChanged, this, &PictureShareService::folderChanged);
}

PictureShareService *PictureShareService::create(QQmlEngine *engine, QJSEngine *)
{
    auto *container = AppQml::of(engine);
    // Without a container the service still exists, but folder() is empty and every share ends in
    // failed().
    return new PictureShareService(container ? &container->shareService() : nullptr);
}

QString PictureShareService::folder() const
{
    return m_share ? m_share->folder() : QString();
}

QString PictureShareService::sharedText(const QString &path)
{
    // Both values go in with one arg() call, so a "%2" inside a file name is not taken for a
    // placeholder.
    return QStringLiteral("Saved %1 in %2 and copied it to the clipboard")
        .arg(QFileInfo(path).fileName(), QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
}

void PictureShareService::shareCardPicture(QQuickItem *card, const QString &fileName, const QString &subject)
{
    // The returned task is dropped and the coroutine runs on by itself. It takes its arguments by
    // value because these references may be gone once it first suspends.
    captureAndShare(QPointer<QQuickItem>(card), fileName, subject);
}

QCoro::Task<void> PictureShareService::captureAndShare(QPointer<QQuickItem> card, QString fileName, QString subject)
{
    QPointer<PictureShareService> self(this);
    const QByteArray png = co_await ReceiptPicture::capturePng(card.data());
    if (!self)
        co_return;
    // An empty picture covers every way the capture can come to nothing, such as a hidden card or
    // a grab that timed out.
    if (!m_share || png.isEmpty()) {
        Q_EMIT failed();
        co_return;
    }
    SharedFile file = pictureFile(std::move(fileName), png, std::move(subject));
    const ShareOutcome outcome = co_await m_share->shareFile(std::move(file));
    if (!self)
        co_return;
    if (!outcome.shared) {
        Q_EMIT failed();
        co_return;
    }
    Q_EMIT shared(QDir::fromNativeSeparators(outcome.savedPath));
}
