#pragma once

#include <QCoroTask>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTest>
#include <chrono>

// Runs a task to completion on the current thread's event loop (QCOMPARE cannot sit inside a coroutine).
template <class T> T await(QCoro::Task<T> &&task) {
    return QCoro::waitFor(std::move(task));
}

// Lets queued asynchronous steps run.
inline void settle(int ms = 0) {
    QTest::qWait(ms);
}
