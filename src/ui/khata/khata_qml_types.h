/*
 * Registers the khata classes with QML by declaration, each through a small struct that holds
 * nothing but macros. Q_GADGET lets moc read the struct, QML_FOREIGN points the registration at
 * the real class and QML_NAMED_ELEMENT gives the name that pages write. No instance of these
 * structs is needed, since a page works with the real class.
 */
#pragma once

#include "amount_input_controller.h"
#include "cash_book_model.h"
#include "cash_sheet_model.h"
#include "entry_receipt_model.h"
#include "entry_sheet_model.h"
#include "parties_view_model.h"
#include "party_detail_model.h"
#include "party_list_model.h"
#include "party_sheet_model.h"

#include <QtQml/qqmlregistration.h>

// The khata view models live in a library without QML (so their tests run without a window); the pages
// create them under their own names through these declarations.
struct PartiesViewModelQml {
    Q_GADGET
    QML_FOREIGN(PartiesViewModel)
    QML_NAMED_ELEMENT(PartiesViewModel)
};
struct PartyListModelQml {
    // The list model's constructor needs a side, so QML could not build one; registering it still
    // lets pages refer to the type and its enums.
    Q_GADGET
    QML_FOREIGN(PartyListModel)
    QML_NAMED_ELEMENT(PartyListModel)
    QML_UNCREATABLE("Made by PartiesViewModel")
};
struct PartyDetailModelQml {
    Q_GADGET
    QML_FOREIGN(PartyDetailModel)
    QML_NAMED_ELEMENT(PartyDetailModel)
};
struct EntrySheetModelQml {
    Q_GADGET
    QML_FOREIGN(EntrySheetModel)
    QML_NAMED_ELEMENT(EntrySheetModel)
};
struct PartySheetModelQml {
    Q_GADGET
    QML_FOREIGN(PartySheetModel)
    QML_NAMED_ELEMENT(PartySheetModel)
};
struct EntryReceiptModelQml {
    Q_GADGET
    QML_FOREIGN(EntryReceiptModel)
    QML_NAMED_ELEMENT(EntryReceiptModel)
};
struct CashBookModelQml {
    Q_GADGET
    QML_FOREIGN(CashBookModel)
    QML_NAMED_ELEMENT(CashBookModel)
};
struct CashSheetModelQml {
    Q_GADGET
    QML_FOREIGN(CashSheetModel)
    QML_NAMED_ELEMENT(CashSheetModel)
};
struct AmountInputControllerQml {
    Q_GADGET
    QML_FOREIGN(AmountInputController)
    QML_NAMED_ELEMENT(AmountInputController)
};
