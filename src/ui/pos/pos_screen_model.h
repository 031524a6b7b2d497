#pragma once

#include "bill_lines_model.h"
#include "coalesced_call.h"
#include "pending_choice.h"
#include "pos_categories_model.h"
#include "pos_items_model.h"
#include "pos_screen_services.h"

#include <QObject>
#include <memory>

#include "receipt_preview.h"

// The POS counter: categories, item tiles with a search, the bill and its figures, the discount, paid and
// customer entries, and finishing a sale (receipt kept, bill closed, cash entry, print or the print
// question). The bill itself lives in PosController; the four entry texts belong to this screen and start
// empty, also when a stored bill carries a discount or a paid amount.
class PosScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hydrated READ hydrated NOTIFY viewChanged)
    Q_PROPERTY(bool inHub READ inHub CONSTANT)
    Q_PROPERTY(PosCategoriesModel *categories READ categories CONSTANT)
    Q_PROPERTY(PosItemsModel *items READ items CONSTANT)
    Q_PROPERTY(BillLinesModel *billLines READ billLines CONSTANT)
    Q_PROPERTY(QString selectedCategoryId READ selectedCategoryId NOTIFY viewChanged)
    // Typed in the search field: while it is not blank the tiles are the active items of every category
    // whose name contains it.
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool itemsEmpty READ itemsEmpty NOTIFY viewChanged)
    Q_PROPERTY(QString itemsEmptyText READ itemsEmptyText CONSTANT)
    // "3 lines"; empty for an empty bill.
    Q_PROPERTY(QString lineCountText READ lineCountText NOTIFY viewChanged)
    Q_PROPERTY(QString billText READ billText NOTIFY viewChanged)
    Q_PROPERTY(bool discountRowVisible READ discountRowVisible NOTIFY viewChanged)
    Q_PROPERTY(QString discountLabel READ discountLabel NOTIFY viewChanged)           // "Discount (10%)"
    Q_PROPERTY(QString discountAmountText READ discountAmountText NOTIFY viewChanged) // "-Rs 250"
    Q_PROPERTY(QString returnText READ returnText NOTIFY viewChanged)
    Q_PROPERTY(QString finishText READ finishText NOTIFY viewChanged) // "Finish - Rs 2,250"
    // A bill with lines whose discount leaves nothing to pay: the page says so beside Finish.
    Q_PROPERTY(bool nothingToPay READ nothingToPay NOTIFY viewChanged)
    // The entries; a text set here is filtered (digits and "." only) and applied to the bill at once.
    Q_PROPERTY(QString discountText READ discountText WRITE setDiscountText NOTIFY entriesChanged)
    Q_PROPERTY(QString paidText READ paidText WRITE setPaidText NOTIFY entriesChanged)
    Q_PROPERTY(QString customerName READ customerName NOTIFY entriesChanged)
    Q_PROPERTY(QString customerPhone READ customerPhone NOTIFY entriesChanged)
    Q_PROPERTY(bool customerEntered READ customerEntered NOTIFY entriesChanged) // accent the button
    Q_PROPERTY(QString customerTooltip READ customerTooltip NOTIFY entriesChanged)
    // The bill line the keyboard's + and − act on; -1 with an empty bill.
    Q_PROPERTY(int selectedLine READ selectedLine WRITE setSelectedLine NOTIFY selectedLineChanged)
