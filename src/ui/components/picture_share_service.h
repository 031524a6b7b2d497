#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Sharing a picture on a desktop: there is no share sheet, so the picture is saved as a file in a folder
// the user picked (asked once per run, or given by the caller) and put on the clipboard as well. The
// window reaches it as the context property `shareService`.
class PictureShareService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by the application")
    // Where shared files go; empty until the user picks a folder.
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    // The file the last share wrote (full path).
    Q_PROPERTY(QString lastFile READ lastFile NOTIFY shared)
public:
    explicit PictureShareService(QObject *parent = nullptr);

    QString folder() const { return m_folder; }
    void setFolder(const QString &folder);
    // A folder dialog's choice ("file:///...").
    Q_INVOKABLE void setFolderUrl(const QUrl &url);
    QString lastFile() const { return m_lastFile; }

    // Captures `card` as the receipt picture (3 pixels per unit on a white margin) and shares it as
    // `fileName`. Ends with shared(path) or failed(); the caller's page may be gone by then.
    Q_INVOKABLE void shareCardPicture(QQuickItem *card, const QString &fileName, const QString &subject);
    // Writes `bytes` under `fileName` in the folder and copies the picture to the clipboard. The written
    // path, or empty when it could not be written.
    QString shareFile(const QByteArray &bytes, const QString &fileName);

    // What the page tells the user after a share.
    Q_INVOKABLE static QString sharedText(const QString &path);

Q_SIGNALS:
    void folderChanged();
    void shared(const QString &path);
    void failed();

private:
    QCoro::Task<void> captureAndShare(QPointer<QQuickItem> card, QString fileName);

    QString m_folder;
    QString m_lastFile;
};
