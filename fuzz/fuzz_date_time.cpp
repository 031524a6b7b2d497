#include "date_time.h"
#include "fuzz_support.h"

#include <algorithm>

// Date-times in documents and payloads. Whatever parses is in range, every part of it can be asked
// for, and its text parses back to the same value. The UTF-8 and UTF-16 readers agree on ASCII text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text = Fuzz::view(data, size);
    const std::optional<DateTime> value = DateTime::parse(text);
    if (std::all_of(text.begin(), text.end(), [](char c) { return c > 0 && c < 0x7f; })) {
        const QString wide = QString::fromLatin1(text.data(), qsizetype(text.size()));
        Fuzz::check(DateTime::parse(QStringView(wide)) == value, "the two readers disagree");
    }
    if (!value)
        return 0;
    Fuzz::check(value->isInRange(), "a value outside the range was read");
    value->year();
    value->month();
    value->day();
    value->hour();
    value->minute();
    value->second();
    value->microsecond();
    value->date();
    value->toUtc();
    const QString iso = value->toIsoString();
    std::string appended;
    value->appendIso(appended);
    Fuzz::check(QString::fromStdString(appended) == iso, "the two writers disagree");
    Fuzz::check(DateTime::parse(QStringView(iso)) == value, "the written date-time reads back different");
    return 0;
}
