/*
 * Follows receipt bytes from the print call to a printer, over a recording fake, a real local
 * socket listener and the Bluetooth class. A print checks address and data, connects if that
 * address has no open connection, then writes. An ordinary failure gives false, while a missing
 * adapter raises PrinterError. The routing printer picks the network or Bluetooth side from the
 * address.
 */
#include "bluetooth_thermal_printer.h"
#include "escpos_receipt.h"
#include "fake_thermal_printer.h"
#include "network_thermal_printer.h"
#include "receipt_logo.h"
#include "receipt_print.h"
#include "routing_thermal_printer.h"

#include <QBluetoothLocalDevice>
#include <QTest>

#include "loopback_printer.h"
#include "test_support.h"

namespace {

// Thirty items make the stream long enough to need several chunks when writes are paced.
SaleReceipt receiptWithLogo()
{
    SaleReceipt r;
    r.business.name = QStringLiteral("Ali Traders");
    r.business.contact = QStringLiteral("0300-1234567");
    for (int i = 0; i < 30; ++i)
        r.lines.append(
            SaleReceiptLine{QStringLiteral("Item %1").arg(i), 1.5, QStringLiteral("kg"), 1000 + i, 1500 + i});
    r.subtotalPaisas = 50000;
    r.netPaisas = 50000;
    r.paidPaisas = 60000;
    r.soldAt = DateTime::fromParts(2025, 3, 5, 15, 7, 0);
    QImage logo(300, 200, QImage::Format_RGB32);
    logo.fill(Qt::black);
    return r;
}

// Adds a logo, whose 6 bands of 426 bytes bring zero and high bytes into the stream, so a
// transport that treats the data as text would be caught.
QByteArray receiptBytes()
{
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    return buildEscPosBytes(receiptWithLogo(), ReceiptLogo::squareLogo(picture, 140));
}

} // namespace

// Sending receipts to printers: the print steps over the printer interface, the network printer against
// a real listener, Bluetooth on a machine without an adapter, and the choice between them.
class ReceiptPrintersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void printingConnectsOnlyWhenNeeded();
    void printingRefusesWhatCannotBePrinted();
    void printingAnotherPrinterConnectsToIt();
    void printersWithoutANameAreListedByAddress();
    void networkAddressesAreParsed_data();
    void networkAddressesAreParsed();
    void receiptArrivesAtANetworkPrinterByteForByte();
    void pacedWritesArriveWhole();
    void printerThatHungUpIsConnectedAgain();
    void unreachablePrinterFailsToPrint();
    void bluetoothWithoutAdapterFailsCleanly();
    void addressesChooseTheirPrinter();
};

// The fake records its calls, so the test can tell a reused connection from a new one. It also
// separates the outcomes: a failed write or connect gives false, a connect error is thrown.
void ReceiptPrintersTest::printingConnectsOnlyWhenNeeded()
{
    FakeThermalPrinter printer;
    const QString mac = QStringLiteral(" 00:11:22:33:44:55");
    QVERIFY(await(printEscPos(printer, "abc", mac)));
    QCOMPARE(printer.connectCalls, QStringList{mac}); // the address as given
    QVERIFY(await(printEscPos(printer, "def", mac)));
    QCOMPARE(printer.connectCalls.size(), 1); // the open connection is used again
    QCOMPARE(printer.writes.size(), 2);
    QCOMPARE(printer.writes.at(1).bytes, QByteArray("def"));
    QCOMPARE(printer.writes.at(1).address, mac);

    printer.writeSucceeds = false;
    QVERIFY(!await(printEscPos(printer, "ghi", mac)));

    FakeThermalPrinter off;
    off.connectSucceeds = false;
    QVERIFY(!await(printEscPos(off, "abc", mac)));
    // Nothing may be written after a failed connect.
    QVERIFY(off.writes.isEmpty());

    FakeThermalPrinter broken;
    broken.connectError = QStringLiteral("No Bluetooth adapter found on this computer");
    QVERIFY_THROWS_EXCEPTION(PrinterError, await(printEscPos(broken, "abc", mac)));
}

