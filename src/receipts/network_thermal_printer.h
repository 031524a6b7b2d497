#pragma once

#include "socket_thermal_printer.h"

#include <QStringList>
#include <optional>

// A network receipt printer (raw ESC/POS over TCP, usually port 9100). Its address, kept in the business
// profile in place of a Bluetooth address, reads "tcp://host:port" or "tcp://host".
class NetworkThermalPrinter final : public SocketThermalPrinter {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 9100;
    // Environment variable naming the network printers to offer, separated by commas or blanks.
    static constexpr const char *kSettingName = "RUKKA_NETWORK_PRINTERS";

    struct Endpoint {
        QString host;
        quint16 port = kDefaultPort;
        friend bool operator==(const Endpoint &, const Endpoint &) = default;
    };

    // Whether the address is meant for a network printer (it starts with "tcp://").
    static bool isNetworkAddress(const QString &address);
    // Host and port of "tcp://host[:port]"; nothing for anything else (a path, a user name, port 0).
    static std::optional<Endpoint> parseAddress(const QString &address);
    // The valid addresses of a setting's text, in order, without repeats.
    static QStringList addressesFromSetting(const QString &text);
    static QStringList configuredAddresses(); // from the environment variable above

    // `configured`: the printers offered for choice.
    explicit NetworkThermalPrinter(QStringList configured = {}, QObject *parent = nullptr);

    const QStringList &configured() const { return m_configured; }

    // The network needs no permission.
    QCoro::Task<bool> permissionGranted() override;
    // The configured printers, named after their host and port.
    QCoro::Task<QList<PrinterDevice>> pairedDevices() override;

protected:
    QIODevice *startConnection(const QString &address) override;
    LinkState linkState(QIODevice *socket) const override;
    void closeSocket(QIODevice *socket) override;
    QString canonicalAddress(const QString &address) const override;

private:
    QStringList m_configured;
};
