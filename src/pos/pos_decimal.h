#pragma once

#include <QStringView>
#include <optional>

// Decimal numbers typed by the user or stored as text ("2.5", "-3", "1e3", " 12.5 ").
namespace PosDecimal {

// The value of a trimmed decimal text; no value for anything else, and for a value that is not finite
// or does not fit a double, so a stored "1e400" can never reach a quantity or a percent.
std::optional<double> parse(QStringView text);

} // namespace PosDecimal
