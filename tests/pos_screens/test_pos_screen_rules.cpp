/*
 * Pins down how typed discounts, quantities and amounts are read and how figures are worded, using
 * plain calls with no shop behind them. The unit picker is checked as a list model, both grouped
 * and while searching. The hub test opens several RokarHubModel objects in turn over one
 * RokarHubMemory and one access controller, because what is remembered has to outlive each hub and
 * follow the tabs that the access mode shows.
 */
#include "input_validators.h"
#include "memory_preference_store.h"
#include "pos_screen_text.h"
#include "rokar_hub_model.h"
#include "unit_picker_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "test_support.h"

// The rules of the POS pages that need no store: how figures are worded, what the entries accept, the
// unit picker's lists and the rokar hub's tab memory.
class PosScreenRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void discountTyped_data();
    void discountTyped();
    void quantitySheet_data();
    void quantitySheet();
    void amountEntriesDropOtherCharacters();
    void figuresWorded();
    void unitPickerGroupsAndSearches();
    void rokarHubRemembersItsTab();
};

// Text that is no usable number gives 0, so a typing slip never grants a discount. Numbers outside
// the range are held between 0 and 100.
void PosScreenRulesTest::discountTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("percent");
    QTest::newRow("fraction") << "12.5" << 12.5;
    QTest::newRow("blanks and percent signs") << " 12.5 %" << 12.5;
    QTest::newRow("above 100") << "150" << 100.0;
    QTest::newRow("negative") << "-3" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("two points") << "1.2.3" << 0.0;
    // Beyond the largest double. It must give 0 like other unreadable text, not 100 like a number
    // that is merely too large.
    QTest::newRow("huge") << "1e400" << 0.0;
    // Qt's number parsing accepts "nan", and a NaN slips through ordinary range comparisons, so it
    // needs a row of its own.
    QTest::newRow("not a number") << "nan" << 0.0;
}

void PosScreenRulesTest::discountTyped()
{
    QFETCH(QString, text);
    QFETCH(double, percent);
    QCOMPARE(PosScreenText::parseDiscountPercent(text), percent);
}

// `accepted` is about what may stand in the field while typing, `saved` about what Save makes of
// it. "1." has to be accepted as a step towards "1.5", and a lone "." is accepted although it
// saves nothing.
void PosScreenRulesTest::quantitySheet_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("saved"); // 0: Save does nothing
    QTest::newRow("empty") << "" << true << 0.0;
    QTest::newRow("whole") << "5" << true << 5.0;
    QTest::newRow("fraction") << "5.85" << true << 5.85;
    QTest::newRow("leading point") << ".5" << true << 0.5;
    QTest::newRow("trailing point") << "1." << true << 1.0;
    QTest::newRow("point alone") << "." << true << 0.0;
    QTest::newRow("zero") << "0" << true << 0.0;
    QTest::newRow("second point") << "1.2." << false << 0.0;
    QTest::newRow("letter") << "1a" << false << 0.0;
    QTest::newRow("minus") << "-1" << false << 0.0;
    QTest::newRow("comma") << "1,5" << false << 0.0;
    // Unicode counts this character as a digit, but the field takes just 0 to 9.
    QTest::newRow("other script digit") << QString::fromUtf8("٣") << false << 0.0;
}

void PosScreenRulesTest::quantitySheet()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(double, saved);
    QCOMPARE(PosScreenText::acceptsQuantityText(text), accepted);
    // The validator and acceptsQuantityText() have to agree on each row, or the field and the
    // sheet would follow different rules.
    QuantityInputValidator validator;
    // validate() takes text and cursor by reference and may change both, so it gets copies.
    QString input = text;
    int pos = int(text.size());
    QCOMPARE(validator.validate(input, pos) == QValidator::Acceptable, accepted);
    // No quantity becomes 0 here, matching the table's marker for a Save that does nothing.
    QCOMPARE(PosScreenText::readQuantity(text).value_or(0.0), saved);
}

