/*
 * Runs the exports of party statements, cash book and sales from the pages. Each public action
 * checks its path (and range) and starts a coroutine, which waits in booksReady(), copies what it
 * needs from the container and hands a function that builds the bytes to writeInBackground().
 * m_busy counts the waits under way, so overlapping exports keep busy up until the last one ends.
 * After each wait the code checks that this object still exists before it touches a member.
 */
#include "export_actions.h"

#include "app_container.h"
#include "app_qml.h"
#include "business_profile_controller.h"
#include "export_books.h"
#include "exports.h"
#include "khata_text.h"
#include "ledger_controller.h"
#include "party_detail_model.h"
#include "picked_file.h"
#include "pos_receipt_store.h"

#include <QCoroFuture>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QtConcurrent>

namespace {

// Text that is not an ISO day, such as an empty field or "2024-02-30", gives an invalid date,
// which rangeProblem() and dayText() test for.
QDate parseDay(const QString &text)
{
    return QDate::fromString(text.trimmed(), Qt::ISODate);
}

const QString kFolderKey = QStringLiteral("exports/folder");

QString defaultFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

} // namespace

// A fallback folder is kept in memory only. The settings file still names the old one, so a drive
// that is back at the next start is offered again.
ExportActions::ExportActions(AppContainer *container, QObject *parent)
    : QObject(parent)
    , m_container(container)
{
    const QString path = settingsPath();
    if (!path.isEmpty())
        m_folder = QSettings(path, QSettings::IniFormat).value(kFolderKey).toString();
    // A remembered folder that has since gone (a removed USB drive) is not offered.
    if (m_folder.isEmpty() || !QDir(m_folder).exists())
        m_folder = defaultFolder();
}

// Empty without a container or data folder; the chosen folder then lasts only as long as this
// object.
QString ExportActions::settingsPath() const
{
    if (!m_container || m_container->settings().dataDir.isEmpty())
        return {};
    return QDir(m_container->settings().dataDir).filePath(QStringLiteral("exports.ini"));
}

// Sends the message itself when it refuses a name, so callers just return on an empty path. A
// leading dot is refused because a name like ".pdf" is a suffix with nothing before it.
QString ExportActions::takePath(const QUrl &file)
{
    QString path = pickedPath(file);
    if (path.isEmpty() || QFileInfo(path).fileName().startsWith(QLatin1Char('.'))) {
        Q_EMIT finished(QStringLiteral("The file has no name. Type a name for it and save again."));
        return {};
    }
    // Goes through folder() rather than m_folder, so a bare name does not land in a folder that
    // has gone.
    if (QFileInfo(path).isRelative())
        path = QDir(folder().toLocalFile()).filePath(path);
    return path;
}

void ExportActions::rememberFolder(const QString &savedFile)
{
    // Only a folder a file was saved to: one that failed would make every later export fail too.
    const QString folder = QFileInfo(savedFile).absolutePath();
    if (folder == m_folder)
        return;
    m_folder = folder;
    const QString settings = settingsPath();
    if (!settings.isEmpty())
        QSettings(settings, QSettings::IniFormat).setValue(kFolderKey, m_folder);
    Q_EMIT folderChanged();
}

QUrl ExportActions::folder() const
{
    // A remembered folder that has since gone (a removed USB drive) is not offered.
    return QUrl::fromLocalFile(QDir(m_folder).exists() ? m_folder : defaultFolder());
}

// No parent is given, because the QML engine takes ownership of the singleton returned here.
ExportActions *ExportActions::create(QQmlEngine *engine, QJSEngine *)
{
    auto *container = AppQml::of(engine);
    return new ExportActions(container);
}

// The path is taken first, so a bad name is reported even without a container. The coroutine runs
// on after this call returns, which is why the export coroutines take their parameters by value
// and not by reference.
void ExportActions::partyStatement(const QString &partyId, const QString &format, const QUrl &file)
{
    const QString path = takePath(file);
    if (!m_container || path.isEmpty())
        return;
    exportStatement(partyId, format, path);
}

