#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTest>
#include <exception>
#include <optional>

// Runs a task to completion in a nested event loop and gives its result, rethrowing its exception.
// (QCOMPARE cannot sit inside a coroutine, and QCoro::waitFor never returns when the task throws.)
template <class T>
T await(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    const auto runner = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                result.emplace(true);
            } else {
                result.emplace(co_await task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    QCoro::Task<void> running = runner();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Lets queued asynchronous steps run.
inline void settle(int ms = 0)
{
    QTest::qWait(ms);
}