public:
    // How a tap on a discount or paid entry behaves: an unfocused field takes the focus (and gaining the
    // focus selects all of its text); a focused one selects all of its text.
    enum class EntryTap { Focus, SelectAll };
    Q_ENUM(EntryTap)

    PosScreenModel(PosScreenServices services, bool inHub, QObject *parent = nullptr);
    ~PosScreenModel() override;

    static QString saleCategory() { return QStringLiteral("POS Sale"); }
    static QString saleNote() { return QStringLiteral("POS checkout"); }
    static QString emptyBillText() { return QStringLiteral("Add items to the bill first"); }
    static QString zeroBillText() { return QStringLiteral("Bill amount must be greater than zero"); }
    static QString underpaidText() { return QStringLiteral("Paid amount is less than bill"); }
    static QString saleSavedText(qint64 paisas);
    static QString printQuestionTitle() { return QStringLiteral("Receipt print?"); }
    static QString printQuestionText(qint64 paisas);

    bool hydrated() const;
    bool inHub() const { return m_inHub; }
    PosCategoriesModel *categories() { return &m_categories; }
    PosItemsModel *items() { return &m_items; }
    BillLinesModel *billLines() { return &m_bill; }
    QString selectedCategoryId() const;
    QString searchText() const { return m_search; }
    void setSearchText(const QString &text);
    bool itemsEmpty() const { return m_items.rowCount() == 0; }
    QString itemsEmptyText() const;
    QString lineCountText() const;
    QString billText() const;
    bool discountRowVisible() const;
    QString discountLabel() const;
    QString discountAmountText() const;
    QString returnText() const;
    QString finishText() const;
    bool nothingToPay() const;
    QString discountText() const { return m_discountText; }
    void setDiscountText(const QString &text);
    QString paidText() const { return m_paidText; }
    void setPaidText(const QString &text);
    QString customerName() const { return m_customerName; }
    QString customerPhone() const { return m_customerPhone; }
    bool customerEntered() const { return !m_customerName.isEmpty() || !m_customerPhone.isEmpty(); }
    QString customerTooltip() const;
    int selectedLine() const { return m_selectedLine; }
    void setSelectedLine(int row);

    Q_INVOKABLE void selectCategory(const QString &categoryId);
    // One more of the item on the bill; its line becomes the selected line.
    Q_INVOKABLE void tapItem(const QString &itemId);
    // Enter in the search field: the first tile onto the bill. False when there is none.
    Q_INVOKABLE bool addFirstMatch();
    Q_INVOKABLE void increment(const QString &itemId);
    // Minus one; a line that would not stay above 0 goes.
    Q_INVOKABLE void decrement(const QString &itemId);
    Q_INVOKABLE void incrementSelected();
    Q_INVOKABLE void decrementSelected();
    Q_INVOKABLE void removeLine(const QString &itemId);
    // The quantity sheet's Save: false (the sheet stays open) unless the text reads as a quantity above 0;
    // a quantity equal to the line's leaves the bill alone.
    Q_INVOKABLE bool saveQuantity(const QString &itemId, const QString &text);
    Q_INVOKABLE static bool acceptsQuantityText(const QString &text);
    Q_INVOKABLE static QString quantityHint(const QString &unit);
    // The customer dialog's Save.
    Q_INVOKABLE void setCustomer(const QString &name, const QString &phone);
    // "Clear": empties the bill and the four entries.
    Q_INVOKABLE void clear();
    Q_INVOKABLE static double amountFieldWidth(double textWidth, double rowWidth);
    Q_INVOKABLE static PosScreenModel::EntryTap entryTap(bool hasFocus);

    // Finish: checks the bill (a notice and nothing else when it cannot be finished), keeps the receipt
    // (which gives it its bill number), closes the bill, records the cash entry, then prints or asks
    // (askToPrint). Everything up to the cash
    // entry happens before this returns, so a second press finds the bill empty.
    Q_INVOKABLE void finish();
    // The answer to askToPrint.
    Q_INVOKABLE void answerPrint(bool print);

    ReceiptDelivery &delivery() { return m_delivery; }
    // Completes once no finish flow is running; for tests and benchmarks.
    QCoro::Task<void> finishing();

Q_SIGNALS:
    void viewChanged();
    void searchTextChanged();
    void entriesChanged();
    void selectedLineChanged();
    // A brief notice at the bottom of the page.
    void notice(const QString &text);
    // Ask "Print" or "Skip" (closing the dialog is Skip); answer with answerPrint().
    void askToPrint(const QString &title, const QString &text);
    // The page opens the preview sheet for it; see ReceiptPreview.
    void previewRequested(ReceiptPreview *preview);
    // A finish flow ran to its end; the page gets ready for the next customer.
    void finishDone();

private:
    QCoro::Task<void> finishSale();
    BusinessProfile receiptProfile() const;
    // Outside the coroutine: g++ 12 mishandles braced aggregates of Qt values in a coroutine body.
    SaleReceipt buildReceipt(const BusinessProfile &profile, const PosState &state, qint64 net, qint64 paid) const;
    void refresh();
    void refreshItems();
    void clearEntries();
    const CartLine *line(const QString &itemId) const;

    PosScreenServices m_services;
    bool m_inHub;
    PosCategoriesModel m_categories;
    PosItemsModel m_items;
    BillLinesModel m_bill;
    ReceiptDelivery m_delivery;
    CoalescedCall m_refresh;
    QString m_search;
    QString m_discountText;
    QString m_paidText;
    QString m_customerName;
    QString m_customerPhone;
    int m_selectedLine = -1;
    // What the models were last built from (shared copies: a change in the store detaches from them).
    QList<PosCategory> m_seenCategories;
    QList<PosItem> m_seenItems;
    QList<CartLine> m_seenCart;
    std::optional<QString> m_seenSelected;
    bool m_built = false;
    std::shared_ptr<PendingChoice> m_printChoice;
    // Finish flows still running; shared with them, since one can outlive the page.
    struct Flows {
        int running = 0;
        ChangeNotifier idle{QCoreApplication::instance()};
    };
    std::shared_ptr<Flows> m_flows = std::make_shared<Flows>();
};
