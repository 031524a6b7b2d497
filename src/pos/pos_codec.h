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

// The text form of any JSON value: a string as it is, anything else as JSON-like text ("5", "2.5",
// "true").
QString textOf(const json::value &value);

} // namespace PosCodec