// A blank address or empty data is turned down before the printer is touched, so no connection is
// opened for a print that cannot happen.
void ReceiptPrintersTest::printingRefusesWhatCannotBePrinted()
{
    FakeThermalPrinter printer;
    QVERIFY(!await(printEscPos(printer, "abc", QStringLiteral("   "))));
    QVERIFY(!await(printEscPos(printer, QByteArray(), QStringLiteral("00:11:22:33:44:55"))));
    QVERIFY(printer.connectCalls.isEmpty());
    QVERIFY(printer.writes.isEmpty());
}

void ReceiptPrintersTest::printingAnotherPrinterConnectsToIt()
{
    // After a business switch the connection to the old printer is still open; the new business's
    // receipt must not come out there.
    FakeThermalPrinter printer;
    QVERIFY(await(printEscPos(printer, "shop a", QStringLiteral("00:11:22:33:44:55"))));
    QVERIFY(await(printEscPos(printer, "shop b", QStringLiteral("66:77:88:99:AA:BB"))));
    // An open connection counts only for the address it was made to, which is why the second print
    // connects again.
    QCOMPARE(printer.connectCalls, (QStringList{"00:11:22:33:44:55", "66:77:88:99:AA:BB"}));
    QCOMPARE(printer.writes.at(1).address, QStringLiteral("66:77:88:99:AA:BB"));
}

// A missing name and a name of blanks are treated alike: the address stands in, so no entry in the
// list is empty.
void ReceiptPrintersTest::printersWithoutANameAreListedByAddress()
{
    FakeThermalPrinter printer;
    printer.devices = {{QStringLiteral("MTP-II"), QStringLiteral("00:11:22:33:44:55")},
                       {QStringLiteral("  "), QStringLiteral("66:77:88:99:AA:BB")},
                       {QString(), QStringLiteral("tcp://10.0.0.5")}};
    QCOMPARE(await(listPairedPrinters(printer)), (QList<PairedPrinter>{{"MTP-II", "00:11:22:33:44:55"},
                                                                       {"66:77:88:99:AA:BB", "66:77:88:99:AA:BB"},
                                                                       {"tcp://10.0.0.5", "tcp://10.0.0.5"}}));
    QVERIFY(await(ensureBluetoothPermissions(printer)));
    printer.permission = false;
    QVERIFY(!await(ensureBluetoothPermissions(printer)));
    // A network printer needs no Bluetooth permission.
    QVERIFY(await(ensurePrinterPermissions(printer, QStringLiteral(" tcp://10.0.0.5:9100"))));
    // The fake still refuses permission here, so the network address above passed because of its
    // prefix, found despite the leading blank, and this one fails because it is asked about.
    QVERIFY(!await(ensurePrinterPermissions(printer, QStringLiteral("66:77:88:99:AA:BB"))));
}

// Blanks around the address, capitals and one closing slash are tolerated and the host comes out
// in lower case, but a real path or a user name makes the address invalid.
void ReceiptPrintersTest::networkAddressesAreParsed_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // 0: not a printer address
    QTest::newRow("host and port") << "tcp://192.168.1.50:9101"
                                   << "192.168.1.50" << 9101;
    QTest::newRow("default port") << "tcp://printer.local"
                                  << "printer.local" << 9100;
    QTest::newRow("blanks and capitals") << "  TCP://Printer.Local:9100/ "
                                         << "printer.local" << 9100;
    // The brackets only keep the colons of the host apart from the port, so they are not part of
    // the result.
    QTest::newRow("ipv6") << "tcp://[::1]:9100"
                          << "::1" << 9100;
    QTest::newRow("bluetooth") << "00:11:22:33:44:55"
                               << "" << 0;
    QTest::newRow("no host") << "tcp://:9100"
                             << "" << 0;
    QTest::newRow("port 0") << "tcp://host:0"
                            << "" << 0;
    // Cut down to 16 bits, 70000 would become 4464 and reach the wrong port, so it has to be
    // refused as a number first.
    QTest::newRow("port too large") << "tcp://host:70000"
                                    << "" << 0;
    QTest::newRow("a path") << "tcp://host/etc/passwd"
                            << "" << 0;
    QTest::newRow("a user") << "tcp://user@host:9100"
                            << "" << 0;
}

