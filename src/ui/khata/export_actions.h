#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class AppContainer;
class QQmlEngine;
class QJSEngine;

// The pages' export buttons: takes a snapshot of the books on the interface thread, makes and writes the
// file on a pool thread, and tells the page where it went (finished) in plain words.
class ExportActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit ExportActions(AppContainer *container, QObject *parent = nullptr);
    static ExportActions *create(QQmlEngine *engine, QJSEngine *);

    bool busy() const { return m_busy > 0; }

    // `format` is "pdf" or "csv"; `file` a save dialog's choice.
    Q_INVOKABLE void partyStatement(const QString &partyId, const QString &format, const QUrl &file);
    // Dates as "2024-03-01", both days included.
    Q_INVOKABLE void cashBook(const QString &from, const QString &to, const QUrl &file);
    Q_INVOKABLE void sales(const QString &from, const QString &to, const QUrl &file);
    // What is wrong with a typed range, or empty when it can be used.
    Q_INVOKABLE static QString rangeProblem(const QString &from, const QString &to);
    Q_INVOKABLE static QString monthStart();
    Q_INVOKABLE static QString today();
    // "statement-Ali-Khan.pdf", "cash-book-2024-03-01-2024-03-31.csv", "sales-….csv".
    Q_INVOKABLE static QString fileName(const QString &kind, const QString &name, const QString &format);

Q_SIGNALS:
    void busyChanged();
    void finished(const QString &message);

private:
    QCoro::Task<void> writeInBackground(std::function<QByteArray()> make, QString path);
    QCoro::Task<void> exportSales(QDate from, QDate to, QString path);

    QPointer<AppContainer> m_container;
    int m_busy = 0;
};
