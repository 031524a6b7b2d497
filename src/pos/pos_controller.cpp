/*
 * Turns calls from the counter and records from the server into whole-state changes of the point
 * of sale. A call prepares its input, stamps mutations when it edits the catalog, and gives
 * commit() a function from the old PosState to the new one. Bill, selection and server changes
 * pass no mutations, so they are not queued. Deletes first note in m_removed what they take away,
 * for restoreDeleted() to use; a state change made outside commit() empties that list. At load,
 * replayQueued() brings the document up to the queued mutations.
 */
#include "pos_controller.h"

#include "pos_codec.h"
#include "pos_decimal.h"

#include <algorithm>
#include <cmath>

const QString PosController::kStorageKey = QStringLiteral("rukkabooks_pos_v1");
const QString PosController::kBackupStorageKey = QStringLiteral("rukkabooks_pos_v1_backup");

namespace {

const QString kCategory = QStringLiteral("pos_category");
const QString kItem = QStringLiteral("pos_item");
const QString kUpsert = QStringLiteral("UPSERT");
const QString kDelete = QStringLiteral("DELETE");

// The changes below are functions of the state alone: a change made before the document has loaded
// is applied again on top of it.

// `s` with `cart` as its bill, or no value when that bill could not be represented.
std::optional<PosState> withBill(PosState s, QList<CartLine> cart)
{
    // The new bill goes in before the check because the total is computed from the state's own
    // cart. Callers keep their old state and fall back to it when no value comes back.
    s.cart = std::move(cart);
    if (!s.checkedBillPaisas())
        return std::nullopt;
    return s;
}

// Adds to the line that already holds this item, or starts a new one. With "2.5" typed ahead and 1
// already on the bill, the line grows to 3.5 and keeps the name and price it was first added with.
// Text that is missing, unreadable or not above 0 counts as 1.
PosState addToBill(PosState s, const PosItem &item)
{
    double qty = 1.0;
    if (s.pendingQty && !s.pendingQty->isEmpty()) {
        // A stored quantity of 0 or less would put an empty or negative line on the bill.
        const std::optional<double> typed = PosDecimal::parse(*s.pendingQty);
        if (typed && *typed > 0)
            qty = *typed;
    }
    // The typed-ahead quantity is used up by this add, also when the add is refused below.
    s.pendingQty.reset();

    QList<CartLine> cart = s.cart;
    const auto line = std::find_if(cart.begin(), cart.end(), [&](const CartLine &l) { return l.itemId == item.id(); });
    if (line != cart.end()) {
        const double grown = line->qty + qty;
        // Two finite quantities can still add up to infinity, so the sum is tested before it is
        // stored.
        if (!std::isfinite(grown))
            return s;
        line->qty = grown;
    } else {
        cart.append(CartLine{item.id(), item.name(), item.salePricePaisas(), qty, item.unit()});
    }
    // withBill() gets a copy of s, so a refused bill returns s with its old cart but with the
    // typed-ahead quantity already gone.
    std::optional<PosState> next = withBill(s, std::move(cart));
    return next ? std::move(*next) : s;
}

PosState removeLines(PosState s, const QString &itemId)
{
    s.cart.removeIf([&](const CartLine &l) { return l.itemId == itemId; });
    return s;
}

PosState setQty(PosState s, const QString &itemId, double qty)
{
    // Tested before the sign: negative infinity would otherwise pass as "not above 0" and remove
    // the line.
    if (!std::isfinite(qty))
        return s;
    if (qty <= 0)
        return removeLines(std::move(s), itemId);
    QList<CartLine> cart = s.cart;
    for (CartLine &l : cart)
        if (l.itemId == itemId)
            l.qty = qty;
    std::optional<PosState> next = withBill(s, std::move(cart));
    return next ? std::move(*next) : s;
}

PosState clearBill(PosState s)
{
    // The catalog and the selected category stay, so the next bill starts on the same page.
    // Discount and paid amount belong to one bill and go back to 0 with it.
    return s.copyWith({.cart = QList<CartLine>(), .clearPendingQty = true, .discountPercent = 0.0, .paidPaisas = 0});
}

// Shared by the queued mutation and the local change in updateCategory(), so both follow the same
// picture rule: clearing wins, a given image replaces, and neither keeps the old one.
PosCategory renamed(PosCategory c, const QString &name, bool clearImage, const std::optional<QString> &image)
{
    c.name = name;
    if (clearImage)
        c.imagePath.reset();
    else if (image)
        c.imagePath = image;
    return c;
}

// Replaces in place, so an edited category keeps its position in the list; an unknown id goes to
// the end. Running it twice with the same record gives the same state, which replaying depends on.
PosState putCategory(PosState s, const PosCategory &category)
{
    bool found = false;
    for (PosCategory &c : s.categories) {
        if (c.id == category.id) {
            c = category;
            found = true;
        }
    }
    if (!found)
        s.categories.append(category);
    return s;
}

// With appendWhenMissing false, an unknown id leaves the list alone. Local edits use that; new
// items, replayed ones and those from the server are appended.
PosState putItem(PosState s, const PosItem &item, bool appendWhenMissing)
{
    bool found = false;
    for (PosItem &i : s.items) {
        if (i.id() == item.id()) {
            i = item;
            found = true;
        }
    }
    if (!found && appendWhenMissing)
        s.items.append(item);
    return s;
}

} // namespace

