/*
 * Pins down the unit catalog and the ways a typed unit is looked up in it. normalize() turns the
 * text into a code, find() into a catalog option or none, labelFor() into the text to show, and
 * search() into the matching options. Apart from the catalog check, the tests run from tables: a
 * _data slot fills the rows and its partner runs once for each row. They share no state, so a row
 * can be added without touching the others.
 */
#include "pos_units.h"

#include <QTest>

class PosUnitsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void catalogHoldsTwentyNineUniqueUnitsInOrder();
    // Qt Test pairs the slots by name: normalizes_data() runs first, then normalizes() once per
    // row. Renaming one of a pair without the other leaves the test without its table.
    void normalizes_data();
    void normalizes();
    void findsAndLabels_data();
    void findsAndLabels();
    void searches_data();
    void searches();
};

void PosUnitsTest::catalogHoldsTwentyNineUniqueUnitsInOrder()
{
    const QList<PosUnitOption> &units = PosUnits::catalog();
    QCOMPARE(units.size(), 29);
    QCOMPARE(units.first(), (PosUnitOption{"Piece", "pcs"}));
    QCOMPARE(units.at(4), (PosUnitOption{"Litre", "L"}));
    // Fixed positions pin the order as well as the content: a unit inserted anywhere before this
    // one moves ml from 26 to 27 and fails here, even if the count above is raised to match.
    QCOMPARE(units.at(26), (PosUnitOption{"ml", "ml"}));
    QCOMPARE(units.last(), (PosUnitOption{"Quintal", "qtl"}));
    QCOMPARE(units.first().label(), QStringLiteral("Piece (pcs)"));
    QStringList codes;
    // Codes have to differ by more than case, since find() ignores it: "BAG" finds bag, so a
    // second code "Bag" would make that lookup ambiguous.
    for (const PosUnitOption &u : units) {
        QVERIFY(!codes.contains(u.code.toLower()));
        codes.append(u.code.toLower());
    }
}

void PosUnitsTest::normalizes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("code");
    QTest::newRow("alias with blanks and capitals") << " Kilo "
                                                    << "kg";
    QTest::newRow("plural litres") << "LITRES"
                                   << "L";
    QTest::newRow("single l") << "l"
                              << "L";
    QTest::newRow("empty") << ""
                           << "pcs";
    QTest::newRow("blank") << "   "
                           << "pcs";
    QTest::newRow("piece") << "Pieces"
                           << "pcs";
    QTest::newRow("metre") << "metres"
                           << "m";
    QTest::newRow("gram") << "GRAMS"
                          << "g";
    QTest::newRow("carton") << "Cartons"
                            << "ctn";
    QTest::newRow("bottle") << "Bottle"
                            << "btl";
    QTest::newRow("dozen") << "dozen"
                           << "dz";
    QTest::newRow("unknown keeps its case") << " Sack "
                                            << "Sack";
    // find() would match this text to the code bag, yet normalize() changes only aliases and outer
    // blanks, so "Bag" comes back as typed.
    QTest::newRow("catalog code without alias keeps its case") << "Bag"
                                                               << "Bag";
    QTest::newRow("capital L stays") << "L"
                                     << "L";
}

void PosUnitsTest::normalizes()
{
    QFETCH(QString, typed);
    QFETCH(QString, code);
    QCOMPARE(PosUnits::normalize(typed), code);
}

void PosUnitsTest::findsAndLabels_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("found"); // code of the option, empty for none
    QTest::addColumn<QString>("label");
    QTest::newRow("alias") << "kgs"
                           << "kg"
                           << "Kg (kg)";
    QTest::newRow("alias of litre") << "Ltr"
                                    << "L"
                                    << "Litre (L)";
    QTest::newRow("code in capitals") << "BAG"
                                      << "bag"
                                      << "Bag (bag)";
    QTest::newRow("lower-case l") << "l"
                                  << "L"
                                  << "Litre (L)";
    QTest::newRow("empty is a piece") << ""
                                      << "pcs"
                                      << "Piece (pcs)";
    QTest::newRow("unknown") << "sack"
                             << ""
                             << "sack";
    // labelFor() hands an unknown unit back untouched, blanks included, where normalize() trims
    // it: " Sack " became "Sack" there.
    QTest::newRow("unknown keeps blanks") << " sack "
                                          << ""
                                          << " sack ";
}

void PosUnitsTest::findsAndLabels()
{
    QFETCH(QString, unit);
    QFETCH(QString, found);
    QFETCH(QString, label);
    const std::optional<PosUnitOption> option = PosUnits::find(unit);
    // A null QString equals an empty one, so a missing option compares equal to the empty "found"
    // column.
    QCOMPARE(option ? option->code : QString(), found);
    QCOMPARE(PosUnits::labelFor(unit), label);
}

void PosUnitsTest::searches_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("p") << "p" << QStringList{"Piece", "Packet", "Pair", "Plate", "Pack"};
    // The query is trimmed, its case is ignored and it may match anywhere in the title, as in
    // Bottle or ml. The comparison is ordered, so the titles must be listed as search() returns
    // them.
    QTest::newRow("capital L with blanks")
        << " L " << QStringList{"Litre", "Bottle", "Roll", "Plate", "Bundle", "ml", "Quintal"};
    // The title Quintal does not contain "qtl", so this row passes only if codes are searched too.
    QTest::newRow("code only") << "qtl" << QStringList{"Quintal"};
    QTest::newRow("nothing") << "xyz" << QStringList{};
}

void PosUnitsTest::searches()
{
    QFETCH(QString, query);
    QFETCH(QStringList, titles);
    QStringList got;
    for (const PosUnitOption &u : PosUnits::search(query))
        got.append(u.title);
    QCOMPARE(got, titles);
    // A query of blanks filters nothing and gives the full catalog, in the same order.
    QCOMPARE(PosUnits::search(QStringLiteral("  ")), PosUnits::catalog());
}

QTEST_GUILESS_MAIN(PosUnitsTest)
#include "test_pos_units.moc"
