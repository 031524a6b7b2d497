/*
 * Applies ledger changes to the three lists and converts them to and from journal records. At a
 * commit apply() gets the change directly; on a load Replayer decodes each stored record and
 * passes it to the same apply(), so replay depends on encode() and decode() agreeing on field
 * names and on which fields a kind needs. Records in the lists are found through the indexes given
 * along with the state, which must describe those same lists. Replay is order-dependent, since
 * updates, deletes and restores act on whatever the earlier changes left.
 */
#include "ledger_journal.h"

#include "json_read.h"
#include "ledger_codec.h"

#include <algorithm>

namespace {

using Kind = LedgerChange::Kind;

struct KindName {
    Kind kind;
    const char *name;
};
// These names are what the journal stores, and encode() and decode() both read them from here.
// Renaming one makes records already written with it fail to decode, and a new Kind needs a row
// before it can be read back.
constexpr KindName kKinds[] = {
    {Kind::PutParty, "putParty"},       {Kind::PutEntry, "putEntry"},       {Kind::PutCash, "putCash"},
    {Kind::UpdateEntry, "updateEntry"}, {Kind::DeleteEntry, "deleteEntry"}, {Kind::DeleteParty, "deleteParty"},
    {Kind::Restore, "restore"},
};

const char *kindName(Kind kind)
{
    for (const KindName &k : kKinds) {
        if (k.kind == kind)
            return k.name;
    }
    return "";
}

// Relies on JsonRead::fail() throwing, since the pointer is dereferenced right after the check.
const json::object &requireObject(const json::object &o, std::string_view key)
{
    const json::value *v = JsonRead::find(o, key);
    if (!v || !v->is_object())
        JsonRead::fail(key, "must be an object");
    return v->get_object();
}

// Only the lower end is checked here; a place beyond the end of the list is brought back by
// putAt().
qsizetype requirePlace(const json::object &o, std::string_view key)
{
    const qint64 at = JsonRead::requireInt64(o, key);
    if (at < 0)
        JsonRead::fail(key, "must not be negative");
    return qsizetype(at);
}

// A known id is replaced where it stands and a new one goes to the front, so putting the same
// record twice does not duplicate it.
template <class T>
void put(ChunkedList<T> &list, RecordIndex<T> &index, const T &record)
{
    if (!index.replaceAll(list, record))
        index.prepend(list, record);
}

// Puts a record back by id, or at its old place (or the end, if the list has shrunk since).
template <class T>
void putAt(ChunkedList<T> &list, RecordIndex<T> &index, const T &record, qsizetype at)
{
    if (index.replaceAll(list, record))
        return;
    // With at = 5 and three records left, the record goes in at 3, the end.
    list.insert(std::min(at, list.size()), record);
    // The insert went to the list directly and not through the index, so the index is dropped
    // instead of describing the list as it was before.
    index.drop();
}

} // namespace