void PosScreenRulesTest::amountEntriesDropOtherCharacters()
{
    AmountInputValidator validator;
    // This validator repairs the text and does not reject it: a, the comma and b are dropped,
    // leaving "125.5". Two kept characters, 1 and 2, stood before the cursor, so it moves from 4
    // to 2.
    QString input = QStringLiteral("1a2,5b.5");
    int pos = 4; // after "1a2,"
    QCOMPARE(validator.validate(input, pos), QValidator::Acceptable);
    QCOMPARE(input, "125.5");
    QCOMPARE(pos, 2);
    QCOMPARE(PosScreenText::parsePaidPaisas(""), 0);
    QCOMPARE(PosScreenText::parsePaidPaisas("12.50"), 1250);
    QCOMPARE(PosScreenText::parsePaidPaisas("1.2.3"), 0);
    // 20 becomes 34, which is 14 more. A wide text is capped, here at 92, and 14 is the least
    // width even for a negative input or very little room.
    QCOMPARE(PosScreenText::amountFieldWidth(20, 200), 34.0);
    QCOMPARE(PosScreenText::amountFieldWidth(500, 200), 92.0);
    QCOMPARE(PosScreenText::amountFieldWidth(-30, 200), 14.0);
    QCOMPARE(PosScreenText::amountFieldWidth(20, 10), 14.0);
}

void PosScreenRulesTest::figuresWorded()
{
    QCOMPARE(PosScreenText::lineRateLabel(2.5, "kg", 24000), "2.5 kg × Rs 240");
    QCOMPARE(PosScreenText::lineRateLabel(3.0, "pcs", 12550), "3 pcs × Rs 125.50");
    QCOMPARE(PosScreenText::lineCount(1), "1 line");
    QCOMPARE(PosScreenText::lineCount(3), "3 lines");
    // Amounts are in paisas: 125000000 is 1,250,000 rupees, grouped in thousands and without
    // decimals when no paisas remain.
    QCOMPARE(PosScreenText::finishButton(125000000), "Finish - Rs 1,250,000");
    QCOMPARE(PosScreenText::finishButton(125050), "Finish - Rs 1,250.50");
    QCOMPARE(PosScreenText::discountPercent(10), "10%");
    QCOMPARE(PosScreenText::discountPercent(12.5), "12.5%");
    QCOMPARE(PosScreenText::priceFieldText(15000), "150");
    QCOMPARE(PosScreenText::priceFieldText(15050), "150.50");
    // The paisas are padded to two digits. Without the zero, 15005 would read "150.5", which is
    // fifty paisas.
    QCOMPARE(PosScreenText::priceFieldText(15005), "150.05");
    // The smallest qint64 has no positive counterpart, so simply negating it would overflow. The
    // text must still come out exact.
    QCOMPARE(PosScreenText::priceFieldText(std::numeric_limits<qint64>::min()), "-92233720368547758.08");
    QCOMPARE(PosScreenText::catalogItemLine(15000, "kgs"), "Rs 150 · per kg");
    QCOMPARE(PosScreenText::customerTooltip("", ""), "Customer details");
    QCOMPARE(PosScreenText::customerTooltip("", "0301"), "0301");
    // A name of blanks is neither a usable name nor an empty entry, so it gets a wording of its
    // own.
    QCOMPARE(PosScreenText::customerTooltip(" ", ""), "Customer");
    QCOMPARE(PosScreenText::quantityHint("kg"), "Enter qty (kg) — e.g. 1, 1.2, 5.85");
}

void PosScreenRulesTest::unitPickerGroupsAndSearches()
{
    UnitPickerModel picker;
    QAbstractItemModelTester tester(&picker);
    // "liter" is a spelling other than the listed code "L", and has to be matched to it for the
    // mark below.
    picker.setCurrentUnit("liter");
    QVERIFY(picker.grouped());
    // Nine common units in rows 0 to 8 and 20 others from row 9 make 29.
    QCOMPARE(picker.rowCount(), 29);
    QCOMPARE(picker.otherCountText(), "20 AUR");
    QCOMPARE(picker.index(8).data(UnitPickerModel::SectionRole).toString(), "common");
    QCOMPARE(picker.index(9).data(UnitPickerModel::SectionRole).toString(), "all");
    QStringList marked;
    for (int i = 0; i < picker.rowCount(); ++i)
        if (picker.index(i).data(UnitPickerModel::CurrentRole).toBool())
            marked << picker.codeAt(i);
    // Exactly one row may be marked, so a unit must not show up as current in both sections.
    QCOMPARE(marked, QStringList{"L"});
    QCOMPARE(picker.index(4).data(UnitPickerModel::LabelRole).toString(), "Litre (L)");

    picker.setQuery("k");
    QVERIFY(!picker.grouped());
    QStringList codes;
    for (int i = 0; i < picker.rowCount(); ++i)
        codes << picker.codeAt(i);
    // The search matches inside a word too, as "pkt" and "pack" show. The result is one flat list,
    // so its rows have no section.
    QCOMPARE(codes, (QStringList{"kg", "pkt", "pack"}));
    QCOMPARE(picker.index(0).data(UnitPickerModel::SectionRole).toString(), QString());

    picker.setQuery("   ");
    QVERIFY(picker.grouped());
    QCOMPARE(picker.rowCount(), 29);
    picker.setQuery("zzz");
    QVERIFY(picker.empty());

    picker.setQuery("");
    // This unit matches no row, and the picker must then mark nothing instead of falling back to
    // some default.
    picker.setCurrentUnit("Sack");
    for (int i = 0; i < picker.rowCount(); ++i)
        QVERIFY(!picker.index(i).data(UnitPickerModel::CurrentRole).toBool());
}

