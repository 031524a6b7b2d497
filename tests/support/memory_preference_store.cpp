/*
 * Keeps text and booleans in one map and passes reads and writes through separate gates before
 * they touch it. Reads wait for the hold, then the delay; writes take only the delay. Faults are
 * tested after the waiting, so a switch flipped meanwhile still counts. A write that fails changes
 * neither the map nor the log.
 */
#include "memory_preference_store.h"

#include <QCoroTimer>
#include <chrono>

std::optional<QByteArray> MemoryPreferenceStore::peek(const QString &key) const
{
    const auto it = m_values.constFind(key);
    // A stored boolean counts as absent here, whereas read throws on a type mismatch.
    if (it == m_values.cend() || !std::holds_alternative<QByteArray>(*it))
        return std::nullopt;
    return std::get<QByteArray>(*it);
}

void MemoryPreferenceStore::holdReads(bool held)
{
    m_readsHeld = held;
    if (!held)
        m_readsReleased.notify();
}

QCoro::Task<void> MemoryPreferenceStore::waitWhileHeld()
{
    // Tested again after each wake-up, so a read stays held if holding was switched back on before
    // it resumed.
    while (m_readsHeld)
        co_await m_readsReleased.wait();
}

QCoro::Task<void> MemoryPreferenceStore::pause()
{
    if (m_delayMs > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(m_delayMs));
}

QCoro::Task<void> MemoryPreferenceStore::beforeWrite(const QString &key)
{
    co_await pause();
    // The empty prefix needs its own test because every key starts with it.
    if (m_failWrites || (!m_failPrefix.isEmpty() && key.startsWith(m_failPrefix)))
        throw PreferenceStoreError("injected write failure for " + key.toStdString());
}

template <typename T>
QCoro::Task<std::optional<T>> MemoryPreferenceStore::read(QString key)
{
    ++m_pendingReads;
    co_await waitWhileHeld();
    co_await pause();
    // Lowered before anything can throw, so failed reads don't stay counted as pending.
    --m_pendingReads;
    if (m_failReads)
        throw PreferenceStoreError("injected read failure for " + key.toStdString());
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        co_return std::nullopt;
    if (!std::holds_alternative<T>(*it))
        throw PreferenceStoreError("preference " + key.toStdString() + " holds a value of another type");
    co_return std::get<T>(*it);
}

QCoro::Task<std::optional<QByteArray>> MemoryPreferenceStore::getUtf8(QString key)
{
    return read<QByteArray>(std::move(key));
}

QCoro::Task<std::optional<bool>> MemoryPreferenceStore::getBool(QString key)
{
    return read<bool>(std::move(key));
}

QCoro::Task<void> MemoryPreferenceStore::setUtf8(QString key, QByteArray value)
{
    co_await beforeWrite(key);
    m_values.insert(key, value);
    m_writes.append({key, value});
}

QCoro::Task<void> MemoryPreferenceStore::setBool(QString key, bool value)
{
    co_await beforeWrite(key);
    m_values.insert(key, value);
    m_writes.append({key, value ? QByteArrayLiteral("true") : QByteArrayLiteral("false")});
}

QCoro::Task<void> MemoryPreferenceStore::remove(QString key)
{
    co_await beforeWrite(key);
    m_values.remove(key);
    m_writes.append({key, std::nullopt});
}
