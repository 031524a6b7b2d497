#pragma once

#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// The run's log as a file in the data folder, so a shop's problem can be looked at afterwards: every
// message with its time, level and category goes to `logs/rukkabooks.log` (and on to the handler before,
// stderr). Once the file passes `maxBytes` it becomes `rukkabooks.1.log`, the older ones move up one and
// the oldest beyond `keep` goes.
class FileLog {
public:
    static constexpr qint64 kMaxBytes = 1024 * 1024;
    static constexpr int kKeep = 5;

    // Installs the handler; one at a time. Removed again when this goes.
    explicit FileLog(const QString &folder, qint64 maxBytes = kMaxBytes, int keep = kKeep);
    ~FileLog();
    FileLog(const FileLog &) = delete;
    FileLog &operator=(const FileLog &) = delete;

    // `<dataDir>/logs`.
    static QString folderIn(const QString &dataDir);
    QString path() const { return m_path; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);
    void write(QtMsgType type, const QMessageLogContext &context, const QString &message);
    void rotate();
    QString numbered(int n) const;

    QString m_folder;
    QString m_path;
    qint64 m_maxBytes;
    int m_keep;
    QMutex m_mutex;
    QFile m_file;
    QtMessageHandler m_previous = nullptr;
};
