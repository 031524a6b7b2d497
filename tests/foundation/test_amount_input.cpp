/*
 * Feeds key names to AmountInputController and checks the text it shows, the text it resolves to
 * and the amount in paisas. Most cases are table rows: a slot ending in _data lists them, and its
 * namesake runs once per row. The order of keys matters, because the controller carries state from
 * key to key: the typed operand, a pending operator, a finished result or an error. Further tests
 * cover the changed() signal, results too large to hold, the mapping of desktop keys to pad keys,
 * and the text form of an amount.
 */
#include "amount_input_controller.h"

#include <QSignalSpy>
#include <QTest>

namespace {
const QString kTimes = QString(QChar(0x00D7));
const QString kDivide = QString(QChar(0x00F7));
} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data is no test of its
// own but fills the table for its namesake, so the two names must change together.
class AmountInputTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keySequences_data();
    void keySequences();
    void notifiesOnEveryKey();
    void overflowNeverBreaksTheDisplay();
    void desktopKeys_data();
    void desktopKeys();
    void rupeesTextOfAnAmount_data();
    void rupeesTextOfAnAmount();
};

// display is what the user sees, resolved is the value with a pending operation carried out, and
// paisas is that value times 100: "1200 + 350", "1550" and 155000. Whole values resolve without
// decimals, others with two, as in 1.50.
void AmountInputTest::keySequences_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("resolved");
    QTest::addColumn<qint64>("paisas"); // -1: no value

    const QString none;
    QTest::newRow("leading zero replaced") << none << QStringList{"0", "0", "5"} << "5"
                                           << "5" << qint64(500);
    QTest::newRow("00 on empty") << none << QStringList{"00"} << "0"
                                 << "0" << qint64(0);
    QTest::newRow("00 after a digit") << none << QStringList{"5", "00"} << "500"
                                      << "500" << qint64(50000);
    QTest::newRow("twelve digits kept") << none
                                        << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "1", "2"}
                                        << "123456789012"
                                        << "123456789012" << qint64(12345678901200);
    QTest::newRow("thirteenth digit ignored")
        << none << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "1", "2", "3"} << "123456789012"
        << "123456789012" << qint64(12345678901200);
    // Eleven digits are under the limit of twelve, so the key is taken whole and both of its zeros
    // go in.
    QTest::newRow("00 after eleven digits makes thirteen")
        << none << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "1", "00"} << "1234567890100"
        << "1234567890100" << qint64(123456789010000);
    // 1234567890.12 uses up the twelve digits, so the 3 is dropped by the digit limit and not by a
    // limit on decimals. The 10.129 row further down does accept three decimals.
    QTest::newRow("point not counted in the limit")
        << none << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", ".", "1", "2", "3"} << "1234567890.12"
        << "1234567890.12" << qint64(123456789012);
    QTest::newRow("second point ignored") << none << QStringList{"1", ".", "5", "."} << "1.5"
                                          << "1.50" << qint64(150);
    QTest::newRow("point on empty") << none << QStringList{"."} << "0."
                                    << "0" << qint64(0);
    QTest::newRow("divide by zero keeps left") << none << QStringList{"7", kDivide, "0", "="} << "7"
                                               << "7" << qint64(700);
    // 5 × 2 = 10; had the plus been kept, the result would be 7.
    QTest::newRow("second operator replaces first") << none << QStringList{"5", "+", kTimes, "2", "="} << "10"
                                                    << "10" << qint64(1000);
    // (2 + 3) × 4 = 20, where the usual precedence would give 14.
    QTest::newRow("left to right, no precedence") << none << QStringList{"2", "+", "3", kTimes, "4", "="} << "20"
                                                  << "20" << qint64(2000);
    // 0 - 5 = -5 is shown and resolved, but a negative value yields no amount, hence -1 in the
    // last column.
    QTest::newRow("operator first works on zero") << none << QStringList{"-", "5", "="} << "-5"
                                                  << "-5" << qint64(-1);
    QTest::newRow("equals without operator does nothing") << none << QStringList{"9", "="} << "9"
                                                          << "9" << qint64(900);
    QTest::newRow("digit after result starts afresh") << none << QStringList{"2", "+", "3", "=", "4"} << "4"
                                                      << "4" << qint64(400);
    // The result 5 loses its one digit and leaves the input empty, which is no amount rather than
    // 0.
    QTest::newRow("back after result drops its digit") << none << QStringList{"2", "+", "3", "=", "back"} << ""
                                                       << "" << qint64(-1);
    QTest::newRow("digit after backspaced result starts afresh")
        << none << QStringList{"2", "+", "3", "=", "back", "7"} << "7"
        << "7" << qint64(700);
    QTest::newRow("point after result starts afresh") << none << QStringList{"2", "+", "3", "=", "."} << "0."
                                                      << "0" << qint64(0);
    QTest::newRow("operator with nothing after it") << none << QStringList{"1", "2", "0", "0", "+"} << "1200 +"
                                                    << "1200" << qint64(120000);
    QTest::newRow("pending operation shown")
        << none << QStringList{"1", "2", "0", "0", "+", "3", "5", "0"} << "1200 + 350"
        << "1550" << qint64(155000);
    QTest::newRow("back takes the operator back") << none << QStringList{"1", "2", "0", "0", "+", "back"} << "1200"
                                                  << "1200" << qint64(120000);
    QTest::newRow("back on nothing does nothing") << none << QStringList{"back"} << ""
                                                  << "" << qint64(-1);
    QTest::newRow("negative result has no amount") << none << QStringList{"1", "0", "-", "2", "5", "="} << "-15"
                                                   << "-15" << qint64(-1);
    QTest::newRow("thirds") << none << QStringList{"1", kDivide, "3", "="} << "0.33"
                            << "0.33" << qint64(33);
    QTest::newRow("result trims zeros") << none << QStringList{"5", kDivide, "2", "="} << "2.5"
                                        << "2.50" << qint64(250);
    // 10.129 + 0 goes to 10.13, which is 1013 paisas; cutting off the third decimal would give
    // 1012.
    QTest::newRow("result rounds to two places")
        << none << QStringList{"1", "0", ".", "1", "2", "9", "+", "0", "="} << "10.13"
        << "10.13" << qint64(1013);
    QTest::newRow("nearly whole shows whole, resolves with decimals")
        << none << QStringList{"2", ".", "0", "0", "1", "+", "0", "="} << "2"
        << "2" << qint64(200);
    // The minus first carries out 8 ÷ 2, then waits for its own right-hand side.
    QTest::newRow("chained operator applies pending") << none << QStringList{"8", kDivide, "2", "-"} << "4 -"
                                                      << "4" << qint64(400);
    QTest::newRow("operator after result continues from it")
        << none << QStringList{"2", "+", "3", "=", kTimes, "2", "="} << "10"
        << "10" << qint64(1000);
    QTest::newRow("clear") << none << QStringList{"5", "+", "3", "C"} << ""
                           << "" << qint64(-1);
    // "12" must not be split into digits, although "00" is a valid key of two characters. U+0661
    // is an Arabic-Indic digit that QChar::isDigit() accepts, so the digit check has to be
    // narrower than that.
    QTest::newRow("unknown keys ignored") << none << QStringList{"5", "x", "12", "%", "\u0661"} << "5"
                                          << "5" << qint64(500);
    QTest::newRow("initial rupees unchanged") << "1500.50" << QStringList{} << "1500.50"
                                              << "1500.50" << qint64(150050);
    QTest::newRow("initial rupees then operation") << "1500" << QStringList{"+", "5", "0", "0", "="} << "2000"
                                                   << "2000" << qint64(200000);
}

