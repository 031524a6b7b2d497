#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QSqlDatabase>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

class QSqlQuery;

struct SqliteError : std::runtime_error {
    explicit SqliteError(const std::string &what, int resultCode = 0)
        : std::runtime_error(what)
        , code(resultCode)
    {
    }
    // SQLite's result code, when the failure came from a statement (0 otherwise).
    int code = 0;
    // The file is not a database, or no longer a whole one (SQLITE_NOTADB, SQLITE_CORRUPT): trying again
    // gives the same answer.
    bool damaged() const;
};

// One SQLite connection on a thread of its own. Statements run there one at a time, in the order they
// were issued; the UI thread only awaits their results. The file is opened by the first statement.
class SqliteWorker {
public:
    // `onOpen` runs on the worker thread right after the file is opened (pragmas, schema).
    SqliteWorker(QString filePath, std::function<void(QSqlDatabase &)> onOpen);
    ~SqliteWorker();
    SqliteWorker(const SqliteWorker &) = delete;
    SqliteWorker &operator=(const SqliteWorker &) = delete;

    // Runs `fn(db)` on the worker thread. Any failure there comes back as a thrown SqliteError.
    template <class F>
    auto call(F fn) -> QCoro::Task<std::invoke_result_t<F, QSqlDatabase &>>
    {
        using R = std::invoke_result_t<F, QSqlDatabase &>;
        QFuture<Outcome<R>> future = QtConcurrent::run(&m_pool, [this, fn = std::move(fn)]() mutable {
            Outcome<R> out;
            try {
                QSqlDatabase &db = database();
                if constexpr (std::is_void_v<R>) {
                    fn(db);
                    out.value = true;
                } else {
                    out.value = fn(db);
                }
            } catch (const std::exception &e) {
                out.error = QString::fromUtf8(e.what());
            } catch (...) {
                out.error = QStringLiteral("unknown error");
            }
            return out;
        });
        Outcome<R> out = co_await future;
        if (!out.value)
            throw SqliteError(out.error.toStdString());
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*out.value);
    }

    // Closes the connection after every issued statement has finished. Later calls open it again.
    void close();
    const QString &filePath() const { return m_filePath; }

    // Helpers for worker-thread code: throw SqliteError with the driver's message on failure.
    static void exec(QSqlDatabase &db, const QString &sql);
    static void exec(QSqlQuery &query);
    static void prepare(QSqlQuery &query, const QString &sql);
    // Steps to the next row: false after the last one, SqliteError when the step fails (a page that
    // cannot be read), so that a failed read is never taken for the end of the rows.
    static bool next(QSqlQuery &query);

private:
    template <class R>
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
        QString error;
    };

    QSqlDatabase &database();

    QString m_filePath;
    QString m_connectionName;
    std::function<void(QSqlDatabase &)> m_onOpen;
    QThreadPool m_pool;
    // Touched only on the worker thread.
    std::optional<QSqlDatabase> m_db;
};
