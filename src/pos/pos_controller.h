#pragma once

#include "document_store.h"
#include "mutation.h"
#include "pos_records.h"
#include "uuid_source.h"

#include <QCoroTask>
#include <QObject>
#include <optional>

// The point-of-sale counter of the current business: the catalog, the bill being rung up and the
// selected category. Every change replaces the state whole, is written as the whole POS document, and
// catalog changes are queued for the server.
class PosController : public QObject {
    Q_OBJECT
public:
    struct Services {
        PreferenceStore &prefs;
        const TenantContext &tenant;
        const Clock &clock;
        UuidSource &uuids;
        OutboxWriter *outbox = nullptr;
    };

    static const QString kStorageKey;       // "rukkabooks_pos_v1"
    static const QString kBackupStorageKey; // "rukkabooks_pos_v1_backup"

    explicit PosController(Services services, QObject *parent = nullptr);

    const PosState &state() const { return m_store.state(); }
    QString storageKey() const { return m_store.storageKey(); }
    QString backupStorageKey() const { return m_store.backupStorageKey(); }

    // Loads the current business's document. The owner starts it right after creating the controller.
    QCoro::Task<void> hydrate() { return m_store.hydrate(); }
    // After the current business changed: back to the empty state, then load the new business.
    QCoro::Task<void> reloadForCurrentTenant() { return m_store.reloadForCurrentTenant(); }
    // The books leave memory until the next load (the session ended).
    void unload() { m_store.unload(); }
    // Before a business's documents are removed: its waiting writes are dropped.
    QCoro::Task<void> forgetTenant(QString tenantId) { return m_store.forgetTenant(std::move(tenantId)); }
    // Completes when a running load and every queued document write have landed; throws
    // DocumentStorageError when they cannot.
    QCoro::Task<void> flush() { return m_store.flush(); }
    // Businesses whose changes wait for their books to be read; their queued rows are not sent yet.
    QStringList unsettledTenants() const { return m_store.unsettledTenants(); }
    // Failed: the stored catalog could not be read (not "no catalog yet"); the store keeps trying.
    DocumentLoadStatus loadStatus() const { return m_store.loadStatus(); }
    QString loadError() const { return m_store.loadError(); }
    // Why the POS document could not be saved, empty once a write has landed.
    QString saveProblem() const { return m_store.writer().problem(); }

    // Catalog
    PosCategory addCategory(const QString &name, const std::optional<QString> &imagePath = std::nullopt);
    void updateCategory(const QString &id, const QString &name, bool clearImage,
                        const std::optional<QString> &imagePath = std::nullopt);
    // Removes the category and its items; bill lines of those items stay on the bill.
    void deleteCategory(const QString &id);
    PosItem addItem(const QString &categoryId, const QString &name, const std::optional<QString> &imagePath,
                    qint64 salePricePaisas, const QString &unit);
    // Replaces the item with the same id; queued for the server even when there was none.
    void updateItem(const PosItem &item);
    void deleteItem(const QString &id);
    // Puts back a category (with the items that went with it) or an item deleted here, under the same
    // ids and content, and queues it again. False when there is nothing to put back (restored already,
    // or the books were reloaded since).
    bool restoreDeleted(const QString &id);

    // Bill
    void selectCategory(const QString &id);
    // One of the item (or the typed-ahead quantity) onto the bill. A quantity or total that would
    // leave the representable range leaves the bill as it is.
    void addItemToCart(const PosItem &item);
    // A quantity not above 0 removes the line; one that is not finite, or whose total would leave the
    // representable range, leaves the bill as it is.
    void setLineQty(const QString &itemId, double qty);
    void removeLine(const QString &itemId);
    void setDiscountPercent(double percent);
    void setPaidPaisas(qint64 paisas);
    void clearCart();
    // Closes the bill and gives its net amount; no value (and nothing changes) for an empty bill or a
    // net of 0.
    std::optional<qint64> finishSale();

    // Changes pulled from the server: stored, never queued again. A value of the wrong kind throws
    // JsonRead::DecodeError and changes nothing.
    void applyRemoteCategory(const json::object &payload);
    void applyRemoteItem(const json::object &payload);

Q_SIGNALS:
    void stateChanged();
    void loadStatusChanged();
    void saveProblemChanged();

private:
    using Change = DocumentStore<PosState>::Change;
    // At load: applies the queued catalog mutations that the loaded document lacks, from the first one
    // it does not reflect on.
    static bool replayQueued(PosState &s, const QList<Mutation> &queued, QList<Mutation> &restored);
    void commit(Change change, const QList<Mutation> &mutations = {}, bool fromRemote = false);

    // What a delete took away, with the places the records had.
    struct Removed {
        QString id;
        std::optional<PosCategory> category;
        qsizetype categoryAt = 0;
        QList<PosItem> items;
        QList<qsizetype> itemsAt;
    };
    void remember(Removed removed);

    UuidSource &m_uuids;
    MutationStamper m_stamper;
    QList<Removed> m_removed; // recent deletes, oldest first
    bool m_committing = false;
    DocumentStore<PosState> m_store;
};
