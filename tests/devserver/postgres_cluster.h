/*
 * Finds the newest installed PostgreSQL, creates a cluster in a temporary folder and starts it,
 * then hands out freshly created databases as URLs. Starting comes first: the folder it makes is
 * the socket address that the URLs and the admin connection use. Failures are reported as false or
 * an empty text, with the explanation kept until the next failure replaces it. Stopping shuts the
 * server down before the folder goes, and the destructor does the same.
 */
#pragma once

// A throwaway PostgreSQL cluster for tests and benchmarks: initdb into a temporary folder, the server
// listening on a Unix socket in that folder only (no TCP), stopped and removed at the end. PostgreSQL
// refuses to run as root, so under root (as CI runs) the cluster belongs to "nobody".
#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

struct PostgresTuning {
    // Tests need no durability; a benchmark measures the real thing.
    bool durable = false;
    int maxConnections = 100;
};

// One object owns one server process and its folder. Copying is ruled out because two owners would
// both stop the server and remove the folder.
class PostgresCluster {
public:
    PostgresCluster() = default;
    PostgresCluster(const PostgresCluster &) = delete;
    PostgresCluster &operator=(const PostgresCluster &) = delete;
    ~PostgresCluster() { stop(); }

    // False with reason() when PostgreSQL cannot run here.
    bool start(PostgresTuning tuning = {})
    {
        m_bin = binaries();
        // Settled before the first failure can return, so later failures, such as initdb going
        // wrong, leave it false and count as real faults.
        m_unavailable = m_bin.isEmpty() || !QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"));
        if (m_bin.isEmpty())
            return fail(QStringLiteral("PostgreSQL is not installed (no initdb under /usr/lib/postgresql/*/bin); "
                                       "scripts/bootstrap installs it"));
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            return fail(
                QStringLiteral("Qt's PostgreSQL driver is missing; scripts/bootstrap installs libqt6sql6-psql"));
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/rukka-pg-XXXXXX"));
        if (!m_dir->isValid())
            return fail(QStringLiteral("no temporary folder for the cluster"));
        // QTemporaryDir makes the folder accessible to its owner alone. Without the change of
        // owner, the tools running as "nobody" could not enter it.
        if (::geteuid() == 0) {
            const passwd *nobody = ::getpwnam("nobody");
            if (!nobody || ::chown(QFile::encodeName(m_dir->path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
                return fail(QStringLiteral("running as root, and the cluster folder cannot be given to \"nobody\""));
            m_runAs = QStringLiteral("nobody");
        }
        const QString data = m_dir->filePath(QStringLiteral("data"));
        // Trust authentication asks for no password, which is why the URLs carry none. The -N flag
        // only skips flushing the files initdb writes; it does not decide how durable the running
        // server is.
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("-U"), user(), QStringLiteral("--auth=trust"),
                  QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                  QStringLiteral("-N")}))
            return false;
        QString settings =
            QStringLiteral("-c listen_addresses='' -c unix_socket_directories='%1' -c max_connections=%2")
                .arg(m_dir->path())
                .arg(tuning.maxConnections);
        if (!tuning.durable)
            settings += QStringLiteral(" -c fsync=off -c synchronous_commit=off -c full_page_writes=off");
        // With -w, pg_ctl returns once the server accepts connections, so a database can be
        // created right after. Its own limit of 60 seconds is shorter than the 120 in run(), so a
        // slow start is reported by pg_ctl itself.
        if (!run(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), data, QStringLiteral("-l"), m_dir->filePath(QStringLiteral("server.log")),
                  QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"), settings,
                  QStringLiteral("start")}))
            return false;
        m_running = true;
        return true;
    }

    void stop()
    {
        // Immediate mode skips the orderly shutdown, which is fine for data about to be deleted.
        // Waiting for the end matters, since the folder is removed next. A second call finds
        // nothing running and no folder.
        if (m_running) {
            run(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-m"),
                 QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
            m_running = false;
        }
        m_dir.reset();
    }

    QString reason() const { return m_reason; }
    // Whether a failed start() was for want of PostgreSQL or Qt's driver, rather than a fault of the start.
    bool unavailable() const { return m_unavailable; }
    static QString user() { return QStringLiteral("rukka"); }
    QString socketDir() const { return m_dir ? m_dir->path() : QString(); }
    QString url(const QString &database) const
    {
        return QStringLiteral("postgresql://%1@/%2?host=%3").arg(user(), database, socketDir());
    }

    // A new empty database; gives its URL, or an empty text with reason().
    QString createDatabase()
    {
        // Id128 gives 32 hex digits without braces or hyphens, so the name starts with a letter
        // and can stand unquoted in SQL.
        const QString name = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128);
        const QString connection = QStringLiteral("cluster_admin_") + name;
        bool ok = false;
        {
            // The connection and its query live in this inner block because removeDatabase() must
            // not run while either still exists.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
            db.setHostName(socketDir());
            db.setUserName(user());
            db.setDatabaseName(QStringLiteral("postgres"));
            if (db.open()) {
                QSqlQuery q(db);
                // The name is made here, never taken from input; CREATE DATABASE takes no parameters.
                ok = q.exec(QStringLiteral("CREATE DATABASE ") + name);
                if (!ok)
                    m_reason = q.lastError().text();
            } else {
                m_reason = db.lastError().text();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
        return ok ? url(name) : QString();
    }

private:
    static QString binaries()
    {
        QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Compared as numbers, newest first: 16 comes before 9, which a text comparison would
        // reverse. Names that are not whole numbers count as 0 and end up last.
        std::sort(versions.begin(), versions.end(),
                  [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
        for (const QString &v : versions) {
            const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v);
            if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
                return bin;
        }
        return {};
    }

    bool fail(const QString &reason)
    {
        m_reason = reason;
        return false;
    }

    bool run(const QString &tool, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The caller's current folder may be closed to "nobody", so the tools run from the
        // cluster's own folder.
        process.setWorkingDirectory(m_dir->path());
        const QString program = m_bin + QLatin1Char('/') + tool;
        if (m_runAs.isEmpty())
            process.start(program, arguments);
        else
            process.start(QStringLiteral("runuser"),
                          QStringList{QStringLiteral("-u"), m_runAs, QStringLiteral("--"), program} + arguments);
        // Also false when the program could not be started at all; the reason then ends after
        // "failed:" because there is no output. Otherwise the last 600 characters are kept, where
        // tools usually state the error.
        const bool finished = process.waitForFinished(120'000);
        if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return true;
        if (!finished)
            process.kill();
        return fail(tool + QStringLiteral(" failed: ") +
                    QString::fromLocal8Bit(process.readAll()).trimmed().right(600));
    }

    QString m_bin;
    QString m_runAs;
    QString m_reason;
    std::unique_ptr<QTemporaryDir> m_dir;
    bool m_running = false;
    bool m_unavailable = false;
};
