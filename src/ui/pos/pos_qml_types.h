#pragma once

#include "bill_lines_model.h"
#include "catalog_model.h"
#include "input_validators.h"
#include "pos_categories_model.h"
#include "pos_items_model.h"
#include "pos_screen_model.h"
#include "receipt_preview.h"
#include "recent_sales_model.h"
#include "rokar_hub_model.h"
#include "sales_hub_model.h"
#include "unit_picker_model.h"

#include <QtQml/qqmlregistration.h>

// The POS page models live in a library without QML (so their tests run without a window); the pages
// know them by name through these declarations. PosViews makes the page models and the models make
// their lists; the pages make the unit picker and the input rules themselves.
struct PosScreenModelQml {
    Q_GADGET
    QML_FOREIGN(PosScreenModel)
    QML_NAMED_ELEMENT(PosScreenModel)
    QML_UNCREATABLE("Made by PosViews for its page")
};
struct SalesHubModelQml {
    Q_GADGET
    QML_FOREIGN(SalesHubModel)
    QML_NAMED_ELEMENT(SalesHubModel)
    QML_UNCREATABLE("Made by PosViews for its page")
};
struct CatalogModelQml {
    Q_GADGET
    QML_FOREIGN(CatalogModel)
    QML_NAMED_ELEMENT(CatalogModel)
    QML_UNCREATABLE("Made by PosViews for its page")
};
struct RokarHubModelQml {
    Q_GADGET
    QML_FOREIGN(RokarHubModel)
    QML_NAMED_ELEMENT(RokarHubModel)
    QML_UNCREATABLE("Made by PosViews for its page")
};
struct ReceiptPreviewQml {
    Q_GADGET
    QML_FOREIGN(ReceiptPreview)
    QML_NAMED_ELEMENT(ReceiptPreview)
    QML_UNCREATABLE("Made by PosViews for its page")
};
struct PosCategoriesModelQml {
    Q_GADGET
    QML_FOREIGN(PosCategoriesModel)
    QML_NAMED_ELEMENT(PosCategoriesModel)
    QML_UNCREATABLE("Made by PosViews for its page")
};
struct PosItemsModelQml {
    Q_GADGET
    QML_FOREIGN(PosItemsModel)
    QML_NAMED_ELEMENT(PosItemsModel)
    QML_UNCREATABLE("Made by PosViews for its page")
};
struct BillLinesModelQml {
    Q_GADGET
    QML_FOREIGN(BillLinesModel)
    QML_NAMED_ELEMENT(BillLinesModel)
    QML_UNCREATABLE("Made by PosViews for its page")
};
struct RecentSalesModelQml {
    Q_GADGET
    QML_FOREIGN(RecentSalesModel)
    QML_NAMED_ELEMENT(RecentSalesModel)
    QML_UNCREATABLE("Made by PosViews for its page")
};
struct CatalogItemsModelQml {
    Q_GADGET
    QML_FOREIGN(CatalogItemsModel)
    QML_NAMED_ELEMENT(CatalogItemsModel)
    QML_UNCREATABLE("Made by PosViews for its page")
};
struct UnitPickerModelQml {
    Q_GADGET
    QML_FOREIGN(UnitPickerModel)
    QML_NAMED_ELEMENT(UnitPickerModel)
};
struct QuantityInputValidatorQml {
    Q_GADGET
    QML_FOREIGN(QuantityInputValidator)
    QML_NAMED_ELEMENT(QuantityInputValidator)
};
struct AmountInputValidatorQml {
    Q_GADGET
    QML_FOREIGN(AmountInputValidator)
    QML_NAMED_ELEMENT(AmountInputValidator)
};
