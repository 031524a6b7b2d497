#pragma once

#include <QByteArray>
#include <QString>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace json = boost::json;

// JSON text for documents and payloads. Parsing and values are Boost.JSON (objects keep insertion
// order, integers stay apart from doubles); writing is ours so that output is compact, keeps key order,
// writes whole doubles as "1.0" and other doubles in their shortest round-trip form.
namespace Json {

struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Compact text of a value. Throws WriteError for a number that is not finite.
std::string write(const json::value &value);
QByteArray writeBytes(const json::value &value);
void append(std::string &out, const json::value &value);
void appendString(std::string &out, std::string_view utf8);
// A QString as a JSON string, the same bytes as appendString of its UTF-8.
void appendText(std::string &out, const QString &text);
void appendDouble(std::string &out, double value);

// The parsed value, or no value for text that is not JSON. Numbers with a fraction or exponent are read as
// the nearest double (Boost.JSON 1.81's own reader is off by one unit in the last place for some long
// numbers, which would drift a stored value on every load and save). `memory` holds the value's storage.
std::optional<json::value> parse(std::string_view text, json::storage_ptr memory = {});

// UTF-8 as text, kept as it is. QString::fromUtf8 takes a leading U+FEFF for a byte-order mark and drops
// it; in stored or received text it is a character like any other, and dropping it would change a
// document on its way through the app.
QString textFromUtf8(const char *data, qsizetype size);
inline QString textFromUtf8(const QByteArray &bytes)
{
    return textFromUtf8(bytes.constData(), bytes.size());
}
inline QString toQString(const json::string &s)
{
    return textFromUtf8(s.data(), qsizetype(s.size()));
}
inline json::string fromQString(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    return json::string(std::string_view(utf8.constData(), size_t(utf8.size())));
}
inline std::string_view view(const QByteArray &bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

} // namespace Json
