#pragma once

#include "preference_store.h"

#include <QString>
#include <array>
#include <optional>

// A small setting stored as the name of one of a fixed list of values.
namespace StoredChoice {

// The index of `name` among `names`, or no value.
template <size_t N>
std::optional<int> indexOf(const std::array<const char *, N> &names, const QString &name)
{
    for (size_t i = 0; i < N; ++i)
        if (name == QLatin1String(names[i]))
            return int(i);
    return std::nullopt;
}

// Reads the stored name under `key`; no value when it is absent, empty, unknown or unreadable.
template <size_t N>
QCoro::Task<std::optional<int>> read(PreferenceStore &prefs, QString key, std::array<const char *, N> names)
{
    std::optional<int> index;
    try {
        const std::optional<QString> stored = co_await prefs.getString(key);
        if (stored && !stored->isEmpty())
            index = indexOf(names, *stored);
    } catch (...) {
        // A store that cannot be read keeps the default.
    }
    co_return index;
}

} // namespace StoredChoice
