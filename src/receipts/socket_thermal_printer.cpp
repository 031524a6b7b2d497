/*
 * Holds one socket connection and sends byte streams over it in paced chunks, with a time limit on
 * connecting and on each chunk. Coroutines here suspend while the socket may be replaced, so each
 * remembers m_generation and compares it after waking; a different number means its socket pointer
 * must no longer be used. Writes take turns through m_writing, but connecting does not wait for
 * them: it drops the socket, and a write in progress then ends with false.
 */
#include "socket_thermal_printer.h"

#include <QCoroTimer>
#include <QDeadlineTimer>

using namespace std::chrono_literals;

SocketThermalPrinter::SocketThermalPrinter(Timing timing, QObject *parent)
    : QObject(parent)
    , m_timing(timing)
{
}

bool SocketThermalPrinter::connectedTo(const QString &canonical) const
{
    return m_socket && m_address == canonical && linkState(m_socket) == LinkState::Connected;
}

void SocketThermalPrinter::dropConnection()
{
    // Advanced before the socket is closed, so that a wait woken by the closing already sees that
    // its socket is gone. deleteLater() keeps the object alive until control is back in the event
    // loop, in case this runs inside one of its signals.
    ++m_generation;
    if (QIODevice *socket = m_socket) {
        m_socket.clear();
        m_address.clear();
        closeSocket(socket);
        socket->deleteLater();
    }
    // Waits on the dropped socket end at once instead of at their timeouts.
    socketChanged();
}

QCoro::Task<bool> SocketThermalPrinter::isConnected(QString address)
{
    co_return connectedTo(canonicalAddress(address));
}

QCoro::Task<bool> SocketThermalPrinter::connect(QString address)
{
    const QString canonical = canonicalAddress(address);
    dropConnection();
    QIODevice *socket = startConnection(address);
    if (!socket)
        co_return false;
    const quint64 generation = ++m_generation;
    m_socket = socket;
    m_address = canonical;

    // Waits on this printer, not on the socket: the socket may be replaced and deleted while we wait.
    const QDeadlineTimer deadline(m_timing.connectTimeout);
    // The generation is compared first because the socket may already be deleted, and linkState()
    // must not be given a dangling pointer.
    while (m_generation == generation && linkState(socket) == LinkState::Connecting) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
        if (remaining <= 0ms)
            break;
        co_await waitForSocketChange(remaining);
    }
    // A newer connect or a drop took over. Return without dropConnection(), which would close the
    // newer socket.
    if (m_generation != generation)
        co_return false;
    // Reached both when the connection failed and when it is still connecting at the deadline.
    if (linkState(socket) != LinkState::Connected) {
        dropConnection();
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> SocketThermalPrinter::writeBytes(QString address, QByteArray bytes)
{
    // Checked again after each wake-up, as another waiting write may have taken the turn first.
    while (m_writing)
        co_await m_writeTurns.wait();
    m_writing = true;
    bool written = false;
    // An exception becomes a plain false, so the lines that release the turn still run; otherwise
    // later writes would wait forever.
    try {
        written = co_await writeChunks(canonicalAddress(address), bytes);
    } catch (...) {
    }
    m_writing = false;
    m_writeTurns.notify();
    co_return bool(written);
}

QCoro::Task<bool> SocketThermalPrinter::writeChunks(QString canonical, QByteArray bytes)
{
    if (!connectedTo(canonical))
        co_return false;
    const quint64 generation = m_generation;
    QIODevice *socket = m_socket;
    // With 1000 bytes and chunks of 400 the offsets are 0, 400 and 800, and mid() cuts the last
    // part to 200. Empty input skips the loop and counts as written.
    const qsizetype chunk = m_timing.chunkBytes > 0 ? m_timing.chunkBytes : bytes.size();
    for (qsizetype offset = 0; offset < bytes.size(); offset += chunk) {
        if (offset > 0 && m_timing.pause > 0ms) {
            const std::chrono::milliseconds pause = m_timing.pause;
            co_await QCoro::sleepFor(pause);
        }
        // The connection may have been lost or replaced during the pause.
        if (m_generation != generation || linkState(socket) != LinkState::Connected)
            co_return false;
        const QByteArray part = bytes.mid(offset, chunk);
        // A short write would leave a gap in the stream, so the connection is given up.
        if (socket->write(part) != part.size()) {
            dropConnection();
            co_return false;
        }
        // Wait until the chunk has left for the printer before pausing or sending the next one.
        const QDeadlineTimer deadline(m_timing.writeTimeout);
        while (m_generation == generation && linkState(socket) == LinkState::Connected && socket->bytesToWrite() > 0) {
            const auto remaining =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
            if (remaining <= 0ms)
                break;
            co_await waitForSocketChange(remaining);
        }
        if (m_generation != generation)
            co_return false;
        if (linkState(socket) != LinkState::Connected || socket->bytesToWrite() > 0) {
            // A printer that stopped taking bytes: the next print connects afresh.
            dropConnection();
            co_return false;
        }
    }
    co_return true;
}
