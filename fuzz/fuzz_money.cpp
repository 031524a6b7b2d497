#include "amount_input_controller.h"
#include "fuzz_support.h"
#include "money.h"
#include "pos_decimal.h"

#include <array>

// Amounts and quantities the user types. Whatever reads as an amount is shown as text that reads back as
// the same amount (up to 10^13 paisas: beyond that the reading in doubles may land a paisa off); the
// calculator takes any text to start from and any keys after it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = Json::textFromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<qint64> paisas = Money::parseToPaisas(text);
    if (paisas) {
        Fuzz::check(*paisas >= 0, "a negative amount was read");
        const QString shown = Money::formatPaisas(*paisas);
        Fuzz::check(shown.startsWith(QLatin1String("Rs ")), "an amount shown without its currency");
        if (*paisas <= 10'000'000'000'000)
            Fuzz::check(Money::parseToPaisas(shown.mid(3)) == paisas, "a shown amount reads back different");
        Money::formatPaisasSigned(*paisas, QStringLiteral("+"));
        AmountInputController::rupeesText(*paisas);
    }
    PosDecimal::parse(text);

    // The first line starts the calculator; every byte after it is a key.
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    AmountInputController calculator(newline < 0 ? text : text.left(newline));
    static const std::array<QString, 17> keys = {
        QStringLiteral("C"),      QStringLiteral("back"),   QStringLiteral("+"), QStringLiteral("-"),
        QStringLiteral("\u00D7"), QStringLiteral("\u00F7"), QStringLiteral("="), QStringLiteral("."),
        QStringLiteral("00"),     QStringLiteral("0"),      QStringLiteral("1"), QStringLiteral("2"),
        QStringLiteral("5"),      QStringLiteral("7"),      QStringLiteral("9"), QStringLiteral("3"),
        QStringLiteral("x")};
    if (newline >= 0) {
        const QByteArray rest = text.mid(newline + 1).toUtf8();
        for (const char c : rest)
            calculator.handleKey(keys[size_t(static_cast<unsigned char>(c)) % keys.size()]);
    }
    calculator.displayText();
    calculator.resolvedRaw();
    calculator.hasPositiveAmount();
    return 0;
}
