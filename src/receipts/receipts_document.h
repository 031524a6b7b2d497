#pragma once

#include "json.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>
#include <string_view>

// The receipts document (sale id → receipt object) kept as its stored text with an index of where each
// receipt sits in it. A shop collects tens of thousands of receipts in one document; with the index a
// receipt is read by parsing only its own object, and a new one is added by splicing its text in,
// instead of parsing and writing out the whole document every time.
class ReceiptsDocument {
public:
    // The empty document "{}".
    ReceiptsDocument();

    // The index of a stored text, or no value when the text is not a JSON object.
    static std::optional<ReceiptsDocument> read(const QByteArray &text);

    const QByteArray &text() const { return m_text; }
    qsizetype size() const { return m_entries.size(); }
    bool contains(const QString &id) const { return m_entries.contains(id); }
    // The value stored under `id` (the last one when a key occurs twice), or no value.
    std::optional<json::value> entry(const QString &id) const;
    // Sets the value under `id` to the given JSON text, replacing the value in place when the id is there
    // and adding it at the end otherwise. Everything else in the text stays byte for byte.
    void set(const QString &id, std::string_view valueJson);
    // The highest "billNumber" of any receipt in the document, 0 when none has one.
    qint64 highestBillNumber() const { return m_highestBill; }

private:
    struct Span {
        qsizetype begin = 0;
        qsizetype end = 0;
    };

    QByteArray m_text;
    QHash<QString, Span> m_entries;
    qsizetype m_close = 1; // position of the closing brace of the root object
    qint64 m_highestBill = 0;
};
