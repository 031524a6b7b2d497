#pragma once

#include <QList>
#include <QString>
#include <optional>

// A catalog category. Never changed after creation: a change replaces it.
struct PosCategory {
    QString id;
    QString name;
    qint64 sortOrder = 0; // number of categories that existed when it was made; lists sort by it
    std::optional<QString> imagePath;

    friend bool operator==(const PosCategory &, const PosCategory &) = default;
};

// A saleable item. Its unit is normalized whenever an item is made, so it cannot hold an alias.
class PosItem {
public:
    PosItem() = default;
    PosItem(QString id, QString categoryId, QString name, qint64 salePricePaisas, const QString &unit,
            std::optional<QString> imagePath = std::nullopt, bool isActive = true);

    const QString &id() const { return m_id; }
    const QString &categoryId() const { return m_categoryId; }
    const QString &name() const { return m_name; }
    qint64 salePricePaisas() const { return m_salePricePaisas; }
    const QString &unit() const { return m_unit; }
    const std::optional<QString> &imagePath() const { return m_imagePath; }
    bool isActive() const { return m_isActive; }

    // Fields to change; id and isActive always stay. `clearImage` wins over a given image.
    struct Changes {
        std::optional<QString> categoryId = std::nullopt;
        std::optional<QString> name = std::nullopt;
        std::optional<qint64> salePricePaisas = std::nullopt;
        std::optional<QString> unit = std::nullopt;
        std::optional<QString> imagePath = std::nullopt;
        bool clearImage = false;
    };
    PosItem copyWith(const Changes &changes) const;

    friend bool operator==(const PosItem &, const PosItem &) = default;

private:
    QString m_id;
    QString m_categoryId;
    QString m_name;
    qint64 m_salePricePaisas = 0;
    QString m_unit = QStringLiteral("pcs");
    std::optional<QString> m_imagePath;
    bool m_isActive = true;
};

// One line of the bill: a snapshot of the item when it was first added, so later edits of the item
// leave the bill alone.
struct CartLine {
    QString itemId;
    QString name;
    qint64 unitPricePaisas = 0;
    double qty = 1.0;
    QString unit;

    // Price times quantity, halves away from zero; no value when that is not a representable amount.
    std::optional<qint64> checkedLineTotalPaisas() const;
    // Lines whose total does not fit are refused by the store and the reader; 0 keeps any other
    // hand-made line defined.
    qint64 lineTotalPaisas() const { return checkedLineTotalPaisas().value_or(0); }
    CartLine withQty(double newQty) const
    {
        CartLine l = *this;
        l.qty = newQty;
        return l;
    }

    friend bool operator==(const CartLine &, const CartLine &) = default;
};

// Everything the counter holds for one business: catalog, bill and selection.
struct PosState {
    QList<PosCategory> categories; // in the order added or received
    QList<PosItem> items;          // in the order added or received
    QList<CartLine> cart;          // one line per item, in the order added
    std::optional<QString> selectedCategoryId;
    std::optional<QString> pendingQty; // typed-ahead quantity; only arrives from a stored document
    double discountPercent = 0.0;      // 0..100
    qint64 paidPaisas = 0;             // 0: nothing entered
    bool hydrated = false;             // never stored

    // Fields to change; a field left empty keeps its value. There is deliberately no way to set
    // pendingQty, only to clear it.
    struct Changes {
        std::optional<QList<PosCategory>> categories = std::nullopt;
        std::optional<QList<PosItem>> items = std::nullopt;
        std::optional<QList<CartLine>> cart = std::nullopt;
        std::optional<QString> selectedCategoryId = std::nullopt;
        bool clearSelectedCategory = false; // wins over a given id
        bool clearPendingQty = false;
        std::optional<double> discountPercent = std::nullopt;
        std::optional<qint64> paidPaisas = std::nullopt;
        std::optional<bool> hydrated = std::nullopt;
    };
    PosState copyWith(Changes changes) const;

    // Sum of the line totals; no value when a line or the sum leaves the 64-bit range.
    std::optional<qint64> checkedBillPaisas() const;
    qint64 billPaisas() const { return checkedBillPaisas().value_or(0); }
    // billPaisas × discountPercent ÷ 100, halves away from zero, never above the bill.
    qint64 discountPaisas() const;
    qint64 netPaisas() const;
    // Change to hand back; 0 until more than the net has been paid.
    qint64 returnPaisas() const;
    // Active items of the selected category (of every category when none is selected).
    QList<PosItem> itemsForSelectedCategory() const;

    friend bool operator==(const PosState &, const PosState &) = default;
};