// The store's callbacks use m_committing and m_removed. Both are declared before m_store, so they
// are constructed before it and outlive it; keep that order in the class.
PosController::PosController(Services services, QObject *parent)
    : QObject(parent)
    , m_uuids(services.uuids)
    , m_stamper(services.tenant)
    , m_store(
          {kStorageKey, kBackupStorageKey, PosState{}, PosCodec::stateFromJson, PosCodec::encodeDocument, replayQueued},
          DocumentStoreServices{services.prefs, services.tenant, services.clock, services.outbox},
          [this] {
              // Deletes of books no longer shown cannot be undone into these.
              if (!m_committing)
                  m_removed.clear();
              Q_EMIT stateChanged();
          },
          [this] { Q_EMIT loadStatusChanged(); })
{
    connect(&m_store.writer(), &DocumentWriter::problemChanged, this, &PosController::saveProblemChanged);
}

// Works in three steps: decode the queue, find the first change the document does not show, then
// apply everything from there on. Returns true only when it applied something.
bool PosController::replayQueued(PosState &s, const QList<Mutation> &queued, QList<Mutation> & /*restored*/)
{
    // One decoded mutation, with a single field set. The order in which the fields are tested
    // below is the same in the check and in the replay.
    struct Queued {
        std::optional<PosCategory> category;
        std::optional<PosItem> item;
        QString deletedCategory;
        QString deletedItem;
    };
    QList<Queued> changes;
    for (const Mutation &m : queued) {
        // For the two catalog types, an operation other than UPSERT is handled as a delete and
        // only its id is read.
        const bool upsert = m.operation == kUpsert;
        try {
            Queued q;
            if (m.entityType == kCategory && upsert)
                q.category = PosCodec::categoryFromRemote(m.payload);
            else if (m.entityType == kItem && upsert)
                q.item = PosCodec::itemFromRemote(m.payload);
            else if (m.entityType == kCategory || m.entityType == kItem)
                (m.entityType == kCategory ? q.deletedCategory : q.deletedItem) =
                    PosCodec::lenientText(m.payload, "id");
            // Drops mutations of other entity types, and those that gave neither a record nor an
            // id.
            if (q.category || q.item || !q.deletedCategory.isEmpty() || !q.deletedItem.isEmpty())
                changes.append(std::move(q));
        } catch (const std::exception &) {
            // Not a catalog record this store can read: left to the server.
        }
    }
    // An upsert is reflected only when an equal record is present, not merely one with the same
    // id. A delete is reflected when the id is absent.
    const auto reflected = [&](const Queued &q) {
        if (q.category)
            return std::any_of(s.categories.cbegin(), s.categories.cend(),
                               [&](const PosCategory &c) { return c == *q.category; });
        if (q.item)
            return std::any_of(s.items.cbegin(), s.items.cend(), [&](const PosItem &i) { return i == *q.item; });
        if (!q.deletedCategory.isEmpty())
            return std::none_of(s.categories.cbegin(), s.categories.cend(),
                                [&](const PosCategory &c) { return c.id == q.deletedCategory; });
        return std::none_of(s.items.cbegin(), s.items.cend(),
                            [&](const PosItem &i) { return i.id() == q.deletedItem; });
    };
    const auto firstMissing = std::find_if_not(changes.cbegin(), changes.cend(), reflected);
    if (firstMissing == changes.cend())
        return false;
    // Later changes are applied again even if the document already shows them, because an earlier
    // one may overwrite them. If the queue holds a rename to A and then to B, and the document
    // holds B, the first is missing: replaying gives A, then B. Applying only the missing one
    // would leave A.
    for (auto it = firstMissing; it != changes.cend(); ++it) {
        if (it->category) {
            s = putCategory(std::move(s), *it->category);
        } else if (it->item) {
            s = putItem(std::move(s), *it->item, true);
        } else if (!it->deletedCategory.isEmpty()) {
            // Mirrors deleteCategory(): items go with their category, while bill lines stay.
            const QString id = it->deletedCategory;
            s.categories.removeIf([&](const PosCategory &c) { return c.id == id; });
            s.items.removeIf([&](const PosItem &i) { return i.categoryId() == id; });
            if (s.selectedCategoryId == id)
                s.selectedCategoryId.reset();
        } else {
            const QString id = it->deletedItem;
            s.items.removeIf([&](const PosItem &i) { return i.id() == id; });
            // Mirrors deleteItem(): unlike a category delete, this also takes the item's lines off
            // the bill.
            s = removeLines(std::move(s), id);
        }
    }
    return true;
}

