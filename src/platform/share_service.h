#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

// A file handed to the platform to pass on (a receipt picture, say).
struct SharedFile {
    QString fileName; // "pos-receipt-20250305-1507.png"
    QByteArray bytes;
    QString mimeType; // "image/png"
    QString subject;  // "Sale Receipt"
};

// What became of a shared file.
struct ShareOutcome {
    bool shared = false; // the platform took the file
    QString savedPath;   // where it was written, when it was written to a folder
    bool copiedToClipboard = false;
};

// The platform's way of passing a file on. On a desktop there is no share sheet: the file is written to a
// folder the user chose and its picture put on the clipboard, so it can be pasted into a chat.
class ShareService {
public:
    virtual ~ShareService() = default;
    // Never throws: a failure is an outcome that was not shared.
    virtual QCoro::Task<ShareOutcome> shareFile(SharedFile file) = 0;
};

// Records the files it is given, for tests.
class FakeShareService final : public ShareService {
public:
    QList<SharedFile> files;
    ShareOutcome answer{true, QStringLiteral("/shared/receipt.png"), true};

    QCoro::Task<ShareOutcome> shareFile(SharedFile file) override;
};