void ReceiptPrintersTest::networkAddressesAreParsed()
{
    QFETCH(QString, address);
    QFETCH(QString, host);
    QFETCH(int, port);
    const std::optional<NetworkThermalPrinter::Endpoint> endpoint = NetworkThermalPrinter::parseAddress(address);
    // Invalid rows must give no endpoint at all, not one with an empty host or port 0.
    if (port == 0) {
        QCOMPARE(endpoint, std::nullopt);
    } else {
        QVERIFY(endpoint);
        QCOMPARE(endpoint->host, host);
        QCOMPARE(int(endpoint->port), port);
    }
}

void ReceiptPrintersTest::receiptArrivesAtANetworkPrinterByteForByte()
{
    PrinterOnLoopback shop;
    NetworkThermalPrinter network;
    FakeThermalPrinter bluetooth;
    RoutingThermalPrinter printer(bluetooth, network);
    const QByteArray bytes = receiptBytes();
    QVERIFY(bytes.size() > 3000);

    QVERIFY(await(printEscPos(printer, bytes, shop.address())));
    // The print can finish before the listener has read everything, so the test keeps the event
    // loop running until the size is right and then compares the content once.
    QTRY_COMPARE(shop.received.size(), bytes.size());
    QCOMPARE(shop.received, bytes);

    // The second receipt goes down the same connection, also when the address is spelt differently.
    QVERIFY(await(printEscPos(printer, bytes, QStringLiteral(" TCP://127.0.0.1:%1/").arg(shop.server.serverPort()))));
    QTRY_COMPARE(shop.received.size(), 2 * bytes.size());
    QCOMPARE(shop.received, bytes + bytes);
    QCOMPARE(shop.connections, 1);
    QVERIFY(bluetooth.connectCalls.isEmpty());
}

void ReceiptPrintersTest::pacedWritesArriveWhole()
{
    // The Bluetooth pacing (chunks with pauses), exercised over a real socket.
    PrinterOnLoopback shop;
    NetworkThermalPrinter printer;
    // Chunks of 1000 bytes with pauses of 2 ms: the receipt, over 3000 bytes, takes at least four
    // and the 2500-byte block below takes three.
    printer.setTiming(SocketThermalPrinter::Timing{std::chrono::milliseconds(5000), std::chrono::milliseconds(5000),
                                                   1000, std::chrono::milliseconds(2)});
    const QByteArray bytes = receiptBytes();
    QVERIFY(await(printEscPos(printer, bytes, shop.address())));
    QTRY_COMPARE(shop.received.size(), bytes.size());
    QCOMPARE(shop.received, bytes);

    // Two receipts sent at once come out one after the other, never interleaved.
    shop.received.clear();
    const QByteArray other = QByteArray(2500, 'x');
    // A QCoro task starts running when it is called, so both prints are under way before either is
    // awaited. Unless the second waits its turn, its chunks would land in the pauses of the first.
    QCoro::Task<bool> first = printEscPos(printer, bytes, shop.address());
    QCoro::Task<bool> second = printEscPos(printer, other, shop.address());
    QVERIFY(await(std::move(first)));
    QVERIFY(await(std::move(second)));
    QTRY_COMPARE(shop.received.size(), bytes.size() + other.size());
    QCOMPARE(shop.received, bytes + other);
}

void ReceiptPrintersTest::printerThatHungUpIsConnectedAgain()
{
    PrinterOnLoopback shop;
    NetworkThermalPrinter printer;
    QVERIFY(await(printEscPos(printer, "first\n", shop.address())));
    QTRY_COMPARE(shop.received, QByteArray("first\n"));
    shop.hangUp();
    // The hang-up reaches the socket through the event loop, so this waits until the printer has
    // noticed. Only then does the next print open a new connection instead of writing to the old
    // one.
    QTRY_VERIFY(!await(printer.isConnected(shop.address())));
    QVERIFY(await(printEscPos(printer, "second\n", shop.address())));
    QTRY_COMPARE(shop.received, QByteArray("first\nsecond\n"));
    QCOMPARE(shop.connections, 2);
}