void PosController::commit(Change change, const QList<Mutation> &mutations, bool fromRemote)
{
    // The old value is put back instead of false, so a commit started by a stateChanged handler
    // during another commit does not end the outer one's mark. Without the mark, the store's
    // callback would clear the deletes that can be restored.
    const bool wasCommitting = m_committing;
    m_committing = true;
    m_store.commit(std::move(change), mutations, fromRemote);
    m_committing = wasCommitting;
}

// Keeps one entry per id, newest last. When a 17th is added, the oldest is dropped and can no
// longer be restored.
void PosController::remember(Removed removed)
{
    m_removed.removeIf([&](const Removed &r) { return r.id == removed.id; });
    m_removed.append(std::move(removed));
    constexpr qsizetype kKept = 16;
    if (m_removed.size() > kKept)
        m_removed.remove(0, m_removed.size() - kKept);
}

// Brings back catalog records only. Bill lines and a category selection that were lost in the
// delete do not return.
bool PosController::restoreDeleted(const QString &id)
{
    const auto at = std::find_if(m_removed.cbegin(), m_removed.cend(), [&](const Removed &r) { return r.id == id; });
    if (at == m_removed.cend())
        return false;
    // Copied out first, since erasing invalidates the iterator. Taking the entry off the list
    // makes a second call for the same id return false.
    const Removed removed = *at;
    m_removed.erase(at);

    // The server gets ordinary upserts, with the category ahead of the items that refer to it.
    QList<Mutation> mutations;
    if (removed.category)
        mutations.append(m_stamper.make(kCategory, kUpsert, PosCodec::categoryPayload(*removed.category)));
    for (const PosItem &item : removed.items)
        mutations.append(m_stamper.make(kItem, kUpsert, PosCodec::itemPayload(item)));
    // Back in their places (ascending positions), put by id so that running it twice changes nothing.
    commit(
        [removed](PosState s) {
            if (removed.category && std::none_of(s.categories.cbegin(), s.categories.cend(),
                                                 [&](const PosCategory &c) { return c.id == removed.category->id; }))
                s.categories.insert(std::min(removed.categoryAt, s.categories.size()), *removed.category);
            // Positions date from before the delete, so the lowest must go in first. Items taken
            // from places 1 and 3 of five leave three: inserting at 1 gives four, and then 3 is
            // again the right place for the second. If the list has become shorter meanwhile,
            // min() puts the item at the end.
            for (qsizetype i = 0; i < removed.items.size(); ++i) {
                const PosItem &item = removed.items.at(i);
                if (std::none_of(s.items.cbegin(), s.items.cend(),
                                 [&](const PosItem &x) { return x.id() == item.id(); }))
                    s.items.insert(std::min(removed.itemsAt.at(i), s.items.size()), item);
            }
            return s;
        },
        mutations);
    return true;
}

