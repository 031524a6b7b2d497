#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// Keeps a second copy of the application off a data folder that one copy already uses: two copies would
// each write the books and the outbox behind the other's back. The lock is a file in the folder that
// the system releases when its owner ends, even after a crash.
class DataFolderLock {
public:
    static QString fileName() { return QStringLiteral("rukkabooks.lock"); }

    explicit DataFolderLock(const QString &dataDir);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock &) = delete;
    DataFolderLock &operator=(const DataFolderLock &) = delete;

    // True when this copy now holds the folder. Creates nothing but the lock file.
    bool acquire();
    // Which process holds it ("process 1234"), for the message; empty when that cannot be read.
    QString holderDescription() const;

private:
    QString m_dataDir;
    std::unique_ptr<QLockFile> m_lock;
};
