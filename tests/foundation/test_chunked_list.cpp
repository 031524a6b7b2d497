/*
 * Applies one stream of pseudo-random edits to a ChunkedList and a QList and has compare() check
 * them against each other at intervals and at the end. compare() reads the same contents through
 * toList(), forward and backward iteration and at(), since one of these could be wrong while the
 * others are right. A second test copies a list, edits the original and checks the contents on
 * both sides.
 */
#include "chunked_list.h"

#include <QTest>
#include <random>

// Checks the chunked list against QList under random operations, and that copies never see each
// other's changes.
class ChunkedListTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void behavesLikeAList();
    void copiesAreIndependent();
};

namespace {
void compare(const ChunkedList<int> &chunked, const QList<int> &model)
{
    QCOMPARE(chunked.size(), model.size());
    QCOMPARE(chunked.toList(), model);
    qsizetype i = 0;
    for (int v : chunked)
        QCOMPARE(v, model.at(i++));
    for (qsizetype k = 0; k < model.size(); k += 97)
        QCOMPARE(chunked.at(k), model.at(k));
    // Walking back from the end meets every element in reverse.
    auto it = chunked.end();
    for (qsizetype k = model.size() - 1; k >= 0; --k)
        QCOMPARE(*--it, model.at(k));
    QVERIFY(it == chunked.begin());
}
} // namespace

void ChunkedListTest::behavesLikeAList()
{
    // A fixed seed repeats the same edits on every run, so a failure can be reproduced.
    std::mt19937 random(42);
    ChunkedList<int> chunked;
    QList<int> model;
    for (int step = 0; step < 20000; ++step) {
        const int op = int(random() % 10);
        const int value = int(random() % 1000);
        // An empty list gets a prepend whatever the operation, which keeps the % model.size()
        // below from dividing by zero. insert() may also hit the end, hence the + 1 there.
        if (op < 4 || model.isEmpty()) {
            chunked.prepend(value);
            model.prepend(value);
        } else if (op < 6) {
            chunked.append(value);
            model.append(value);
        } else if (op == 6) {
            const qsizetype at = qsizetype(random() % quint32(model.size() + 1));
            chunked.insert(at, value);
            model.insert(at, value);
        } else if (op == 7) {
            const qsizetype at = qsizetype(random() % quint32(model.size()));
            chunked.replace(at, value);
            model.replace(at, value);
        } else if (op == 8) {
            const qsizetype at = qsizetype(random() % quint32(model.size()));
            chunked.removeAt(at);
            model.removeAt(at);
        } else if (step % 50 == 0) {
            // Matches roughly one value in 97, so a call takes scattered elements out of the list.
            const auto pred = [value](int v) { return v % 97 == value % 97; };
            QCOMPARE(chunked.removeIf(pred), model.removeIf(pred));
        }
        if (step % 1000 == 0)
            compare(chunked, model);
    }
    compare(chunked, model);
    QCOMPARE(chunked.indexOf([&](int v) { return v == model.last(); }), model.indexOf(model.last()));
    QCOMPARE(chunked.indexOf([](int v) { return v < 0; }), -1);
}

void ChunkedListTest::copiesAreIndependent()
{
    ChunkedList<QString> original;
    for (int i = 0; i < 3000; ++i)
        original.append(QString::number(i));
    const ChunkedList<QString> snapshot = original;
    original.prepend(QStringLiteral("new"));
    original.replace(1500, QStringLiteral("changed"));
    original.removeAt(2999);
    original[10] = QStringLiteral("ten");
    // After the prepend, index n of the original is index n - 1 of the snapshot. The edits at
    // 1500, 2999 and 10 therefore hit the elements the snapshot holds at 1499, 2998 and 9, which
    // are checked below.
    QCOMPARE(snapshot.size(), 3000);
    QCOMPARE(snapshot.first(), QStringLiteral("0"));
    QCOMPARE(snapshot.at(1499), QStringLiteral("1499"));
    QCOMPARE(snapshot.at(2998), QStringLiteral("2998"));
    QCOMPARE(snapshot.at(9), QStringLiteral("9"));
    QCOMPARE(original.first(), QStringLiteral("new"));
    QCOMPARE(original.at(1500), QStringLiteral("changed"));
    QCOMPARE(original.at(10), QStringLiteral("ten"));
    QVERIFY(!(snapshot == original));
    ChunkedList<QString> empty;
    QVERIFY(empty.begin() == empty.end());
    QVERIFY(empty.isEmpty());
}

QTEST_GUILESS_MAIN(ChunkedListTest)
#include "test_chunked_list.moc"
