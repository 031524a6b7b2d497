/*
 * Maps each module mode to a stored name, a short label and a longer description; the base class
 * works with the mode's index.
 */
#include "module_access_controller.h"

namespace {
// Same order as ModuleAccess, because the enum value is the position: salesOnly is 1 and gives
// "salesOnly". Reordering one side alone would pair modes with the wrong names.
const QStringList kNames = {QStringLiteral("khataOnly"), QStringLiteral("salesOnly"), QStringLiteral("both")};
}

ModuleAccessController::ModuleAccessController(PreferenceStore &prefs, QObject *parent)
    : ChoiceSetting(prefs, kStorageKey, kNames, int(ModuleAccess::both), parent)
{
}

QString ModuleAccessController::name(ModuleAccess mode)
{
    return kNames.at(int(mode));
}

QString ModuleAccessController::label(ModuleAccess mode)
{
    switch (mode) {
    case ModuleAccess::khataOnly:
        return QStringLiteral("Khata only");
    case ModuleAccess::salesOnly:
        return QStringLiteral("POS only");
    case ModuleAccess::both:
        // The last mode falls out to the final return, which also covers a value outside the enum.
        break;
    }
    return QStringLiteral("Khata + POS");
}

QString ModuleAccessController::description(ModuleAccess mode)
{
    switch (mode) {
    case ModuleAccess::khataOnly:
        return QStringLiteral("Show Khata + Account");
    case ModuleAccess::salesOnly:
        return QStringLiteral("Show POS + Account");
    case ModuleAccess::both:
        break;
    }
    return QStringLiteral("Show Khata + POS + Account");
}
