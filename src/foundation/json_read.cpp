/*
 * Reads typed fields out of a JSON object and turns date-times back into JSON strings. The readers
 * look a key up with find and check the kind before taking the value; a wrong kind goes to fail,
 * which throws a DecodeError that starts with the key. A number in quotes is therefore not
 * accepted as an integer.
 */
#include "json_read.h"

namespace JsonRead {

void fail(std::string_view key, const char *what)
{
    throw DecodeError(std::string(key) + ": " + what);
}

// The pointer leads into the object itself, so use it only while the object lives and is not
// changed.
const json::value *find(const json::object &o, std::string_view key)
{
    const auto it = o.find(key);
    return it == o.end() ? nullptr : &it->value();
}

QString requireString(const json::object &o, std::string_view key)
{
    const json::value *v = find(o, key);
    if (!v || !v->is_string())
        fail(key, "must be a string");
    return Json::toQString(v->get_string());
}

std::optional<QString> optionalString(const json::object &o, std::string_view key)
{
    const json::value *v = find(o, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        fail(key, "must be a string or null");
    return Json::toQString(v->get_string());
}

qint64 requireInt64(const json::object &o, std::string_view key)
{
    const json::value *v = find(o, key);
    if (v && v->is_int64())
        return v->get_int64();
    // Values built in code from unsigned numbers have this kind even when small. Parsed ones have
    // it when they exceed qint64, so 9223372036854775808 falls through to fail.
    if (v && v->is_uint64() && v->get_uint64() <= quint64(std::numeric_limits<qint64>::max()))
        return qint64(v->get_uint64());
    fail(key, "must be an integer");
}

bool requireBool(const json::object &o, std::string_view key)
{
    const json::value *v = find(o, key);
    if (!v || !v->is_bool())
        fail(key, "must be a boolean");
    return v->get_bool();
}

DateTime requireDateTime(const json::object &o, std::string_view key)
{
    const json::value *v = find(o, key);
    if (!v || !v->is_string())
        fail(key, "must be a date-time string");
    const json::string &s = v->get_string();
    const std::optional<DateTime> dt = DateTime::parse(std::string_view(s.data(), s.size()));
    if (!dt)
        fail(key, "is not a valid date-time");
    return *dt;
}

std::optional<DateTime> lenientDateTime(const json::object &o, std::string_view key)
{
    const json::value *v = find(o, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        fail(key, "must be a date-time string or null");
    const json::string &s = v->get_string();
    // A malformed date becomes an empty result here, where requireDateTime would throw.
    return DateTime::parse(std::string_view(s.data(), s.size()));
}

json::value fromDateTime(const DateTime &dt)
{
    std::string s;
    dt.appendIso(s);
    return json::value(json::string(s));
}

} // namespace JsonRead
