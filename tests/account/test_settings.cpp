/*
 * Checks two small settings controllers, for the visible modules and the language, against a
 * preference store in memory. Each starts reading its key when built and shows a default until
 * loaded() completes; after that a setter changes the value and stores it as text. The store can
 * be told to hold or fail its reads and writes, which has to be set before the controller is built
 * if it is to affect the first read.
 */
#include "language_preference_controller.h"
#include "memory_preference_store.h"
#include "module_access_controller.h"

#include <QSignalSpy>
#include <QTest>

#include "test_support.h"

using ModuleAccess = ModuleAccessController::ModuleAccess;
using AppLanguage = LanguagePreferenceController::AppLanguage;

class SettingsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadsModuleAccess_data();
    void loadsModuleAccess();
    void loadsLanguage_data();
    void loadsLanguage();
    void holdsDefaultsUntilRead();
    void storesOnlyRealChanges();
    void keepsAChangeWhoseWriteFailed();
};

void SettingsTest::loadsModuleAccess_data()
{
    QTest::addColumn<QString>("stored"); // "<none>" for no key
    QTest::addColumn<bool>("failReads");
    QTest::addColumn<ModuleAccess>("mode");
    // "both" is the fallback for a missing key and for anything that is not an exact,
    // case-sensitive match: "KhataOnly" is as unknown as the retired "posOnly".
    QTest::newRow("nothing stored") << "<none>" << false << ModuleAccess::both;
    QTest::newRow("khata only") << "khataOnly" << false << ModuleAccess::khataOnly;
    QTest::newRow("pos only") << "salesOnly" << false << ModuleAccess::salesOnly;
    QTest::newRow("empty text") << "" << false << ModuleAccess::both;
    QTest::newRow("retired name") << "posOnly" << false << ModuleAccess::both;
    QTest::newRow("wrong case") << "KhataOnly" << false << ModuleAccess::both;
    // The stored value is a good one here, so getting the default shows that a failed read falls
    // back and does not throw out of loaded().
    QTest::newRow("store fails") << "khataOnly" << true << ModuleAccess::both;
}

void SettingsTest::loadsModuleAccess()
{
    QFETCH(QString, stored);
    QFETCH(bool, failReads);
    QFETCH(ModuleAccess, mode);
    MemoryPreferenceStore prefs;
    if (stored != QLatin1String("<none>"))
        prefs.put(ModuleAccessController::kStorageKey, stored.toUtf8());
    prefs.setFailReads(failReads);
    ModuleAccessController controller(prefs);
    await(controller.loaded());
    QCOMPARE(controller.mode(), mode);
    // Loading must not write the fallback back, or an unknown or unreadable value would be
    // overwritten just by starting up.
    QVERIFY(prefs.writes().isEmpty());
}

void SettingsTest::loadsLanguage_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<AppLanguage>("language");
    QTest::newRow("nothing stored") << "<none>" << AppLanguage::romanUrdu;
    QTest::newRow("urdu") << "urdu" << AppLanguage::urdu;
    QTest::newRow("english") << "english" << AppLanguage::english;
    QTest::newRow("sindhi") << "sindhi" << AppLanguage::sindhi;
    QTest::newRow("unknown") << "punjabi" << AppLanguage::romanUrdu;
}

void SettingsTest::loadsLanguage()
{
    QFETCH(QString, stored);
    QFETCH(AppLanguage, language);
    MemoryPreferenceStore prefs;
    if (stored != QLatin1String("<none>"))
        prefs.put(LanguagePreferenceController::kStorageKey, stored.toUtf8());
    LanguagePreferenceController controller(prefs);
    await(controller.loaded());
    QCOMPARE(controller.language(), language);
}

void SettingsTest::holdsDefaultsUntilRead()
{
    MemoryPreferenceStore prefs;
    prefs.put(ModuleAccessController::kStorageKey, "salesOnly");
    prefs.put(LanguagePreferenceController::kStorageKey, "english");
    // Set before the controllers are built, so their first reads wait and the defaults can be seen
    // although both keys hold other values.
    prefs.holdReads(true);
    ModuleAccessController modules(prefs);
    LanguagePreferenceController language(prefs);
    QCOMPARE(modules.mode(), ModuleAccess::both);
    QCOMPARE(language.language(), AppLanguage::romanUrdu);
    // Connected before the reads are released, so the one change from both to salesOnly is
    // counted.
    QSignalSpy spy(&modules, &ModuleAccessController::stateChanged);
    prefs.holdReads(false);
    await(modules.loaded());
    await(language.loaded());
    QCOMPARE(modules.mode(), ModuleAccess::salesOnly);
    QCOMPARE(language.language(), AppLanguage::english);
    QCOMPARE(spy.count(), 1);
}

void SettingsTest::storesOnlyRealChanges()
{
    MemoryPreferenceStore prefs;
    ModuleAccessController modules(prefs);
    await(modules.loaded());
    // Choosing the value already in force writes nothing, even though the key does not exist yet;
    // the default stays unstored.
    await(modules.setMode(ModuleAccess::both));
    QVERIFY(prefs.writes().isEmpty());
    QSignalSpy spy(&modules, &ModuleAccessController::stateChanged);
    await(modules.setMode(ModuleAccess::khataOnly));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(prefs.peek(ModuleAccessController::kStorageKey), QByteArray("khataOnly"));

    LanguagePreferenceController language(prefs);
    await(language.loaded());
    await(language.setLanguage(AppLanguage::sindhi));
    QCOMPARE(prefs.peek(LanguagePreferenceController::kStorageKey), QByteArray("sindhi"));
    QCOMPARE(ModuleAccessController::label(ModuleAccess::salesOnly), QStringLiteral("POS only"));
    QCOMPARE(ModuleAccessController::description(ModuleAccess::both), QStringLiteral("Show Khata + POS + Account"));
    QCOMPARE(LanguagePreferenceController::label(AppLanguage::romanUrdu), QStringLiteral("Roman Urdu"));
}

void SettingsTest::keepsAChangeWhoseWriteFailed()
{
    MemoryPreferenceStore prefs;
    prefs.setFailWrites(true);
    ModuleAccessController modules(prefs);
    // Reads still work, so loading ends normally with the default and only the write below fails.
    await(modules.loaded());
    await(modules.setMode(ModuleAccess::salesOnly));
    // The choice holds in memory for this run, and awaiting setMode() does not throw. With no key
    // stored, another controller would start from the default again.
    QCOMPARE(modules.mode(), ModuleAccess::salesOnly);
    QVERIFY(!prefs.contains(ModuleAccessController::kStorageKey));
}

QTEST_GUILESS_MAIN(SettingsTest)
#include "test_settings.moc"
