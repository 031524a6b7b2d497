#pragma once

#include "preference_store.h"

#include <QObject>

// The preferred language, stored under "rukkabooks_language_preference_v1" by value name. Only shown back
// to the user; the application's texts do not change with it.
class LanguagePreferenceController : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppLanguage language READ language NOTIFY stateChanged)
    // The same as a plain number (0 romanUrdu, 1 urdu, 2 english, 3 sindhi) for pages.
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY stateChanged)
public:
    enum class AppLanguage { romanUrdu, urdu, english, sindhi };
    Q_ENUM(AppLanguage)

    static inline const QString kStorageKey = QStringLiteral("rukkabooks_language_preference_v1");

    // Starts loading the stored value; until it is read the state is `romanUrdu`.
    explicit LanguagePreferenceController(PreferenceStore &prefs, QObject *parent = nullptr);

    AppLanguage language() const { return m_language; }
    int languageIndex() const { return int(m_language); }
    QCoro::Task<void> setLanguage(AppLanguage language);
    Q_INVOKABLE void choose(int language) { setLanguage(AppLanguage(qBound(0, language, 3))); }
    QCoro::Task<void> loaded();

    static QString name(AppLanguage language);
    static QString label(AppLanguage language);

Q_SIGNALS:
    void stateChanged();
    void loadFinished();

private:
    QCoro::Task<void> load();

    PreferenceStore &m_prefs;
    AppLanguage m_language = AppLanguage::romanUrdu;
    bool m_loaded = false;
};
