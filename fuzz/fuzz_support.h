#pragma once

#include "api_client.h"
#include "api_exception.h"
#include "json.h"

#include <QByteArray>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

// Shared by the fuzz targets. A broken expectation aborts, which libFuzzer reports as a crash and saves
// the input; an exception a reader does not document escapes and is reported the same way.
namespace Fuzz {

inline std::string_view view(const uint8_t *data, size_t size)
{
    return {reinterpret_cast<const char *>(data), size};
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check(bool condition, const char *what)
{
    if (!condition)
        fail(what);
}

// Replies start with one byte that picks the status and the content type (the seeds use 0: 200 and
// plain JSON); the rest is the body.
constexpr std::array<int, 8> kStatuses = {200, 201, 204, 400, 401, 404, 429, 500};
constexpr std::array<const char *, 6> kContentTypes = {"application/json",
                                                       "application/json; charset=utf-8",
                                                       "text/plain",
                                                       "application/json; charset=\"latin1\"",
                                                       "application/json;charset=utf-16",
                                                       ""};

// The body as the API client hands it on, or no value when the client turns it into an ApiException.
inline std::optional<json::object> decodeReply(const uint8_t *data, size_t size)
{
    if (size == 0)
        return std::nullopt;
    const int status = kStatuses[data[0] % kStatuses.size()];
    const char *contentType = kContentTypes[(data[0] / kStatuses.size()) % kContentTypes.size()];
    try {
        return ApiClient::decode(status, QByteArray(contentType), bytes(data + 1, size - 1));
    } catch (const ApiException &e) {
        check(status >= 400 && e.statusCode() == status, "a refusal with the wrong status");
        return std::nullopt;
    }
}

} // namespace Fuzz
