#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class AppContainer;
class QQmlEngine;
class QJSEngine;

// The pages' export buttons: waits for the books to be read (and refuses when they could not be), takes a
// snapshot of them on the interface thread, makes and writes the file on a pool thread, and tells the page
// where it went (finished) in plain words.
class ExportActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Where the save dialogs open: the folder of the last export, else Documents, else home.
    Q_PROPERTY(QUrl folder READ folder NOTIFY folderChanged)
public:
    explicit ExportActions(AppContainer *container, QObject *parent = nullptr);
    static ExportActions *create(QQmlEngine *engine, QJSEngine *);

    bool busy() const { return m_busy > 0; }
    QUrl folder() const;

    // `format` is "pdf" or "csv"; `file` a save dialog's choice.
    Q_INVOKABLE void partyStatement(const QString &partyId, const QString &format, const QUrl &file);
    // Dates as "2024-03-01", both days included.
    Q_INVOKABLE void cashBook(const QString &from, const QString &to, const QUrl &file);
    Q_INVOKABLE void sales(const QString &from, const QString &to, const QUrl &file);
    // What is wrong with a chosen range, or empty when it can be used.
    Q_INVOKABLE static QString rangeProblem(const QString &from, const QString &to);
    // The first of this month and today, by the books' clock, as "2024-03-01".
    Q_INVOKABLE QString monthStart() const;
    Q_INVOKABLE QString today() const;
    // "2024-03-01" as the khata writes a day: "01 Mar 2024".
    Q_INVOKABLE static QString dayText(const QString &day);
    // "statement-Ali-Khan.pdf", "cash-book-2024-03-01-2024-03-31.csv", "sales-….csv".
    Q_INVOKABLE static QString fileName(const QString &kind, const QString &name, const QString &format);
    // That name in `folder`, for a save dialog to offer.
    Q_INVOKABLE QUrl suggestedFile(const QString &kind, const QString &name, const QString &format) const;

Q_SIGNALS:
    void busyChanged();
    void folderChanged();
    void finished(const QString &message);

private:
    QDate todayDate() const;
    QString settingsPath() const;
    // The dialog's choice as a path; a bare name goes into `folder`.
    QString takePath(const QUrl &file);
    // After a successful save: the next dialog opens in that file's folder.
    void rememberFolder(const QString &savedFile);
    QCoro::Task<void> writeInBackground(std::function<QByteArray()> make, QString path);
    // Waits for the books with `busy` up. False when the export cannot go on: this object or the container
    // went meanwhile, or the books could not be read (then `finished` has said why).
    QCoro::Task<bool> booksReady();
    QCoro::Task<void> exportStatement(QString partyId, QString format, QString path);
    QCoro::Task<void> exportCashBook(QDate from, QDate to, QString path);
    QCoro::Task<void> exportSales(QDate from, QDate to, QString path);

    QPointer<AppContainer> m_container;
    int m_busy = 0;
    QString m_folder;
};
