#include "refused_changes_model.h"

#include "app_container.h"
#include "app_database.h"
#include "json.h"
#include "ledger_controller.h"
#include "money.h"
#include "sync_worker.h"
#include "uuid_source.h"

#include <QDateTime>
#include <QPointer>

namespace {

QString textOf(const json::object &payload, std::string_view key)
{
    const json::value *v = payload.if_contains(key);
    return v && v->is_string() ? Json::toQString(v->get_string()).trimmed() : QString();
}

std::optional<qint64> amountOf(const json::object &payload)
{
    const json::value *v = payload.if_contains("amountPaisas");
    if (v && v->is_int64())
        return v->get_int64();
    return std::nullopt;
}

bool isDelete(const QString &operation)
{
    return operation != QLatin1String("UPSERT");
}

} // namespace

RefusedChangesModel::RefusedChangesModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

AppContainer *RefusedChangesModel::container() const
{
    return m_container;
}

void RefusedChangesModel::setContainer(AppContainer *container)
{
    if (m_container)
        disconnect(&m_container->syncWorker(), nullptr, this, nullptr);
    m_container = container;
    if (m_container) {
        connect(&m_container->syncWorker(), &SyncWorker::stateChanged, this, [this] {
            if (m_container && !m_container->syncWorker().inFlight())
                refresh();
        });
        refresh();
    }
    Q_EMIT containerChanged();
}

QString RefusedChangesModel::notice() const
{
    if (m_rows.isEmpty())
        return {};
    if (m_rows.size() == 1)
        return QStringLiteral("1 change was refused by the server and was not sent.");
    return QStringLiteral("%1 changes were refused by the server and were not sent.").arg(m_rows.size());
}

int RefusedChangesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RefusedChangesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const RefusedChange &change = m_rows[index.row()];
    switch (role) {
    case WhatRole:
        return describe(change);
    case WhenRole:
        return QDateTime::fromSecsSinceEpoch(change.createdAt.toUnixSeconds(), Qt::UTC)
            .toLocalTime()
            .toString(QStringLiteral("d MMM yyyy, h:mm AP"));
    case WhyRole:
        return change.reason;
    default:
        return {};
    }
}

QHash<int, QByteArray> RefusedChangesModel::roleNames() const
{
    return {{WhatRole, "what"}, {WhenRole, "when"}, {WhyRole, "why"}};
}

QString RefusedChangesModel::describe(const RefusedChange &change) const
{
    const QByteArray text = change.payloadJson.toUtf8();
    const std::optional<json::value> parsed = Json::parse(Json::view(text));
    const json::object payload = parsed && parsed->is_object() ? parsed->get_object() : json::object();
    const std::optional<qint64> amount = amountOf(payload);
    const QString money = amount ? Money::formatPaisas(*amount) : QString();
    const QString &type = change.entityType;
    if (type == QLatin1String("party")) {
        const QString name = textOf(payload, "name");
        return (isDelete(change.operation) ? QStringLiteral("Party removed") : QStringLiteral("Party")) +
               (name.isEmpty() ? QString() : QStringLiteral(" · ") + name);
    }
    if (type == QLatin1String("ledger_tx")) {
        if (isDelete(change.operation))
            return QStringLiteral("Entry deleted");
        QString line = money.isEmpty() ? QStringLiteral("Entry") : QStringLiteral("Entry of ") + money;
        const QString partyId = textOf(payload, "partyId");
        if (m_container && !partyId.isEmpty()) {
            for (const Party &p : m_container->ledger().state().parties) {
                if (p.id == partyId) {
                    line += QStringLiteral(" · ") + p.name;
                    break;
                }
            }
        }
        return line;
    }
    if (type == QLatin1String("cash_entry")) {
        const json::value *in = payload.if_contains("isIn");
        const bool cashIn = in && in->is_bool() && in->get_bool();
        QString line = cashIn ? QStringLiteral("Cash in") : QStringLiteral("Cash out");
        if (!money.isEmpty())
            line += QLatin1Char(' ') + money;
        const QString category = textOf(payload, "category");
        if (!category.isEmpty())
            line += QStringLiteral(" · ") + category;
        return line;
    }
    if (type == QLatin1String("pos_category") || type == QLatin1String("pos_item")) {
        const QString what = type == QLatin1String("pos_item") ? QStringLiteral("Item") : QStringLiteral("Category");
        const QString name = textOf(payload, "name");
        return what + (isDelete(change.operation) ? QStringLiteral(" removed") : QString()) +
               (name.isEmpty() ? QString() : QStringLiteral(" · ") + name);
    }
    return QStringLiteral("A change (%1)").arg(type);
}

void RefusedChangesModel::refresh()
{
    if (!m_container)
        return;
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    read();
}

QCoro::Task<void> RefusedChangesModel::read()
{
    QPointer<RefusedChangesModel> self(this);
    m_reading = true;
    do {
        m_readAgain = false;
        QList<RefusedChange> rows;
        bool ok = false;
        try {
            rows = co_await m_container->database().refusedChanges();
            ok = true;
        } catch (const std::exception &e) {
            qWarning("The refused changes could not be read: %s", e.what());
        }
        if (!self || !m_container)
            co_return;
        if (ok && rows != m_rows) {
            const bool countChanges = rows.size() != m_rows.size();
            beginResetModel();
            m_rows = std::move(rows);
            endResetModel();
            if (countChanges)
                Q_EMIT countChanged();
        }
    } while (m_readAgain);
    m_reading = false;
}

void RefusedChangesModel::sendAgain(int row)
{
    if (m_container && row >= 0 && row < m_rows.size())
        resend(m_rows[row].id);
}

void RefusedChangesModel::dismiss(int row)
{
    if (m_container && row >= 0 && row < m_rows.size())
        drop(m_rows[row].id);
}

QCoro::Task<void> RefusedChangesModel::resend(qint64 id)
{
    QPointer<RefusedChangesModel> self(this);
    const QString key = m_container->uuids().newId();
    try {
        co_await m_container->database().sendRefusedAgain(id, key);
    } catch (const std::exception &e) {
        qWarning("A refused change could not be queued again: %s", e.what());
    }
    if (!self || !m_container)
        co_return;
    refresh();
    m_container->syncWorker().tick();
}

QCoro::Task<void> RefusedChangesModel::drop(qint64 id)
{
    QPointer<RefusedChangesModel> self(this);
    try {
        co_await m_container->database().dismissRefused(id);
    } catch (const std::exception &e) {
        qWarning("A refused change could not be dismissed: %s", e.what());
    }
    if (self)
        refresh();
}
