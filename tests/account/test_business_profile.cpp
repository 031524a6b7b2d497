#include "business_profile.h"
#include "business_types.h"
#include "json_read.h"
#include "text_caps.h"

#include <QTest>

class BusinessProfileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesKeysInOrder();
    void readsDocuments_data();
    void readsDocuments();
    void labelsBusinessTypes_data();
    void labelsBusinessTypes();
    void copiesWithChanges();
    void cutsLongTexts();
};

void BusinessProfileTest::writesKeysInOrder()
{
    BusinessProfile p;
    p.name = QStringLiteral("Ali Store");
    // The whole text is compared, which fixes the key order, null for an absent logo as against ""
    // for empty texts, and both flags being on by default.
    QCOMPARE(p.toDocument(), QByteArray(R"({"name":"Ali Store","contact":"","address":"","business_type":"",)"
                                        R"("logo_path":null,"printer_mac":"","printer_name":"","paper_mm58":true,)"
                                        R"("auto_print":true})"));
    p.logoPath = QStringLiteral("/logo.png");
    p.paperMm58 = false;
    QCOMPARE(BusinessProfile::fromDocument(p.toDocument()), p);
    // A leading U+FEFF is part of the text and survives a read and a write.
    p.name = QChar(0xFEFF) + p.name;
    // This address holds the mark and nothing else, so a reader that dropped a leading mark would
    // give back an empty address.
    p.address = QChar(0xFEFF) + QString();
    const QByteArray text = p.toDocument();
    // The literal is split because a hex escape takes in all hex digits that follow: unsplit, \xBF
    // and the A of "Ali" would be read as \xBFA.
    QVERIFY(text.startsWith("{\"name\":\"\xEF\xBB\xBF"
                            "Ali Store\""));
    QCOMPARE(BusinessProfile::fromDocument(text), p);
    QCOMPARE(BusinessProfile::fromDocument(text).toDocument(), text);
    // The picture setting is written only when on; older readers skip it as an unknown key.
    p.receiptAsPicture = true;
    const QByteArray withPicture = p.toDocument();
    QVERIFY(withPicture.endsWith(R"("auto_print":true,"receipt_as_picture":true})"));
    QCOMPARE(BusinessProfile::fromDocument(withPicture), p);
    // This text was written before the setting was turned on, so it lacks the key, and a missing
    // key must read as off.
    QVERIFY(!BusinessProfile::fromDocument(text).receiptAsPicture);
}

void BusinessProfileTest::readsDocuments_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("paper58");
    QTest::addColumn<bool>("autoPrint");
    QTest::addColumn<bool>("hasLogo");
    QTest::newRow("defaults for missing flags") << QByteArray(R"({"name":"A"})") << true << true << true << false;
    QTest::newRow("null logo") << QByteArray(R"({"logo_path":null,"paper_mm58":false})") << true << false << true
                               << false;
    QTest::newRow("unknown keys ignored")
        << QByteArray(R"({"extra":[1],"auto_print":false,"logo_path":"x"})") << true << true << false << true;
    // In the rows that cannot be read the last three values are not looked at, since
    // readsDocuments returns after checking the exception.
    QTest::newRow("name of wrong type") << QByteArray(R"({"name":5})") << false << true << true << false;
    // A quoted "true" is not converted and does not fall back to the default; it makes the whole
    // document unreadable.
    QTest::newRow("flag as text") << QByteArray(R"({"paper_mm58":"true"})") << false << true << true << false;
    QTest::newRow("not an object") << QByteArray("[]") << false << true << true << false;
    QTest::newRow("not json") << QByteArray("{") << false << true << true << false;
}

void BusinessProfileTest::readsDocuments()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, readable);
    QFETCH(bool, paper58);
    QFETCH(bool, autoPrint);
    QFETCH(bool, hasLogo);
    if (!readable) {
        QVERIFY_THROWS_EXCEPTION(JsonRead::DecodeError, BusinessProfile::fromDocument(text));
        return;
    }
    const BusinessProfile p = BusinessProfile::fromDocument(text);
    QCOMPARE(p.paperMm58, paper58);
    QCOMPARE(p.autoPrint, autoPrint);
    QCOMPARE(p.logoPath.has_value(), hasLogo);
}

void BusinessProfileTest::labelsBusinessTypes_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("label"); // "" for nothing
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks") << "   "
                            << "";
    // The lookup is exact: neither a capital letter nor a trailing blank is forgiven, so callers
    // must pass the key as stored.
    QTest::newRow("capitalised") << "Kiryana"
                                 << "";
    QTest::newRow("trailing blank") << "kiryana "
                                    << "";
    QTest::newRow("restaurant") << "restaurant"
                                << "Restaurant / Café";
    QTest::newRow("other") << "other"
                           << "Other";
}

void BusinessProfileTest::labelsBusinessTypes()
{
    QFETCH(QString, key);
    QFETCH(QString, label);
    const std::optional<QString> found = businessTypeLabel(key);
    // A missing label becomes a null QString, which compares equal to the "" in the rows.
    QCOMPARE(found.value_or(QString()), label);
    QCOMPARE(businessTypeOptions().size(), 11);
}

void BusinessProfileTest::copiesWithChanges()
{
    BusinessProfile p;
    p.logoPath = QStringLiteral("/old.png");
    p.printerMac = QStringLiteral("  ");
    // A printer address of blanks alone counts as no printer.
    QVERIFY(!p.hasPrinter());
    BusinessProfile::Changes c;
    c.logoPath = QStringLiteral("/new.png");
    // With both a new path and clearLogo set, clearing wins.
    c.clearLogo = true;
    c.printerMac = QStringLiteral("00:11:22:33:44:55");
    const BusinessProfile q = p.copyWith(c);
    QVERIFY(!q.logoPath.has_value());
    QVERIFY(q.hasPrinter());
    QCOMPARE(q.name, p.name);
}

// Stored or sent by the server, a name, contact or address beyond its cap is cut, never refused.
void BusinessProfileTest::cutsLongTexts()
{
    BusinessProfile p;
    // Each text is one character over its cap, so chop(1) below gives exactly the longest text
    // that is kept.
    p.name = QString(TextCaps::kName + 1, u'n');
    p.contact = QString(TextCaps::kName + 1, u'c');
    p.address = QString(TextCaps::kNote + 1, u'a');
    p.printerName = QStringLiteral("Counter");
    BusinessProfile expected = p;
    expected.name.chop(1);
    expected.contact.chop(1);
    expected.address.chop(1);
    QCOMPARE(BusinessProfile::fromDocument(p.toDocument()), expected);
    const json::object reply{{"business_name", Json::fromQString(p.name)},
                             {"phone", Json::fromQString(p.contact)},
                             {"address", Json::fromQString(p.address)}};
    BusinessProfile fromServer;
    // The server's fields do not include the printer name, so it is set beforehand to let the
    // whole profiles be compared.
    fromServer.printerName = p.printerName;
    QCOMPARE(fromServer.withServerFields(reply), expected);
}

QTEST_GUILESS_MAIN(BusinessProfileTest)
#include "test_business_profile.moc"
