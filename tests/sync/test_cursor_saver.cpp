#include "change_notifier.h"
#include "cursor_saver.h"

#include <QTest>
#include <memory>

#include "test_support.h"

namespace {

// Books that are "written" once the gate opens.
struct Gate {
    QObject context;
    ChangeNotifier notifier{&context};
    bool open = false;
    void release()
    {
        open = true;
        notifier.notify();
    }
};

QCoro::Task<void> waitFor(Gate *gate)
{
    while (!gate->open)
        co_await gate->notifier.wait();
}

QCoro::Task<void> storeInto(QList<qint64> *stored, PullPosition position)
{
    stored->append(position.cursor);
    co_return;
}

QCoro::Task<void> failingBooks()
{
    throw std::runtime_error("books not written");
    co_return;
}

} // namespace

class CursorSaverTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storesTheLatestCursorAfterTheBooks();
    void keepsTheCursorBehindBooksThatFail();
    void neverReachesItsOwnerOnceDisposed();
};

void CursorSaverTest::storesTheLatestCursorAfterTheBooks()
{
    Gate gate;
    QList<qint64> stored;
    CursorSaver::Handle saver(CursorSaver::create([&gate] { return waitFor(&gate); },
                                                  [&stored](PullPosition c) { return storeInto(&stored, c); }));
    saver->save(PullPosition{1, true});
    saver->save(PullPosition{2, true});
    saver->save(PullPosition{3, true});
    settle();
    QVERIFY(stored.isEmpty());
    gate.release();
    await(saver->settled());
    // The first cursor was already waiting; the two after it fold into the latest.
    QCOMPARE(stored, (QList<qint64>{1, 3}));
}

void CursorSaverTest::keepsTheCursorBehindBooksThatFail()
{
    QList<qint64> stored;
    CursorSaver::Handle saver(CursorSaver::create([] { return failingBooks(); },
                                                  [&stored](PullPosition c) { return storeInto(&stored, c); }));
    saver->save(PullPosition{7, true});
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(saver->settled()));
    QVERIFY(stored.isEmpty());
}

void CursorSaverTest::neverReachesItsOwnerOnceDisposed()
{
    // The saver outlives its owner while it waits for the books; once the owner has gone, nothing of
    // it may be touched (the sanitizer build sees a use after free).
    auto gate = std::make_unique<Gate>();
    auto stored = std::make_unique<QList<qint64>>();
    std::weak_ptr<CursorSaver> weak;
    {
        Gate *g = gate.get();
        QList<qint64> *s = stored.get();
        auto saver = CursorSaver::create([g] { return waitFor(g); }, [s](PullPosition c) { return storeInto(s, c); });
        weak = saver;
        CursorSaver::Handle handle(saver);
        handle->save(PullPosition{5, true});
        settle();
    }
    QVERIFY(!weak.expired()); // still waiting for the books
    QVERIFY(weak.lock()->disposed());
    stored.reset();
    gate->release();
    QTRY_VERIFY(weak.expired());
    weak.reset();
}

QTEST_GUILESS_MAIN(CursorSaverTest)
#include "test_cursor_saver.moc"