PosCategory PosController::addCategory(const QString &name, const std::optional<QString> &imagePath)
{
    // The record and its mutation are made now, so the server and this machine hold the same values.
    const PosCategory category{m_uuids.newId(), name.trimmed(), qint64(state().categories.size()), imagePath};
    const Mutation mutation = m_stamper.make(kCategory, kUpsert, PosCodec::categoryPayload(category));
    // Put by id: a change made while the books load may be replayed from the outbox as well.
    commit([category](PosState s) { return putCategory(std::move(s), category); }, {mutation});
    return category;
}

void PosController::updateCategory(const QString &id, const QString &name, bool clearImage,
                                   const std::optional<QString> &imagePath)
{
    const QString trimmed = name.trimmed();
    QList<Mutation> mutations;
    const auto &categories = state().categories;
    const auto current =
        std::find_if(categories.cbegin(), categories.cend(), [&](const PosCategory &c) { return c.id == id; });
    // The mutation carries the whole record, so it can only be built when the category is in the
    // current state. The change below works by id on whatever state it is given and does nothing
    // when the id is absent.
    if (current != categories.cend()) {
        const PosCategory updated = renamed(*current, trimmed, clearImage, imagePath);
        mutations.append(m_stamper.make(kCategory, kUpsert, PosCodec::categoryPayload(updated)));
    }
    commit(
        [id, trimmed, clearImage, imagePath](PosState s) {
            for (PosCategory &c : s.categories)
                if (c.id == id)
                    c = renamed(c, trimmed, clearImage, imagePath);
            return s;
        },
        mutations);
}

void PosController::deleteCategory(const QString &id)
{
    // Copies are taken before the commit, which removes the originals. Each item's index is stored
    // at the same place in itemsAt as the item in items.
    Removed removed{id, std::nullopt, 0, {}, {}};
    for (qsizetype i = 0; i < state().categories.size(); ++i) {
        if (state().categories.at(i).id == id && !removed.category) {
            removed.category = state().categories.at(i);
            removed.categoryAt = i;
        }
    }
    for (qsizetype i = 0; i < state().items.size(); ++i) {
        if (state().items.at(i).categoryId() == id) {
            removed.items.append(state().items.at(i));
            removed.itemsAt.append(i);
        }
    }
    // An unknown id leaves nothing to restore, but its delete is still queued below.
    if (removed.category)
        remember(std::move(removed));
    // Only the category travels; the server removes its items itself.
    const Mutation mutation = m_stamper.make(kCategory, kDelete, PosCodec::deletePayload(id));
    commit(
        [id](PosState s) {
            s.categories.removeIf([&](const PosCategory &c) { return c.id == id; });
            s.items.removeIf([&](const PosItem &i) { return i.categoryId() == id; });
            // A selection left on the deleted id would match no items and show an empty page;
            // without a selection, the active items of every category are shown.
            if (s.selectedCategoryId == id)
                s.selectedCategoryId.reset();
            return s;
        },
        {mutation});
}

PosItem PosController::addItem(const QString &categoryId, const QString &name, const std::optional<QString> &imagePath,
                               qint64 salePricePaisas, const QString &unit)
{
    // The constructor shortens the name and normalizes the unit, so the payload, the stored item
    // and the returned one agree. The id is made here, outside the change, so that running the
    // change again cannot create a second item.
    const PosItem item(m_uuids.newId(), categoryId, name.trimmed(), salePricePaisas, unit, imagePath, true);
    const Mutation mutation = m_stamper.make(kItem, kUpsert, PosCodec::itemPayload(item));
    commit([item](PosState s) { return putItem(std::move(s), item, true); }, {mutation});
    return item;
}

