#pragma once

#include <QString>

// One sale unit of the catalog: the word shown and the code stored on items.
struct PosUnitOption {
    QString title; // "Piece"
    QString code;  // "pcs"

    // "Piece (pcs)"
    QString label() const { return title + QStringLiteral(" (") + code + QLatin1Char(')'); }

    friend bool operator==(const PosUnitOption &, const PosUnitOption &) = default;
};
