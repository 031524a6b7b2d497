/*
 * Runs a pocket calculator one key at a time and turns its state into display text and an amount
 * in paisas. The entry stays text while it is typed and is read as a number only when an operator,
 * "=" or a query needs it. Between keys the left operand and the pending operator are either both
 * set or both absent. Keys change the state through apply, while the queries work out the pending
 * sum without changing anything, so an amount is available before "=" is pressed.
 */
#include "amount_input_controller.h"

#include "money.h"

#include <QRegularExpression>
#include <charconv>
#include <cmath>

namespace {

const QString kTimes = QString(QChar(0x00D7));
const QString kDivide = QString(QChar(0x00F7));

// Digits with at most one point and an optional leading minus (a result can be negative). Anything
// else, including a lone "." or "-", is not a number. Only finite values read.
std::optional<double> readNumber(const QString &text)
{
    const QByteArray ascii = text.toLatin1();
    qsizetype i = 0;
    if (i < ascii.size() && ascii[i] == '-')
        ++i;
    bool digit = false;
    bool point = false;
    for (qsizetype k = i; k < ascii.size(); ++k) {
        const char c = ascii[k];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    if (!digit || text.size() != ascii.size())
        return std::nullopt;
    double value = 0;
    const char *begin = ascii.constData();
    const char *end = begin + ascii.size();
    // from_chars ignores the locale, so the point is the decimal sign everywhere. The whole text
    // must be used up.
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ptr != end || ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool isWhole(double value)
{
    return std::isfinite(value) && value == std::trunc(value);
}

// A whole number without a point, even beyond the 64-bit range; -0 is written as 0.
QString wholeText(double value)
{
    // Minus zero compares equal to zero, so the test catches it and no "-0" is printed.
    return QString::number(value == 0 ? 0.0 : value, 'f', 0);
}

// Results that overflow (or an infinite product times zero) have no digits to show; the text does not
// read back as a number, so it can only be cleared or backspaced away.
const QString kNotANumber = QStringLiteral("Error");

// The largest amount the calculator gives: what twelve typed digits reach. A result beyond it is an
// error rather than a row of digits that no longer mean what was typed (a double's last places).
constexpr double kMaxRupees = 999'999'999'999.99;

bool outOfRange(double value)
{
    return !std::isfinite(value) || std::fabs(value) > kMaxRupees;
}

// Text for a result, rounded to two decimals without trailing zeros: 1500.5 becomes "1500.5" and
// 10 / 3 becomes "3.33". Whole numbers leave earlier, so the zeros of 1500 are not at risk.
QString fmt(double value)
{
    if (outOfRange(value))
        return kNotANumber;
    if (isWhole(value))
        return wholeText(value);
    static const QRegularExpression trailingZeros(QStringLiteral("\\.?0+$"));
    return QString::number(value, 'f', 2).remove(trailingZeros);
}

// Whatever is not one of the first three operators is treated as division; setOp is given no
// others than the four.
double applyOp(double left, const QString &op, double right)
{
    if (op == QLatin1String("+"))
        return left + right;
    if (op == QLatin1String("-"))
        return left - right;
    if (op == kTimes)
        return left * right;
    // Dividing by zero leaves the left operand as it was.
    return right == 0 ? left : left / right;
}

} // namespace

AmountInputController::AmountInputController(QObject *parent)
    : QObject(parent)
{
}

// The starting text counts as typed, not as a result, so a digit is added to it: "1500" and then 5
// gives "15005".
AmountInputController::AmountInputController(const QString &initialRupees, QObject *parent)
    : QObject(parent)
    , m_entry(initialRupees)
{
}

void AmountInputController::handleKey(const QString &key)
{
    apply(key);
    Q_EMIT changed();
}

bool AmountInputController::handleKeyPress(int key, const QString &text)
{
    const QString padKey = padKeyFor(key, text);
    if (padKey.isEmpty())
        return false;
    handleKey(padKey);
    return true;
}

void AmountInputController::reset(const QString &initialRupees)
{
    m_entry = initialRupees;
    m_accumulator.reset();
    m_pendingOp.reset();
    m_justEvaluated = false;
    Q_EMIT changed();
}

// Looks at the key code first, because keys such as Backspace and Return are known by their code
// and not by a printable text. Otherwise a single character decides; empty or longer text stands
// for no pad key.
QString AmountInputController::padKeyFor(int key, const QString &text)
{
    switch (key) {
    case Qt::Key_Backspace:
        return QStringLiteral("back");
    case Qt::Key_Delete:
    case Qt::Key_Clear:
        return QStringLiteral("C");
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("=");
    default:
        break;
    }
    if (text.size() != 1)
        return {};
    const QChar c = text.front();
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return QString(c);
    switch (c.unicode()) {
    case '.':
    case ',': // the decimal key of many number pads
        return QStringLiteral(".");
    case '+':
    case '-':
    case '=':
        return QString(c);
    case '*':
    case 'x':
    case 'X':
    case 0x00D7:
        return kTimes;
    case '/':
    case 0x00F7:
        return kDivide;
    case 'c':
    case 'C':
        return QStringLiteral("C");
    default:
        return {};
    }
}

QString AmountInputController::rupeesText(qint64 paisas)
{
    // Negated as an unsigned number, since the lowest 64-bit value has no positive counterpart.
    // -150050 gives 150050, and the text is "-1500.50".
    const quint64 magnitude = paisas < 0 ? 0 - quint64(paisas) : quint64(paisas);
    QString text = paisas < 0 ? QStringLiteral("-") : QString();
    text += QString::number(magnitude / 100);
    // Padded to two digits, so 5 paisas give "0.05" and not "0.5".
    if (magnitude % 100 != 0)
        text += QStringLiteral(".%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    return text;
}

// Carries out one pad key; a key it does not know changes nothing.
void AmountInputController::apply(const QString &key)
{
    if (key == QLatin1String("C")) {
        m_entry.clear();
        m_accumulator.reset();
        m_pendingOp.reset();
        m_justEvaluated = false;
    } else if (key == QLatin1String("back")) {
        // The error text is removed whole, since a shortened "Erro" would mean nothing.
        if (m_entry == kNotANumber) {
            m_entry.clear();
            m_justEvaluated = false;
        } else if (!m_entry.isEmpty()) {
            m_entry.chop(1);
        } else if (m_pendingOp) {
            // With nothing typed after the operator, backspace takes the operator away and the
            // left operand becomes the entry again: "12 +" goes back to "12".
            m_pendingOp.reset();
            m_entry = m_accumulator ? fmt(*m_accumulator) : QString();
            m_accumulator.reset();
        }
    } else if (key == QLatin1String("+") || key == QLatin1String("-") || key == kTimes || key == kDivide) {
        setOp(key);
    } else if (key == QLatin1String("=")) {
        equals();
    } else if (key == QLatin1String(".")) {
        appendDot();
    } else if (key == QLatin1String("00") ||
               (key.size() == 1 && key.front() >= QLatin1Char('0') && key.front() <= QLatin1Char('9'))) {
        appendDigits(key);
    }
}

void AmountInputController::appendDigits(const QString &digits)
{
    // After a result or an error, a digit starts a new number instead of being added to the old
    // text.
    if (m_justEvaluated || m_entry == kNotANumber) {
        m_entry.clear();
        m_justEvaluated = false;
    }
    // Together with the next branch this keeps out leading zeros: "00" on an empty entry gives
    // "0", and 5 after "0" gives "5".
    if (digits == QLatin1String("00") && (m_entry.isEmpty() || m_entry == QLatin1String("0"))) {
        m_entry = QStringLiteral("0");
    } else if (m_entry == QLatin1String("0") && digits.size() == 1) {
        // The point is not counted but the digits after it are, so 1234567890.12 is full and
        // further digits are ignored.
        m_entry = digits;
    } else if (m_entry.size() - m_entry.count(QLatin1Char('.')) < 12) {
        m_entry += digits;
    }
}

// A point with nothing before it gets a leading zero, and a second point in the same number is
// ignored.
void AmountInputController::appendDot()
{
    if (m_justEvaluated || m_entry == kNotANumber) {
        m_entry = QStringLiteral("0.");
        m_justEvaluated = false;
    } else if (!m_entry.contains(QLatin1Char('.'))) {
        m_entry = m_entry.isEmpty() ? QStringLiteral("0.") : m_entry + QLatin1Char('.');
    }
}

// Closes the current operand and remembers the operator. In 2 + 3 × the sum is worked out at once,
// leaving 5 as the left operand, so a following 4 gives 20.
void AmountInputController::setOp(const QString &op)
{
    const std::optional<double> typed = readNumber(m_entry);
    if (m_accumulator && m_pendingOp && typed && !m_justEvaluated) {
        const double result = applyOp(*m_accumulator, *m_pendingOp, *typed);
        if (outOfRange(result)) {
            // Nothing to go on from: the error shows until a digit, "C" or backspace replaces it.
            m_accumulator.reset();
            m_pendingOp.reset();
            m_entry = kNotANumber;
            m_justEvaluated = true;
            return;
        }
        // Kept unrounded, unlike the text of a result, so a chain such as 10 ÷ 3 × 3 does not lose
        // the decimals that the display leaves out.
        m_accumulator = result;
        m_entry.clear();
    } else if (typed) {
        m_accumulator = typed;
        m_entry.clear();
    } else if (!m_accumulator) {
        // An operator pressed before any number works on zero.
        m_accumulator = 0.0;
    }
    // Reached without a new operand as well, so pressing × right after "12 +" swaps the operator
    // and keeps the 12.
    m_pendingOp = op;
    m_justEvaluated = false;
}

void AmountInputController::equals()
{
    const std::optional<double> typed = readNumber(m_entry);
    // An unfinished sum such as "12 +" stays as it is, so the right operand can still be typed.
    if (!m_accumulator || !m_pendingOp || !typed)
        return;
    const double result = applyOp(*m_accumulator, *m_pendingOp, *typed);
    m_accumulator.reset();
    m_pendingOp.reset();
    // The result becomes the entry, rounded to two decimals. An operator goes on from it, while a
    // digit replaces it because of the flag below.
    m_entry = fmt(result);
    m_justEvaluated = true;
}

// The value as if "=" were pressed now, with the state left alone. "12 + 3" gives 15, and "12 +"
// gives the left operand, 12.
std::optional<double> AmountInputController::evaluate() const
{
    const std::optional<double> typed = readNumber(m_entry);
    std::optional<double> value;
    if (m_accumulator && m_pendingOp && typed)
        value = applyOp(*m_accumulator, *m_pendingOp, *typed);
    else if (typed)
        value = typed;
    else
        value = m_accumulator;
    // An overflowed result is no amount at all.
    if (value && outOfRange(*value))
        return std::nullopt;
    return value;
}

// Shows the pending sum as "12 + 3", with the left operand rounded for display.
QString AmountInputController::displayText() const
{
    if (!m_pendingOp || !m_accumulator)
        return m_entry;
    QString text = fmt(*m_accumulator) + QLatin1Char(' ') + *m_pendingOp;
    if (!m_entry.isEmpty())
        text += QLatin1Char(' ') + m_entry;
    return text;
}

QString AmountInputController::resolvedRaw() const
{
    const std::optional<double> value = evaluate();
    if (!value) {
        // A pending sum past the range is no amount, not the number typed last.
        if (m_accumulator && m_pendingOp && readNumber(m_entry))
            return kNotANumber;
        return m_entry;
    }
    // Two decimals at most, since a paisa is the smallest unit: 7 ÷ 3 gives "2.33".
    return isWhole(*value) ? wholeText(*value) : QString::number(*value, 'f', 2);
}

// Goes through the rounded text and not through the double, so the amount saved agrees with the
// one in resolvedRaw.
std::optional<qint64> AmountInputController::paisas() const
{
    return Money::parseToPaisas(resolvedRaw());
}

QString AmountInputController::problem() const
{
    // Covers a result that has already become the error text and a pending sum that would become
    // one. An entry that is merely empty or unfinished is no problem.
    if (m_entry == kNotANumber || (m_accumulator && m_pendingOp && !evaluate() && readNumber(m_entry)))
        return QStringLiteral("Amount bohat bara hai. C dabayein aur dobara likhein.");
    return {};
}

bool AmountInputController::hasPositiveAmount() const
{
    const std::optional<qint64> value = paisas();
    return value && *value > 0;
}

// Without an amount the QVariant is invalid, which QML sees as undefined and can tell from 0.
QVariant AmountInputController::paisasValue() const
{
    const std::optional<qint64> value = paisas();
    return value ? QVariant::fromValue(*value) : QVariant();
}
