#include "business_profile.h"
#include "fuzz_support.h"
#include "json_read.h"

// The server's copy of the business profile, merged into the stored one. The machine's own settings
// stay, the name is never blanked, and the merged profile stores and reads back as itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<json::object> reply = Fuzz::decodeReply(data, size);
    if (!reply)
        return 0;
    BusinessProfile stored;
    stored.name = QStringLiteral("Corner Shop");
    stored.logoPath = QStringLiteral("logo.png");
    stored.printerMac = QStringLiteral("tcp://192.0.2.7:9100");
    stored.printerName = QStringLiteral("Counter");
    stored.paperMm58 = false;
    BusinessProfile merged;
    try {
        merged = stored.withServerFields(*reply);
    } catch (const JsonRead::DecodeError &) {
        return 0;
    }
    Fuzz::check(!merged.name.trimmed().isEmpty(), "the server blanked the name");
    Fuzz::check(merged.logoPath == stored.logoPath && merged.printerMac == stored.printerMac &&
                    merged.printerName == stored.printerName && merged.paperMm58 == stored.paperMm58 &&
                    merged.autoPrint == stored.autoPrint,
                "the server changed a setting of this machine");
    Fuzz::check(BusinessProfile::fromDocument(merged.toDocument()) == merged,
                "the merged profile reads back different");
    return 0;
}
