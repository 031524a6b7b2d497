/*
 * Turns the ledger's parties, entries and cash entries into JSON and back. Single records go
 * through toJson, while encodeDocument writes the whole books as text through appendRecord, which
 * has to keep the same keys in the same order. Reading has two routes, stateFromJson from a parsed
 * object and readDocument from raw text; both end in the same three record readers, so a rule
 * changed there holds for both. In readDocument the parser drives a DocumentHandler with events,
 * and failures found in a list are kept until the parse is over, then thrown from state().
 */
#include "ledger_codec.h"

#include "json_object_writer.h"
#include "json_read.h"
#include "text_caps.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value_stack.hpp>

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
    // Without an image path the key is left out altogether, whereas phone, city and createdAt are
    // emplaced in either case.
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
// The toJson overload is picked by the list's element type, so a new record type needs its own
// overload before it can be listed.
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
    // A json::object keeps its insertion order, so the calls below must follow the order in
    // toJson, and a field added there belongs at the same place here.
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
        // The comma goes before each record but the first, so two records give [{...},{...}] and
        // an empty list gives [].
        if (!first)
            out.push_back(',');
        first = false;
        appendRecord(out, item);
    }
    out.push_back(']');
}

// A missing or null member reads as an empty list. Otherwise one bad element refuses the whole
// list, since neither fail nor an error from read is caught here; no record is skipped silently.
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
        // get_object does not check the kind itself, so this test has to come first.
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
    // A size estimate that spares regrowing: 10 parties, 100 entries and 50 cash entries reserve
    // 1600 + 20000 + 10000 + 64 = 31664 bytes. The 64 covers the 37 bytes of outer keys and
    // brackets. Longer records only cost a reallocation.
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

// Reads just the keys it knows, so payload extras such as isDeleted, tenantId or version do not
// disturb it. The controller relies on this when it reads queued and remote payloads.
Party partyFromJson(const json::object &o)
{
    Party p;
    p.id = requireString(o, "id");
    const QString type = requireString(o, "type");
    const std::optional<PartyType> partyType = partyTypeFromName(type);
    if (!partyType)
        fail("type", "is not a party type");
    p.type = *partyType;
    // Overlong text is shortened to its cap instead of refusing the record. Ids and the image path
    // are kept whole, because they have to match something elsewhere.
    p.name = TextCaps::cut(requireString(o, "name"), TextCaps::kName);
    p.phone = TextCaps::cut(optionalString(o, "phone"), TextCaps::kPhone);
    p.city = TextCaps::cut(optionalString(o, "city"), TextCaps::kName);
    p.imagePath = optionalString(o, "imagePath");
    p.createdAt = lenientDateTime(o, "createdAt");
    return p;
}

// partyId is not looked up in the party list, so an entry whose party is not listed still reads.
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

// linkedTxId is taken as it stands, without checking that the entry it names exists.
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

namespace {

// Parser events of a whole document turned into the books. Only one record at a time becomes a JSON
// value (in memory reused from record to record), and it is read by the same functions as in
// stateFromJson, so both readers give the same records and refuse the same ones. What stateFromJson sees
// of the document itself is followed here: the last of a repeated key counts, a list that is missing
// or null is empty, one that is not an array or holds anything but objects makes the document
// unreadable, and other keys are passed over.
class DocumentHandler {
public:
    // basic_parser requires these four limits from its handler; the largest size_t lifts them, so
    // a long ledger is not refused for its length.
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);

    // The value stack must be given its storage before the first push, and endRecord does the same
    // again for each following record.
    DocumentHandler() { m_record.reset(json::storage_ptr(&m_memory)); }

    bool on_document_begin(boost::system::error_code &) { return true; }
    bool on_document_end(boost::system::error_code &) { return true; }

    // m_depth still counts the containers around this object. In {"parties":[{"id":"a"}]} the
    // document opens at 0, the list at 1 and the record at 2, which sets m_inRecord. Objects
    // nested in a record open at 3 or deeper and change no flag.
    bool on_object_begin(boost::system::error_code &)
    {
        if (m_depth == 0)
            m_isObject = true;
        else if (!m_inRecord && m_depth == 1)
            memberValue(false);
        else if (!m_inRecord && m_depth == 2 && m_inList)
            m_inRecord = true;
        ++m_depth;
        return true;
    }
    bool on_object_end(std::size_t n, boost::system::error_code &)
    {
        --m_depth;
        if (m_inRecord) {
            m_record.push_object(n);
            // Back at depth 2 the record itself has closed; an object nested in it ends at 3 or
            // deeper and is only pushed as a part of it.
            if (m_depth == 2)
                endRecord();
        }
        return true;
    }
    bool on_array_begin(boost::system::error_code &)
    {
        if (!m_inRecord) {
            // An array under an unknown key has no m_list, so m_inList stays false and its
            // elements are passed over.
            if (m_depth == 1 && m_list)
                beginList();
            else if (m_depth == 2 && m_inList)
                m_list->failed = true; // an element that is not an object
        }
        ++m_depth;
        return true;
    }
    bool on_array_end(std::size_t n, boost::system::error_code &)
    {
        --m_depth;
        if (m_inRecord)
            m_record.push_array(n);
        else if (m_depth == 1)
            m_inList = false;
        return true;
    }

