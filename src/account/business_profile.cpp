/*
 * Converts a business profile to and from its stored JSON, and builds changed copies of it from a
 * set of edits or a server reply. Stored text enters through fromDocument, which checks that it is
 * an object and hands it to fromJson, where defaults and length caps are applied. copyWith and
 * withServerFields work on a copy, so a throw while a reply is read leaves the profile as it was.
 * The copyWith path applies no caps.
 */
#include "business_profile.h"

#include "json_read.h"
#include "text_caps.h"

namespace {

QString stringOr(const json::object &o, std::string_view key, const QString &fallback)
{
    return JsonRead::optionalString(o, key).value_or(fallback);
}

bool boolOr(const json::object &o, std::string_view key, bool fallback)
{
    const json::value *v = JsonRead::find(o, key);
    // Null counts as missing, but a number such as 1 is not converted: it throws.
    if (!v || v->is_null())
        return fallback;
    if (!v->is_bool())
        JsonRead::fail(key, "must be a boolean");
    return v->get_bool();
}

} // namespace

BusinessProfile BusinessProfile::copyWith(const Changes &c) const
{
    BusinessProfile p = *this;
    // An unset optional keeps the current value, while one holding an empty text overwrites it.
    // That is how a printer is removed.
    if (c.name)
        p.name = *c.name;
    if (c.contact)
        p.contact = *c.contact;
    if (c.address)
        p.address = *c.address;
    if (c.businessType)
        p.businessType = *c.businessType;
    if (c.logoPath)
        p.logoPath = c.logoPath;
    // An unset logoPath already means "no change", so removal needs its own flag. Coming after the
    // assignment, it wins when both are given.
    if (c.clearLogo)
        p.logoPath.reset();
    if (c.printerMac)
        p.printerMac = *c.printerMac;
    if (c.printerName)
        p.printerName = *c.printerName;
    if (c.paperMm58)
        p.paperMm58 = *c.paperMm58;
    if (c.autoPrint)
        p.autoPrint = *c.autoPrint;
    if (c.receiptAsPicture)
        p.receiptAsPicture = *c.receiptAsPicture;
    return p;
}

json::object BusinessProfile::toJson() const
{
    json::object o;
    o.reserve(10);
    o.emplace("name", Json::fromQString(name));
    o.emplace("contact", Json::fromQString(contact));
    o.emplace("address", Json::fromQString(address));
    o.emplace("business_type", Json::fromQString(businessType));
    o.emplace("logo_path", JsonRead::fromOptional(logoPath));
    o.emplace("printer_mac", Json::fromQString(printerMac));
    o.emplace("printer_name", Json::fromQString(printerName));
    o.emplace("paper_mm58", paperMm58);
    o.emplace("auto_print", autoPrint);
    // Leaving the key out loses nothing, because fromJson reads a missing one as false.
    if (receiptAsPicture)
        o.emplace("receipt_as_picture", true);
    return o;
}

BusinessProfile BusinessProfile::fromJson(const json::object &o)
{
    BusinessProfile p;
    // Name and contact share one cap and the address has its own; the type, logo path and printer
    // fields are taken at full length.
    p.name = TextCaps::cut(stringOr(o, "name", QString()), TextCaps::kName);
    p.contact = TextCaps::cut(stringOr(o, "contact", QString()), TextCaps::kName);
    p.address = TextCaps::cut(stringOr(o, "address", QString()), TextCaps::kNote);
    p.businessType = stringOr(o, "business_type", QString());
    p.logoPath = JsonRead::optionalString(o, "logo_path");
    p.printerMac = stringOr(o, "printer_mac", QString());
    p.printerName = stringOr(o, "printer_name", QString());
    p.paperMm58 = boolOr(o, "paper_mm58", true);
    p.autoPrint = boolOr(o, "auto_print", true);
    p.receiptAsPicture = boolOr(o, "receipt_as_picture", false);
    return p;
}

BusinessProfile BusinessProfile::withServerFields(const json::object &reply) const
{
    const std::optional<QString> serverName = JsonRead::optionalString(reply, "business_name");
    const std::optional<QString> type = JsonRead::optionalString(reply, "business_type");
    const std::optional<QString> phone = JsonRead::optionalString(reply, "phone");
    const std::optional<QString> serverAddress = JsonRead::optionalString(reply, "address");
    BusinessProfile merged = *this;
    // The name is trimmed before it is cut, so outer spaces don't use up the cap: " Ali Store "
    // becomes "Ali Store", and a reply of only spaces keeps the current name.
    if (serverName && !serverName->trimmed().isEmpty())
        merged.name = TextCaps::cut(serverName->trimmed(), TextCaps::kName);
    if (type)
        merged.businessType = *type;
    if (phone)
        merged.contact = TextCaps::cut(*phone, TextCaps::kName);
    if (serverAddress)
        merged.address = TextCaps::cut(*serverAddress, TextCaps::kNote);
    return merged;
}

BusinessProfile BusinessProfile::fromDocument(const QByteArray &text)
{
    const std::optional<json::value> parsed = Json::parse(Json::view(text));
    // Valid JSON of another shape, such as [], is refused just like text that does not parse.
    if (!parsed || !parsed->is_object())
        throw JsonRead::DecodeError("business profile: not a JSON object");
    return fromJson(parsed->get_object());
}
