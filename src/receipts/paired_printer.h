#pragma once

#include <QString>

// A printer offered for choice: the name shown to the user and the address kept in the business profile.
struct PairedPrinter {
    QString name;
    QString mac;
    friend bool operator==(const PairedPrinter &, const PairedPrinter &) = default;
};