void AmountInputTest::keySequences()
{
    QFETCH(QString, initial);
    QFETCH(QStringList, keys);
    QFETCH(QString, display);
    QFETCH(QString, resolved);
    QFETCH(qint64, paisas);

    AmountInputController amount(initial);
    for (const QString &key : keys)
        amount.handleKey(key);
    QCOMPARE(amount.displayText(), display);
    QCOMPARE(amount.resolvedRaw(), resolved);
    // A negative number in the table means an empty optional. The property must then be an invalid
    // QVariant and not 0, so that a reader can tell no amount from an amount of zero.
    QCOMPARE(amount.paisas(), paisas < 0 ? std::nullopt : std::optional<qint64>(paisas));
    QCOMPARE(amount.property("paisas"), paisas < 0 ? QVariant() : QVariant::fromValue(paisas));
    QCOMPARE(amount.hasPositiveAmount(), paisas > 0);
}

// changed() is expected once per handleKey() call, even when the key is unknown or has nothing to
// act on, and once for reset(): 4 after the keys, 5 after reset().
void AmountInputTest::notifiesOnEveryKey()
{
    AmountInputController amount;
    QSignalSpy spy(&amount, &AmountInputController::changed);
    amount.handleKey("5");
    amount.handleKey("nonsense");
    amount.handleKey("back");
    amount.handleKey("back"); // nothing left to drop
    QCOMPARE(spy.count(), 4);
    amount.reset("12");
    QCOMPARE(spy.count(), 5);
    QCOMPARE(amount.displayText(), "12");
}

