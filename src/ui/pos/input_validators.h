#pragma once

#include <QValidator>

// The quantity sheet's field: a text is taken only while it is empty or digits with at most one "."; any
// other edit is refused and the field keeps its previous text.
class QuantityInputValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};

// The discount and paid fields: only digits and "." stay; whatever else is typed or pasted is dropped and
// the cursor keeps its place among the characters that stay.
class AmountInputValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};
