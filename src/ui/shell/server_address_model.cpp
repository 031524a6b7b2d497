#include "server_address_model.h"

#include "api_base_url.h"

#include <QNetworkReply>
#include <QNetworkRequest>

ServerAddressModel::ServerAddressModel(QObject *parent)
    : QObject(parent)
{
}

void ServerAddressModel::setDataDir(const QString &dir)
{
    m_dataDir = dir;
    Q_EMIT changed();
}

void ServerAddressModel::setProblem(const QString &problem)
{
    m_problem = problem;
    Q_EMIT changed();
}

void ServerAddressModel::submit(const QString &typed)
{
    if (m_reply)
        return;
    const ServerAddress::Checked checked = ServerAddress::check(typed);
    if (checked.url.isEmpty()) {
        setProblem(checked.problem);
        return;
    }
    QNetworkRequest request(QUrl(checked.url + QStringLiteral("/health")));
    request.setTransferTimeout(kAnswerLimitMs);
    m_reply = m_network.get(request);
    m_problem.clear();
    Q_EMIT changed();
    QNetworkReply *reply = m_reply;
    const QString url = checked.url;
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        m_reply = nullptr;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status == 200) {
            answered(url);
            return;
        }
        // The detail is for whoever reads the log; the user gets what to do.
        qWarning("The server at %s did not answer as expected: HTTP %d, %s", qPrintable(url), status,
                 qPrintable(reply->errorString()));
        if (reply->error() == QNetworkReply::SslHandshakeFailedError)
            m_problem = QStringLiteral("The server's certificate could not be trusted. Check the address, or ask "
                                       "whoever runs the server.");
        else if (status != 0)
            m_problem = QStringLiteral("Something answered at this address, but it is not a Rukka Books server. "
                                       "Check the address and try again.");
        else
            m_problem = QStringLiteral("The server could not be reached. Check the address and the internet "
                                       "connection, then try again.");
        Q_EMIT changed();
    });
}

void ServerAddressModel::answered(const QString &url)
{
    QString error;
    if (!m_dataDir.isEmpty() && !ServerAddress::writeStored(m_dataDir, url, &error)) {
        qWarning("The server address could not be kept: %s", qPrintable(error));
        m_problem = QStringLiteral("The address could not be saved on this computer. Check that the data folder "
                                   "can be written to, then try again.");
        Q_EMIT changed();
        return;
    }
    m_accepted = url;
    Q_EMIT changed();
    Q_EMIT done(url);
}
