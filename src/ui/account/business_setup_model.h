#pragma once

#include "business_profile.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

class AppContainer;
Q_MOC_INCLUDE("app_container.h")

// The business setup page's working copy of the profile and its printer choice. The texts, type, logo,
// paper width and automatic printing are kept here until a save; a printer chosen or cleared is stored at
// once. Until the page's copy is edited it follows the stored profile, so a page opened while the profile
// loads shows (and saves) the loaded one. Messages for the page arrive through `notice`.
class BusinessSetupModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppContainer *container READ container WRITE setContainer NOTIFY changed)
    Q_PROPERTY(QString name MEMBER m_name NOTIFY changed)
    Q_PROPERTY(QString contact MEMBER m_contact NOTIFY changed)
    Q_PROPERTY(QString address MEMBER m_address NOTIFY changed)
    // Index into typeLabels, -1 while none of them is chosen (also for a stored key that is none of them).
    Q_PROPERTY(int typeIndex READ typeIndex WRITE setTypeIndex NOTIFY changed)
    Q_PROPERTY(QStringList typeLabels READ typeLabels CONSTANT)
    Q_PROPERTY(QString logoPath READ logoPath NOTIFY changed)
    Q_PROPERTY(bool showRemoveLogo READ showRemoveLogo NOTIFY changed)
    Q_PROPERTY(bool paperMm58 MEMBER m_paperMm58 NOTIFY changed)
    Q_PROPERTY(bool autoPrint MEMBER m_autoPrint NOTIFY changed)
    Q_PROPERTY(bool receiptAsPicture MEMBER m_receiptAsPicture NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(bool testPrinting READ testPrinting NOTIFY changed)
    // The printer row follows the stored profile.
    Q_PROPERTY(bool hasPrinter READ hasPrinter NOTIFY changed)
    Q_PROPERTY(QString printerName READ printerName NOTIFY changed)
    Q_PROPERTY(QString printerMac READ printerMac NOTIFY changed)
    // Each {"name", "mac", "chosen"}.
    Q_PROPERTY(QVariantList printers READ printers NOTIFY changed)
public:
    using QObject::QObject;

    AppContainer *container() const;
    void setContainer(AppContainer *container);
    int typeIndex() const;
    void setTypeIndex(int index);
    static QStringList typeLabels();
    QString logoPath() const;
    bool showRemoveLogo() const;
    bool saving() const { return m_saving; }
    bool searching() const { return m_searching; }
    bool testPrinting() const { return m_testPrinting; }
    bool hasPrinter() const;
    QString printerName() const;
    QString printerMac() const;
    QVariantList printers() const;

    Q_INVOKABLE void setLogo(const QString &reference);
    Q_INVOKABLE void removeLogo();
    Q_INVOKABLE void save();
    Q_INVOKABLE void loadPrinters();
    Q_INVOKABLE void choosePrinter(int index);
    Q_INVOKABLE void clearPrinter();
    // Chooses the network printer at "tcp://host[:port]"; gives the reason when the address is not one.
    Q_INVOKABLE QString addNetworkPrinter(const QString &address);
    Q_INVOKABLE void printTestPage();

    // The short slip sent by "Print test page": 32 or 48 columns by paper width.
    static QByteArray testPageBytes(const QString &businessName, const QString &printerName, bool paperMm58);

Q_SIGNALS:
    void changed();
    void notice(const QString &message);

private:
    struct Printer {
        QString name;
        QString mac;
    };
    void takeWorkingCopy(const BusinessProfile &p);
    BusinessProfile baseProfile() const;
    BusinessProfile workingProfile() const;
    bool edited() const;
    void followProfile();
    QCoro::Task<void> runSave();
    QCoro::Task<void> runLoadPrinters();
    QCoro::Task<void> runSetPrinter(QString mac, QString name);
    QCoro::Task<void> runClearPrinter();
    QCoro::Task<void> runTestPage();

    QPointer<AppContainer> m_container;
    BusinessProfile m_base; // the profile the working copy was taken from
    QString m_name;
    QString m_contact;
    QString m_address;
    QString m_type; // the chosen key, or "" for none
    std::optional<QString> m_logo;
    bool m_logoRemoved = false;
    bool m_paperMm58 = true;
    bool m_autoPrint = true;
    bool m_receiptAsPicture = false;
    bool m_saving = false;
    bool m_searching = false;
    bool m_testPrinting = false;
    QList<Printer> m_printers;
};
