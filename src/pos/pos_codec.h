#pragma once

#include "json.h"
#include "pos_records.h"

#include <QByteArray>
#include <boost/json/object.hpp>

// The POS document and the sync payloads of catalog records.
namespace PosCodec {

json::object toJson(const PosCategory &category);
json::object toJson(const PosItem &item);
json::object toJson(const CartLine &line);

// Compact document text, keys in their fixed order; `hydrated` is not written.
QByteArray encodeDocument(const PosState &state);
QByteArray emptyDocument();

// Reads a document leniently: bad fields are repaired, entries that cannot be repaired are dropped,
// and the result is hydrated. Throws JsonRead::DecodeError only when a list holds something that is
// not a list, so that such a document falls back to its backup and is kept aside.
PosState stateFromJson(const json::object &document);

// Payloads as they travel to the server, before the tenant and version stamps.
inline json::object categoryPayload(const PosCategory &category)
{
    return toJson(category);
}
inline json::object itemPayload(const PosItem &item)
{
    return toJson(item);
}
json::object deletePayload(const QString &id);

// Changes received from the server. No value: the change is to be ignored. A value of the wrong kind
// throws JsonRead::DecodeError.
std::optional<PosCategory> categoryFromRemote(const json::object &payload);
std::optional<PosItem> itemFromRemote(const json::object &payload);

// Lenient field readers, shared by the documents that repair what they read (POS, sale receipts).
// Absent or null gives the empty text, anything else its text form.
QString lenientText(const json::object &o, std::string_view key);
// Absent or null gives no value, anything else its text form.
std::optional<QString> textOrNull(const json::object &o, std::string_view key);
// A number as a whole number, truncated toward zero; no value for other kinds and for a number that
// does not fit.
std::optional<qint64> truncatedInteger(const json::value &v);
// truncatedInteger of the value under `key`, 0 when absent or not a whole number that fits.
qint64 lenientInteger(const json::object &o, std::string_view key);
// A JSON number as a double; infinities (a stored 1e400) count as no number.
std::optional<double> finiteNumber(const json::value &v);

// The text form of any JSON value: a string as it is, anything else as JSON-like text ("5", "2.5",
// "true").
QString textOf(const json::value &value);

} // namespace PosCodec
