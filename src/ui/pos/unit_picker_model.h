#pragma once

#include "pos_unit_option.h"
#include "row_list_model.h"

// One row of the unit picker.
struct UnitPickerRow {
    PosUnitOption option;
    bool current = false;
    bool common = false;  // one of the nine common units
    bool grouped = false; // shown in the grouped list (no query typed)

    const QString &key() const { return option.code; }
    friend bool operator==(const UnitPickerRow &, const UnitPickerRow &) = default;
};

// The unit picker: the catalog's units searched by title or code. With no query the nine common units
// come first and the others follow under the section line "SAARI UNITS" (section role "all"); with a
// query the matches are one flat list in catalog order. The item's current unit is marked.
class UnitPickerModel : public RowListModel<UnitPickerRow> {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    // The item's unit as given; marked after normalising.
    Q_PROPERTY(QString currentUnit READ currentUnit WRITE setCurrentUnit NOTIFY changed)
    Q_PROPERTY(bool grouped READ grouped NOTIFY changed)
    Q_PROPERTY(int otherCount READ otherCount NOTIFY changed)
    Q_PROPERTY(QString otherCountText READ otherCountText NOTIFY changed) // "20 AUR"
    Q_PROPERTY(bool empty READ empty NOTIFY changed)                      // "Koi unit nahi mili"
public:
    enum Role {
        TitleRole = Qt::UserRole + 1, // Qt::DisplayRole too
        CodeRole,
        LabelRole,   // "Kg (kg)"
        CurrentRole, // the item's unit
        SectionRole, // "common" or "all" while grouped, "" otherwise
    };
    Q_ENUM(Role)

    explicit UnitPickerModel(QObject *parent = nullptr);

    // The codes of the common units, in the order they are shown.
    static const QStringList &commonCodes();

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    QString currentUnit() const { return m_current; }
    void setCurrentUnit(const QString &unit);
    bool grouped() const { return m_grouped; }
    int otherCount() const { return m_otherCount; }
    QString otherCountText() const { return QString::number(m_otherCount) + QStringLiteral(" AUR"); }
    bool empty() const { return rowCount() == 0; }

    // The code a tap on the row gives (as the catalog spells it); empty out of range.
    Q_INVOKABLE QString codeAt(int row) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QString m_query;
    QString m_current;
    bool m_grouped = false;
    int m_otherCount = 0;
};
