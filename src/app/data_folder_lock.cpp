#include "data_folder_lock.h"

#include <QDir>

DataFolderLock::DataFolderLock(const QString &dataDir)
    : m_dataDir(dataDir)
    , m_lock(std::make_unique<QLockFile>(QDir(dataDir).filePath(fileName())))
{
    // Only a lock whose owner has ended is stale: the default would also call a live copy's lock stale
    // after 30 seconds and let a second copy take it.
    m_lock->setStaleLockTime(0);
}

DataFolderLock::~DataFolderLock() = default;

bool DataFolderLock::acquire()
{
    QDir().mkpath(m_dataDir);
    return m_lock->tryLock(0);
}

QString DataFolderLock::holderDescription() const
{
    qint64 pid = 0;
    QString host;
    QString app;
    if (!m_lock->getLockInfo(&pid, &host, &app))
        return {};
    return QStringLiteral("process %1").arg(pid);
}