    // The parser may deliver one key in pieces, for instance around an escape, with the last piece
    // going to on_key. Pieces have to be collected, or "parties" written with an escape would not
    // be recognised.
    bool on_key_part(json::string_view s, std::size_t, boost::system::error_code &)
    {
        if (m_inRecord)
            m_record.push_chars(s);
        else if (m_depth == 1)
            m_key.append(s.data(), s.size());
        return true;
    }
    bool on_key(json::string_view s, std::size_t, boost::system::error_code &)
    {
        if (m_inRecord) {
            m_record.push_key(s);
        } else if (m_depth == 1) {
            m_key.append(s.data(), s.size());
            // An unknown key must reset m_list to null; otherwise its value would be taken for the
            // list named before it.
            m_list = m_key == "parties"   ? &m_parties
                     : m_key == "entries" ? &m_entries
                     : m_key == "cash"    ? &m_cash
                                          : nullptr;
            m_key.clear();
        }
        return true;
    }

    bool on_string_part(json::string_view s, std::size_t, boost::system::error_code &)
    {
        if (m_inRecord)
            m_record.push_chars(s);
        return true;
    }
    bool on_string(json::string_view s, std::size_t, boost::system::error_code &)
    {
        if (m_inRecord)
            m_record.push_string(s);
        else
            scalar(false);
        return true;
    }
    bool on_number_part(json::string_view, boost::system::error_code &) { return true; }
    bool on_int64(std::int64_t i, json::string_view, boost::system::error_code &)
    {
        if (m_inRecord)
            m_record.push_int64(i);
        else
            scalar(false);
        return true;
    }
    // Boost.JSON uses this event for integers beyond the int64 range, such as 9223372036854775808.
    // The value is kept unsigned, so that requireInt64 judges it just as it would in a parsed
    // document.
    bool on_uint64(std::uint64_t u, json::string_view, boost::system::error_code &)
    {
        if (m_inRecord)
            m_record.push_uint64(u);
        else
            scalar(false);
        return true;
    }
    // A record never takes a fraction or an exponent (amounts are integers), so its exact reading does
    // not matter here.
    bool on_double(double d, json::string_view, boost::system::error_code &)
    {
        if (m_inRecord)
            m_record.push_double(d);
        else
            scalar(false);
        return true;
    }
    bool on_bool(bool b, boost::system::error_code &)
    {
        if (m_inRecord)
            m_record.push_bool(b);
        else
            scalar(false);
        return true;
    }
    bool on_null(boost::system::error_code &)
    {
        if (m_inRecord)
            m_record.push_null();
        else
            scalar(true);
        return true;
    }
    bool on_comment_part(json::string_view, boost::system::error_code &) { return true; }
    bool on_comment(json::string_view, boost::system::error_code &) { return true; }

    // Called once, after the parse, because it moves the lists out. They are checked in the order
    // stateFromJson reads them, so with several bad lists the same one is reported wherever they
    // stand in the text.
    LedgerState state()
    {
        if (!m_isObject)
            throw DecodeError("the ledger document is not a JSON object");
        for (const List *list : {&m_parties, &m_entries, &m_cash}) {
            if (list->failed)
                throw DecodeError(list->name + std::string(": ") + list->why);
        }
        LedgerState s;
        s.parties = std::move(m_parties.parties);
        s.entries = std::move(m_entries.entries);
        s.cash = std::move(m_cash.cash);
        s.hydrated = true;
        return s;
    }

private:
    // One of the document's lists as the last of its keys gives it.
    struct List {
        // Decides which one of the three containers below is filled; the other two stay empty.
        enum class Kind { Parties, Entries, Cash } kind;
        const char *name;
        PartyList parties = {};
        LedgerEntryList entries = {};
        CashEntryList cash = {};
        bool failed = false;
        std::string why = {};

