#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The first-start question for the server's address: checks what was typed, asks the server whether it
// is there, and remembers the address in the data folder only once it answered.
class ServerAddressModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString dataDir READ dataDir WRITE setDataDir NOTIFY changed)
    Q_PROPERTY(QString problem READ problem WRITE setProblem NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The address taken, once the server answered.
    Q_PROPERTY(QString accepted READ accepted NOTIFY changed)
public:
    explicit ServerAddressModel(QObject *parent = nullptr);

    QString dataDir() const { return m_dataDir; }
    void setDataDir(const QString &dir);
    QString problem() const { return m_problem; }
    void setProblem(const QString &problem);
    bool busy() const { return m_reply != nullptr; }
    QString accepted() const { return m_accepted; }

    Q_INVOKABLE void submit(const QString &typed);

    // How long the server may take to answer before it counts as unreachable.
    static constexpr int kAnswerLimitMs = 10000;

Q_SIGNALS:
    void changed();
    void done(QString url);

private:
    void answered(const QString &url);

    QString m_dataDir;
    QString m_problem;
    QString m_accepted;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
};
