/*
 * Saves a shared file under a free name in the chosen folder and copies pictures to the clipboard.
 * `shareFile` reduces the name to its last part, makes the folder, asks `freePath` for a name and
 * writes; a failure up to there ends with an outcome that is not shared. The clipboard comes last,
 * so a picture that cannot be copied does not undo the save.
 */
#include "desktop_share_service.h"

#include "picked_file.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QStandardPaths>

DesktopShareService::DesktopShareService(Clipboard &clipboard, QString folder, QObject *parent)
    : QObject(parent)
    , m_clipboard(clipboard)
    , m_folder(std::move(folder))
{
}

QString DesktopShareService::defaultFolder()
{
    for (const auto location :
         {QStandardPaths::PicturesLocation, QStandardPaths::DocumentsLocation, QStandardPaths::HomeLocation}) {
        const QString path = QStandardPaths::writableLocation(location);
        if (!path.isEmpty())
            return path;
    }
    return QDir::homePath();
}

QString DesktopShareService::freePath(const QString &folder, const QString &fileName)
{
    const QDir dir(folder);
    QString candidate = dir.filePath(fileName);
    const QFileInfo info(fileName);
    // Only the last suffix is split off: a taken "a.b.png" gives "a.b (2).png".
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // The last name tried is number 9999, which bounds the search.
    for (int n = 2; QFileInfo::exists(candidate) && n < 10000; ++n)
        candidate = dir.filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix));
    return QFileInfo::exists(candidate) ? QString() : candidate;
}

void DesktopShareService::setFolder(const QString &folder)
{
    // Setting the same folder again emits no `folderChanged`.
    if (folder == m_folder)
        return;
    m_folder = folder;
    Q_EMIT folderChanged();
}

void DesktopShareService::setFolderUrl(const QUrl &url)
{
    setFolder(pickedPath(url));
}

QCoro::Task<ShareOutcome> DesktopShareService::shareFile(SharedFile file)
{
    ShareOutcome outcome;
    // Only the last part of the name: a name can never lead the file out of the folder.
    const QString name = QFileInfo(file.fileName).fileName();
    if (name.isEmpty() || file.bytes.isEmpty() || !QDir().mkpath(m_folder))
        co_return outcome;
    const QString path = freePath(m_folder, name);
    if (path.isEmpty())
        co_return outcome;
    // QSaveFile writes to a temporary file and puts it in place at `commit`, so a failed write
    // leaves no half-written file under the name.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes) != file.bytes.size() || !out.commit())
        co_return outcome;
    outcome.shared = true;
    outcome.savedPath = QDir::toNativeSeparators(path);
    m_lastFile = path;
    if (file.mimeType.startsWith(QLatin1String("image/"))) {
        const QImage picture = QImage::fromData(file.bytes);
        // Bytes that do not decode leave the file shared but not copied.
        if (!picture.isNull()) {
            m_clipboard.setImage(picture);
            outcome.copiedToClipboard = true;
        }
    }
    co_return outcome;
}
