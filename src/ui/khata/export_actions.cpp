#include "export_actions.h"

#include "app_container.h"
#include "business_profile_controller.h"
#include "exports.h"
#include "khata_text.h"
#include "ledger_controller.h"
#include "party_detail_model.h"
#include "pos_receipt_store.h"

#include <QCoroFuture>
#include <QDate>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QtConcurrent>

namespace {

QDate parseDay(const QString &text)
{
    return QDate::fromString(text.trimmed(), Qt::ISODate);
}

} // namespace

ExportActions::ExportActions(AppContainer *container, QObject *parent)
    : QObject(parent)
    , m_container(container)
{
}

ExportActions *ExportActions::create(QQmlEngine *engine, QJSEngine *)
{
    auto *container =
        qobject_cast<AppContainer *>(engine->rootContext()->contextProperty(QStringLiteral("app")).value<QObject *>());
    return new ExportActions(container);
}

void ExportActions::partyStatement(const QString &partyId, const QString &format, const QUrl &file)
{
    if (!m_container)
        return;
    // The party's page model gives the entries in the order and with the balance that page shows.
    PartyDetailModel detail;
    detail.setLedger(&m_container->ledger());
    detail.setPartyId(partyId);
    std::optional<Party> party;
    for (const Party &p : m_container->ledger().state().parties) {
        if (p.id == partyId) {
            party = p;
            break;
        }
    }
    if (!party) {
        Q_EMIT finished(QStringLiteral("This party is no longer in the books."));
        return;
    }
    const BusinessProfile shop = m_container->businessProfile().state();
    const QList<LedgerEntry> entries = detail.entries();
    const DateTime now = m_container->clock().now();
    const bool pdf = format == QStringLiteral("pdf");
    const Party who = *party;
    auto make = [shop, who, entries, now, pdf] {
        const Exports::PartyStatement statement = Exports::partyStatement(shop, who, entries, now);
        return pdf ? Exports::statementPdf(statement) : Exports::statementCsv(statement);
    };
    writeInBackground(std::move(make), file.toLocalFile());
}

void ExportActions::cashBook(const QString &from, const QString &to, const QUrl &file)
{
    if (!m_container || !rangeProblem(from, to).isEmpty())
        return;
    const CashEntryList cash = m_container->ledger().state().cash; // shares the store's chunks
    const QDate first = parseDay(from);
    const QDate last = parseDay(to);
    auto make = [cash, first, last] { return Exports::cashBookCsv(cash, first, last); };
    writeInBackground(std::move(make), file.toLocalFile());
}

void ExportActions::sales(const QString &from, const QString &to, const QUrl &file)
{
    if (!m_container || !rangeProblem(from, to).isEmpty())
        return;
    exportSales(parseDay(from), parseDay(to), file.toLocalFile());
}

QCoro::Task<void> ExportActions::exportSales(QDate from, QDate to, QString path)
{
    QPointer<ExportActions> self(this);
    ++m_busy;
    Q_EMIT busyChanged();
    const QPointer<AppContainer> container = m_container;
    const QString key = container->receipts().storageKey();
    std::optional<QByteArray> text;
    try {
        text = co_await container->prefs().getUtf8(key);
    } catch (...) {
        // Without the kept receipts the sales are still listed, with their figures blank.
    }
    if (!self || !container)
        co_return;
    const CashEntryList cash = container->ledger().state().cash;
    const BusinessProfile shop = container->businessProfile().state();
    const Clock *clock = &container->clock();
    auto make = [cash, shop, clock, from, to, text] {
        std::optional<ReceiptsDocument> receipts;
        if (text)
            receipts = ReceiptsDocument::read(*text);
        return Exports::salesCsv(cash, receipts, shop, *clock, from, to);
    };
    --m_busy;
    co_await writeInBackground(std::move(make), path);
    if (self)
        Q_EMIT busyChanged();
}

QCoro::Task<void> ExportActions::writeInBackground(std::function<QByteArray()> make, QString path)
{
    QPointer<ExportActions> self(this);
    ++m_busy;
    Q_EMIT busyChanged();
    const auto job = [make = std::move(make), path] { return Exports::writeFile(path, make()); };
    QFuture<QString> future = QtConcurrent::run(job);
    const QString error = co_await future;
    if (!self)
        co_return;
    --m_busy;
    Q_EMIT busyChanged();
    if (error.isEmpty())
        Q_EMIT finished(QStringLiteral("Saved to ") + path);
    else
        Q_EMIT finished(QStringLiteral("Could not save the file: ") + error +
                        QStringLiteral(". Choose another folder and try again."));
}

QString ExportActions::rangeProblem(const QString &from, const QString &to)
{
    const QDate first = parseDay(from);
    const QDate last = parseDay(to);
    if (!first.isValid() || !last.isValid())
        return QStringLiteral("Write dates as YYYY-MM-DD, for example 2024-03-01.");
    if (first > last)
        return QStringLiteral("The first day comes after the last day.");
    return {};
}

QString ExportActions::monthStart()
{
    const QDate day = QDate::currentDate();
    return QDate(day.year(), day.month(), 1).toString(Qt::ISODate);
}

QString ExportActions::today()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

QString ExportActions::fileName(const QString &kind, const QString &name, const QString &format)
{
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9]+"));
    QString base = name.trimmed();
    base.replace(others, QStringLiteral("-"));
    base = kind + (base.isEmpty() ? QString() : QLatin1Char('-') + base);
    return base + QLatin1Char('.') + format;
}