// Bill lines hold their own name and price, so an item already on the bill keeps the old ones.
void PosController::updateItem(const PosItem &item)
{
    const Mutation mutation = m_stamper.make(kItem, kUpsert, PosCodec::itemPayload(item));
    commit([item](PosState s) { return putItem(std::move(s), item, false); }, {mutation});
}

void PosController::deleteItem(const QString &id)
{
    for (qsizetype i = 0; i < state().items.size(); ++i) {
        if (state().items.at(i).id() == id) {
            // Stored without a category, so restoreDeleted() puts back just this item at its old
            // index.
            remember(Removed{id, std::nullopt, 0, {state().items.at(i)}, {i}});
            break;
        }
    }
    const Mutation mutation = m_stamper.make(kItem, kDelete, PosCodec::deletePayload(id));
    commit(
        [id](PosState s) {
            s.items.removeIf([&](const PosItem &i) { return i.id() == id; });
            return removeLines(std::move(s), id);
        },
        {mutation});
}

// The id is not checked against the catalog; an unknown one gives an empty page. The selection is
// saved with the document but not queued.
void PosController::selectCategory(const QString &id)
{
    commit([id](PosState s) { return s.copyWith({.selectedCategoryId = id}); });
}

void PosController::addItemToCart(const PosItem &item)
{
    commit([item](PosState s) { return addToBill(std::move(s), item); });
}

void PosController::setLineQty(const QString &itemId, double qty)
{
    commit([itemId, qty](PosState s) { return setQty(std::move(s), itemId, qty); });
}

void PosController::removeLine(const QString &itemId)
{
    commit([itemId](PosState s) { return removeLines(std::move(s), itemId); });
}

// Limits the percent to 0..100: 150 becomes 100 and -5 becomes 0. NaN needs its own test because
// its comparisons are false and std::clamp would hand it back.
void PosController::setDiscountPercent(double percent)
{
    // Not a number is no discount; never store a value the document could not hold.
    const double p = std::isnan(percent) ? 0.0 : std::clamp(percent, 0.0, 100.0);
    commit([p](PosState s) { return s.copyWith({.discountPercent = p}); });
}

void PosController::setPaidPaisas(qint64 paisas)
{
    // A negative amount becomes 0, which stands for nothing entered.
    const qint64 paid = std::max<qint64>(paisas, 0);
    commit([paid](PosState s) { return s.copyWith({.paidPaisas = paid}); });
}

void PosController::clearCart()
{
    commit(clearBill);
}

// Clears the bill whether or not enough was paid. A bill of 10000 paisas with 10% off returns
// 9000; with 100% off the net is 0 and the bill stays open.
std::optional<qint64> PosController::finishSale()
{
    const PosState &s = state();
    if (s.cart.isEmpty())
        return std::nullopt;
    // Read before the commit: s refers to the live state, which is then replaced by one with an
    // empty bill.
    const qint64 net = s.netPaisas();
    if (net <= 0)
        return std::nullopt;
    commit(clearBill);
    return net;
}

void PosController::applyRemoteCategory(const json::object &payload)
{
    // Read in full before anything changes: a refused payload leaves the state alone.
    const std::optional<PosCategory> category = PosCodec::categoryFromRemote(payload);
    if (!category)
        return;
    // The empty list and the true flag mark this as the server's own record, so it is not sent
    // back. Going through commit() also keeps recent deletes restorable.
    commit([c = *category](PosState s) { return putCategory(std::move(s), c); }, {}, true);
}

void PosController::applyRemoteItem(const json::object &payload)
{
    const std::optional<PosItem> item = PosCodec::itemFromRemote(payload);
    if (!item)
        return;
    // An unknown item is appended here, unlike in updateItem(), since the server may send items
    // made elsewhere.
    commit([i = *item](PosState s) { return putItem(std::move(s), i, true); }, {}, true);
}
