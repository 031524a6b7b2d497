#pragma once

#include <QString>
#include <optional>

// The one place where an amount of paisas becomes text for the user, and where typed text becomes paisas.
class Money {
public:
    // "Rs 1,234.56", "Rs -0.01", "Rs 1,000" (no fraction for whole rupees).
    static QString formatPaisas(qint64 paisas);
    // The magnitude of `paisas` with the caller's sign text: "Rs +2.50".
    static QString formatPaisasSigned(qint64 paisas, const QString &sign);
    // A non-negative amount typed by the user, or no value. Grouping commas are ignored.
    static std::optional<qint64> parseToPaisas(const QString &text);

private:
    static QString groupWithCommas(quint64 rupees);
    static QString format(quint64 magnitude, const QString &sign);
    friend class MoneyTest;
};
