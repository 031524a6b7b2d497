/*
 * Supports the file chooser: tells whether the desktop's own dialogs can be used, and turns
 * folders, typed names and URLs into local paths and back. It keeps no state; answers come from
 * the environment, the disk and the arguments. URLs are read through `pickedPath`, and an empty
 * path from it counts as neither a folder nor an existing file.
 */
#include "file_chooser_support.h"

#include "picked_file.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>

bool FileChooserSupport::nativeDialogs()
{
    // Qt only shows the desktop's dialogs through a platform theme that has them; without one its own
    // dialog would be used, which is replaced by ours.
    const QString theme = qEnvironmentVariable("QT_QPA_PLATFORMTHEME").section(QLatin1Char(':'), 0, 0).toLower();
    // Only the first entry of the variable counts, in any letter case: "GTK3:other" is read as
    // gtk3. A theme not named here leaves this empty and gives false; for a known one the plugin
    // file must also be present in Qt's plugin folder.
    QString plugin;
    if (theme == QLatin1String("gtk3"))
        plugin = QStringLiteral("libqgtk3.so");
    else if (theme == QLatin1String("xdgdesktopportal") || theme == QLatin1String("flatpak") ||
             theme == QLatin1String("snap"))
        plugin = QStringLiteral("libqxdgdesktopportal.so");
    if (plugin.isEmpty())
        return false;
    const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    return QFileInfo::exists(plugins.filePath(QStringLiteral("platformthemes/") + plugin));
}

QUrl FileChooserSupport::documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QUrl::fromLocalFile(!documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath());
}

QUrl FileChooserSupport::homeFolder()
{
    return QUrl::fromLocalFile(QDir::homePath());
}

// With the folder /home/user/Docs and the suffix "pdf", "june" becomes /home/user/Docs/june.pdf,
// while "june.csv" keeps its ending. Blank input gives an empty URL.
QUrl FileChooserSupport::resolve(const QUrl &folder, const QString &typed, const QString &suffix)
{
    QString name = typed.trimmed();
    if (name.isEmpty())
        return {};
    // Only the user's own home is expanded: "~/a" keeps its slash and becomes the home path plus
    // "/a", but "~name" stays an ordinary relative name.
    if (name == QLatin1String("~"))
        name = QDir::homePath();
    else if (name.startsWith(QLatin1String("~/")))
        name = QDir::homePath() + name.mid(1);
    else if (name.startsWith(QLatin1String("file:")))
        name = pickedPath(QUrl(name));
    QString path = QDir::isAbsolutePath(name) ? name : QDir(pickedPath(folder)).filePath(name);
    path = QDir::cleanPath(path);
    // An existing folder gets no suffix, so typing its name still leads to that folder.
    if (!suffix.isEmpty() && QFileInfo(path).suffix().isEmpty() && !QFileInfo(path).isDir())
        path += QLatin1Char('.') + suffix;
    return QUrl::fromLocalFile(path);
}

bool FileChooserSupport::isFolder(const QUrl &url)
{
    const QString path = pickedPath(url);
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool FileChooserSupport::exists(const QUrl &url)
{
    const QString path = pickedPath(url);
    return !path.isEmpty() && QFileInfo::exists(path);
}

QUrl FileChooserSupport::parentFolder(const QUrl &url)
{
    const QString path = pickedPath(url);
    if (path.isEmpty())
        return {};
    // Works on the path's text, so the entry need not exist: /a/b gives /a.
    return QUrl::fromLocalFile(QFileInfo(path).absolutePath());
}

QString FileChooserSupport::fileName(const QUrl &url)
{
    return QFileInfo(pickedPath(url)).fileName();
}

QUrl FileChooserSupport::usableFolder(const QUrl &wanted)
{
    // A folder that has since been removed falls back to the documents folder, or to home when
    // that is missing too.
    return isFolder(wanted) ? QUrl::fromLocalFile(QDir::cleanPath(pickedPath(wanted))) : documentsFolder();
}

QString FileChooserSupport::displayPath(const QUrl &url)
{
    return QDir::toNativeSeparators(pickedPath(url));
}
