/*
 * Writes the POS state as compact JSON and reads it back, and converts single catalog records for
 * the server. `encodeDocument` builds the text piece by piece from the `toJson` functions.
 * `stateFromJson` goes the other way in a fixed order: categories, then items, then cart, because
 * items and cart lines are checked against the ids kept from the list before. It repairs or drops
 * bad values, while the remote readers throw on a number or flag of the wrong kind. Both sides
 * share `textOrNull` and `truncatedInteger`.
 */
#include "pos_codec.h"

#include "json_read.h"
#include "numbers.h"
#include "pos_decimal.h"
#include "pos_units.h"
#include "text_caps.h"

#include <QSet>
#include <algorithm>
#include <boost/json/serialize.hpp>
#include <cmath>

using JsonRead::find;

namespace PosCodec {

// Keys are written in the order they are added, so the order of these calls is the key order of
// the document.
json::object toJson(const PosCategory &c)
{
    json::object o;
    o.reserve(4);
    o.emplace("id", Json::fromQString(c.id));
    o.emplace("name", Json::fromQString(c.name));
    o.emplace("sortOrder", c.sortOrder);
    o.emplace("imagePath", JsonRead::fromOptional(c.imagePath));
    return o;
}

json::object toJson(const PosItem &i)
{
    json::object o;
    o.reserve(7);
    o.emplace("id", Json::fromQString(i.id()));
    o.emplace("categoryId", Json::fromQString(i.categoryId()));
    o.emplace("name", Json::fromQString(i.name()));
    o.emplace("salePricePaisas", i.salePricePaisas());
    o.emplace("unit", Json::fromQString(i.unit()));
    o.emplace("imagePath", JsonRead::fromOptional(i.imagePath()));
    o.emplace("isActive", i.isActive());
    return o;
}

json::object toJson(const CartLine &l)
{
    json::object o;
    o.reserve(5);
    o.emplace("itemId", Json::fromQString(l.itemId));
    o.emplace("name", Json::fromQString(l.name));
    o.emplace("unitPricePaisas", l.unitPricePaisas);
    o.emplace("qty", l.qty); // a double: 1 is written 1.0
    o.emplace("unit", Json::fromQString(l.unit));
    return o;
}

QString lenientText(const json::object &o, std::string_view key)
{
    const json::value *v = find(o, key);
    return !v || v->is_null() ? QString() : textOf(*v);
}

std::optional<QString> textOrNull(const json::object &o, std::string_view key)
{
    const json::value *v = find(o, key);
    if (!v || v->is_null())
        return std::nullopt;
    return textOf(*v);
}

std::optional<qint64> truncatedInteger(const json::value &v)
{
    if (v.is_int64())
        return v.get_int64();
    // The range is checked before the value becomes signed; a larger one would turn into a
    // negative number.
    if (v.is_uint64())
        return v.get_uint64() <= quint64(std::numeric_limits<qint64>::max()) ? std::optional<qint64>(v.get_uint64())
                                                                             : std::nullopt;
    // 2.9 gives 2 and -2.9 gives -2, as `trunc` drops the fraction before the conversion.
    if (v.is_double())
        return Numbers::roundToInt64(std::trunc(v.get_double()));
    return std::nullopt;
}

qint64 lenientInteger(const json::object &o, std::string_view key)
{
    const json::value *v = find(o, key);
    return v ? truncatedInteger(*v).value_or(0) : 0;
}

std::optional<double> finiteNumber(const json::value &v)
{
    if (!v.is_number())
        return std::nullopt;
    const double d = v.to_number<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

namespace {

// Each record goes straight into the output, so only one record's JSON object exists at a time.
template <class T>
void appendArray(std::string &out, const QList<T> &records)
{
    out.push_back('[');
    bool first = true;
    for (const T &record : records) {
        if (!first)
            out.push_back(',');
        first = false;
        Json::append(out, toJson(record));
    }
    out.push_back(']');
}

// Writes null rather than leaving the key out; `textOrNull` reads both as no value.
void appendOptional(std::string &out, const std::optional<QString> &text)
{
    if (text)
        Json::appendString(out, text->toStdString());
    else
        out += "null";
}

// A list of the document: absent or null is an empty list; anything but a list cannot be repaired.
const json::array *listOf(const json::object &o, std::string_view key)
{
    // Static, because the caller gets a pointer that must outlive this call.
    static const json::array empty;
    const json::value *v = find(o, key);
    if (!v || v->is_null())
        return &empty;
    if (!v->is_array())
        JsonRead::fail(key, "must be a list");
    return &v->get_array();
}

// A missing or unreadable quantity becomes 1. A readable 0 or negative number is returned as it
// is, and `stateFromJson` then drops the line.
double readQty(const json::object &o)
{
    const json::value *v = find(o, "qty");
    std::optional<double> qty;
    if (v && v->is_number())
        qty = finiteNumber(*v);
    else if (v && v->is_string())
        qty = PosDecimal::parse(Json::toQString(v->get_string()));
    return qty.value_or(1.0);
}

double clampPercent(double p)
{
    return std::clamp(p, 0.0, 100.0);
}

// Accepts a number or a text; without a readable value the discount is 0, which also lets
// `stateFromJson` look for the older amount.
double readDiscountPercent(const json::object &o)
{
    const json::value *v = find(o, "discountPercent");
    std::optional<double> percent;
    if (v && v->is_number())
        percent = finiteNumber(*v);
    else if (v && v->is_string())
        percent = PosDecimal::parse(Json::toQString(v->get_string()));
    return clampPercent(percent.value_or(0.0));
}

// A non-empty text is kept as it is, without a check that it is a number. A number counts only
// above 0 and becomes text: 5 gives "5", while 0 and -1 give no value.
std::optional<QString> readPendingQty(const json::object &o)
{
    const json::value *v = find(o, "pendingQty");
    if (!v)
        return std::nullopt;
    if (v->is_string())
        return v->get_string().empty() ? std::nullopt : std::optional<QString>(Json::toQString(v->get_string()));
    const std::optional<double> number = finiteNumber(*v);
    if (number && *number > 0)
        return textOf(*v);
    return std::nullopt;
}

} // namespace

QByteArray encodeDocument(const PosState &s)
{
    std::string out;
    out.reserve(size_t(s.categories.size() * 120 + s.items.size() * 220 + s.cart.size() * 160 + 128));
    out += "{\"categories\":";
    appendArray(out, s.categories);
    out += ",\"items\":";
    appendArray(out, s.items);
    out += ",\"cart\":";
    appendArray(out, s.cart);
    out += ",\"selectedCategoryId\":";
    appendOptional(out, s.selectedCategoryId);
    out += ",\"pendingQty\":";
    appendOptional(out, s.pendingQty);
    out += ",\"discountPercent\":";
    Json::appendDouble(out, s.discountPercent);
    out += ",\"paidPaisas\":";
    Json::append(out, json::value(s.paidPaisas));
    out += "}";
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray emptyDocument()
{
    // Encoding a default state gives the empty document the same keys as a full one.
    return encodeDocument(PosState{});
}

PosState stateFromJson(const json::object &o)
{
    PosState s;

    QSet<QString> categoryIds;
    for (const json::value &e : *listOf(o, "categories")) {
        if (!e.is_object())
            continue;
        const json::object &c = e.get_object();
        PosCategory category{lenientText(c, "id"), TextCaps::cut(lenientText(c, "name"), TextCaps::kName),
                             lenientInteger(c, "sortOrder"), textOrNull(c, "imagePath")};
        // A dropped category takes its items with it, and their cart lines too, unless another
        // kept category has the same id.
        if (category.id.isEmpty() || category.name.isEmpty())
            continue;
        categoryIds.insert(category.id);
        s.categories.append(std::move(category));
    }

    QSet<QString> itemIds;
    for (const json::value &e : *listOf(o, "items")) {
        if (!e.is_object())
            continue;
        const json::object &i = e.get_object();
        const QString id = lenientText(i, "id");
        const QString categoryId = lenientText(i, "categoryId");
        const QString name = lenientText(i, "name");
        if (id.isEmpty() || name.isEmpty() || !categoryIds.contains(categoryId))
            continue;
        const std::optional<QString> unit = textOrNull(i, "unit");
        // Only a stored `false` makes an item inactive; an absent value or another kind reads as
        // active.
        const json::value *active = find(i, "isActive");
        itemIds.insert(id);
        s.items.append(PosItem(id, categoryId, name, lenientInteger(i, "salePricePaisas"),
                               unit.value_or(QStringLiteral("pcs")), textOrNull(i, "imagePath"),
                               active && active->is_bool() ? active->get_bool() : true));
    }

    qint64 bill = 0;
    for (const json::value &e : *listOf(o, "cart")) {
        if (!e.is_object())
            continue;
        const json::object &l = e.get_object();
        // Name, price and unit come from the line itself, not from the item it refers to.
        CartLine line{lenientText(l, "itemId"), TextCaps::cut(lenientText(l, "name"), TextCaps::kName),
                      lenientInteger(l, "unitPricePaisas"), readQty(l),
                      textOrNull(l, "unit").value_or(QStringLiteral("pcs"))};
        // Written as `!(qty > 0)` so that NaN is dropped along with 0 and negative quantities.
        if (line.itemId.isEmpty() || !(line.qty > 0) || !itemIds.contains(line.itemId))
            continue;
        // A line whose total, or the bill with it, leaves the 64-bit range could never be shown, sold
        // or written again.
        const std::optional<qint64> total = line.checkedLineTotalPaisas();
        const std::optional<qint64> nextBill = total ? Numbers::checkedAdd(bill, *total) : std::nullopt;
        // `bill` moves on only when the line is kept, so a smaller line after a dropped one can
        // still fit.
        if (!nextBill)
            continue;
        bill = *nextBill;
        s.cart.append(std::move(line));
    }

    // A selection whose category was dropped is left empty.
    if (const std::optional<QString> selected = textOrNull(o, "selectedCategoryId");
        selected && categoryIds.contains(*selected))
        s.selectedCategoryId = selected;
    s.pendingQty = readPendingQty(o);
    s.discountPercent = readDiscountPercent(o);

    // Older documents kept the discount as an amount.
    if (s.discountPercent == 0.0) {
        const json::value *legacy = find(o, "discountPaisas");
        if (legacy && !legacy->is_null()) {
            const qint64 discountPaisas = truncatedInteger(*legacy).value_or(0);
            // Example: 500 off a bill of 10000 gives 5 percent, and an amount above the bill is
            // held at 100. Without a positive bill there is nothing to divide by, and the discount
            // stays 0.
            if (discountPaisas > 0 && bill > 0)
                s.discountPercent = clampPercent(double(discountPaisas) / double(bill) * 100.0);
        }
    }

    s.paidPaisas = lenientInteger(o, "paidPaisas");
    // Set even when lists were empty or entries were dropped: it means the document was read, not
    // that it was complete.
    s.hydrated = true;
    return s;
}

json::object deletePayload(const QString &id)
{
    json::object o;
    o.emplace("id", Json::fromQString(id));
    return o;
}

namespace {

// A number truncated to a whole number, 0 for null or absent; any other kind is refused.
qint64 remoteInteger(const json::object &o, std::string_view key)
{
    const json::value *v = find(o, key);
    if (!v || v->is_null())
        return 0;
    if (!v->is_number())
        JsonRead::fail(key, "must be a number or null");
    // 2.7 gives 2, while 1e30 is refused. `fail` throws, so `n` holds a value at the return.
    const std::optional<qint64> n = truncatedInteger(*v);
    if (!n)
        JsonRead::fail(key, "is out of range");
    return *n;
}

} // namespace

// The id and name are checked before `sortOrder` is read, so a change without them is ignored even
// when its `sortOrder` is of the wrong kind.
std::optional<PosCategory> categoryFromRemote(const json::object &o)
{
    const std::optional<QString> id = textOrNull(o, "id");
    const std::optional<QString> name = TextCaps::cut(textOrNull(o, "name"), TextCaps::kName);
    if (!id || id->isEmpty() || !name || name->isEmpty())
        return std::nullopt;
    return PosCategory{*id, *name, remoteInteger(o, "sortOrder"), textOrNull(o, "imagePath")};
}

// Only absent or null texts make the change ignored. Whether the category exists is not checked
// here, since only the payload is at hand.
std::optional<PosItem> itemFromRemote(const json::object &o)
{
    const std::optional<QString> id = textOrNull(o, "id");
    const std::optional<QString> categoryId = textOrNull(o, "categoryId");
    const std::optional<QString> name = textOrNull(o, "name");
    if (!id || !categoryId || !name)
        return std::nullopt;
    const qint64 price = remoteInteger(o, "salePricePaisas");
    bool isActive = true;
    // Absent or null means active; unlike in `stateFromJson`, another kind is refused.
    if (const json::value *active = find(o, "isActive"); active && !active->is_null()) {
        if (!active->is_bool())
            JsonRead::fail("isActive", "must be a boolean or null");
        isActive = active->get_bool();
    }
    return PosItem(*id, *categoryId, *name, price, textOrNull(o, "unit").value_or(QStringLiteral("pcs")),
                   textOrNull(o, "imagePath"), isActive);
}

QString textOf(const json::value &v)
{
    switch (v.kind()) {
    case json::kind::string:
        return Json::toQString(v.get_string());
    case json::kind::double_:
        // An infinity or NaN skips `Json::write` and goes to the serializer at the end.
        if (!std::isfinite(v.get_double()))
            break;
        [[fallthrough]];
    case json::kind::null:
    case json::kind::bool_:
    case json::kind::int64:
    case json::kind::uint64:
        return QString::fromStdString(Json::write(v));
    case json::kind::array:
    case json::kind::object:
        break;
    }
    // Lists, maps and infinities: whatever text they have, it only has to be defined.
    return QString::fromStdString(json::serialize(v));
}

} // namespace PosCodec
