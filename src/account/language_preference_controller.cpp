/*
 * Supplies the language choice's stored names and display labels, while the base class is given
 * the key, the names and the default index.
 */
#include "language_preference_controller.h"

namespace {
// Must keep the order of AppLanguage, whose values index this list: english is 2 and gives
// "english".
const QStringList kNames = {QStringLiteral("romanUrdu"), QStringLiteral("urdu"), QStringLiteral("english"),
                            QStringLiteral("sindhi")};
}

LanguagePreferenceController::LanguagePreferenceController(PreferenceStore &prefs, QObject *parent)
    : ChoiceSetting(prefs, kStorageKey, kNames, int(AppLanguage::romanUrdu), parent)
{
}

QString LanguagePreferenceController::name(AppLanguage language)
{
    return kNames.at(int(language));
}

QString LanguagePreferenceController::label(AppLanguage language)
{
    switch (language) {
    case AppLanguage::romanUrdu:
        return QStringLiteral("Roman Urdu");
    case AppLanguage::urdu:
        return QStringLiteral("Urdu");
    case AppLanguage::english:
        return QStringLiteral("English");
    case AppLanguage::sindhi:
        // Leaves the switch for the return below, so every path returns a label.
        break;
    }
    return QStringLiteral("Sindhi");
}
