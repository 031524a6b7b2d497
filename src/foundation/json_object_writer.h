#pragma once

#include "date_time.h"
#include "json.h"

#include <QString>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

// Writes one object's members straight into a text, in the order given. The bytes are those of
// Json::append for an object built of the same members; what it saves is building that object first,
// which for a document of a hundred thousand records costs more than writing it.
class JsonObjectWriter {
public:
    explicit JsonObjectWriter(std::string &out)
        : m_out(out)
    {
        m_out.push_back('{');
    }
    void end() { m_out.push_back('}'); }

    JsonObjectWriter &text(std::string_view key, const QString &value)
    {
        name(key);
        Json::appendText(m_out, value);
        return *this;
    }
    JsonObjectWriter &text(std::string_view key, const std::optional<QString> &value)
    {
        return value ? text(key, *value) : null(key);
    }
    JsonObjectWriter &integer(std::string_view key, qint64 value)
    {
        name(key);
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, value);
        m_out.append(buf, r.ptr);
        return *this;
    }
    JsonObjectWriter &boolean(std::string_view key, bool value)
    {
        name(key);
        m_out += value ? "true" : "false";
        return *this;
    }
    JsonObjectWriter &dateTime(std::string_view key, const DateTime &value)
    {
        name(key);
        m_out.push_back('"');
        value.appendIso(m_out);
        m_out.push_back('"');
        return *this;
    }
    JsonObjectWriter &dateTime(std::string_view key, const std::optional<DateTime> &value)
    {
        return value ? dateTime(key, *value) : null(key);
    }
    JsonObjectWriter &null(std::string_view key)
    {
        name(key);
        m_out += "null";
        return *this;
    }

private:
    void name(std::string_view key)
    {
        if (!m_first)
            m_out.push_back(',');
        m_first = false;
        Json::appendString(m_out, key);
        m_out.push_back(':');
    }

    std::string &m_out;
    bool m_first = true;
};
