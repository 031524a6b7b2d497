/*
 * Feeds the ledger codec, the money parser and the date parser with thousands of randomly spoiled
 * inputs. One test makes a few edits to a valid document, parses it, decodes it to a state and
 * encodes that state again; the other builds short texts from characters found in amounts and
 * dates. Both draw from generators with fixed seeds, so a failing round comes back on the next
 * run.
 */
#include "date_time.h"
#include "json_read.h"
#include "ledger_codec.h"
#include "money.h"

#include <QTest>
#include <random>

// Damaged documents and odd typed text must be refused or read, never crash or hit undefined behaviour
// (this runs again under the sanitizers).
class LedgerFuzzTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void damagedDocumentsNeverCrash();
    void oddTextNeverCrashes();
};

namespace {
// The two amounts are the largest and smallest 64-bit values and the dates mix several ISO forms,
// so a single added digit is enough to overflow.
QByteArray sampleDocument()
{
    return QByteArray(R"({"parties":[{"id":"p","type":"customer","name":"N","phone":null,"city":"L",)"
                      R"("imagePath":"/a.png","createdAt":"2024-03-05T14:07:09.123"}],)"
                      R"("entries":[{"id":"e","partyId":"p","amountPaisas":9223372036854775807,"type":"creditGiven",)"
                      R"("date":"2024-03-05T14:07:09.123456","recoveryAt":"2024-04-01T00:00:00.000Z","note":"n"}],)"
                      R"("cash":[{"id":"c","amountPaisas":-9223372036854775808,"isIn":true,"category":"Wasooli",)"
                      R"("date":"+012024-03-05T00:00:00+05:30","note":null,"linkedTxId":"e"}]})");
}
} // namespace

void LedgerFuzzTest::damagedDocumentsNeverCrash()
{
    std::mt19937 random(7);
    const QByteArray base = sampleDocument();
    const char alphabet[] = "{}[]\":,0123456789.eE+-TZnulltruefalse \\u00";
    int readable = 0;
    for (int round = 0; round < 5000; ++round) {
        QByteArray text = base;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // The size cannot reach zero: four edits remove at most 32 bytes from a document of
            // several hundred.
            const int at = int(random() % quint32(text.size()));
            switch (random() % 3) {
            case 0:
                text[at] = alphabet[random() % (sizeof alphabet - 1)];
                break;
            case 1:
                text.remove(at, 1 + int(random() % 8));
                break;
            default:
                text.insert(at, alphabet[random() % (sizeof alphabet - 1)]);
                break;
            }
        }
        const auto parsed = Json::parse(Json::view(text));
        if (!parsed || !parsed->is_object())
            continue;
        try {
            const LedgerState s = LedgerCodec::stateFromJson(parsed->get_object());
            // Whatever was read can be written again.
            QVERIFY(!LedgerCodec::encodeDocument(s).isEmpty());
            ++readable;
        } catch (const JsonRead::DecodeError &) {
        }
    }
    // Were every document refused, the encoding check above would never run and the test would
    // pass without proving anything.
    QVERIFY(readable > 0);
}

void LedgerFuzzTest::oddTextNeverCrashes()
{
    std::mt19937 random(11);
    const char alphabet[] = "0123456789+-.,eE TZz:NaInfity\t";
    for (int round = 0; round < 20000; ++round) {
        QByteArray text;
        // Lengths run from 0 to 39, so empty text is tried as well.
        const int length = int(random() % 40);
        for (int i = 0; i < length; ++i)
            text.append(alphabet[random() % (sizeof alphabet - 1)]);
        const QString s = QString::fromLatin1(text);
        const std::optional<qint64> paisas = Money::parseToPaisas(s);
        if (paisas)
            QVERIFY(*paisas >= 0);
        // Only acceptance of the written form is checked, not that both dates are equal.
        const std::optional<DateTime> dt = DateTime::parse(s);
        if (dt)
            QVERIFY(DateTime::parse(dt->toIsoString()).has_value());
    }
}

QTEST_GUILESS_MAIN(LedgerFuzzTest)
#include "test_ledger_fuzz.moc"
