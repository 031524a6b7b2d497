#pragma once

#include "json.h"
#include "pos_records.h"

#include <QString>
#include <boost/json/object.hpp>

// One line of a finished sale, frozen at the time of sale.
struct SaleReceiptLine {
    QString name;
    double qty = 0.0;
    QString unit;
    qint64 unitPricePaisas = 0;
    qint64 lineTotalPaisas = 0; // fixed when sold; never recomputed from a stored line

    // Name, quantity, unit and price of the bill line, with its total rounded halves away from zero.
    static SaleReceiptLine fromCart(const CartLine &line);
    // Lenient: missing or odd fields get defaults ("pcs", 0), a quantity given as text is parsed.
    static SaleReceiptLine fromJson(const json::object &o);
    // Keys in order: name, qty (always a double), unit, unitPricePaisas, lineTotalPaisas.
    json::object toJson() const;

    friend bool operator==(const SaleReceiptLine &, const SaleReceiptLine &) = default;
};
