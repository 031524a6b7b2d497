/*
 * Filters typing in two ways: the quantity field refuses a bad edit whole, the amount field
 * repairs it.
 */
#include "input_validators.h"

#include "pos_screen_text.h"

QValidator::State QuantityInputValidator::validate(QString &input, int &) const
{
    return PosScreenText::acceptsQuantityText(input) ? Acceptable : Invalid;
}

QValidator::State AmountInputValidator::validate(QString &input, int &pos) const
{
    const QString kept = PosScreenText::keepAmountCharacters(input);
    if (kept.size() != input.size()) {
        // Counted from the old input, so before it is overwritten: "12a3" with the cursor at 3
        // becomes "123" with the cursor at 2.
        pos = int(PosScreenText::keepAmountCharacters(input.left(pos)).size());
        input = kept;
    }
    return Acceptable;
}
