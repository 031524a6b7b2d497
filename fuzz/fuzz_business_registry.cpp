#include "auth_session.h"
#include "fuzz_support.h"
#include "json_read.h"
#include "karobar_registry_controller.h"

// The stored list of a user's businesses: a list that reads must write back to one that reads the same,
// and the session's business is always put in it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KarobarRegistryController::ParsedList parsed;
    try {
        parsed = KarobarRegistryController::parseList(Fuzz::bytes(data, size));
    } catch (const JsonRead::DecodeError &) {
        return 0;
    }
    for (const KarobarProfile &p : parsed.profiles)
        Fuzz::check(!p.id.isEmpty(), "a business without an id");
    const QByteArray text = KarobarRegistryController::listText(parsed.profiles);
    const KarobarRegistryController::ParsedList back = KarobarRegistryController::parseList(text);
    Fuzz::check(back.readable && back.profiles == parsed.profiles, "the written list reads back different");

    AuthSession session;
    session.tenantId = QStringLiteral("t-1");
    session.businessName = QStringLiteral("Corner Shop");
    const QList<KarobarProfile> ensured = KarobarRegistryController::ensureCurrent(parsed.profiles, session);
    Fuzz::check(std::any_of(ensured.cbegin(), ensured.cend(), [](const KarobarProfile &p) { return p.id == "t-1"; }),
                "the session's business is not in the list");
    return 0;
}
