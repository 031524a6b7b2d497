/*
 * Finds where each member of a root JSON object sits in its text and edits by splicing, so one
 * value can be read or replaced without rebuilding the rest. Reading first proves the text valid
 * with a full parse, then walks it once with skip helpers that do no checking of their own. From
 * then on the text, the spans and the position of the closing brace must change together, because
 * lookups cut the text at the stored spans.
 */
#include "receipts_document.h"

#include <algorithm>
#include <boost/json/monotonic_resource.hpp>

namespace {

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipWhitespace(const char *p, qsizetype n, qsizetype pos)
{
    while (pos < n && isWhitespace(p[pos]))
        ++pos;
    return pos;
}

// `pos` is at an opening quote; gives the position after the closing one.
qsizetype skipString(const char *p, qsizetype n, qsizetype pos)
{
    // A backslash takes the next character with it, so an escaped quote does not end the string.
    // An unclosed string gives n.
    for (++pos; pos < n; ++pos) {
        if (p[pos] == '\\')
            ++pos;
        else if (p[pos] == '"')
            return pos + 1;
    }
    return n;
}

// `pos` is at the first character of a value; gives the position after it. The text is known to be
// valid JSON, so brackets balance and scalars end at a delimiter.
qsizetype skipValue(const char *p, qsizetype n, qsizetype pos)
{
    const char first = p[pos];
    if (first == '"')
        return skipString(p, n, pos);
    if (first == '{' || first == '[') {
        int depth = 0;
        while (pos < n) {
            const char c = p[pos];
            if (c == '"') {
                // Strings are skipped whole, so a bracket inside a name does not change the depth.
                pos = skipString(p, n, pos);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return pos + 1;
            ++pos;
        }
        return n;
    }
    while (pos < n && p[pos] != ',' && p[pos] != '}' && p[pos] != ']' && !isWhitespace(p[pos]))
        ++pos;
    return pos;
}

QString decodeKey(const char *p, qsizetype begin, qsizetype end)
{
    const std::string_view literal(p + begin, size_t(end - begin));
    // The literal still has its quotes, hence + 1 and - 2: "ab" is 4 bytes and gives 2. Only a key
    // with an escape needs the parser.
    if (literal.find('\\') == std::string_view::npos)
        return Json::textFromUtf8(literal.data() + 1, qsizetype(literal.size()) - 2);
    const std::optional<json::value> key = Json::parse(literal);
    return key && key->is_string() ? Json::toQString(key->get_string()) : QString();
}

// The highest bill number written in a piece of document text. A key can only be matched this way: inside
// a JSON string every quote is escaped, so `"billNumber":` never occurs in a name or a note.
qint64 highestBillIn(std::string_view text)
{
    static constexpr std::string_view kKey = "\"billNumber\":";
    qint64 highest = 0;
    for (size_t at = text.find(kKey); at != std::string_view::npos; at = text.find(kKey, at + 1)) {
        qint64 number = 0;
        size_t pos = at + kKey.size();
        while (pos < text.size() && isWhitespace(text[pos]))
            ++pos;
        bool any = false;
        // Stopping at 2^53 leaves room for the last step: the result stays below 10 * 2^53, about
        // 9 * 10^16, which a qint64 holds. A minus sign is no digit, so negative numbers are
        // passed over.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && number < (qint64(1) << 53)) {
            number = number * 10 + (text[pos] - '0');
            any = true;
            ++pos;
        }
        if (any)
            highest = std::max(highest, number);
    }
    return highest;
}

} // namespace

ReceiptsDocument::ReceiptsDocument()
    : m_text(QByteArrayLiteral("{}"))
{
}

std::optional<ReceiptsDocument> ReceiptsDocument::read(const QByteArray &text)
{
    {
        // Validate first; the index below relies on well-formed text.
        json::monotonic_resource memory;
        const std::optional<json::value> parsed = Json::parse(Json::view(text), &memory);
        if (!parsed || !parsed->is_object())
            return std::nullopt;
    }
    ReceiptsDocument doc;
    doc.m_text = text;
    const char *p = text.constData();
    const qsizetype n = text.size();
    // For {"a":1} the key spans 1 to 4 and the value 5 to 6; the walk stops at the brace at 6,
    // which becomes m_close.
    qsizetype pos = skipWhitespace(p, n, 0) + 1; // after '{'
    pos = skipWhitespace(p, n, pos);
    while (pos < n && p[pos] == '"') {
        const qsizetype keyEnd = skipString(p, n, pos);
        const QString key = decodeKey(p, pos, keyEnd);
        pos = skipWhitespace(p, n, keyEnd) + 1; // after ':'
        pos = skipWhitespace(p, n, pos);
        const qsizetype valueEnd = skipValue(p, n, pos);
        // insert() overwrites, so of two equal keys the last span is kept; the earlier value stays
        // in the text without an index entry.
        doc.m_entries.insert(key, Span{pos, valueEnd});
        pos = skipWhitespace(p, n, valueEnd);
        if (pos < n && p[pos] == ',')
            pos = skipWhitespace(p, n, pos + 1);
    }
    doc.m_close = pos;
    doc.m_highestBill = highestBillIn(Json::view(text));
    return doc;
}

std::optional<json::value> ReceiptsDocument::entry(const QString &id) const
{
    const auto it = m_entries.constFind(id);
    if (it == m_entries.cend())
        return std::nullopt;
    return Json::parse(std::string_view(m_text.constData() + it->begin, size_t(it->end - it->begin)));
}

void ReceiptsDocument::set(const QString &id, std::string_view valueJson)
{
    m_highestBill = std::max(m_highestBill, highestBillIn(valueJson));
    const qsizetype length = qsizetype(valueJson.size());
    const auto it = m_entries.find(id);
    if (it != m_entries.end()) {
        const Span old = *it;
        m_text.replace(old.begin, old.end - old.begin, valueJson.data(), length);
        const qsizetype delta = length - (old.end - old.begin);
        if (delta != 0) {
            // Values that start after the replaced one move by the difference: growing from 10 to
            // 13 bytes pushes them and the closing brace 3 further. The entry's own begin is
            // equal, not greater, so only its end is set afterwards.
            for (Span &span : m_entries)
                if (span.begin > old.begin) {
                    span.begin += delta;
                    span.end += delta;
                }
            m_close += delta;
        }
        it->end = old.begin + length;
        return;
    }
    std::string member;
    if (!m_entries.isEmpty())
        member.push_back(',');
    Json::appendString(member, id.toStdString());
    member.push_back(':');
    // Computed while member holds just the comma, key and colon. Adding b with value 2 to {"a":1}
    // inserts at 6, so the value begins at 11 and the brace moves to 12.
    const qsizetype valueBegin = m_close + qsizetype(member.size());
    member.append(valueJson);
    m_text.insert(m_close, member.data(), qsizetype(member.size()));
    m_entries.insert(id, Span{valueBegin, valueBegin + length});
    m_close += qsizetype(member.size());
}
