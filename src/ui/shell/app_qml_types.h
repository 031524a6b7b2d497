#pragma once

#include "backup_controller.h"
#include "choice_setting.h"
#include "language_preference_controller.h"
#include "ledger_controller.h"
#include "module_access_controller.h"
#include "shop_ads_controller.h"

#include <QAbstractItemModel>
#include <QtQml/qqmlregistration.h>

// The services the pages pass on, by name, so the pages' properties that hold them are typed (a property
// holding the container has the type `App`). None is made in QML: they are the container's properties.
struct LedgerControllerQml {
    Q_GADGET
    QML_FOREIGN(LedgerController)
    QML_NAMED_ELEMENT(LedgerController)
    QML_UNCREATABLE("App.ledger")
};
struct ShopAdsControllerQml {
    Q_GADGET
    QML_FOREIGN(ShopAdsController)
    QML_NAMED_ELEMENT(ShopAdsController)
    QML_UNCREATABLE("App.ads")
};
struct BackupControllerQml {
    Q_GADGET
    QML_FOREIGN(BackupController)
    QML_NAMED_ELEMENT(BackupController)
    QML_UNCREATABLE("App.backup")
};
// The two settings the account pages choose from, known to tools by their type only.
struct ChoiceSettingQml {
    Q_GADGET
    QML_FOREIGN(ChoiceSetting)
    QML_ANONYMOUS
};
struct ModuleAccessControllerQml {
    Q_GADGET
    QML_FOREIGN(ModuleAccessController)
    QML_ANONYMOUS
};
struct LanguagePreferenceControllerQml {
    Q_GADGET
    QML_FOREIGN(LanguagePreferenceController)
    QML_ANONYMOUS
};
// The base of the list models. Qt 6.4 describes it to tools in no module the pages import, so the module
// declares it, anonymously, for qmllint to follow the models' types.
struct QAbstractItemModelQml {
    Q_GADGET
    QML_FOREIGN(QAbstractItemModel)
    QML_ANONYMOUS
};
