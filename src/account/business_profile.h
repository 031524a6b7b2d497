#pragma once

#include "json.h"

#include <QByteArray>
#include <QString>
#include <boost/json/object.hpp>
#include <optional>

// One business's name, contact, type, logo and receipt-printer settings. The name, type, phone and address
// are shared with the server; the logo and printer settings never leave the machine.
struct BusinessProfile {
    QString name;
    QString contact;
    QString address;
    QString businessType; // a key of the business-type table, or "" while none is chosen
    std::optional<QString> logoPath;
    QString printerMac; // "" means no printer; may also hold "tcp://host:port" for a network printer
    QString printerName;
    bool paperMm58 = true;
    bool autoPrint = true;
    // Send receipts to the printer as a picture, so any script prints (the text form is Latin-1 only).
    bool receiptAsPicture = false;

    bool hasPrinter() const { return !printerMac.trimmed().isEmpty(); }

    struct Changes {
        std::optional<QString> name;
        std::optional<QString> contact;
        std::optional<QString> address;
        std::optional<QString> businessType;
        std::optional<QString> logoPath;
        std::optional<QString> printerMac;
        std::optional<QString> printerName;
        std::optional<bool> paperMm58;
        std::optional<bool> autoPrint;
        std::optional<bool> receiptAsPicture;
        bool clearLogo = false;
    };
    BusinessProfile copyWith(const Changes &changes) const;

    // The stored document, keys in order: name, contact, address, business_type, logo_path (null without a
    // logo), printer_mac, printer_name, paper_mm58, auto_print; then receipt_as_picture, only when true, so
    // the document of a profile without it is what older versions wrote.
    json::object toJson() const;
    QByteArray toDocument() const { return Json::writeBytes(toJson()); }
    // Missing or null keys take their defaults; a key holding another JSON type throws
    // JsonRead::DecodeError. Unknown keys are ignored.
    static BusinessProfile fromJson(const json::object &o);
    // Text that is not a JSON object throws JsonRead::DecodeError as well.
    static BusinessProfile fromDocument(const QByteArray &text);

    // This profile with the fields the server shares taken from its "/tenant/profile" reply: a name that
    // is not blank, and the type, phone and address when present (which may blank them). A field of the
    // wrong kind throws JsonRead::DecodeError before anything is taken.
    BusinessProfile withServerFields(const json::object &reply) const;

    friend bool operator==(const BusinessProfile &, const BusinessProfile &) = default;
};
