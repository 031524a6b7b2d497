#pragma once

#include "choice_setting.h"

// Which modules the home shell shows, stored under "rukkabooks_module_access_v1".
class ModuleAccessController : public ChoiceSetting {
    Q_OBJECT
public:
    enum class ModuleAccess { khataOnly, salesOnly, both };
    Q_ENUM(ModuleAccess)

    static inline const QString kStorageKey = QStringLiteral("rukkabooks_module_access_v1");

    // Starts reading the stored value; until then the state is `both`.
    explicit ModuleAccessController(PreferenceStore &prefs, QObject *parent = nullptr);

    ModuleAccess mode() const { return ModuleAccess(index()); }
    QCoro::Task<void> setMode(ModuleAccess mode) { return setIndex(int(mode)); }

    static QString name(ModuleAccess mode);
    static QString label(ModuleAccess mode);
    static QString description(ModuleAccess mode);
};
