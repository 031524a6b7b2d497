#pragma once

#include "json.h"
#include "ledger_records.h"

#include <QByteArray>
#include <boost/json/object.hpp>

// The ledger document and the sync payloads of single records. Readers throw JsonRead::DecodeError.
namespace LedgerCodec {

json::object toJson(const Party &party);
json::object toJson(const LedgerEntry &entry);
json::object toJson(const CashEntry &cash);
json::object toJson(const LedgerState &state);

Party partyFromJson(const json::object &o);
LedgerEntry entryFromJson(const json::object &o);
CashEntry cashFromJson(const json::object &o);
// A readable document gives a state with `hydrated` true.
LedgerState stateFromJson(const json::object &o);
// The document read straight from its text, record by record, without a JSON value of the whole: the
// books and the refusals of Json::parse followed by stateFromJson, at a fraction of the memory and time.
// Throws JsonRead::DecodeError for a text that way would not read.
LedgerState readDocument(std::string_view text);

// Compact document text: {"parties":[...],"entries":[...],"cash":[...]}.
QByteArray encodeDocument(const LedgerState &state);
inline QByteArray emptyDocument()
{
    return QByteArrayLiteral("{\"parties\":[],\"entries\":[],\"cash\":[]}");
}

// Payloads as they travel to the server, before the tenant and version stamps.
inline json::object partyPayload(const Party &party)
{
    return toJson(party);
}
json::object partyDeletedPayload(const Party &party);
inline json::object entryPayload(const LedgerEntry &entry)
{
    return toJson(entry);
}
json::object entryDeletePayload(const QString &entryId);
inline json::object cashPayload(const CashEntry &cash)
{
    return toJson(cash);
}

} // namespace LedgerCodec
