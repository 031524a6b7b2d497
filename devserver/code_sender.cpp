/*
 * Delivers a one-time code over one of two channels and reports the outcome through a signal. The
 * gateway is tried if its URL is valid, otherwise the command if one is set; one never falls back
 * to the other after a failure. Both run asynchronously on the event loop, log only a masked phone
 * number, and are stopped by the same time limit.
 */
#include "code_sender.h"

#include "json.h"

#include <QNetworkReply>
#include <QProcess>
#include <QTimer>

namespace {

constexpr int kSendTimeoutMs = 15'000;

// Enough of the phone to find a delivery in the log, not enough to read the number.
QString maskedPhone(const QString &phone)
{
    return QStringLiteral("***") + phone.right(3);
}

QString messageFor(const QString &message, const QString &code)
{
    // An empty template falls back to the built-in text. Each occurrence of the placeholder is
    // replaced, and a template without it goes out unchanged.
    QString text = message.isEmpty() ? QStringLiteral("Your Rukka Books code is {code}") : message;
    return text.replace(QLatin1String("{code}"), code);
}

} // namespace

void CodeSender::send(const QString &phone, const QString &code)
{
    // With neither channel configured the call does nothing, and finished is not emitted.
    if (m_gateway.url.isValid()) {
        QNetworkRequest request(m_gateway.url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        if (!m_gateway.secret.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + m_gateway.secret.toUtf8());
        request.setTransferTimeout(kSendTimeoutMs);
        const QByteArray body = Json::writeBytes(json::object{
            {"to", Json::fromQString(phone)}, {"message", Json::fromQString(messageFor(m_gateway.message, code))}});
        QNetworkReply *reply = m_network.post(request, body);
        connect(reply, &QNetworkReply::finished, this, [this, reply, phone] {
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // The status is 0 when no HTTP answer came, so a timeout or refused connection counts
            // as not delivered.
            const bool delivered = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
            if (delivered)
                qInfo("event=code_sent via=gateway phone=%s", qPrintable(maskedPhone(phone)));
            else
                qWarning("event=code_not_sent via=gateway phone=%s status=%d error=\"%s\"",
                         qPrintable(maskedPhone(phone)), status, qPrintable(reply->errorString()));
            Q_EMIT finished(delivered);
        });
        return;
    }
    if (!m_command.isEmpty()) {
        auto *process = new QProcess(this);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Output of the command is discarded, while its error output goes to the server's own.
        process->setStandardOutputFile(QProcess::nullDevice());
        connect(process, &QProcess::finished, this, [this, process, phone](int exitCode, QProcess::ExitStatus status) {
            process->deleteLater();
            const bool delivered = status == QProcess::NormalExit && exitCode == 0;
            if (delivered)
                qInfo("event=code_sent via=command phone=%s", qPrintable(maskedPhone(phone)));
            else
                qWarning("event=code_not_sent via=command phone=%s exit=%d", qPrintable(maskedPhone(phone)), exitCode);
            Q_EMIT finished(delivered);
        });
        // A command that cannot start never emits QProcess::finished, so this case reports the
        // failure itself. Other errors are ignored here: a crash or a kill also ends in finished,
        // and handling both would report one delivery twice.
        connect(process, &QProcess::errorOccurred, this, [this, process, phone](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            process->deleteLater();
            qWarning("event=code_not_sent via=command phone=%s error=\"cannot start the command\"",
                     qPrintable(maskedPhone(phone)));
            Q_EMIT finished(false);
        });
        process->start(m_command, {phone});
        process->write(messageFor(m_commandMessage, code).toUtf8() + '\n');
        // Closing the channel takes effect after the message is written and gives the command its
        // end of input.
        process->closeWriteChannel();
        // The process is the timer's context, so the shot is dropped if the process is deleted
        // first. A killed process ends as a crash exit and is reported as not delivered.
        QTimer::singleShot(kSendTimeoutMs, process, [process] { process->kill(); });
    }
}
