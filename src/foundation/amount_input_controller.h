#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

// The amount calculator behind the amount field and its key pad: what has been typed, a pending
// operation and its left operand. Operations apply strictly left to right as each operator is pressed
// (2 + 3 × 4 = 20), the way a shop's pocket calculator works. Every key, even an ignored one, ends
// with changed(), so a field bound to displayText always redraws.
//
// Keys: "C", "back", "+", "-", "×" (U+00D7), "÷" (U+00F7), "=", ".", "00" and "0" to "9".
class AmountInputController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayText READ displayText NOTIFY changed)
    Q_PROPERTY(QString resolvedRaw READ resolvedRaw NOTIFY changed)
    // The amount saving would use, in paisas; undefined when there is none (or it is negative).
    Q_PROPERTY(QVariant paisas READ paisasValue NOTIFY changed)
    Q_PROPERTY(bool hasPositiveAmount READ hasPositiveAmount NOTIFY changed)
    // Why the typed sum is no amount (it went past what the calculator holds), else empty.
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
public:
    explicit AmountInputController(QObject *parent = nullptr);
    // `initialRupees`: the starting text, shown as it is ("1500.50").
    explicit AmountInputController(const QString &initialRupees, QObject *parent = nullptr);

    Q_INVOKABLE void handleKey(const QString &key);
    // A desktop key press (Qt::Key and its text) applied as the pad key it stands for. Gives false for
    // a key the calculator has no use for, so the caller can let it through (Escape, Tab, ...).
    Q_INVOKABLE bool handleKeyPress(int key, const QString &text);
    // Starts over from `initialRupees` (empty: nothing typed).
    Q_INVOKABLE void reset(const QString &initialRupees = QString());

    // The pad key a desktop key press stands for, or an empty text.
    static QString padKeyFor(int key, const QString &text);
    // The starting text for an existing amount: whole rupees without decimals (1500), otherwise two
    // decimals (1500.50).
    static QString rupeesText(qint64 paisas);

    QString displayText() const;
    QString resolvedRaw() const;
    std::optional<qint64> paisas() const;
    bool hasPositiveAmount() const;
    QString problem() const;

Q_SIGNALS:
    void changed();

private:
    QVariant paisasValue() const;
    void apply(const QString &key);
    void appendDigits(const QString &digits);
    void appendDot();
    void setOp(const QString &op);
    void equals();
    std::optional<double> evaluate() const;

    QString m_entry;
    std::optional<double> m_accumulator;
    std::optional<QString> m_pendingOp;
    bool m_justEvaluated = false;
};
