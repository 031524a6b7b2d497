#include "ledger_codec.h"

#include "json_object_writer.h"
#include "json_read.h"
#include "text_caps.h"

using namespace JsonRead;

namespace LedgerCodec {

json::object toJson(const Party &p)
{
    json::object o;
    o.reserve(7);
    o.emplace("id", Json::fromQString(p.id));
    o.emplace("type", Json::fromQString(partyTypeName(p.type)));
    o.emplace("name", Json::fromQString(p.name));
    o.emplace("phone", fromOptional(p.phone));
    o.emplace("city", fromOptional(p.city));
    if (p.imagePath)
        o.emplace("imagePath", Json::fromQString(*p.imagePath));
    o.emplace("createdAt", fromOptional(p.createdAt));
    return o;
}

json::object toJson(const LedgerEntry &e)
{
    json::object o;
    o.reserve(7);
    o.emplace("id", Json::fromQString(e.id));
    o.emplace("partyId", Json::fromQString(e.partyId));
    o.emplace("amountPaisas", e.amountPaisas);
    o.emplace("type", Json::fromQString(txTypeName(e.type)));
    o.emplace("date", fromDateTime(e.date));
    o.emplace("recoveryAt", fromOptional(e.recoveryAt));
    o.emplace("note", fromOptional(e.note));
    return o;
}

json::object toJson(const CashEntry &c)
{
    json::object o;
    o.reserve(7);
    o.emplace("id", Json::fromQString(c.id));
    o.emplace("amountPaisas", c.amountPaisas);
    o.emplace("isIn", c.isIn);
    o.emplace("category", Json::fromQString(c.category));
    o.emplace("date", fromDateTime(c.date));
    o.emplace("note", fromOptional(c.note));
    o.emplace("linkedTxId", fromOptional(c.linkedTxId));
    return o;
}

namespace {
template <class List>
json::array toArray(const List &items)
{
    json::array a;
    a.reserve(size_t(items.size()));
    for (const auto &item : items)
        a.emplace_back(toJson(item));
    return a;
}

// The document's records, written field by field: the same bytes as Json::append(toJson(record)).
void appendRecord(std::string &out, const Party &p)
{
    JsonObjectWriter w(out);
    w.text("id", p.id).text("type", partyTypeName(p.type)).text("name", p.name).text("phone", p.phone);
    w.text("city", p.city);
    if (p.imagePath)
        w.text("imagePath", *p.imagePath);
    w.dateTime("createdAt", p.createdAt).end();
}

void appendRecord(std::string &out, const LedgerEntry &e)
{
    JsonObjectWriter w(out);
    w.text("id", e.id).text("partyId", e.partyId).integer("amountPaisas", e.amountPaisas);
    w.text("type", txTypeName(e.type)).dateTime("date", e.date).dateTime("recoveryAt", e.recoveryAt);
    w.text("note", e.note).end();
}

void appendRecord(std::string &out, const CashEntry &c)
{
    JsonObjectWriter w(out);
    w.text("id", c.id).integer("amountPaisas", c.amountPaisas).boolean("isIn", c.isIn).text("category", c.category);
    w.dateTime("date", c.date).text("note", c.note).text("linkedTxId", c.linkedTxId).end();
}

template <class List>
void appendArray(std::string &out, const List &items)
{
    out.push_back('[');
    bool first = true;
    for (const auto &item : items) {
        if (!first)
            out.push_back(',');
        first = false;
        appendRecord(out, item);
    }
    out.push_back(']');
}

template <class List, class Read>
List readArray(const json::object &o, std::string_view key, Read read)
{
    List items;
    const json::value *v = find(o, key);
    if (!v || v->is_null())
        return items;
    if (!v->is_array())
        fail(key, "must be an array");
    const json::array &a = v->get_array();
    items.reserve(qsizetype(a.size()));
    for (const json::value &element : a) {
        if (!element.is_object())
            fail(key, "elements must be objects");
        items.append(read(element.get_object()));
    }
    return items;
}
} // namespace

json::object toJson(const LedgerState &s)
{
    json::object o;
    o.emplace("parties", toArray(s.parties));
    o.emplace("entries", toArray(s.entries));
    o.emplace("cash", toArray(s.cash));
    return o;
}

QByteArray encodeDocument(const LedgerState &s)
{
    // Written record by record: a three-year ledger never exists twice in memory as JSON values.
    std::string out;
    out.reserve(size_t(s.parties.size() * 160 + s.entries.size() * 200 + s.cash.size() * 200 + 64));
    out += "{\"parties\":";
    appendArray(out, s.parties);
    out += ",\"entries\":";
    appendArray(out, s.entries);
    out += ",\"cash\":";
    appendArray(out, s.cash);
    out += "}";
    return QByteArray(out.data(), qsizetype(out.size()));
}

Party partyFromJson(const json::object &o)
{
    Party p;
    p.id = requireString(o, "id");
    const QString type = requireString(o, "type");
    const std::optional<PartyType> partyType = partyTypeFromName(type);
    if (!partyType)
        fail("type", "is not a party type");
    p.type = *partyType;
    p.name = TextCaps::cut(requireString(o, "name"), TextCaps::kName);
    p.phone = TextCaps::cut(optionalString(o, "phone"), TextCaps::kPhone);
    p.city = TextCaps::cut(optionalString(o, "city"), TextCaps::kName);
    p.imagePath = optionalString(o, "imagePath");
    p.createdAt = lenientDateTime(o, "createdAt");
    return p;
}

LedgerEntry entryFromJson(const json::object &o)
{
    LedgerEntry e;
    e.id = requireString(o, "id");
    e.partyId = requireString(o, "partyId");
    e.amountPaisas = requireInt64(o, "amountPaisas");
    const std::optional<TxType> type = txTypeFromName(requireString(o, "type"));
    if (!type)
        fail("type", "is not a transaction type");
    e.type = *type;
    e.date = requireDateTime(o, "date");
    e.recoveryAt = lenientDateTime(o, "recoveryAt");
    e.note = TextCaps::cut(optionalString(o, "note"), TextCaps::kNote);
    return e;
}

CashEntry cashFromJson(const json::object &o)
{
    CashEntry c;
    c.id = requireString(o, "id");
    c.amountPaisas = requireInt64(o, "amountPaisas");
    c.isIn = requireBool(o, "isIn");
    c.category = TextCaps::cut(requireString(o, "category"), TextCaps::kName);
    c.date = requireDateTime(o, "date");
    c.note = TextCaps::cut(optionalString(o, "note"), TextCaps::kNote);
    c.linkedTxId = optionalString(o, "linkedTxId");
    return c;
}

LedgerState stateFromJson(const json::object &o)
{
    LedgerState s;
    s.parties = readArray<PartyList>(o, "parties", partyFromJson);
    s.entries = readArray<LedgerEntryList>(o, "entries", entryFromJson);
    s.cash = readArray<CashEntryList>(o, "cash", cashFromJson);
    s.hydrated = true;
    return s;
}

json::object partyDeletedPayload(const Party &party)
{
    json::object o = toJson(party);
    o.emplace("isDeleted", true);
    return o;
}

json::object entryDeletePayload(const QString &entryId)
{
    json::object o;
    o.emplace("id", Json::fromQString(entryId));
    return o;
}

} // namespace LedgerCodec
