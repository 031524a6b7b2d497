#include "auth_controller.h"
#include "auth_exception.h"
#include "fuzz_support.h"
#include "json_read.h"

// The reply to a code verification. A session it signs in to must survive being stored and restored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<json::object> reply = Fuzz::decodeReply(data, size);
    if (!reply)
        return 0;
    AuthSession session;
    try {
        session = AuthController::sessionFromVerification(*reply, QStringLiteral("03001234567"),
                                                          QStringLiteral("hardware-1"));
    } catch (const AuthException &) {
        return 0;
    } catch (const JsonRead::DecodeError &) {
        return 0;
    }
    const std::optional<json::value> written = Json::parse(Json::write(session.toJson()));
    Fuzz::check(written && written->is_object(), "the written session is not a JSON object");
    std::optional<AuthSession> restored = AuthSession::fromJson(written->get_object());
    // A session missing one of its texts (the server sent it empty) lasts this run only, by design.
    const bool complete = !session.accessToken.isEmpty() && !session.refreshToken.isEmpty() &&
                          !session.phone.isEmpty() && !session.userId.isEmpty() && !session.tenantId.isEmpty() &&
                          !session.businessName.isEmpty() && !session.deviceId.isEmpty();
    if (!complete) {
        Fuzz::check(!restored.has_value(), "a session missing a text restores");
        return 0;
    }
    Fuzz::check(restored.has_value(), "a signed-in session does not restore");
    Fuzz::check(restored->originTenantId == session.tenantId, "a restored session names another origin");
    restored->originTenantId.clear();
    Fuzz::check(*restored == session, "a signed-in session restores different");
    return 0;
}
