/*
 * Turns Boost.JSON values into compact text and text back into values, so that finite doubles
 * survive the round trip unchanged. append walks a value recursively and hands strings and doubles
 * to their own routines; write and writeBytes give it a fresh buffer. Reading runs Boost's parser
 * over PreciseHandler, which collects finished values on a stack and reads doubles again from
 * their digits. A write that throws can leave partial text in the string passed to append.
 */
#include "json.h"

#include <QStringDecoder>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>
#include <charconv>
#include <cmath>
#include <cstring>

namespace Json {

// Copies stretches that need no escape in one go: for a"b it copies a, writes the escaped quote,
// and the last append copies b. Bytes from 0x80 up pass through as they are, without a check that
// they form valid UTF-8.
void appendString(std::string &out, std::string_view s)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    size_t runStart = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Unsigned matters: where char is signed, a UTF-8 byte such as 0xC3 would be negative,
        // fall below 0x20 and be escaped.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(s.data() + runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    out.append(s.data() + runStart, s.size() - runStart);
    out.push_back('"');
}

void appendText(std::string &out, const QString &text)
{
    // Most stored text is plain ASCII with nothing to escape: copied as it is, without a UTF-8 copy first.
    const qsizetype n = text.size();
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    const size_t start = out.size();
    // Room for one byte per unit plus the two quotes, which is exact while the text is plain
    // ASCII; the loop relies on it when it writes through a raw pointer.
    out.resize(start + size_t(n) + 2);
    char *p = out.data() + start;
    *p++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = units[i];
        if (c >= 0x80 || c < 0x20 || c == '"' || c == '\\') {
            // Drops the half-written attempt, so the slow path starts from the caller's original
            // text and nothing appears twice.
            out.resize(start);
            const QByteArray utf8 = text.toUtf8();
            appendString(out, std::string_view(utf8.constData(), size_t(utf8.size())));
            return;
        }
        *p++ = char(c);
    }
    *p = '"';
}

// Shortest round-trip digits laid out as JavaScript numbers are: plain notation for magnitudes from
// 1e-6 up to below 1e21, exponent notation outside; whole values keep a ".0".
void appendDouble(std::string &out, double value)
{
    if (!std::isfinite(value))
        throw WriteError("a number that is not finite cannot be written");
    // Minus zero is not below zero, so the sign handling further down would leave its minus among
    // the digits.
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, size_t(res.ptr - buf));
    const size_t ePos = sci.find('e');
    std::string_view mantissa = sci.substr(0, ePos);
    const int exponent = std::stoi(std::string(sci.substr(ePos + 1)));
    if (value < 0) {
        out.push_back('-');
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits.push_back(c);
    // For 1234.5 the scientific text is 1.2345e+03, so digits is 12345, k is 5 and n is 3 + 1 = 4,
    // which splits it into 1234 and 5.
    const int k = int(digits.size());
    const int n = exponent + 1; // position of the decimal point relative to the digits

    // Whole value: 100 has the single digit 1 and n = 3, so two zeros are added, giving 100.0. The
    // ".0" keeps it a double when parsed again; plain 100 would come back as an integer.
    if (k <= n && n <= 21) {
        out += digits;
        out.append(size_t(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, size_t(n));
        out.push_back('.');
        out.append(digits, size_t(n));
    } else if (-6 < n && n <= 0) {
        // Below one: 0.00012 is 1.2e-04, so n = -3 puts three zeros between the point and 12.
        out += "0.";
        out.append(size_t(-n), '0');
        out += digits;
    } else {
        // The rest gets an exponent: 1e21 has n = 22 and becomes 1e+21, 1e-7 has n = -6 and
        // becomes 1e-7. A single digit gets no point.
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out.push_back(n - 1 < 0 ? '-' : '+');
        out += std::to_string(std::abs(n - 1));
    }
}

void append(std::string &out, const json::value &v)
{
    switch (v.kind()) {
    case json::kind::null:
        out += "null";
        break;
    case json::kind::bool_:
        out += v.get_bool() ? "true" : "false";
        break;
    case json::kind::int64: {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v.get_int64());
        out.append(buf, r.ptr);
        break;
    }
    case json::kind::uint64: {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v.get_uint64());
        out.append(buf, r.ptr);
        break;
    }
    case json::kind::double_:
        appendDouble(out, v.get_double());
        break;
    case json::kind::string:
        appendString(out, v.get_string());
        break;
    case json::kind::array: {
        out.push_back('[');
        bool first = true;
        for (const auto &e : v.get_array()) {
            if (!first)
                out.push_back(',');
            first = false;
            append(out, e);
        }
        out.push_back(']');
        break;
    }
    case json::kind::object: {
        out.push_back('{');
        bool first = true;
        for (const auto &kv : v.get_object()) {
            if (!first)
                out.push_back(',');
            first = false;
            // Keys go through the same escaping as string values, since a key may hold quotes or
            // control characters too.
            appendString(out, kv.key());
            out.push_back(':');
            append(out, kv.value());
        }
        out.push_back('}');
        break;
    }
    }
}

