/*
 * Receives Qt's messages through a process-wide handler, appends each to a file and then passes it
 * to the handler installed before. The static `handle` finds the live object through an atomic
 * pointer, and `write` does the file work, rotation included, under one mutex because messages can
 * come from several threads.
 */
#include "file_log.h"

#include <QDateTime>
#include <QDir>
#include <QMutexLocker>
#include <algorithm>
#include <atomic>

namespace {

// A Qt message handler is a plain function with no user data, so the object is reached through
// this pointer.
std::atomic<FileLog *> g_active{nullptr};

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "?";
}

} // namespace

FileLog::FileLog(const QString &folder, qint64 maxBytes, int keep)
    : m_folder(folder)
    , m_path(QDir(folder).filePath(QStringLiteral("rukkabooks.log")))
    , m_maxBytes(maxBytes)
    , m_keep(std::max(keep, 1))
    , m_file(m_path)
{
    QDir().mkpath(folder);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        qWarning("The log file %s cannot be written; messages go to the console only", qPrintable(m_path));
    // Set before the handler is installed, so the first message already finds its log. The warning
    // above still goes to the earlier handler.
    g_active.store(this);
    m_previous = qInstallMessageHandler(&FileLog::handle);
}

FileLog::~FileLog()
{
    // New messages are diverted first, then the pointer is cleared; taking the mutex waits for a
    // write in progress before the file closes.
    qInstallMessageHandler(m_previous);
    g_active.store(nullptr);
    QMutexLocker lock(&m_mutex);
    m_file.close();
}

QString FileLog::folderIn(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("logs"));
}

void FileLog::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (FileLog *log = g_active.load())
        log->write(type, context, message);
}

void FileLog::write(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_file.isOpen()) {
            const QString line =
                QStringLiteral("%1 %2 %3: %4\n")
                    .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), QLatin1String(levelName(type)),
                         QLatin1String(context.category ? context.category : "default"), message);
            m_file.write(line.toUtf8());
            // Each line reaches the disk at once: the last lines before a crash are the ones that matter.
            m_file.flush();
            if (m_file.size() >= m_maxBytes)
                rotate();
        }
    }
    if (m_previous)
        m_previous(type, context, message);
}

QString FileLog::numbered(int n) const
{
    return QDir(m_folder).filePath(QStringLiteral("rukkabooks.%1.log").arg(n));
}

// Called with `m_mutex` held, which is not recursive, so nothing added here may log through Qt.
void FileLog::rotate()
{
    m_file.close();
    QFile::remove(numbered(m_keep));
    // `QFile::rename` does not overwrite, so the highest number moves first. With a keep of 3,
    // file 3 is removed, 2 becomes 3, 1 becomes 2, and the current log becomes 1.
    for (int n = m_keep - 1; n >= 1; --n)
        QFile::rename(numbered(n), numbered(n + 1));
    QFile::rename(m_path, numbered(1));
    m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}
