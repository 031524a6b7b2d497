/*
 * Holds the arithmetic of the bill and the copying of records. Line totals add up to the bill, the
 * discount is taken from the bill, the net is the difference, and the change due is what was paid
 * beyond the net. Amounts are whole paisas; quantities and percents are doubles, so rounding
 * happens once per line and once for the discount.
 */
#include "pos_records.h"

#include "numbers.h"
#include "pos_units.h"
#include "text_caps.h"

#include <algorithm>

// copyWith() also builds through this constructor, so an edited item gets the same name limit and
// unit spelling as a new one.
PosItem::PosItem(QString id, QString categoryId, QString name, qint64 salePricePaisas, const QString &unit,
                 std::optional<QString> imagePath, bool isActive)
    : m_id(std::move(id))
    , m_categoryId(std::move(categoryId))
    , m_name(TextCaps::cut(name, TextCaps::kName))
    , m_salePricePaisas(salePricePaisas)
    , m_unit(PosUnits::normalize(unit))
    , m_imagePath(std::move(imagePath))
    , m_isActive(isActive)
{
}

PosItem PosItem::copyWith(const Changes &c) const
{
    std::optional<QString> image = m_imagePath;
    if (c.clearImage)
        image.reset();
    else if (c.imagePath)
        image = c.imagePath;
    return PosItem(m_id, c.categoryId.value_or(m_categoryId), c.name.value_or(m_name),
                   c.salePricePaisas.value_or(m_salePricePaisas), c.unit.value_or(m_unit), std::move(image),
                   m_isActive);
}

std::optional<qint64> CartLine::checkedLineTotalPaisas() const
{
    // 5 paisas times 0.5 is 2.5 and becomes 3. Each line is rounded before the bill is summed.
    return Numbers::roundToInt64(double(unitPricePaisas) * qty);
}

PosState PosState::copyWith(Changes c) const
{
    PosState s = *this;
    if (c.categories)
        s.categories = std::move(*c.categories);
    if (c.items)
        s.items = std::move(*c.items);
    if (c.cart)
        s.cart = std::move(*c.cart);
    if (c.clearSelectedCategory)
        s.selectedCategoryId.reset();
    else if (c.selectedCategoryId)
        s.selectedCategoryId = std::move(c.selectedCategoryId);
    if (c.clearPendingQty)
        s.pendingQty.reset();
    if (c.discountPercent)
        s.discountPercent = *c.discountPercent;
    if (c.paidPaisas)
        s.paidPaisas = *c.paidPaisas;
    if (c.hydrated)
        s.hydrated = *c.hydrated;
    return s;
}

// One line that does not fit voids the whole sum, so a partial bill is never returned.
std::optional<qint64> PosState::checkedBillPaisas() const
{
    qint64 sum = 0;
    for (const CartLine &line : cart) {
        const std::optional<qint64> total = line.checkedLineTotalPaisas();
        if (!total)
            return std::nullopt;
        const std::optional<qint64> next = Numbers::checkedAdd(sum, *total);
        if (!next)
            return std::nullopt;
        sum = *next;
    }
    return sum;
}

qint64 PosState::discountPaisas() const
{
    const qint64 bill = billPaisas();
    // Written as a negation so that a NaN percent also means no discount.
    if (!(discountPercent > 0) || bill <= 0)
        return 0;
    // Multiply first, then divide, in floating point: the figure the counter has always shown.
    const std::optional<qint64> discount = Numbers::roundToInt64(double(bill) * discountPercent / 100.0);
    // Too large to represent means larger than the bill.
    if (!discount || *discount > bill)
        return bill;
    return std::max<qint64>(*discount, 0);
}

qint64 PosState::netPaisas() const
{
    const qint64 bill = billPaisas();
    if (bill <= 0)
        return 0;
    return bill - discountPaisas(); // the discount lies in 0..bill
}

// With a net of 9000 and 10000 paid, 1000 goes back.
qint64 PosState::returnPaisas() const
{
    const qint64 net = netPaisas();
    // net >= 0, so the difference cannot overflow once paid is larger.
    return paidPaisas > net ? paidPaisas - net : 0;
}

// Keeps the order of items. Inactive ones are left out even when their category is selected.
QList<PosItem> PosState::itemsForSelectedCategory() const
{
    QList<PosItem> shown;
    for (const PosItem &item : items)
        if (item.isActive() && (!selectedCategoryId || item.categoryId() == *selectedCategoryId))
            shown.append(item);
    return shown;
}