        void clear()
        {
            parties = {};
            entries = {};
            cash = {};
            failed = false;
            why.clear();
        }
        void append(const json::object &o)
        {
            if (kind == Kind::Parties)
                parties.append(partyFromJson(o));
            else if (kind == Kind::Entries)
                entries.append(entryFromJson(o));
            else
                cash.append(cashFromJson(o));
        }
    };

    // A value of a top-level member starts: a list's key takes this value instead of any before it.
    void memberValue(bool isNull)
    {
        if (!m_list)
            return;
        // Drops both the records and the failure of an earlier value: {"parties":5,"parties":[]}
        // first fails the list, then reads as no parties. This is why a failure is stored and not
        // thrown at once.
        m_list->clear();
        // A null leaves the list cleared and not failed, which is the same as a missing key.
        if (!isNull) {
            m_list->failed = true;
            m_list->why = "must be an array";
        }
    }
    // Handles a string, number, boolean or null outside a record. At depth 0 it is the whole
    // document, at 1 a member's value, at 2 an element of a list; anything deeper lies in a value
    // that is passed over or already refused.
    void scalar(bool isNull)
    {
        if (m_depth == 0) {
            m_isObject = false;
        } else if (m_depth == 1) {
            memberValue(isNull);
        } else if (m_depth == 2 && m_inList) {
            m_list->failed = true;
            m_list->why = "elements must be objects";
        }
    }
    void beginList()
    {
        m_list->clear();
        m_inList = true;
    }
    // Runs when a record's closing brace has been pushed, so the stack holds exactly that one
    // value. After a failure further records of the list are still parsed but no longer converted.
    void endRecord()
    {
        m_inRecord = false;
        if (!m_list->failed) {
            const json::value record = m_record.release();
            try {
                m_list->append(record.get_object());
            } catch (const DecodeError &e) {
                // Kept, not rethrown: a repeated key may still replace this list, and the
                // remaining text must still prove to be JSON.
                m_list->failed = true;
                m_list->why = e.what();
            }
        }
        // The order matters: the converted value has already gone out of scope, reset clears
        // whatever an unconverted record left on the stack, and only then may the memory they used
        // be released.
        m_record.reset(json::storage_ptr(&m_memory));
        m_memory.release();
    }

    // Number of objects and arrays open around the current event; each begin raises it after its
    // tests and each end lowers it before them.
    int m_depth = 0;
    bool m_isObject = false;
    bool m_inList = false;
    bool m_inRecord = false;
    std::string m_key;
    // The list named by the latest top-level key, or null for other keys. It points into this
    // object, so the handler must stay where it was built.
    List *m_list = nullptr;
    List m_parties{List::Kind::Parties, "parties"};
    List m_entries{List::Kind::Entries, "entries"};
    List m_cash{List::Kind::Cash, "cash"};
    unsigned char m_buffer[4096];
    // Declared after its buffer and before m_record, so the stack is destroyed while its memory
    // still exists. A record that outgrows the buffer continues on the heap.
    json::monotonic_resource m_memory{m_buffer, sizeof(m_buffer)};
    json::value_stack m_record;
};

} // namespace

LedgerState readDocument(std::string_view text)
{
    json::basic_parser<DocumentHandler> parser{json::parse_options()};
    boost::system::error_code ec;
    std::size_t used = 0;
    try {
        // The false says that no more text follows, so a document cut off in the middle is an
        // error and not a pause.
        used = parser.write_some(false, text.data(), text.size(), ec);
    } catch (const DecodeError &) {
        throw;
    } catch (const std::exception &e) {
        // Callers handle DecodeError, so other exceptions from the parse, such as std::bad_alloc,
        // become one too.
        throw DecodeError(std::string("the ledger document cannot be read: ") + e.what());
    }
    // write_some stops after the first complete value without an error, so the count has to be
    // compared: for {}x it uses 2 of 3 characters and the text is refused.
    if (ec || used != text.size())
        throw DecodeError("the ledger document is not JSON: " + ec.message());
    return parser.handler().state();
}

// Carries the full party and not just its id, because the controller reads queued deletes back
// with partyFromJson, which requires type and name as well.
json::object partyDeletedPayload(const Party &party)
{
    json::object o = toJson(party);
    o.emplace("isDeleted", true);
    return o;
}

// The id is enough here: on replay the controller takes nothing else from a queued entry delete
// except its stamps.
json::object entryDeletePayload(const QString &entryId)
{
    json::object o;
    o.emplace("id", Json::fromQString(entryId));
    return o;
}

} // namespace LedgerCodec