void AmountInputTest::overflowNeverBreaksTheDisplay()
{
    // Multiplying on stops at the first product out of range: no amount, and nothing to go on from.
    AmountInputController amount;
    // Each round types 999999999999 and then ×. The second × has to carry out the pending product,
    // about 10^24, which does not fit a qint64.
    for (int i = 0; i < 2; ++i) {
        for (int d = 0; d < 12; ++d)
            amount.handleKey("9");
        amount.handleKey(kTimes);
    }
    QCOMPARE(amount.displayText(), "Error");
    QCOMPARE(amount.paisas(), std::nullopt);
    QVERIFY(!amount.hasPositiveAmount());
    // A result past what twelve digits reach is an error too, never the digits a double makes up
    // ("99999998999899996160"), and it says why.
    const auto typed = [](AmountInputController &a, const QString &keys) {
        for (const QChar c : keys)
            a.handleKey(c == QLatin1Char('*') ? kTimes : QString(c));
    };
    AmountInputController big;
    typed(big, QStringLiteral("999999999999*99999999="));
    QCOMPARE(big.displayText(), "Error");
    QCOMPARE(big.paisas(), std::nullopt);
    QVERIFY(!big.problem().isEmpty());
    // The next digit starts afresh rather than joining the error.
    big.handleKey("5");
    QCOMPARE(big.displayText(), "5");
    QVERIFY(big.problem().isEmpty());
    // A sum that runs past it on the next operator stops there as well; backspace clears the error.
    typed(big, QStringLiteral("99999999999*99999999*"));
    // The 5 typed before is still in the input, so the eleven nines make the operand 599999999999,
    // and the product is about 6 × 10^19.
    QCOMPARE(big.displayText(), "Error");
    big.handleKey("back");
    QCOMPARE(big.displayText(), "");
    // Still pending, a sum past the limit is no amount and says so.
    typed(big, QStringLiteral("999999999999*99"));
    // 999999999999 × 99 is about 9.9 × 10^13 rupees, or 9.9 × 10^15 paisas. That would fit a
    // qint64, so the refusal comes from the amount limit and not from the integer range.
    QCOMPARE(big.paisas(), std::nullopt);
    QVERIFY(!big.problem().isEmpty());
    // The largest amount itself is fine.
    AmountInputController most;
    typed(most, QStringLiteral("999999999999"));
    QCOMPARE(most.paisas(), std::optional<qint64>(99999999999900));
    QVERIFY(most.problem().isEmpty());
    // "C" starts over.
    amount.handleKey("C");
    amount.handleKey("4");
    QCOMPARE(amount.paisas(), std::optional<qint64>(400));
}

void AmountInputTest::desktopKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("padKey");
    QTest::newRow("digit") << int(Qt::Key_7) << "7"
                           << "7";
    QTest::newRow("keypad point") << int(Qt::Key_Period) << "."
                                  << ".";
    QTest::newRow("plus") << int(Qt::Key_Plus) << "+"
                          << "+";
    QTest::newRow("minus") << int(Qt::Key_Minus) << "-"
                           << "-";
    QTest::newRow("asterisk") << int(Qt::Key_Asterisk) << "*" << kTimes;
    QTest::newRow("slash") << int(Qt::Key_Slash) << "/" << kDivide;
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << "\b"
                               << "back";
    QTest::newRow("enter") << int(Qt::Key_Return) << "\r"
                           << "=";
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << "\r"
                                  << "=";
    QTest::newRow("equals") << int(Qt::Key_Equal) << "="
                            << "=";
    // This row carries no text, so Delete has to be recognised by its key code.
    QTest::newRow("delete clears") << int(Qt::Key_Delete) << ""
                                   << "C";
    QTest::newRow("escape passes") << int(Qt::Key_Escape) << "\x1b"
                                   << "";
    QTest::newRow("tab passes") << int(Qt::Key_Tab) << "\t"
                                << "";
    QTest::newRow("letter passes") << int(Qt::Key_A) << "a"
                                   << "";
}

void AmountInputTest::desktopKeys()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QString, padKey);
    QCOMPARE(AmountInputController::padKeyFor(key, text), padKey);
    AmountInputController amount;
    QSignalSpy spy(&amount, &AmountInputController::changed);
    // The return value tells whether the key was taken. An empty padKey must also leave changed()
    // silent, unlike an unknown key given to handleKey(). Backspace on this empty input has
    // nothing to drop and still counts as taken.
    QCOMPARE(amount.handleKeyPress(key, text), !padKey.isEmpty());
    QCOMPARE(spy.count(), padKey.isEmpty() ? 0 : 1);
}

void AmountInputTest::rupeesTextOfAnAmount_data()
{
    QTest::addColumn<qint64>("paisas");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << qint64(150000) << "1500";
    QTest::newRow("with paisas") << qint64(150050) << "1500.50";
    QTest::newRow("paisas below ten") << qint64(5) << "0.05";
    // This is -9223372036854775808 paisas. Its positive counterpart does not fit a qint64, so the
    // sign cannot be handled by negating the number in that type.
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << "-92233720368547758.08";
}

void AmountInputTest::rupeesTextOfAnAmount()
{
    QFETCH(qint64, paisas);
    QFETCH(QString, text);
    QCOMPARE(AmountInputController::rupeesText(paisas), text);
    // The text of a non-negative amount must read back to the same paisas, such as 5 to "0.05" and
    // back to 5. Negative values are left out because the controller reports no amount for them.
    if (paisas >= 0) {
        const AmountInputController amount(text);
        QCOMPARE(amount.paisas(), std::optional<qint64>(paisas));
    }
}

// Runs without a GUI application object. The .moc include has to follow the test class, because a
// class with Q_OBJECT is defined in this .cpp file.
QTEST_GUILESS_MAIN(AmountInputTest)
#include "test_amount_input.moc"
