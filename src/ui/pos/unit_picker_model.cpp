#include "unit_picker_model.h"

#include "pos_units.h"

UnitPickerModel::UnitPickerModel(QObject *parent)
    : RowListModel(parent)
{
    rebuild();
}

const QStringList &UnitPickerModel::commonCodes()
{
    static const QStringList codes{QStringLiteral("pcs"),  QStringLiteral("m"),   QStringLiteral("kg"),
                                   QStringLiteral("pkt"),  QStringLiteral("L"),   QStringLiteral("dz"),
                                   QStringLiteral("bori"), QStringLiteral("ctn"), QStringLiteral("g")};
    return codes;
}

void UnitPickerModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    rebuild();
}

void UnitPickerModel::setCurrentUnit(const QString &unit)
{
    if (unit == m_current)
        return;
    m_current = unit;
    rebuild();
}

void UnitPickerModel::rebuild()
{
    const QString current = PosUnits::normalize(m_current).toLower();
    const QList<PosUnitOption> results = PosUnits::search(m_query);
    QList<UnitPickerRow> common;
    QList<UnitPickerRow> others;
    for (const PosUnitOption &option : results) {
        const bool isCommon = commonCodes().contains(option.code, Qt::CaseInsensitive);
        (isCommon ? common : others).append(UnitPickerRow{option, option.code.toLower() == current, isCommon, false});
    }
    m_grouped = m_query.trimmed().isEmpty() && !common.isEmpty();
    QList<UnitPickerRow> rows;
    if (m_grouped) {
        rows = common + others;
        for (UnitPickerRow &row : rows)
            row.grouped = true;
        m_otherCount = int(others.size());
    } else {
        for (const PosUnitOption &option : results) {
            const bool isCommon = commonCodes().contains(option.code, Qt::CaseInsensitive);
            rows.append(UnitPickerRow{option, option.code.toLower() == current, isCommon, false});
        }
        m_otherCount = 0;
    }
    replaceRows(std::move(rows));
    Q_EMIT changed();
}

QString UnitPickerModel::codeAt(int row) const
{
    return row >= 0 && row < rowCount() ? rowAt(row).option.code : QString();
}

QVariant UnitPickerModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const UnitPickerRow &r = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return r.option.title;
    case CodeRole:
        return r.option.code;
    case LabelRole:
        return r.option.label();
    case CurrentRole:
        return r.current;
    case SectionRole:
        return !r.grouped ? QString() : r.common ? QStringLiteral("common") : QStringLiteral("all");
    default:
        return {};
    }
}

QHash<int, QByteArray> UnitPickerModel::roleNames() const
{
    return {{TitleRole, "title"}, {Qt::DisplayRole, "display"}, {CodeRole, "code"},
            {LabelRole, "label"}, {CurrentRole, "current"},     {SectionRole, "section"}};
}