std::string write(const json::value &value)
{
    std::string out;
    append(out, value);
    return out;
}

QByteArray writeBytes(const json::value &value)
{
    const std::string s = write(value);
    return QByteArray(s.data(), qsizetype(s.size()));
}

namespace {

// Builds values like Boost.JSON's own parser, but reads doubles from their text with std::from_chars.
class PreciseHandler {
public:
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);

    explicit PreciseHandler(json::storage_ptr sp) { stack.reset(std::move(sp)); }

    json::value_stack stack;
    // Text of a number gathered so far, in case the parser hands it over in pieces. Each finished
    // number clears it, or its digits would run into the next double.
    std::string number;

    bool on_document_begin(boost::system::error_code &) { return true; }
    bool on_document_end(boost::system::error_code &) { return true; }
    bool on_array_begin(boost::system::error_code &) { return true; }
    bool on_array_end(std::size_t n, boost::system::error_code &)
    {
        stack.push_array(n);
        return true;
    }
    bool on_object_begin(boost::system::error_code &) { return true; }
    bool on_object_end(std::size_t n, boost::system::error_code &)
    {
        // Replaces the last n key and value pairs on the stack with one object; when a key occurs
        // twice, Boost.JSON keeps the last value.
        stack.push_object(n);
        return true;
    }
    bool on_string_part(json::string_view s, std::size_t, boost::system::error_code &)
    {
        stack.push_chars(s);
        return true;
    }
    bool on_string(json::string_view s, std::size_t, boost::system::error_code &)
    {
        stack.push_string(s);
        return true;
    }
    bool on_key_part(json::string_view s, std::size_t, boost::system::error_code &)
    {
        stack.push_chars(s);
        return true;
    }
    bool on_key(json::string_view s, std::size_t, boost::system::error_code &)
    {
        stack.push_key(s);
        return true;
    }
    bool on_number_part(json::string_view s, boost::system::error_code &)
    {
        number.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, json::string_view, boost::system::error_code &)
    {
        number.clear();
        stack.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, json::string_view, boost::system::error_code &)
    {
        number.clear();
        stack.push_uint64(u);
        return true;
    }
    bool on_double(double d, json::string_view s, boost::system::error_code &)
    {
        // Here s is only the last piece, so it is joined to the earlier ones before from_chars
        // reads the whole number.
        number.append(s.data(), s.size());
        double precise = d;
        const char *begin = number.data();
        const char *end = begin + number.size();
        const auto [ptr, ec] = std::from_chars(begin, end, precise);
        // Out of range keeps Boost's reading (infinity or zero); documents never hold such numbers.
        stack.push_double(ec == std::errc() && ptr == end ? precise : d);
        number.clear();
        return true;
    }
    bool on_bool(bool b, boost::system::error_code &)
    {
        stack.push_bool(b);
        return true;
    }
    bool on_null(boost::system::error_code &)
    {
        stack.push_null();
        return true;
    }
    bool on_comment_part(json::string_view, boost::system::error_code &) { return true; }
    bool on_comment(json::string_view, boost::system::error_code &) { return true; }
};

} // namespace

std::optional<json::value> parse(std::string_view text, json::storage_ptr memory)
{
    try {
        // The default options mean strict JSON, without comments or trailing commas, nested at
        // most 32 levels deep.
        json::basic_parser<PreciseHandler> parser(json::parse_options(), std::move(memory));
        boost::system::error_code ec;
        // The false says that no more text follows, so a cut-off document sets ec. Leftover text
        // does not: for "1 2" parsing stops before the 2, and the length check rejects it.
        const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
        if (ec || used != text.size())
            return std::nullopt;
        return parser.handler().stack.release();
    } catch (const std::exception &) {
        // Running out of memory ends here too, so an empty result does not always mean bad JSON.
        return std::nullopt;
    }
}

QString textFromUtf8(const char *data, qsizetype size)
{
    static constexpr char bom[] = "\xEF\xBB\xBF";
    // The size test comes first so that memcmp does not read past a text shorter than three bytes.
    if (size < 3 || std::memcmp(data, bom, 3) != 0)
        return QString::fromUtf8(data, size);
    // ConvertInitialBom makes the decoder keep the leading mark as an ordinary character.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(data, size));
}

} // namespace Json
