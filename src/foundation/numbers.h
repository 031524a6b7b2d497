#pragma once

#include <QtGlobal>
#include <cmath>
#include <optional>

// Range-checked conversions from double to whole numbers. A value that is not finite or does not fit
// gives no value instead of undefined behaviour.
namespace Numbers {

// Nearest whole number, halves away from zero.
inline std::optional<qint64> roundToInt64(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = std::round(value);
    // 2^63 is exactly representable; every double below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    if (rounded >= limit || rounded < -limit)
        return std::nullopt;
    return static_cast<qint64>(rounded);
}

// Sum that reports overflow instead of wrapping.
inline std::optional<qint64> checkedAdd(qint64 a, qint64 b)
{
    qint64 out = 0;
    if (__builtin_add_overflow(a, b, &out))
        return std::nullopt;
    return out;
}

} // namespace Numbers
