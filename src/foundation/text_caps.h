#pragma once

#include <QString>
#include <optional>

// The longest names and notes kept. Longer text, typed or read from a document or the server, is cut,
// never refused: one huge name would otherwise reach every list row, receipt picture and export, and a
// record is worth more than the end of its name.
namespace TextCaps {

constexpr qsizetype kName = 200;  // parties, businesses, items, categories, customers, cash categories, cities
constexpr qsizetype kPhone = 40;  // phone numbers
constexpr qsizetype kNote = 1000; // entry and cash notes, addresses

// `text` cut to at most `limit` UTF-16 units, never between the two halves of a surrogate pair.
inline QString cut(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype end = limit;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

inline std::optional<QString> cut(const std::optional<QString> &text, qsizetype limit)
{
    return text ? std::optional<QString>(cut(*text, limit)) : std::nullopt;
}

} // namespace TextCaps
