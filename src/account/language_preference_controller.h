#pragma once

#include "choice_setting.h"

// The preferred language, stored under "rukkabooks_language_preference_v1". Only shown back to the
// user; the application's texts do not change with it.
class LanguagePreferenceController : public ChoiceSetting {
    Q_OBJECT
public:
    enum class AppLanguage { romanUrdu, urdu, english, sindhi };
    Q_ENUM(AppLanguage)

    static inline const QString kStorageKey = QStringLiteral("rukkabooks_language_preference_v1");

    // Starts reading the stored value; until then the state is `romanUrdu`.
    explicit LanguagePreferenceController(PreferenceStore &prefs, QObject *parent = nullptr);

    AppLanguage language() const { return AppLanguage(index()); }
    QCoro::Task<void> setLanguage(AppLanguage language) { return setIndex(int(language)); }

    static QString name(AppLanguage language);
    static QString label(AppLanguage language);
};
