#pragma once

#include "run_to_completion.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QTest>
#include <exception>
#include <optional>

// Runs a task to completion and gives its result (QCOMPARE cannot sit inside a coroutine).
template <class T>
T await(QCoro::Task<T> &&task)
{
    return runToCompletion(std::move(task));
}

// Lets queued asynchronous steps run.
inline void settle(int ms = 0)
{
    QTest::qWait(ms);
}
