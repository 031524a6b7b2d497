/*
 * Sends fuzzed requests to one DevServerStore that lives as long as the process.
 * LLVMFuzzerInitialize builds the Server, which opens the store and signs in two devices; each
 * input then makes one call as the first device or as nobody. After a push that is not refused,
 * the second device pulls and its cursor moves forward. What an input stores stays for the inputs
 * after it, so a failure may need the earlier ones to show again.
 */
#include "dev_server_store.h"
#include "fake_fuzz_clock.h"
#include "fuzz_support.h"
#include "json_read.h"

#include <QCoreApplication>
#include <boost/json/array.hpp>
#include <memory>

// The development server's request bodies, against one in-memory store for the whole run. The first
// byte picks the endpoint, the rest is the body (or, for the last, the Authorization header). Requests
// are either answered or refused with a status; whatever a push stores, another device's pull must
// hand out as JSON.
namespace {

struct Server {
    // Declared before the store, whose initializer takes it: members are built in the order they
    // are declared.
    FixedFuzzClock clock;
    DevServerStore store{QStringLiteral(":memory:"), clock, 3600};
    DevServerStore::Caller caller;
    DevServerStore::Caller otherDevice;
    qint64 otherCursor = 0;

    Server()
    {
        store.open();
        caller = signIn(QStringLiteral("hardware-1"));
        otherDevice = signIn(QStringLiteral("hardware-2"));
    }

    // Runs the whole sign-in: the code in the first reply goes straight into the second request,
    // and the token that comes back must authenticate. Both devices use the same phone and differ
    // only in their hardware id.
    DevServerStore::Caller signIn(const QString &hardware)
    {
        const json::object sent = store.requestOtp(json::object{{"phone", "03001234567"}});
        const json::object reply = store.verifyOtp(json::object{
            {"phone", "03001234567"}, {"code", sent.at("dev_code")}, {"hardware_uuid", Json::fromQString(hardware)}});
        const QString token = Json::toQString(reply.at("access_token").as_string());
        const std::optional<DevServerStore::Caller> who = store.authenticate("Bearer " + token.toLatin1());
        Fuzz::check(who.has_value(), "a fresh token is not accepted");
        return *who;
    }

    // The other device takes everything new; it must be JSON with the changes in a list.
    void pullOnOtherDevice()
    {
        const std::string text =
            store.pull(otherDevice, otherDevice.deviceId, json::object{{"cursor", otherCursor}, {"limit", 1000}});
        const std::optional<json::value> page = Json::parse(text);
        Fuzz::check(page && page->is_object(), "a pull reply is not a JSON object");
        const json::value *changes = JsonRead::find(page->get_object(), "changes");
        Fuzz::check(changes && changes->is_array(), "a pull reply without its list of changes");
        for (const json::value &change : changes->get_array())
            Fuzz::check(change.is_object() && change.get_object().at("payload").is_object(),
                        "a pulled change without its payload");
        // The next pull starts where this page ended, so later pushes do not make it check the
        // same changes again.
        otherCursor = JsonRead::requireInt64(page->get_object(), "next_cursor");
    }
};

Server *server = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    // Built inside the function, after the application object, and not as a global that would be
    // constructed before main.
    static Server instance;
    server = &instance;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Without a first byte there is no endpoint to pick, and size - 1 would wrap round to a huge
    // length.
    if (size == 0)
        return 0;
    const QByteArray rest = Fuzz::bytes(data + 1, size - 1);
    DevServerStore &store = server->store;
    const DevServerStore::Caller &caller = server->caller;
    try {
        // Bytes 4 and 11 both pick the push; a remainder of 6, as from 13, reaches the default
        // case.
        switch (data[0] % 7) {
        case 0:
            store.requestOtp(DevServerStore::bodyObject(rest));
            break;
        case 1:
            store.verifyOtp(DevServerStore::bodyObject(rest));
            break;
        case 2:
            store.refreshToken(DevServerStore::bodyObject(rest));
            break;
        case 3:
            store.updateTenantProfile(caller, DevServerStore::bodyObject(rest));
            break;
        case 4:
            // A refused push throws, which skips the pull below it.
            store.push(caller, caller.deviceId, DevServerStore::bodyObject(rest));
            server->pullOnOtherDevice();
            break;
        case 5: {
            const std::string reply = store.pull(caller, caller.deviceId, DevServerStore::bodyObject(rest));
            Fuzz::check(Json::parse(reply).has_value(), "a pull reply is not JSON");
            break;
        }
        default:
            store.authenticate(rest);
            break;
        }
    } catch (const DevServerStore::Refusal &refusal) {
        // Only a Refusal is caught; any other exception leaves the function and stops the fuzzer.
        Fuzz::check(refusal.status >= 400 && refusal.status < 500, "a refusal that is not the caller's fault");
    }
    return 0;
}
