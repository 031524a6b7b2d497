#pragma once

#include "change_notifier.h"
#include "thermal_printer.h"

#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <chrono>

// A printer reached over a stream socket (Bluetooth serial or TCP). Keeps one connection open between
// prints; a connection to another address is closed first. Subclasses make the socket and say what state
// it is in; this class connects, paces the writes and gives up after its timeouts.
class SocketThermalPrinter : public QObject, public ThermalPrinter {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds connectTimeout{15000};
        std::chrono::milliseconds writeTimeout{10000}; // for each chunk to leave
        qsizetype chunkBytes = 0;                      // 0: the whole stream at once
        std::chrono::milliseconds pause{0};            // between chunks
    };

    QCoro::Task<bool> isConnected(QString address) override;
    QCoro::Task<bool> connect(QString address) override;
    QCoro::Task<bool> writeBytes(QString address, QByteArray bytes) override;

    const Timing &timing() const { return m_timing; }
    void setTiming(const Timing &timing) { m_timing = timing; }

protected:
    SocketThermalPrinter(Timing timing, QObject *parent);

    enum class LinkState { Connecting, Connected, Closed };

    // A new socket, parented to this printer, that has started connecting to `address`, with its state
    // changes, errors and written bytes wired to socketChanged(). Nothing for an address this kind of
    // printer cannot reach. May throw PrinterError when the printer kind cannot be used at all.
    virtual QIODevice *startConnection(const QString &address) = 0;
    virtual LinkState linkState(QIODevice *socket) const = 0;
    virtual void closeSocket(QIODevice *socket) = 0;
    // The same printer address in one spelling, so that "tcp://host" and "tcp://host:9100" agree.
    virtual QString canonicalAddress(const QString &address) const { return address.trimmed(); }
    // To be called on every state change, error and write of the socket, so that waits look again.
    void socketChanged() { m_socketChanges.notify(); }
    QCoro::Task<void> waitForSocketChange(std::chrono::milliseconds timeout) { return m_socketChanges.wait(timeout); }

private:
    QCoro::Task<bool> writeChunks(QString canonical, QByteArray bytes);
    bool connectedTo(const QString &canonical) const;
    void dropConnection();

    Timing m_timing;
    QPointer<QIODevice> m_socket;
    QString m_address;        // canonical address of m_socket
    quint64 m_generation = 0; // advanced whenever the socket is replaced or dropped
    bool m_writing = false;   // one stream at a time: two receipts must not interleave on paper
    ChangeNotifier m_socketChanges{this};
    ChangeNotifier m_writeTurns{this};
};