void ReceiptPrintersTest::unreachablePrinterFailsToPrint()
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The listener is gone when the block ends, so
        // connecting to that number is refused.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    NetworkThermalPrinter printer;
    QVERIFY(!await(printEscPos(printer, "abc", QStringLiteral("tcp://127.0.0.1:%1").arg(closedPort))));
    QVERIFY(!await(printer.isConnected(QStringLiteral("tcp://127.0.0.1:%1").arg(closedPort))));
    // An address without a host also gives false, not an exception.
    QVERIFY(!await(printEscPos(printer, "abc", QStringLiteral("tcp://"))));
}

void ReceiptPrintersTest::bluetoothWithoutAdapterFailsCleanly()
{
    // The expectations below hold only where no adapter exists, so other machines skip them.
    if (QBluetoothLocalDevice().isValid())
        QSKIP("this machine has a Bluetooth adapter");
    BluetoothThermalPrinter printer;
    // Questions about permission, devices and connection are answered with no or an empty list;
    // only an attempt to print raises the error.
    QVERIFY(!await(printer.permissionGranted()));
    QCOMPARE(await(printer.pairedDevices()), QList<PrinterDevice>());
    QVERIFY(!await(printer.isConnected(QStringLiteral("00:11:22:33:44:55"))));
    try {
        await(printEscPos(printer, "abc", QStringLiteral("00:11:22:33:44:55")));
        QFAIL("printing without an adapter did not fail");
    } catch (const PrinterError &e) {
        QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("No Bluetooth adapter found on this computer"));
    }
    // An address that is none is simply not a printer.
    QVERIFY(!await(printEscPos(printer, "abc", QStringLiteral("not an address"))));
}

void ReceiptPrintersTest::addressesChooseTheirPrinter()
{
    PrinterOnLoopback shop;
    FakeThermalPrinter bluetooth;
    bluetooth.permission = false;
    bluetooth.devices = {{QStringLiteral("MTP-II"), QStringLiteral("00:11:22:33:44:55")}};
    NetworkThermalPrinter unconfigured;
    // Neither side can print: Bluetooth is refused and no network printer is configured. The
    // temporary router lives until the end of the whole expression, so it outlasts the await.
    QVERIFY(!await(RoutingThermalPrinter(bluetooth, unconfigured).permissionGranted()));

    NetworkThermalPrinter network(
        NetworkThermalPrinter::addressesFromSetting(shop.address() + QStringLiteral(", junk ,") + shop.address()));
    RoutingThermalPrinter printer(bluetooth, network);
    // No Bluetooth here, but a network printer is configured: printing may go ahead.
    QVERIFY(await(ensureBluetoothPermissions(printer)));
    const QString expectedName = QStringLiteral("Network printer 127.0.0.1:%1").arg(shop.server.serverPort());
    // While Bluetooth is refused its paired device stays out of the list; once allowed, it comes
    // before the network printer.
    QCOMPARE(await(listPairedPrinters(printer)), (QList<PairedPrinter>{{expectedName, shop.address()}}));
    bluetooth.permission = true;
    QCOMPARE(await(listPairedPrinters(printer)),
             (QList<PairedPrinter>{{"MTP-II", "00:11:22:33:44:55"}, {expectedName, shop.address()}}));

    QVERIFY(await(printEscPos(printer, "bt", QStringLiteral("00:11:22:33:44:55"))));
    QVERIFY(await(printEscPos(printer, "net", shop.address())));
    // One write here and "net" alone at the listener show that each print went to one side and not
    // to both.
    QCOMPARE(bluetooth.writes.size(), 1);
    QCOMPARE(bluetooth.writes.at(0).bytes, QByteArray("bt"));
    QTRY_COMPARE(shop.received, QByteArray("net"));
}

QTEST_GUILESS_MAIN(ReceiptPrintersTest)
#include "test_receipt_printers.moc"