QCoro::Task<bool> ExportActions::booksReady()
{
    QPointer<ExportActions> self(this);
    const QPointer<AppContainer> container = m_container;
    ++m_busy;
    Q_EMIT busyChanged();
    QString problem = Exports::booksNotOpenMessage;
    if (container)
        problem = co_await Exports::waitForBooks(container->ledger());
    // Once this object is gone even m_busy may not be touched, so the test comes before the count
    // is lowered.
    if (!self)
        co_return false;
    --m_busy;
    Q_EMIT busyChanged();
    if (!m_container)
        co_return false;
    if (!problem.isEmpty()) {
        Q_EMIT finished(problem);
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> ExportActions::exportStatement(QString partyId, QString format, QString path)
{
    const bool ready = co_await booksReady();
    // False can mean that this object no longer exists, so the only thing left to do is return.
    if (!ready)
        co_return;
    // The party's page model gives the entries in the order and with the balance that page shows.
    PartyDetailModel detail;
    detail.setLedger(&m_container->ledger());
    detail.setPartyId(partyId);
    std::optional<Party> party;
    // The party is looked up after the wait, as it may have been deleted while the books were
    // loading.
    for (const Party &p : m_container->ledger().state().parties) {
        if (p.id == partyId) {
            party = p;
            break;
        }
    }
    if (!party) {
        Q_EMIT finished(QStringLiteral("This party is no longer in the books."));
        co_return;
    }
    const BusinessProfile shop = m_container->businessProfile().state();
    const QList<LedgerEntry> entries = detail.entries();
    const DateTime now = m_container->clock().now();
    const bool pdf = format == QStringLiteral("pdf");
    const Party who = *party;
    // The function holds copies only, so the pool thread does not read the ledger while the
    // interface thread changes it. Any format other than "pdf" gives CSV.
    std::function<QByteArray()> make = [shop, who, entries, now, pdf] {
        const Exports::PartyStatement statement = Exports::partyStatement(shop, who, entries, now);
        return pdf ? Exports::statementPdf(statement) : Exports::statementCsv(statement);
    };
    co_await writeInBackground(std::move(make), path);
}

// An unusable range ends here without a message; the page gets the text for it from
// rangeProblem().
void ExportActions::cashBook(const QString &from, const QString &to, const QUrl &file)
{
    const QString path = takePath(file);
    if (!m_container || path.isEmpty() || !rangeProblem(from, to).isEmpty())
        return;
    exportCashBook(parseDay(from), parseDay(to), path);
}

QCoro::Task<void> ExportActions::exportCashBook(QDate from, QDate to, QString path)
{
    const bool ready = co_await booksReady();
    if (!ready)
        co_return;
    const LedgerState ledger = m_container->ledger().state(); // shares the store's chunks
    std::function<QByteArray()> make = [ledger, from, to] { return Exports::cashBookCsv(ledger, from, to); };
    co_await writeInBackground(std::move(make), path);
}

void ExportActions::sales(const QString &from, const QString &to, const QUrl &file)
{
    const QString path = takePath(file);
    if (!m_container || path.isEmpty() || !rangeProblem(from, to).isEmpty())
        return;
    exportSales(parseDay(from), parseDay(to), path);
}

QCoro::Task<void> ExportActions::exportSales(QDate from, QDate to, QString path)
{
    QPointer<ExportActions> self(this);
    const bool ready = co_await booksReady();
    if (!ready)
        co_return;
    // booksReady() has already taken back its own count, so the reading of the receipts needs
    // another.
    ++m_busy;
    Q_EMIT busyChanged();
    // A guarded local copy, so the container can be tested after the wait apart from this object.
    const QPointer<AppContainer> container = m_container;
    const QString key = container->receipts().storageKey();
    const Exports::KeptReceipts kept = co_await Exports::readKeptReceipts(container->receipts(), key);
    if (!self)
        co_return;
    --m_busy;
    Q_EMIT busyChanged();
    if (!container)
        co_return;
    if (!kept.problem.isEmpty()) {
        Q_EMIT finished(kept.problem);
        co_return;
    }
    // The books may have been switched or unloaded while the receipts were read.
    if (container->ledger().loadStatus() != DocumentLoadStatus::Loaded || !container->ledger().hydrated()) {
        Q_EMIT finished(Exports::booksNotOpenMessage);
        co_return;
    }
    const CashEntryList cash = container->ledger().state().cash;
    const BusinessProfile shop = container->businessProfile().state();
    const Clock *clock = &container->clock();
    const std::optional<QByteArray> text = kept.text;
    std::function<QByteArray()> make = [cash, shop, clock, from, to, text] {
        std::optional<ReceiptsDocument> receipts;
        // The receipts are parsed inside the function, and so on the pool thread. Without kept
        // text, salesCsv() gets an empty optional.
        if (text)
            receipts = ReceiptsDocument::read(*text);
        return Exports::salesCsv(cash, receipts, shop, *clock, from, to);
    };
    co_await writeInBackground(std::move(make), path);
}

// An empty result from writeFile() means success, and only then is the folder remembered. If this
// object goes during the write, the job still runs to its end, but no message is sent.
QCoro::Task<void> ExportActions::writeInBackground(std::function<QByteArray()> make, QString path)
{
    QPointer<ExportActions> self(this);
    ++m_busy;
    Q_EMIT busyChanged();
    // make() is called inside the job, so building the bytes, not just writing them, stays off the
    // interface thread.
    const auto job = [make = std::move(make), path] { return Exports::writeFile(path, make()); };
    QFuture<QString> future = QtConcurrent::run(job);
    const QString error = co_await future;
    if (!self)
        co_return;
    --m_busy;
    Q_EMIT busyChanged();
    if (error.isEmpty()) {
        rememberFolder(path);
        Q_EMIT finished(QStringLiteral("Saved to ") + path);
    } else
        Q_EMIT finished(QStringLiteral("Could not save the file: ") + error +
                        QStringLiteral(". Choose another folder and try again."));
}

// An unreadable day is reported before the order is compared. The same day twice is a valid range
// of one day.
QString ExportActions::rangeProblem(const QString &from, const QString &to)
{
    const QDate first = parseDay(from);
    const QDate last = parseDay(to);
    if (!first.isValid() || !last.isValid())
        return QStringLiteral("Choose the first and the last day.");
    if (first > last)
        return QStringLiteral("The first day comes after the last day.");
    return {};
}

QDate ExportActions::todayDate() const
{
    return m_container ? m_container->clock().now().toQDateTime().date() : QDate::currentDate();
}

QString ExportActions::monthStart() const
{
    const QDate day = todayDate();
    return QDate(day.year(), day.month(), 1).toString(Qt::ISODate);
}

QString ExportActions::today() const
{
    return todayDate().toString(Qt::ISODate);
}

// The C locale keeps the month names English whatever the system language; an unreadable day gives
// an empty text.
QString ExportActions::dayText(const QString &day)
{
    const QDate date = parseDay(day);
    return date.isValid() ? QLocale::c().toString(date, QStringLiteral("dd MMM yyyy")) : QString();
}

// Each run of characters other than ASCII letters and digits becomes one hyphen: "statement", "Ali
// Khan & Sons" and "pdf" give "statement-Ali-Khan-Sons.pdf". With an empty name the hyphen after
// the kind goes too, as in "sales.csv". The kind and the format are used as given.
QString ExportActions::fileName(const QString &kind, const QString &name, const QString &format)
{
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9]+"));
    QString base = name.trimmed();
    base.replace(others, QStringLiteral("-"));
    base = kind + (base.isEmpty() ? QString() : QLatin1Char('-') + base);
    return base + QLatin1Char('.') + format;
}

QUrl ExportActions::suggestedFile(const QString &kind, const QString &name, const QString &format) const
{
    return QUrl::fromLocalFile(QDir(folder().toLocalFile()).filePath(fileName(kind, name, format)));
}
