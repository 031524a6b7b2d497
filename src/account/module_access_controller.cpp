#include "module_access_controller.h"

#include "stored_choice.h"

#include <QCoroSignal>

namespace {
constexpr std::array<const char *, 3> kNames = {"khataOnly", "salesOnly", "both"};
}

ModuleAccessController::ModuleAccessController(PreferenceStore &prefs, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
{
    load();
}

QCoro::Task<void> ModuleAccessController::load()
{
    const std::optional<int> stored = co_await StoredChoice::read(m_prefs, kStorageKey, kNames);
    // A change made while loading wins over the stored value.
    if (stored && !m_loaded) {
        const ModuleAccess mode = ModuleAccess(*stored);
        if (mode != m_mode) {
            m_mode = mode;
            Q_EMIT stateChanged();
        }
    }
    m_loaded = true;
    Q_EMIT loadFinished();
}

QCoro::Task<void> ModuleAccessController::loaded()
{
    if (!m_loaded)
        co_await qCoro(this, &ModuleAccessController::loadFinished);
}

QCoro::Task<void> ModuleAccessController::setMode(ModuleAccess mode)
{
    if (mode == m_mode)
        co_return;
    m_mode = mode;
    m_loaded = true;
    Q_EMIT stateChanged();
    try {
        co_await m_prefs.setString(kStorageKey, name(mode));
    } catch (...) {
        // The new value stays in effect for this run.
    }
}

QString ModuleAccessController::name(ModuleAccess mode)
{
    return QLatin1String(kNames[size_t(mode)]);
}

QString ModuleAccessController::label(ModuleAccess mode)
{
    switch (mode) {
    case ModuleAccess::khataOnly: return QStringLiteral("Khata only");
    case ModuleAccess::salesOnly: return QStringLiteral("POS only");
    case ModuleAccess::both: break;
    }
    return QStringLiteral("Khata + POS");
}

QString ModuleAccessController::description(ModuleAccess mode)
{
    switch (mode) {
    case ModuleAccess::khataOnly: return QStringLiteral("Show Khata + Account");
    case ModuleAccess::salesOnly: return QStringLiteral("Show POS + Account");
    case ModuleAccess::both: break;
    }
    return QStringLiteral("Show Khata + POS + Account");
}
