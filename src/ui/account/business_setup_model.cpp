/*
 * Backs the business setup page: it edits a working copy of the business profile and sets up,
 * clears and tests the receipt printer. The copy follows the stored profile until it is edited,
 * and a save sends the differences between the copy and the profile it started from. Printer
 * choices bypass the copy and go to the profile controller at once. The slow work runs in
 * coroutines, with flags that keep a second save, search or test page from starting while one is
 * under way, and results reach the page through the changed and notice signals.
 */
#include "business_setup_model.h"

#include "api_exception.h"
#include "app_container.h"
#include "business_profile_controller.h"
#include "business_types.h"
#include "escpos_generator.h"
#include "network_thermal_printer.h"
#include "receipt_print.h"
#include "transport_error.h"

#include <QDateTime>

namespace {

// Rethrows the stored exception to get at its text. The pointer must not be null, since rethrowing
// a null one is undefined; the callers here pass std::current_exception() from inside a catch
// block.
QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

AppContainer *BusinessSetupModel::container() const
{
    return m_container;
}

void BusinessSetupModel::setContainer(AppContainer *container)
{
    // Unhooked before the pointer changes, or the old profile would go on driving followProfile.
    if (m_container)
        disconnect(&m_container->businessProfile(), nullptr, this, nullptr);
    m_container = container;
    // A new container replaces the working copy even when it holds unsaved edits. With null the
    // old copy stays on the page, but save, the printer actions and the test page do nothing.
    if (m_container) {
        // The page starts from the profile as it is now and follows it until its copy is edited; the
        // printer row and "Remove" always follow it.
        takeWorkingCopy(m_container->businessProfile().state());
        connect(&m_container->businessProfile(), &BusinessProfileController::stateChanged, this,
                &BusinessSetupModel::followProfile);
    }
    Q_EMIT changed();
}

void BusinessSetupModel::takeWorkingCopy(const BusinessProfile &p)
{
    // The profile is kept whole as the base of later comparisons, so fields this page does not
    // edit pass through workingProfile unchanged.
    m_base = p;
    m_name = p.name;
    m_contact = p.contact;
    m_address = p.address;
    // Trimmed so that it can match an option's key in typeIndex. baseProfile trims the same field,
    // or a stored type with a stray space would count as an edit as soon as the page opens.
    m_type = p.businessType.trimmed();
    m_logo = p.logoPath;
    m_logoRemoved = false;
    m_paperMm58 = p.paperMm58;
    m_autoPrint = p.autoPrint;
    m_receiptAsPicture = p.receiptAsPicture;
}

BusinessProfile BusinessSetupModel::baseProfile() const
{
    BusinessProfile p = m_base;
    p.businessType = p.businessType.trimmed();
    return p;
}

BusinessProfile BusinessSetupModel::workingProfile() const
{
    BusinessProfile p = m_base;
    p.name = m_name;
    p.contact = m_contact;
    p.address = m_address;
    p.businessType = m_type;
    // The removal flag wins over whatever m_logo holds.
    p.logoPath = m_logoRemoved ? std::nullopt : m_logo;
    p.paperMm58 = m_paperMm58;
    p.autoPrint = m_autoPrint;
    p.receiptAsPicture = m_receiptAsPicture;
    return p;
}

bool BusinessSetupModel::edited() const
{
    // The flag is tested on its own because removing a logo the base did not have leaves the two
    // profiles equal, and the page must still count as edited.
    return m_logoRemoved || workingProfile() != baseProfile();
}

void BusinessSetupModel::followProfile()
{
    // An edited copy keeps its old base as well. Say the page took name A and the user changed the
    // contact: if the stored name then becomes B, both the copy and the base still say A, so the
    // save sends the contact alone and B survives.
    if (m_container && !edited())
        takeWorkingCopy(m_container->businessProfile().state());
    // Sent even when the copy was left alone, because the printer getters and showRemoveLogo read
    // the stored profile directly.
    Q_EMIT changed();
}

int BusinessSetupModel::typeIndex() const
{
    const QList<BusinessTypeOption> &options = businessTypeOptions();
    for (qsizetype i = 0; i < options.size(); ++i)
        if (options.at(i).key == m_type)
            return int(i);
    // No option matches: the type is empty or is a key the list does not have.
    return -1;
}

void BusinessSetupModel::setTypeIndex(int index)
{
    const QList<BusinessTypeOption> &options = businessTypeOptions();
    // An index outside the list, such as the -1 that typeIndex gives, leaves the type as it is,
    // and choosing the current type again emits nothing.
    if (index < 0 || index >= options.size() || options.at(index).key == m_type)
        return;
    m_type = options.at(index).key;
    Q_EMIT changed();
}

QStringList BusinessSetupModel::typeLabels()
{
    QStringList labels;
    for (const BusinessTypeOption &option : businessTypeOptions())
        labels.append(option.label);
    return labels;
}

QString BusinessSetupModel::logoPath() const
{
    return m_logoRemoved ? QString() : m_logo.value_or(QString());
}

bool BusinessSetupModel::showRemoveLogo() const
{
    // Either a logo on the page or one in the stored profile is enough. After removeLogo the first
    // is gone, but the second keeps this true until the stored profile has lost its logo too.
    const bool held = !m_logoRemoved && m_logo && !m_logo->isEmpty();
    const bool stored = m_container && m_container->businessProfile().state().logoPath.has_value();
    return held || stored;
}

bool BusinessSetupModel::hasPrinter() const
{
    return m_container && m_container->businessProfile().state().hasPrinter();
}

QString BusinessSetupModel::printerName() const
{
    return m_container ? m_container->businessProfile().state().printerName : QString();
}

QString BusinessSetupModel::printerMac() const
{
    return m_container ? m_container->businessProfile().state().printerMac : QString();
}

QVariantList BusinessSetupModel::printers() const
{
    QVariantList list;
    // The mark comes from the stored profile, not from the last row clicked, so it moves when the
    // profile has changed. A stored printer that is not in m_printers gets no row here.
    const QString chosen = printerMac();
    for (const Printer &p : m_printers)
        list.append(QVariantMap{{QStringLiteral("name"), p.name},
                                {QStringLiteral("mac"), p.mac},
                                {QStringLiteral("chosen"), p.mac == chosen}});
    return list;
}

void BusinessSetupModel::setLogo(const QString &reference)
{
    // An empty reference does not clear the logo; that takes removeLogo, which also sets the flag
    // that save looks at.
    if (reference.isEmpty())
        return;
    m_logo = reference;
    // Picking a logo after removing one cancels the removal.
    m_logoRemoved = false;
    Q_EMIT changed();
}

void BusinessSetupModel::removeLogo()
{
    m_logo.reset();
    // An empty m_logo alone could also mean that there was no logo to begin with; the flag records
    // that the user asked for the removal.
    m_logoRemoved = true;
    Q_EMIT changed();
}

void BusinessSetupModel::save()
{
    if (!m_container || m_saving)
        return;
    // Trimming serves the test alone: a name of spaces is refused, while an accepted name is sent
    // as typed.
    if (m_name.trimmed().isEmpty()) {
        Q_EMIT notice(QStringLiteral("Business name zaroori hai"));
        return;
    }
    if (m_type.isEmpty()) {
        Q_EMIT notice(QStringLiteral("Business type select karein"));
        return;
    }
    runSave();
}

QCoro::Task<void> BusinessSetupModel::runSave()
{
    // The page can close while the save is waiting, which destroys this object; the guarded
    // pointer turns null then and is tested before members are touched again.
    QPointer<BusinessSetupModel> self(this);
    QPointer<AppContainer> container = m_container;
    // A QCoro task runs at once up to its first wait, so the flag is already set when save returns
    // and a second call is turned away.
    m_saving = true;
    Q_EMIT changed();

    // Only what the page changed: the other fields keep the stored values, which may have been read after
    // the page took its copy.
    const BusinessProfile sent = workingProfile();
    // Both profiles are taken before the wait, so typing during the save cannot alter what is
    // sent.
    const BusinessProfile base = baseProfile();
    BusinessProfile::Changes changes;
    if (sent.name != base.name)
        changes.name = sent.name;
    if (sent.contact != base.contact)
        changes.contact = sent.contact;
    if (sent.address != base.address)
        changes.address = sent.address;
    if (sent.businessType != base.businessType)
        changes.businessType = sent.businessType;
    if (sent.paperMm58 != base.paperMm58)
        changes.paperMm58 = sent.paperMm58;
    if (sent.autoPrint != base.autoPrint)
        changes.autoPrint = sent.autoPrint;
    if (sent.receiptAsPicture != base.receiptAsPicture)
        changes.receiptAsPicture = sent.receiptAsPicture;
    // Removal comes first because it leaves sent.logoPath null; the other branch would pass on
    // that null instead of an explicit request to clear.
    if (m_logoRemoved)
        changes.clearLogo = true;
    else if (sent.logoPath != base.logoPath)
        changes.logoPath = sent.logoPath;

    // Assumes success; each catch below replaces it. The first two stand for a profile stored here
    // but not on the server, the last for one that was not stored at all.
    QString message = QStringLiteral("Business info save ho gayi");
    try {
        // Applied to the stored profile once it has been read, never to the blank one shown meanwhile.
        co_await container->businessProfile().update(changes);
    } catch (const ApiException &) {
        // The profile is stored on this computer by then; only the server copy is behind, and it is sent
        // again with the next save.
        qWarning("The profile was not sent: %s", qPrintable(errorText(std::current_exception())));
        message = QStringLiteral("Saved on this computer. The server was not updated; save again later.");
    } catch (const TransportError &) {
        qWarning("The profile was not sent: %s", qPrintable(errorText(std::current_exception())));
        message = QStringLiteral("Saved on this computer. The server could not be reached; save again when online.");
    } catch (...) {
        qWarning("The profile was not saved: %s", qPrintable(errorText(std::current_exception())));
        message = QStringLiteral("Business info could not be saved on this computer. Try again; if it keeps "
                                 "happening, restart Rukka Books.");
    }
    // The object is gone, and with it the flag and anyone to notify.
    if (!self)
        co_return;
    m_saving = false;
    // Stored: the page's copy starts again from the stored profile, unless it was edited meanwhile.
    if (m_container && workingProfile() == sent)
        takeWorkingCopy(m_container->businessProfile().state());
    Q_EMIT changed();
    Q_EMIT notice(message);
}

void BusinessSetupModel::loadPrinters()
{
    // One search at a time; further calls are dropped, not queued.
    if (!m_container || m_searching)
        return;
    runLoadPrinters();
}

QCoro::Task<void> BusinessSetupModel::runLoadPrinters()
{
    QPointer<BusinessSetupModel> self(this);
    QPointer<AppContainer> container = m_container;
    m_searching = true;
    Q_EMIT changed();
    // The outcome is gathered in locals and reaches the members after the test of self below, so
    // the list on the page stays usable during the search.
    QString message;
    QList<Printer> found;
    try {
        ThermalPrinter &printer = container->printer();
        const bool allowed = co_await ensureBluetoothPermissions(printer);
        if (!allowed) {
            message = QStringLiteral("Bluetooth permission chahiye");
        } else {
            const bool usable = co_await ensureBluetoothPermissions(printer);
            if (!usable) {
                message = QStringLiteral("Bluetooth on karein");
            } else {
                const QList<PairedPrinter> paired = co_await listPairedPrinters(printer);
                for (const PairedPrinter &p : paired)
                    found.append(Printer{p.name, p.mac});
                if (found.isEmpty())
                    message = QStringLiteral("Koi paired printer nahi. Pehle phone settings se printer pair karein.");
            }
        }
    } catch (...) {
        message = QStringLiteral("Printers could not be listed: ") + errorText(std::current_exception());
    }
    if (!self)
        co_return;
    // A search that fails or finds nothing has a message and an empty result, and the old list
    // stays. One that finds printers replaces the whole list: with three rows shown and two
    // printers found, two remain, and rows added by address go as well.
    if (message.isEmpty() || !found.isEmpty())
        m_printers = found;
    m_searching = false;
    Q_EMIT changed();
    if (!message.isEmpty())
        Q_EMIT notice(message);
}

void BusinessSetupModel::choosePrinter(int index)
{
    // The index refers to m_printers as it is now, and a search may have shortened the list since
    // the page drew it, hence the range test.
    if (!m_container || index < 0 || index >= m_printers.size())
        return;
    const Printer chosen = m_printers.at(index);
    runSetPrinter(chosen.mac, chosen.name);
}

// Returns the text of an input error, or an empty string when the address can be read. Empty does
// not mean saved: the saving runs on after the return, and its failure arrives as a notice.
QString BusinessSetupModel::addNetworkPrinter(const QString &address)
{
    const std::optional<NetworkThermalPrinter::Endpoint> endpoint = NetworkThermalPrinter::parseAddress(address);
    if (!endpoint)
        return QStringLiteral("Write the printer's address as tcp://host:port, for example tcp://192.168.1.50:9100");
    if (!m_container)
        return QString();
    // A network printer has no MAC, so its trimmed address takes that place and serves as its
    // identity in the list and in the profile.
    const QString mac = address.trimmed();
    const QString name = QStringLiteral("Network printer %1:%2").arg(endpoint->host).arg(endpoint->port);
    bool listed = false;
    // Compares the text exactly, so adding the same address again makes no second row, but another
    // spelling of it does. The printer is set again in either case.
    for (const Printer &p : std::as_const(m_printers))
        listed = listed || p.mac == mac;
    if (!listed) {
        m_printers.append(Printer{name, mac});
        Q_EMIT changed();
    }
    runSetPrinter(mac, name);
    return QString();
}

// Takes the strings by value: the coroutine keeps its own copies, which stay valid after the
// caller has returned or the list has been replaced.
QCoro::Task<void> BusinessSetupModel::runSetPrinter(QString mac, QString name)
{
    QPointer<BusinessSetupModel> self(this);
    QPointer<AppContainer> container = m_container;
    // Written for success in advance; the handlers below empty it or put the failure in its place.
    QString message = QStringLiteral("Printer set: ") + name;
    try {
        co_await container->businessProfile().setPrinter(mac, name);
    } catch (const ApiException &) {
        // Stored here already; the row shows it. The server only holds the shared texts.
        message.clear();
    } catch (const TransportError &) {
        message.clear();
    } catch (...) {
        message = QStringLiteral("The printer could not be saved: ") + errorText(std::current_exception());
    }
    if (self && !message.isEmpty())
        Q_EMIT notice(message);
}

void BusinessSetupModel::clearPrinter()
{
    if (m_container)
        runClearPrinter();
}

QCoro::Task<void> BusinessSetupModel::runClearPrinter()
{
    QPointer<BusinessSetupModel> self(this);
    QPointer<AppContainer> container = m_container;
    // Stays empty on success, so clearing gives no notice. Server and connection errors are passed
    // over as in runSetPrinter, and any other failure is reported.
    QString message;
    try {
        co_await container->businessProfile().clearPrinter();
    } catch (const ApiException &) {
    } catch (const TransportError &) {
    } catch (...) {
        message = QStringLiteral("The printer could not be cleared: ") + errorText(std::current_exception());
    }
    if (self && !message.isEmpty())
        Q_EMIT notice(message);
}

// Builds the bytes without touching a printer or the model's state; all it needs comes in as
// arguments, apart from the clock.
QByteArray BusinessSetupModel::testPageBytes(const QString &businessName, const QString &printerName, bool paperMm58)
{
    // Characters to a line, used for the width of the rules: 32 on 58 mm paper, 48 on 80 mm.
    const int columns = paperMm58 ? 32 : 48;
    EscPosGenerator out;
    out.reset();
    const EscPosGenerator::Style centre{EscPosGenerator::Align::Center, false, 1, 1};
    const EscPosGenerator::Style title{EscPosGenerator::Align::Center, true, 1, 1};
    const EscPosGenerator::Style left{};
    // Names typed by the user may hold characters the printer lacks; those become '?' here, since a test
    // page is about the printer, not the text.
    const auto printable = [](const QString &text) {
        QString safe;
        // Works on UTF-16 units: é (233) is kept and € (8364) becomes one '?', while an emoji,
        // stored as two units, becomes two.
        for (const QChar c : text)
            safe.append(c.unicode() < 256 ? c : QLatin1Char('?'));
        return safe;
    };
    out.text(printable(businessName.trimmed().isEmpty() ? QStringLiteral("Rukka Books") : businessName.trimmed()),
             title);
    out.text(QStringLiteral("Printer test page"), centre);
    out.rule(columns);
    out.text(QStringLiteral("Printer: ") + printable(printerName), left);
    out.text(QStringLiteral("Paper: ") + (paperMm58 ? QStringLiteral("58 mm") : QStringLiteral("80 mm")), left);
    out.text(QDateTime::currentDateTime().toString(QStringLiteral("dd MMM yyyy, hh:mm")), left);
    out.rule(columns);
    out.text(QStringLiteral("If you can read this, printing works."), centre);
    out.cut();
    return out.bytes();
}

void BusinessSetupModel::printTestPage()
{
    if (!m_container || m_testPrinting)
        return;
    // Asks the stored profile, so a printer that is listed but not yet set does not count.
    if (!hasPrinter()) {
        Q_EMIT notice(QStringLiteral("Setup mein thermal printer select karein"));
        return;
    }
    runTestPage();
}

QCoro::Task<void> BusinessSetupModel::runTestPage()
{
    QPointer<BusinessSetupModel> self(this);
    QPointer<AppContainer> container = m_container;
    m_testPrinting = true;
    Q_EMIT changed();
    // A copy, so the printer's name on the page and the address it is sent to belong together even
    // if another printer is set during the waits.
    const BusinessProfile profile = container->businessProfile().state();
    QString message;
    try {
        ThermalPrinter &printer = container->printer();
        const bool allowed = co_await ensurePrinterPermissions(printer, profile.printerMac);
        if (!allowed) {
            message = QStringLiteral("Bluetooth permission nahi mili");
        } else {
            const QByteArray bytes = testPageBytes(profile.name, profile.printerName, m_paperMm58);
            // A false result and an exception are separate failures: the first gives the advice to
            // check the printer, the second shows the error's own text.
            const bool printed = co_await printEscPos(printer, bytes, profile.printerMac);
            message = printed ? QStringLiteral("Test page print ho gayi")
                              : QStringLiteral("Print fail — printer on/paired check karein");
        }
    } catch (...) {
        message = QStringLiteral("Print error: ") + errorText(std::current_exception());
    }
    if (!self)
        co_return;
    // Reached after failures too, since everything thrown above is caught; otherwise one failed
    // print would block test pages for the rest of this object's life.
    m_testPrinting = false;
    Q_EMIT changed();
    Q_EMIT notice(message);
}
