#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What the shared file chooser needs of the file system: where a typed name leads, whether a folder is
// there, and whether the desktop offers its own dialogs (then those are used).
class FileChooserSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The platform theme shows the desktop's own file dialogs (GTK or the desktop portal).
    Q_PROPERTY(bool nativeDialogs READ nativeDialogs CONSTANT)
    Q_PROPERTY(QUrl documentsFolder READ documentsFolder CONSTANT)
    Q_PROPERTY(QUrl homeFolder READ homeFolder CONSTANT)
public:
    using QObject::QObject;

    static bool nativeDialogs();
    static QUrl documentsFolder();
    static QUrl homeFolder();

    // What was typed into the name field, as a file: a whole path ("/media/usb/x.csv", "~/x.csv") is
    // taken as it is, a name goes into `folder`; `suffix` is added when the name has none.
    Q_INVOKABLE static QUrl resolve(const QUrl &folder, const QString &typed, const QString &suffix = QString());
    Q_INVOKABLE static bool isFolder(const QUrl &url);
    Q_INVOKABLE static bool exists(const QUrl &url);
    Q_INVOKABLE static QUrl parentFolder(const QUrl &url);
    Q_INVOKABLE static QString fileName(const QUrl &url);
    // The folder to open in: `wanted` when it is there, else Documents (else home).
    Q_INVOKABLE static QUrl usableFolder(const QUrl &wanted);
    // A path for the user to read ("~/Documents" style is not used: the whole path, native separators).
    Q_INVOKABLE static QString displayPath(const QUrl &url);
};
