/*
 * Builds a whole shop counter in memory, so that page models can be tested against the real
 * controllers and stores. Counter seeds the preferences, starts the shop, then creates and
 * hydrates the POS and ledger controllers, both of which write to one recording outbox. services()
 * bundles these objects with the fakes for the screen models. Tests act through a model or a
 * controller, then read the outbox, the printer, the share service or the controllers' state.
 */
#pragma once

// A shop counter for the POS page models: the real POS, ledger and receipt stores and the business
// profile over an in-memory preference store, with a fake printer, clipboard, share service and picture
// maker.

#include "clipboard.h"
#include "fake_thermal_printer.h"
#include "ledger_controller.h"
#include "pos_controller.h"
#include "pos_receipt_store.h"
#include "pos_screen_services.h"
#include "receipt_picture_source.h"
#include "receipt_png.h"
#include "share_service.h"

#include <QCoroTimer>
#include <QPainter>
#include <QSignalSpy>

#include "shop_fixture.h"

// Keeps mutations in the order they were enqueued, so a test can check the sequence of changes as
// well as their content. Tests may clear rows to leave their setup out.
class RecordingOutbox final : public OutboxWriter {
public:
    QList<Mutation> rows;
    void enqueue(const Mutation &m) override { rows.append(m); }
};

// Draws a stand-in for the 280-unit card at 3 pixels per unit and encodes it as the real picture is.
class FakePictures final : public ReceiptPictureSource {
public:
    int calls = 0;
    bool withShownCard = false;
    bool fail = false;
    bool slow = false; // takes a moment, as drawing does

    // The arguments are taken by value because the slow path suspends: a reference could outlive
    // the caller's object by the time the coroutine resumes. A call counts even when it then
    // fails, and failure is reported as an empty byte array.
    QCoro::Task<QByteArray> receiptPng(SaleReceipt receipt, QPointer<QObject> shownCard) override
    {
        ++calls;
        withShownCard = !shownCard.isNull();
        if (slow) {
            const std::chrono::milliseconds pause(5);
            co_await QCoro::sleepFor(pause);
        }
        if (fail)
            co_return QByteArray();
        QImage card(280 * 3, (40 + 20 * int(receipt.lines.size())) * 3, QImage::Format_ARGB32);
        card.fill(Qt::white);
        // The painter is a temporary, so it has finished with the image before encode() reads it.
        QPainter(&card).fillRect(10, 10, 30, 30, Qt::black);
        co_return ReceiptPng::encode(card);
    }
};

inline BusinessProfile shopProfile()
{
    BusinessProfile p;
    p.name = QStringLiteral("Ali Traders");
    p.contact = QStringLiteral("0300-1234567");
    p.autoPrint = false;
    return p;
}

struct Counter {
    // Members are destroyed in reverse order, so shop and outbox stay above the controllers that
    // are given references or pointers to them.
    Shop shop;
    RecordingOutbox outbox;
    std::unique_ptr<PosController> pos;
    std::unique_ptr<LedgerController> ledger;
    std::unique_ptr<PosReceiptStore> receipts;
    FakeThermalPrinter printer;
    FakeClipboard clipboard;
    FakeShareService share;
    FakePictures pictures;

    explicit Counter(const BusinessProfile &profile = shopProfile(), const std::optional<QByteArray> &posDocument = {})
    {
        // Both documents must be in the preferences before start() and hydrate() run, or the
        // counter would come up without them. Their keys belong to the same id, t1.
        shop.prefs.put(profileKey(QStringLiteral("t1")), profile.toDocument());
        if (posDocument)
            shop.prefs.put(QStringLiteral("rukkabooks_pos_v1_t1"), *posDocument);
        shop.start();
        pos = std::make_unique<PosController>(
            PosController::Services{shop.prefs, *shop.auth, shop.clock, shop.uuids, &outbox});
        ledger = std::make_unique<LedgerController>(shop.prefs, *shop.auth, shop.clock, shop.uuids, &outbox);
        receipts = std::make_unique<PosReceiptStore>(shop.prefs, *shop.auth, shop.clock);
        await(pos->hydrate());
        await(ledger->hydrate());
    }
    // Waits for both controllers to flush while the shop and the outbox still exist; members are
    // destroyed only after this body ends.
    ~Counter()
    {
        await(pos->flush());
        await(ledger->flush());
    }

    // Without an argument the counter's own fake printer is used. Declare the Counter before any
    // model built from this bundle, so that the model is destroyed first.
    PosScreenServices services(ThermalPrinter *usePrinter = nullptr)
    {
        return PosScreenServices{
            *pos,
            *ledger,
            *receipts,
            *shop.profile,
            *shop.auth,
            shop.clock,
            ReceiptDeliveryServices{usePrinter ? *usePrinter : printer, clipboard, share, pictures}};
    }

    // Two categories (added in order) and three items.
    void stock()
    {
        const PosCategory grocery = pos->addCategory(QStringLiteral("Grocery"));
        const PosCategory tea = pos->addCategory(QStringLiteral("Tea"));
        // Prices are in paisas: 24000 is Rs 240 and 12550 is Rs 125.50. Only Rice has a picture.
        pos->addItem(grocery.id, QStringLiteral("Sugar"), std::nullopt, 24000, QStringLiteral("kg"));
        pos->addItem(grocery.id, QStringLiteral("Rice"), QStringLiteral("data:image/png;base64,AAAA"), 30000,
                     QStringLiteral("kg"));
        pos->addItem(tea.id, QStringLiteral("Tapal"), std::nullopt, 12550, QStringLiteral("pkt"));
    }
    // Matches the name exactly and returns the first hit, or an empty string when there is none.
    QString itemId(const QString &name) const
    {
        for (const PosItem &item : pos->state().items)
            if (item.name() == name)
                return item.id();
        return QString();
    }
    // Copies every cash entry in the ledger's own order, without filtering by category, note or
    // direction.
    QList<CashEntry> sales() const
    {
        QList<CashEntry> out;
        for (const CashEntry &c : ledger->state().cash)
            out.append(c);
        return out;
    }
};
