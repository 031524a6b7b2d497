#pragma once

#include "sync_rows.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppContainer;
Q_MOC_INCLUDE("app_container.h")

// The changes the server refused, for the home's notice and its list: what each was, when it was made
// and why it was refused. From the list a change can be sent again (it goes to the end of the queue)
// or dismissed. Read again after every sync pass.
class RefusedChangesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppContainer *container READ container WRITE setContainer NOTIFY containerChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // "1 change was refused by the server and not sent." and so on; empty when none was.
    Q_PROPERTY(QString notice READ notice NOTIFY countChanged)
public:
    enum Role { WhatRole = Qt::UserRole + 1, WhenRole, WhyRole };

    explicit RefusedChangesModel(QObject *parent = nullptr);

    AppContainer *container() const;
    void setContainer(AppContainer *container);
    int count() const { return int(m_rows.size()); }
    QString notice() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void sendAgain(int row);
    Q_INVOKABLE void dismiss(int row);
    // Reads the list again; done by itself after every sync pass.
    Q_INVOKABLE void refresh();

    // One line saying what a change was, e.g. "Entry of Rs 1,200 · Ali".
    QString describe(const RefusedChange &change) const;

Q_SIGNALS:
    void containerChanged();
    void countChanged();

private:
    QCoro::Task<void> read();
    QCoro::Task<void> resend(qint64 id);
    QCoro::Task<void> drop(qint64 id);

    QPointer<AppContainer> m_container;
    QList<RefusedChange> m_rows;
    bool m_reading = false;
    bool m_readAgain = false;
};
