#pragma once

#include "date_time.h"
#include "json.h"

#include <QString>
#include <boost/json/object.hpp>
#include <limits>
#include <optional>
#include <stdexcept>

// Strict field readers for records: a missing or mistyped required field throws DecodeError.
namespace JsonRead {

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(std::string_view key, const char *what);

// The value under `key`, or null when missing.
const json::value *find(const json::object &o, std::string_view key);

QString requireString(const json::object &o, std::string_view key);
// Missing or null gives no value; a string gives its text; anything else throws.
std::optional<QString> optionalString(const json::object &o, std::string_view key);
// A JSON integer that fits in 64 bits; a number with a fraction or exponent throws.
qint64 requireInt64(const json::object &o, std::string_view key);
bool requireBool(const json::object &o, std::string_view key);
// A string that is a valid date-time.
DateTime requireDateTime(const json::object &o, std::string_view key);
// Missing or null gives no value; a string that is not a date-time also gives no value; other kinds throw.
std::optional<DateTime> lenientDateTime(const json::object &o, std::string_view key);

inline json::value fromOptional(const std::optional<QString> &s)
{
    return s ? json::value(Json::fromQString(*s)) : json::value(nullptr);
}
json::value fromDateTime(const DateTime &dt);
inline json::value fromOptional(const std::optional<DateTime> &dt)
{
    return dt ? fromDateTime(*dt) : json::value(nullptr);
}

} // namespace JsonRead
