#include "language_preference_controller.h"

#include "stored_choice.h"

#include <QCoroSignal>

namespace {
constexpr std::array<const char *, 4> kNames = {"romanUrdu", "urdu", "english", "sindhi"};
}

LanguagePreferenceController::LanguagePreferenceController(PreferenceStore &prefs, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
{
    load();
}

QCoro::Task<void> LanguagePreferenceController::load()
{
    const std::optional<int> stored = co_await StoredChoice::read(m_prefs, kStorageKey, kNames);
    if (stored && !m_loaded) {
        const AppLanguage language = AppLanguage(*stored);
        if (language != m_language) {
            m_language = language;
            Q_EMIT stateChanged();
        }
    }
    m_loaded = true;
    Q_EMIT loadFinished();
}

QCoro::Task<void> LanguagePreferenceController::loaded()
{
    if (!m_loaded)
        co_await qCoro(this, &LanguagePreferenceController::loadFinished);
}

QCoro::Task<void> LanguagePreferenceController::setLanguage(AppLanguage language)
{
    if (language == m_language)
        co_return;
    m_language = language;
    m_loaded = true;
    Q_EMIT stateChanged();
    try {
        co_await m_prefs.setString(kStorageKey, name(language));
    } catch (...) {
        // The new value stays in effect for this run.
    }
}

QString LanguagePreferenceController::name(AppLanguage language)
{
    return QLatin1String(kNames[size_t(language)]);
}

QString LanguagePreferenceController::label(AppLanguage language)
{
    switch (language) {
    case AppLanguage::romanUrdu: return QStringLiteral("Roman Urdu");
    case AppLanguage::urdu: return QStringLiteral("Urdu");
    case AppLanguage::english: return QStringLiteral("English");
    case AppLanguage::sindhi: break;
    }
    return QStringLiteral("Sindhi");
}
