/*
 * Offers the list of sale units and maps the spellings people type to the codes stored on items.
 * normalize() goes through the alias table, find() looks its result up in the catalog, and
 * labelFor() builds on find(); search() matches catalog text directly.
 */
#include "pos_units.h"

#include <QSet>
#include <array>

namespace {

QList<PosUnitOption> buildCatalog()
{
    static const std::array<std::pair<const char *, const char *>, 29> units = {{
        {"Piece", "pcs"}, {"Meter", "m"},    {"Kg", "kg"},     {"Packet", "pkt"}, {"Litre", "L"},     {"Dozen", "dz"},
        {"Bori", "bori"}, {"Carton", "ctn"}, {"Gram", "g"},    {"Box", "box"},    {"Bottle", "btl"},  {"Bag", "bag"},
        {"Tin", "tin"},   {"Jar", "jar"},    {"Can", "can"},   {"Pair", "pair"},  {"Set", "set"},     {"Roll", "roll"},
        {"Plate", "plt"}, {"Bundle", "bdl"}, {"Pack", "pack"}, {"Tray", "tray"},  {"Suite", "suite"}, {"Yard", "yd"},
        {"Foot", "ft"},   {"Inch", "in"},    {"ml", "ml"},     {"Ton", "ton"},    {"Quintal", "qtl"},
    }};
    // A code listed twice keeps its first entry, so adding a unit can never shadow an existing one.
    QList<PosUnitOption> options;
    // Codes are compared in lower case, as find() does, so two that differ only in case count as
    // the same.
    QSet<QString> seen;
    for (const auto &[title, code] : units) {
        const QString c = QString::fromLatin1(code);
        if (seen.contains(c.toLower()))
            continue;
        seen.insert(c.toLower());
        options.append(PosUnitOption{QString::fromLatin1(title), c});
    }
    return options;
}

// Spelling (lower case) and the code it stands for, checked in this order; the first match wins.
const std::array<std::pair<const char *, const char *>, 33> kAliases = {{
    {"pcs", "pcs"},     {"pc", "pcs"},   {"piece", "pcs"},  {"pieces", "pcs"},  {"pkt", "pkt"},  {"packet", "pkt"},
    {"packets", "pkt"}, {"ctn", "ctn"},  {"carton", "ctn"}, {"cartons", "ctn"}, {"kg", "kg"},    {"kgs", "kg"},
    {"kilo", "kg"},     {"g", "g"},      {"gram", "g"},     {"grams", "g"},     {"l", "L"},      {"ltr", "L"},
    {"liter", "L"},     {"litre", "L"},  {"liters", "L"},   {"litres", "L"},    {"m", "m"},      {"meter", "m"},
    {"metre", "m"},     {"meters", "m"}, {"metres", "m"},   {"dz", "dz"},       {"dozen", "dz"}, {"bori", "bori"},
    {"box", "box"},     {"btl", "btl"},  {"bottle", "btl"},
}};

} // namespace

const QList<PosUnitOption> &PosUnits::catalog()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QList<PosUnitOption> options = buildCatalog();
    return options;
}

// " KGS " becomes "kg", and blank text becomes "pcs". A unit without an alias is kept as typed
// apart from the outer spaces, so "Bag" stays "Bag" and custom units survive.
QString PosUnits::normalize(const QString &unit)
{
    const QString trimmed = unit.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("pcs");
    const QString lower = trimmed.toLower();
    for (const auto &[spelling, code] : kAliases)
        if (lower == QLatin1String(spelling))
            return QString::fromLatin1(code);
    return trimmed;
}

std::optional<PosUnitOption> PosUnits::find(const QString &unit)
{
    // Lowered again because codes may hold capitals, such as "L". Titles are not compared:
    // "Bottle" is found through its alias, while "Yard" has none and gives no value.
    const QString code = normalize(unit).toLower();
    for (const PosUnitOption &option : catalog())
        if (option.code.toLower() == code)
            return option;
    return std::nullopt;
}

// A unit outside the catalog is shown exactly as given.
QString PosUnits::labelFor(const QString &unit)
{
    const std::optional<PosUnitOption> option = find(unit);
    return option ? option->label() : unit;
}

// Finds the text anywhere in a title or code, in catalog order: "pack" gives Packet and Pack.
// Aliases are not consulted, so "kgs" finds nothing.
QList<PosUnitOption> PosUnits::search(const QString &query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return catalog();
    QList<PosUnitOption> found;
    for (const PosUnitOption &option : catalog())
        if (option.title.toLower().contains(q) || option.code.toLower().contains(q))
            found.append(option);
    return found;
}
