/*
 * Turns the bill state held by PosController into list models and display strings, and turns taps
 * and typed text back into controller calls. Edits to the bill go to the controller first and then
 * through refresh(), which rebuilds only the lists whose source has changed. The four entry texts
 * live here, so closing or emptying a bill must also reset them. finishSale() is a coroutine:
 * everything up to the cash entry runs before it can first suspend, and after each later wait it
 * must check that this object still exists.
 */
#include "pos_screen_model.h"

#include "auth_controller.h"
#include "business_profile_controller.h"
#include "ledger_controller.h"
#include "money.h"
#include "pos_controller.h"
#include "pos_receipt_store.h"
#include "pos_screen_text.h"

PosScreenModel::PosScreenModel(PosScreenServices services, bool inHub, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_inHub(inHub)
    , m_delivery(services.delivery)
    , m_refresh(this, [this] { refresh(); })
{
    // State changes from elsewhere go through the scheduled call, while the methods below call
    // refresh() themselves, so the lists are current when they return.
    connect(&m_services.pos, &PosController::stateChanged, this, [this] { m_refresh.schedule(); });
    connect(&m_delivery, &ReceiptDelivery::notice, this, &PosScreenModel::notice);
    connect(&m_delivery, &ReceiptDelivery::previewRequested, this, &PosScreenModel::previewRequested);
    // m_built is still false here, so this first pass fills all three lists whatever the state
    // holds.
    refresh();
}

// The waiting flow shares ownership of the choice, so it can still read this answer once the
// object is gone.
PosScreenModel::~PosScreenModel()
{
    // A sale waiting for the print question ends without printing.
    if (m_printChoice)
        m_printChoice->give(false);
}

QString PosScreenModel::saleSavedText(qint64 paisas)
{
    return QStringLiteral("Sale saved · ") + Money::formatPaisas(paisas);
}

QString PosScreenModel::printQuestionText(qint64 paisas)
{
    return QStringLiteral("Sale ") + Money::formatPaisas(paisas) + QStringLiteral(" save ho gayi.");
}

bool PosScreenModel::hydrated() const
{
    return m_services.pos.state().hydrated;
}

QString PosScreenModel::selectedCategoryId() const
{
    return m_services.pos.state().selectedCategoryId.value_or(QString());
}

void PosScreenModel::setSearchText(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    Q_EMIT searchTextChanged();
    // A search changes nothing in the controller, so refresh() would see no moved list; the tiles
    // are rebuilt directly.
    refreshItems();
    Q_EMIT viewChanged();
}

QString PosScreenModel::itemsEmptyText() const
{
    return QStringLiteral("No items yet. Open the Items tab and add one, then tap it to put it on the bill.");
}

QString PosScreenModel::lineCountText() const
{
    return PosScreenText::lineCount(m_services.pos.state().cart.size());
}

QString PosScreenModel::billText() const
{
    return Money::formatPaisas(m_services.pos.state().billPaisas());
}

bool PosScreenModel::discountRowVisible() const
{
    const PosState &s = m_services.pos.state();
    // Both tests count: a percent that is set but comes to 0 paisas on this bill shows no row.
    return s.discountPercent > 0 && s.discountPaisas() > 0;
}

QString PosScreenModel::discountLabel() const
{
    return QStringLiteral("Discount (") + PosScreenText::discountPercent(m_services.pos.state().discountPercent) +
           QLatin1Char(')');
}

QString PosScreenModel::discountAmountText() const
{
    return QStringLiteral("-") + Money::formatPaisas(m_services.pos.state().discountPaisas());
}

QString PosScreenModel::returnText() const
{
    return Money::formatPaisas(m_services.pos.state().returnPaisas());
}

bool PosScreenModel::nothingToPay() const
{
    const PosState &s = m_services.pos.state();
    // An empty bill is left out because finishSale() has a notice of its own for it.
    return !s.cart.isEmpty() && s.netPaisas() <= 0;
}

QString PosScreenModel::finishText() const
{
    return PosScreenText::finishButton(m_services.pos.state().netPaisas());
}

void PosScreenModel::setDiscountText(const QString &text)
{
    // A percent above 100 counts as 100, and the field says so as it is typed.
    const QString kept = PosScreenText::clampDiscountText(PosScreenText::keepAmountCharacters(text));
    // The second test covers a field that shows more than was kept: with "100" stored, typing
    // "1000" keeps "100" again, and only the signal makes the field read the stored text back.
    if (kept != m_discountText || kept != text) {
        m_discountText = kept;
        Q_EMIT entriesChanged();
    }
    m_services.pos.setDiscountPercent(PosScreenText::parseDiscountPercent(kept));
    refresh();
}

void PosScreenModel::setPaidText(const QString &text)
{
    const QString kept = PosScreenText::keepAmountCharacters(text);
    if (kept != m_paidText) {
        m_paidText = kept;
        Q_EMIT entriesChanged();
    }
    // An emptied entry sends 0, which finishSale() takes as the exact amount.
    m_services.pos.setPaidPaisas(PosScreenText::parsePaidPaisas(kept));
    refresh();
}

QString PosScreenModel::customerTooltip() const
{
    return PosScreenText::customerTooltip(m_customerName, m_customerPhone);
}

void PosScreenModel::setSelectedLine(int row)
{
    // std::clamp needs its upper bound at or above the lower one, so the empty bill is handled
    // first. With three lines, row 7 becomes 2 and row -5 becomes 0.
    const int bounded = m_bill.rowCount() == 0 ? -1 : std::clamp(row, 0, m_bill.rowCount() - 1);
    if (bounded == m_selectedLine)
        return;
    m_selectedLine = bounded;
    Q_EMIT selectedLineChanged();
}

void PosScreenModel::selectCategory(const QString &categoryId)
{
    m_services.pos.selectCategory(categoryId);
    refresh();
}

void PosScreenModel::tapItem(const QString &itemId)
{
    // Searches all items, not just the tiles on show; an id that isn't found leaves the bill
    // alone.
    for (const PosItem &item : m_services.pos.state().items) {
        if (item.id() == itemId) {
            m_services.pos.addItemToCart(item);
            // The refresh must come before rowOf(), since m_bill holds a newly added line only
            // after it.
            refresh();
            setSelectedLine(m_bill.rowOf(itemId));
            return;
        }
    }
}

bool PosScreenModel::addFirstMatch()
{
    // itemAt() returns a copy, so the id stays valid while tapItem() refreshes the lists. With a
    // blank search the first tile is that of the selected category.
    const std::optional<PosItem> first = m_items.itemAt(0);
    if (!first)
        return false;
    tapItem(first->id());
    // Ready for the next item's name.
    setSearchText(QString());
    return true;
}

// The pointer leads into the controller's own cart, so use it up before the next call that changes
// the bill. Null means the item is not on it.
const CartLine *PosScreenModel::line(const QString &itemId) const
{
    for (const CartLine &l : m_services.pos.state().cart)
        if (l.itemId == itemId)
            return &l;
    return nullptr;
}

void PosScreenModel::increment(const QString &itemId)
{
    if (const CartLine *l = line(itemId)) {
        m_services.pos.setLineQty(itemId, l->qty + 1);
        refresh();
    }
}

void PosScreenModel::decrement(const QString &itemId)
{
    if (const CartLine *l = line(itemId)) {
        // The result is passed on unclamped: 1.5 becomes 0.5, while 1 becomes 0 and 0.5 becomes
        // -0.5, which setLineQty() has to treat as a removal.
        m_services.pos.setLineQty(itemId, l->qty - 1);
        refresh();
    }
}

void PosScreenModel::incrementSelected()
{
    if (m_selectedLine >= 0 && m_selectedLine < m_bill.rowCount())
        increment(m_bill.rowAt(m_selectedLine).line.itemId);
}

void PosScreenModel::decrementSelected()
{
    if (m_selectedLine >= 0 && m_selectedLine < m_bill.rowCount())
        decrement(m_bill.rowAt(m_selectedLine).line.itemId);
}

void PosScreenModel::removeLine(const QString &itemId)
{
    m_services.pos.removeLine(itemId);
    refresh();
}

bool PosScreenModel::saveQuantity(const QString &itemId, const QString &text)
{
    const std::optional<double> qty = PosScreenText::readQuantity(text);
    if (!qty)
        return false;
    const CartLine *l = line(itemId);
    // If the line has left the bill meanwhile, nothing changes and the result is still true, so
    // the sheet can close.
    if (l && l->qty != *qty) {
        m_services.pos.setLineQty(itemId, *qty);
        refresh();
    }
    return true;
}

bool PosScreenModel::acceptsQuantityText(const QString &text)
{
    return PosScreenText::acceptsQuantityText(text);
}

QString PosScreenModel::quantityHint(const QString &unit)
{
    return PosScreenText::quantityHint(unit);
}

void PosScreenModel::setCustomer(const QString &name, const QString &phone)
{
    // Trimming before storing keeps customerEntered() false for a name made of spaces.
    const QString n = name.trimmed();
    const QString p = phone.trimmed();
    if (n == m_customerName && p == m_customerPhone)
        return;
    m_customerName = n;
    m_customerPhone = p;
    Q_EMIT entriesChanged();
}

void PosScreenModel::clear()
{
    m_services.pos.clearCart();
    clearEntries();
    refresh();
}

// Resets the texts only and sends nothing to the controller, so call it along with whatever
// empties or closes the bill there.
void PosScreenModel::clearEntries()
{
    // Read before the clearing below, which would make it false every time.
    const bool any = !m_discountText.isEmpty() || !m_paidText.isEmpty() || customerEntered();
    m_discountText.clear();
    m_paidText.clear();
    m_customerName.clear();
    m_customerPhone.clear();
    if (any)
        Q_EMIT entriesChanged();
}

double PosScreenModel::amountFieldWidth(double textWidth, double rowWidth)
{
    return PosScreenText::amountFieldWidth(textWidth, rowWidth);
}

PosScreenModel::EntryTap PosScreenModel::entryTap(bool hasFocus)
{
    return hasFocus ? EntryTap::SelectAll : EntryTap::Focus;
}

void PosScreenModel::refreshItems()
{
    const PosState &s = m_services.pos.state();
    const QString query = m_search.trimmed();
    if (query.isEmpty()) {
        m_items.setItems(s.itemsForSelectedCategory());
        return;
    }
    QList<PosItem> matches;
    // A search runs over the items of all categories, so inactive ones have to be dropped here.
    for (const PosItem &item : s.items)
        if (item.isActive() && item.name().contains(query, Qt::CaseInsensitive))
            matches.append(item);
    m_items.setItems(matches);
}

// Detects changes by list sharing instead of comparing rows: the m_seen copies share storage with
// the controller's lists until those are modified or replaced. Equal rows in new storage merely
// cost one extra rebuild.
void PosScreenModel::refresh()
{
    const PosState &s = m_services.pos.state();
    // m_built is needed because two default-constructed empty lists count as shared, which would
    // skip the first build.
    const bool categoriesMoved =
        !m_built || !s.categories.isSharedWith(m_seenCategories) || s.selectedCategoryId != m_seenSelected;
    // The selected category decides which tiles show, so a new selection moves the items even when
    // their list is untouched.
    const bool itemsMoved = categoriesMoved || !s.items.isSharedWith(m_seenItems);
    const bool cartMoved = !m_built || !s.cart.isSharedWith(m_seenCart);
    m_built = true;
    if (categoriesMoved) {
        m_seenCategories = s.categories;
        m_seenSelected = s.selectedCategoryId;
        m_categories.setCategories(s.categories, s.selectedCategoryId);
    }
    if (itemsMoved) {
        m_seenItems = s.items;
        refreshItems();
    }
    if (cartMoved) {
        m_seenCart = s.cart;
        m_bill.setLines(s.cart);
        // Setting the same row again fits it to the new length: with row 2 selected, a bill cut to
        // two lines selects row 1. The first line on an empty bill turns -1 into 0.
        setSelectedLine(m_selectedLine < 0 ? 0 : m_selectedLine);
    }
    // Emitted on every pass, since the totals, discount and paid figures have no seen copy to
    // compare with.
    Q_EMIT viewChanged();
}

BusinessProfile PosScreenModel::receiptProfile() const
{
    BusinessProfile profile = m_services.profile.state();
    const std::optional<AuthSession> &session = m_services.auth.session();
    // The session only stands in for a profile without a name; a named profile with a blank
    // contact keeps it blank.
    if (profile.name.trimmed().isEmpty() && session) {
        if (!session->businessName.isEmpty())
            profile.name = session->businessName;
        if (profile.contact.trimmed().isEmpty())
            profile.contact = session->phone;
    }
    return profile;
}

SaleReceipt PosScreenModel::buildReceipt(const BusinessProfile &profile, const PosState &state, qint64 net,
                                         qint64 paid) const
{
    // The braces fill PosSale by position and several amounts are qint64, so two swapped ones
    // would still compile.
    return buildSaleReceiptFromPos(PosSale{profile, m_customerName.trimmed(), m_customerPhone.trimmed(),
                                           state.discountPaisas(), state.cart, net, paid, state.billPaisas()},
                                   m_services.clock);
}

void PosScreenModel::finish()
{
    // A QCoro task starts at once and runs on after its Task object is dropped, so the sale
    // continues past this call.
    finishSale();
}

QCoro::Task<void> PosScreenModel::finishing()
{
    const std::shared_ptr<Flows> flows = m_flows;
    // Checked again after each wake-up, because another flow may have started in the meantime.
    while (flows->running > 0)
        co_await flows->idle.wait();
}

void PosScreenModel::answerPrint(bool print)
{
    if (m_printChoice)
        m_printChoice->give(print);
}

QCoro::Task<void> PosScreenModel::finishSale()
{
    // Counts this flow as running until it ends, by whichever co_return or exception. It holds its
    // own reference to the counter, which may have to outlive the page.
    struct Running {
        std::shared_ptr<Flows> flows;
        explicit Running(std::shared_ptr<Flows> f)
            : flows(std::move(f))
        {
            ++flows->running;
        }
        ~Running()
        {
            if (--flows->running == 0)
                flows->idle.notify();
        }
    } running{m_flows};

    const PosState state = m_services.pos.state();
    const qint64 net = state.netPaisas();
    if (state.cart.isEmpty()) {
        Q_EMIT notice(emptyBillText());
        co_return;
    }
    if (net <= 0) {
        Q_EMIT notice(zeroBillText());
        co_return;
    }
    // Nothing typed in "Paid" means the exact amount.
    const qint64 paid = state.paidPaisas < 1 ? net : state.paidPaisas;
    // With a net of 225000 paisas, a paid amount of 200000 stops here, while 0 has become 225000
    // and passes.
    if (paid < net) {
        Q_EMIT notice(underpaidText());
        co_return;
    }
    const BusinessProfile profile = receiptProfile();
    // Built while the cart and the customer entries are still in place; the next call closes the
    // bill.
    const SaleReceipt receipt = buildReceipt(profile, state, net, paid);
    const std::optional<qint64> amount = m_services.pos.finishSale();
    if (!amount)
        co_return;
    // The cash entry comes first because the receipt is saved under its id.
    const CashEntry cash = m_services.ledger.addCash(*amount, saleCategory(), true, saleNote());
    setSearchText(QString());
    refresh();

    // The page can be destroyed during any co_await below; self then reads null and no member may
    // be touched.
    QPointer<PosScreenModel> self(this);
    PosReceiptStore &receipts = m_services.receipts;
    std::optional<QString> saveFailure;
    SaleReceipt kept = receipt;
    try {
        const qint64 billNumber = co_await receipts.saveReceipt(cash.id, receipt);
        kept.billNumber = billNumber;
    } catch (const std::exception &e) {
        // A failed save is only remembered: the sale already stands, so the flow goes on with the
        // receipt as built, lacking the store's bill number.
        saveFailure = QString::fromUtf8(e.what());
    } catch (...) {
        saveFailure = QStringLiteral("unknown failure");
    }
    if (!self)
        co_return;
    // The sale is recorded and the bill closed either way, so the entries go with it.
    clearEntries();
    Q_EMIT notice(saleSavedText(*amount));
    if (saveFailure)
        Q_EMIT notice(QStringLiteral("Receipt could not be kept for reprinting: ") + *saveFailure);

    if (profile.autoPrint) {
        co_await m_delivery.printSaleReceipt(kept);
    } else {
        const auto choice = std::make_shared<PendingChoice>();
        // Stored before the signal goes out, so a page that answers from within askToPrint finds
        // it.
        m_printChoice = choice;
        Q_EMIT askToPrint(printQuestionTitle(), printQuestionText(*amount));
        // An answer already given skips the wait, and a wake-up without one waits again.
        while (!choice->answer)
            co_await choice->changed.wait();
        if (!self)
            co_return;
        m_printChoice.reset();
        if (*choice->answer)
            co_await m_delivery.printSaleReceipt(kept);
    }
    if (!self)
        co_return;
    // The counter stays open for the next customer, also when opened on its own.
    Q_EMIT finishDone();
}
