#include "auth_session.h"
#include "fuzz_support.h"
#include "json_read.h"

#include <boost/json/object.hpp>

// The stored session, as the sign-in restores it: a session that reads must write back to one that
// reads the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<json::value> parsed = Json::parse(Fuzz::view(data, size));
    if (!parsed || !parsed->is_object())
        return 0;
    std::optional<AuthSession> session;
    try {
        session = AuthSession::fromJson(parsed->get_object());
    } catch (const JsonRead::DecodeError &) {
        return 0;
    }
    if (!session)
        return 0;
    Fuzz::check(!session->originTenantId.isEmpty(), "a restored session without its origin business");
    session->isOriginTenant();
    sessionScope(session);
    const std::optional<json::value> written = Json::parse(Json::write(session->toJson()));
    Fuzz::check(written && written->is_object(), "the written session is not a JSON object");
    Fuzz::check(AuthSession::fromJson(written->get_object()) == session, "the written session reads back different");
    return 0;
}
