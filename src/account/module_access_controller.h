#pragma once

#include "preference_store.h"

#include <QObject>
#include <QStringList>

// Which modules the home shell shows. Stored under "rukkabooks_module_access_v1" by value name; not scoped
// by business or user.
class ModuleAccessController : public QObject {
    Q_OBJECT
    Q_PROPERTY(ModuleAccess mode READ mode NOTIFY stateChanged)
    // The same as a plain number (0 khataOnly, 1 salesOnly, 2 both) for pages.
    Q_PROPERTY(int modeIndex READ modeIndex NOTIFY stateChanged)
public:
    enum class ModuleAccess { khataOnly, salesOnly, both };
    Q_ENUM(ModuleAccess)

    static inline const QString kStorageKey = QStringLiteral("rukkabooks_module_access_v1");

    // Starts loading the stored value; until it is read the state is `both`.
    explicit ModuleAccessController(PreferenceStore &prefs, QObject *parent = nullptr);

    ModuleAccess mode() const { return m_mode; }
    int modeIndex() const { return int(m_mode); }
    // Takes effect at once; the write follows. Setting the current value does nothing.
    QCoro::Task<void> setMode(ModuleAccess mode);
    Q_INVOKABLE void choose(int mode) { setMode(ModuleAccess(qBound(0, mode, 2))); }
    QCoro::Task<void> loaded();

    static QString name(ModuleAccess mode);
    static QString label(ModuleAccess mode);
    static QString description(ModuleAccess mode);

Q_SIGNALS:
    void stateChanged();
    void loadFinished();

private:
    QCoro::Task<void> load();

    PreferenceStore &m_prefs;
    ModuleAccess m_mode = ModuleAccess::both;
    bool m_loaded = false;
};
