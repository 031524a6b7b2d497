#pragma once

#include "clipboard.h"
#include "share_service.h"

#include <QObject>
#include <QUrl>

// Sharing on a desktop, the one way every page shares: the file is written into one folder (the Pictures
// folder unless the user chose another) and never over an earlier file (two receipts of the same minute,
// or two shares of one party, get "name (2).png"), and a picture is also put on the clipboard.
class DesktopShareService final : public QObject, public ShareService {
    Q_OBJECT
    // The folder shared files go to; the pages let the user choose another.
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
public:
    DesktopShareService(Clipboard &clipboard, QString folder, QObject *parent = nullptr);

    // The Pictures folder, else Documents, else the home folder.
    static QString defaultFolder();
    // A free path for `fileName` in `folder`: the name itself, else "name (2).ext", "name (3).ext", ...;
    // empty when even those are taken
    static QString freePath(const QString &folder, const QString &fileName);

    QString folder() const { return m_folder; }
    void setFolder(const QString &folder);
    // The folder picked in a folder dialog.
    Q_INVOKABLE void setFolderUrl(const QUrl &url);

    QCoro::Task<ShareOutcome> shareFile(SharedFile file) override;
    // The file the last share wrote (full path); empty before the first.
    QString lastFile() const { return m_lastFile; }

Q_SIGNALS:
    void folderChanged();

private:
    Clipboard &m_clipboard;
    QString m_folder;
    QString m_lastFile;
};