void PosScreenRulesTest::rokarHubRemembersItsTab()
{
    using Tab = RokarHubMemory::Tab;
    using Access = ModuleAccessController::ModuleAccess;
    MemoryPreferenceStore prefs;
    ModuleAccessController access(prefs);
    // The tabs depend on the access mode, so the stored mode has to be loaded before the first hub
    // is built.
    await(access.loaded());
    RokarHubMemory memory;

    {
        RokarHubModel hub(memory, access);
        QCOMPARE(hub.tabLabels(), (QStringList{"Cashbook", "Categories", "Items", "POS"}));
        QCOMPARE(hub.currentIndex(), 1); // first opening: "Categories"
        QVERIFY(!hub.goTo(1));           // the chip already shown: nothing to do
        QVERIFY(hub.goTo(2));
        QCOMPARE(memory.tab(), Tab::items);
    }
    // Without the cashbook the other tabs move down by one: "Items" goes from index 2 to 1. It is
    // still found because the memory holds the tab, not its index.
    await(access.setMode(Access::salesOnly));
    {
        RokarHubModel hub(memory, access);
        QCOMPARE(hub.tabLabels(), (QStringList{"Categories", "Items", "POS"}));
        QCOMPARE(hub.currentIndex(), 1); // still "Items"
        hub.pageChanged(2);              // swiped to "POS"
        QCOMPARE(memory.tab(), Tab::pos);
    }
    {
        RokarHubModel hub(memory, access);
        QCOMPARE(hub.currentIndex(), 2);
        QVERIFY(hub.goTo(0));
        // The khata comes back while the hub is open: the page stays on "Categories". The pager rebuilds
        // its pages on the signal and passes through others on the way; that is not a choice.
        QSignalSpy tabs(&hub, &RokarHubModel::tabsChanged);
        // Starts at a value no tab can have, so the check fails if the signal never comes.
        int indexSeenByPages = -1;
        connect(&hub, &RokarHubModel::tabsChanged, &hub, [&] {
            // The hub must already hold its new index when it emits, since pages read it while
            // rebuilding. Were the two stray page changes below taken as choices, the memory would
            // end on another tab than "Categories".
            indexSeenByPages = hub.currentIndex();
            hub.pageChanged(0);
            hub.pageChanged(3);
        });
        await(access.setMode(Access::both));
        QCOMPARE(tabs.size(), 1);
        QCOMPARE(indexSeenByPages, 1);
        QCOMPARE(hub.currentIndex(), 1);
        QCOMPARE(memory.tab(), Tab::categories);
        QVERIFY(hub.goTo(0));
        QCOMPARE(memory.tab(), Tab::cashbook);
    }
    await(access.setMode(Access::salesOnly));
    RokarHubModel hub(memory, access);
    QCOMPARE(hub.currentIndex(), 0); // a remembered cashbook opens on "Categories"

    // An index past the end gives the last tab. The flag says whether the cashbook is shown, which
    // is why index 0 means "Categories" when it is false.
    QCOMPARE(RokarHubMemory::tabAt(7, true), Tab::pos);
    QCOMPARE(RokarHubMemory::tabAt(0, false), Tab::categories);
    QCOMPARE(RokarHubMemory::tabIndex(Tab::pos, false), 2);
}

QTEST_GUILESS_MAIN(PosScreenRulesTest)
#include "test_pos_screen_rules.moc"