namespace LedgerJournal {

// The optionals a kind needs are dereferenced unchecked, so the caller must have filled them: the
// party for PutParty, the entry for PutEntry, UpdateEntry and Restore, the cash for PutCash.
// decode() guarantees this for journal records.
void apply(LedgerState &s, const LedgerChange &c, Indexes ix)
{
    switch (c.kind) {
    case Kind::PutParty:
        put(s.parties, ix.parties, *c.party);
        break;
    case Kind::PutEntry:
        put(s.entries, ix.entries, *c.entry);
        if (c.cash)
            put(s.cash, ix.cash, *c.cash);
        break;
    case Kind::PutCash:
        put(s.cash, ix.cash, *c.cash);
        break;
    case Kind::UpdateEntry: {
        const LedgerEntry &updated = *c.entry;
        // An update of an entry that is gone stops here, before its linked cash entries are
        // touched, so it cannot bring the entry or its cash back.
        if (!ix.entries.replaceAll(s.entries, updated))
            break;
        // The old linked cash goes first, so an entry ends up with at most the one in the change.
        // Without one, as when the new type moves no cash, the link simply disappears. The
        // replacement is placed at the front, not where the old one stood.
        ix.cash.removeIf(s.cash, [&](const CashEntry &e) { return e.linkedTxId == updated.id; });
        if (c.cash)
            ix.cash.prepend(s.cash, *c.cash);
        break;
    }
    case Kind::DeleteEntry: {
        const LedgerEntry *entry = ix.entries.first(s.entries, c.id);
        // The party id is copied out before the removal, because the pointer leads into the list
        // about to change. With no such entry the party step below is skipped, yet cash entries
        // linked to the id are still removed.
        const std::optional<QString> partyId = entry ? std::optional<QString>(entry->partyId) : std::nullopt;
        ix.entries.removeIf(s.entries, [&](const LedgerEntry &e) { return e.id == c.id; });
        ix.cash.removeIf(s.cash, [&](const CashEntry &e) { return e.linkedTxId == c.id; });
        // A party goes with its last entry; one that never had entries is not touched here.
        if (partyId && std::none_of(s.entries.cbegin(), s.entries.cend(),
                                    [&](const LedgerEntry &e) { return e.partyId == *partyId; }))
            ix.parties.removeIf(s.parties, [&](const Party &p) { return p.id == *partyId; });
        break;
    }
    case Kind::DeleteParty:
        // Its entries go with it; cash entries stay, linked ones included.
        ix.parties.removeIf(s.parties, [&](const Party &p) { return p.id == c.id; });
        ix.entries.removeIf(s.entries, [&](const LedgerEntry &e) { return e.partyId == c.id; });
        break;
    // If b and d were taken from [a, b, c, d] at places 1 and 3, [a, c] becomes [a, b, c] and then
    // [a, b, c, d]. Inserting d first would put it at 2 and leave the same list only by luck of
    // the clamp.
    case Kind::Restore:
        if (c.party)
            putAt(s.parties, ix.parties, *c.party, c.partyAt);
        putAt(s.entries, ix.entries, *c.entry, c.entryAt);
        // Ascending places, so each lands where it was.
        for (qsizetype i = 0; i < c.restoredCash.size(); ++i)
            putAt(s.cash, ix.cash, c.restoredCash.at(i), c.restoredCashAt.value(i));
        break;
    }
}

QByteArray encode(const LedgerChange &c)
{
    json::object o;
    o.emplace("change", kindName(c.kind));
    if (!c.id.isEmpty())
        o.emplace("id", Json::fromQString(c.id));
    if (c.party)
        o.emplace("party", LedgerCodec::toJson(*c.party));
    if (c.entry)
        o.emplace("entry", LedgerCodec::toJson(*c.entry));
    if (c.cash)
        o.emplace("cash", LedgerCodec::toJson(*c.cash));
    if (c.kind == Kind::Restore) {
        // The place is written only beside a party, the same pairing decode() asks for.
        if (c.party)
            o.emplace("partyAt", c.partyAt);
        o.emplace("entryAt", c.entryAt);
        json::array cash;
        for (qsizetype i = 0; i < c.restoredCash.size(); ++i)
            cash.emplace_back(
                json::object{{"cash", LedgerCodec::toJson(c.restoredCash.at(i))}, {"at", c.restoredCashAt.value(i)}});
        // Written even when empty, because decode() refuses a Restore without the array.
        o.emplace("restoredCash", std::move(cash));
    }
    return Json::writeBytes(o);
}

// Checks the kind first and then only the fields that kind uses; other fields in the record are
// ignored.
LedgerChange decode(const json::value &record)
{
    if (!record.is_object())
        JsonRead::fail("change", "a record must be an object");
    const json::object &o = record.get_object();
    const json::value *name = JsonRead::find(o, "change");
    if (!name || !name->is_string())
        JsonRead::fail("change", "must be a string");
    const auto known = std::find_if(std::begin(kKinds), std::end(kKinds),
                                    [&](const KindName &k) { return name->get_string() == k.name; });
    if (known == std::end(kKinds))
        JsonRead::fail("change", "is not a known change");
    LedgerChange c;
    c.kind = known->kind;
    switch (c.kind) {
    case Kind::PutParty:
        c.party = LedgerCodec::partyFromJson(requireObject(o, "party"));
        break;
    case Kind::PutEntry:
    case Kind::UpdateEntry:
        c.entry = LedgerCodec::entryFromJson(requireObject(o, "entry"));
        // A missing cash field means no linked cash entry, while one that is present but not an
        // object fails the record.
        if (JsonRead::find(o, "cash"))
            c.cash = LedgerCodec::cashFromJson(requireObject(o, "cash"));
        break;
    case Kind::PutCash:
        c.cash = LedgerCodec::cashFromJson(requireObject(o, "cash"));
        break;
    case Kind::DeleteEntry:
    case Kind::DeleteParty: {
        const json::value *id = JsonRead::find(o, "id");
        // The id is all a delete carries, so a record without one is refused.
        if (!id || !id->is_string() || id->get_string().empty())
            JsonRead::fail("id", "must be a non-empty string");
        c.id = Json::toQString(id->get_string());
        break;
    }
    case Kind::Restore: {
        if (JsonRead::find(o, "party")) {
            c.party = LedgerCodec::partyFromJson(requireObject(o, "party"));
            c.partyAt = requirePlace(o, "partyAt");
        }
        c.entry = LedgerCodec::entryFromJson(requireObject(o, "entry"));
        c.entryAt = requirePlace(o, "entryAt");
        const json::value *cash = JsonRead::find(o, "restoredCash");
        if (!cash || !cash->is_array())
            JsonRead::fail("restoredCash", "must be an array");
        for (const json::value &e : cash->get_array()) {
            if (!e.is_object())
                JsonRead::fail("restoredCash", "elements must be objects");
            // Both lists grow together, so index i in one belongs to index i in the other.
            c.restoredCash.append(LedgerCodec::cashFromJson(requireObject(e.get_object(), "cash")));
            c.restoredCashAt.append(requirePlace(e.get_object(), "at"));
        }
        break;
    }
    }
    return c;
}

void Replayer::operator()(LedgerState &s, const json::value &record)
{
    // Decoding finishes before apply() starts, so a malformed record throws without changing the
    // state. The indexes carry over to the next record, so one Replayer must stay with one state.
    apply(s, decode(record), Indexes{m_parties, m_entries, m_cash});
}

} // namespace LedgerJournal
