#include "business_profile.h"
#include "fuzz_support.h"
#include "json_read.h"

// The stored business profile: a text that reads must write back to one that reads the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    BusinessProfile profile;
    try {
        profile = BusinessProfile::fromDocument(Fuzz::bytes(data, size));
    } catch (const JsonRead::DecodeError &) {
        return 0;
    }
    profile.hasPrinter();
    const QByteArray text = profile.toDocument();
    Fuzz::check(BusinessProfile::fromDocument(text) == profile, "the written profile reads back different");
    return 0;
}
