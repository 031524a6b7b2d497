#pragma once

#include "pos_unit_option.h"

#include <QList>
#include <QString>
#include <optional>

// The fixed catalog of sale units, and how free-typed units map onto it.
class PosUnits {
public:
    // The 29 units, in the order the unit picker shows them.
    static const QList<PosUnitOption> &catalog();

    // Canonical code for what a user or an older document wrote: trimmed, known aliases mapped to their
    // code, anything else kept as typed; an empty text is "pcs".
    static QString normalize(const QString &unit);
    // The catalog option of a unit, matched on its code without regard to letter case.
    static std::optional<PosUnitOption> find(const QString &unit);
    // "Kg (kg)" for a known unit, the text itself otherwise.
    static QString labelFor(const QString &unit);
    // Options whose title or code contains the query (trimmed, any letter case), in catalog order.
    static QList<PosUnitOption> search(const QString &query);
};
