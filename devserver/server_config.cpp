/*
 * Collects the server's settings, checks them and turns them into DevServer::Options. The expected
 * order is defaults(), readFile(), further set() calls for the flags, problems(), then options().
 * A bad single value throws at once from set(), while problems() looks at combinations and returns
 * its complaints as a list. For that, set() and readFile() also record how settings arrived:
 * whether a secret was given, whether the file is open to other users and whether the data folder
 * was named explicitly.
 */
#include "server_config.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>

namespace {

bool isLoopback(const QString &address)
{
    const QHostAddress host(address);
    return !host.isNull() && host.isLoopback();
}

// Both limits are included. Empty text, fractions and trailing words fail the conversion and are
// refused like a value out of range, so port = 70000 reports "port must be a whole number from 0
// to 65535". Callers rely on the range when they narrow the result.
qint64 number(const QString &key, const QString &value, qint64 low, qint64 high)
{
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    if (!ok || n < low || n > high)
        throw std::runtime_error(key.toStdString() + " must be a whole number from " + std::to_string(low) + " to " +
                                 std::to_string(high));
    return n;
}

// Case does not matter. An empty or unknown word throws instead of counting as false.
bool yesNo(const QString &key, const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == u"true" || v == u"yes" || v == u"1")
        return true;
    if (v == u"false" || v == u"no" || v == u"0")
        return false;
    throw std::runtime_error(key.toStdString() + " must be true or false");
}

} // namespace

// Development keeps the values of a fresh ServerConfig; production replaces the ones listed here,
// so access tokens last 900 seconds.
ServerConfig ServerConfig::defaults(bool production)
{
    ServerConfig c;
    c.production = production;
    if (production) {
        c.accessTokenTtlSeconds = 15 * 60;
        c.maxConnections = 2000;
        c.codeRequestsPerAddress = 30;
    }
    return c;
}

// The one way in for both the file and the flags, so a later call for a key replaces the earlier
// value. Checks run before the assignment, so a refused value leaves the old one in place. An
// unknown key throws, which keeps a misspelt setting from being ignored.
void ServerConfig::set(const QString &key, const QString &value)
{
    if (key == u"mode") {
        if (value != u"production" && value != u"development")
            throw std::runtime_error("mode must be production or development");
        production = value == u"production";
    } else if (key == u"database") {
        database = value;
    } else if (key == u"database_password") {
        databasePassword = value;
        // Makes problems() insist that other users cannot read the configuration file. It stays
        // set even if a later line empties the value.
        configHoldsSecret = true;
    } else if (key == u"data_dir") {
        dataDir = value;
        dataDirGiven = true;
    } else if (key == u"listen") {
        // A host name gives a null address and is refused, "localhost" included.
        if (QHostAddress(value).isNull())
            throw std::runtime_error("listen must be an IP address, such as 127.0.0.1");
        listen = value;
    } else if (key == u"port") {
        port = quint16(number(key, value, 0, 65535));
    } else if (key == u"tls_certificate") {
        tlsCertificate = value;
    } else if (key == u"tls_private_key") {
        tlsPrivateKey = value;
    } else if (key == u"ads_file") {
        adsFile = value;
    } else if (key == u"access_token_ttl") {
        accessTokenTtlSeconds = number(key, value, 1, 7 * 24 * 3600);
    } else if (key == u"refresh_token_days") {
        refreshTokenDays = number(key, value, 1, 3650);
    } else if (key == u"max_connections") {
        maxConnections = int(number(key, value, 0, 1'000'000));
    } else if (key == u"code_requests_per_phone") {
        codeRequestsPerPhone = int(number(key, value, 0, 1000));
    } else if (key == u"code_requests_per_address") {
        codeRequestsPerAddress = int(number(key, value, 0, 100'000));
    } else if (key == u"code_request_window") {
        codeRequestWindowSeconds = number(key, value, 1, 24 * 3600);
    } else if (key == u"trust_proxy") {
        trustProxy = yesNo(key, value);
    } else if (key == u"sms_gateway_url") {
        smsGatewayUrl = value;
    } else if (key == u"sms_gateway_secret") {
        smsGatewaySecret = value;
        configHoldsSecret = true;
    } else if (key == u"code_message") {
        codeMessage = value;
    } else if (key == u"code_command") {
        codeCommand = value;
    } else {
        throw std::runtime_error("unknown setting " + key.toStdString());
    }
}

void ServerConfig::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the configuration file " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    configFile = path;
    const QFileDevice::Permissions permissions = QFileInfo(path).permissions();
    // Either bit is enough: permissions 640 set this, 600 does not. It is judged later, in
    // problems(), because a file without secrets may be readable.
    configReadableByOthers = permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther);
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // A # starts a comment at the beginning of a line only; further on it belongs to the
        // value.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The first equals sign splits the line, so a value may contain more of them: code_message
        // = a=b gives the value "a=b". Below, -1 (no sign) and 0 (no key) are both refused.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const auto where = [&] { return path.toStdString() + ":" + std::to_string(lineNumber) + ": "; };
        if (equals <= 0)
            throw std::runtime_error(where() + "expected key = value");
        try {
            set(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
        } catch (const std::runtime_error &e) {
            // Adds the place to set()'s message, as in "server.conf:3: unknown setting prot".
            throw std::runtime_error(where() + e.what());
        }
    }
}

QStringList ServerConfig::problems() const
{
    QStringList out;
    // True when either half is given, so an incomplete pair gets the message about the pair and
    // not the one about plain HTTP as well.
    const bool tls = !tlsCertificate.isEmpty() || !tlsPrivateKey.isEmpty();
    if (tlsCertificate.isEmpty() != tlsPrivateKey.isEmpty())
        out << QStringLiteral("TLS needs both tls_certificate and tls_private_key");
    if (configHoldsSecret && configReadableByOthers)
        out << QStringLiteral("%1 holds a secret and may be read by other users; make it readable by the service "
                              "user only (chmod 600)")
                   .arg(configFile);
    if (!smsGatewayUrl.isEmpty()) {
        const QUrl url(smsGatewayUrl, QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http"))
            out << QStringLiteral("sms_gateway_url must be an http or https address");
        else if (url.scheme() == u"http" && !isLoopback(url.host()) && url.host() != u"localhost")
            out << QStringLiteral("sms_gateway_url sends the secret and the code: use https unless the gateway is on "
                                  "this machine");
    }
    if (!production) {
        if (!isLoopback(listen))
            out << QStringLiteral("development mode listens on loopback only (it hands out codes in its replies)");
        // The rest applies to production. An empty database is fine here, since main falls back to
        // a SQLite file in the data folder.
        return out;
    }
    // Settings that only make sense for development, and what production cannot do without.
    if (dataDirGiven)
        out << QStringLiteral("--data-dir is a development setting; name the database with database = (sqlite:PATH "
                              "or postgresql://...)");
    if (database.isEmpty())
        out << QStringLiteral("production needs a database: database = postgresql://user@host:port/db");
    if (smsGatewayUrl.isEmpty() && codeCommand.isEmpty())
        out << QStringLiteral("production needs a way to deliver codes: sms_gateway_url or code_command");
    if (!tls && !isLoopback(listen))
        out << QStringLiteral("plain HTTP is served on loopback only: set tls_certificate and tls_private_key, or "
                              "listen on 127.0.0.1 behind a reverse proxy");
    return out;
}

DevServer::Options ServerConfig::options() const
{
    DevServer::Options o;
    o.production = production;
    o.dataDir = dataDir;
    o.database = database;
    o.databasePassword = databasePassword;
    o.listenAddress = QHostAddress(listen);
    o.adsFile = adsFile;
    o.accessTokenTtlSeconds = accessTokenTtlSeconds;
    // Production turns days into seconds, 30 days being 2592000; the 0 for development means
    // refresh tokens never expire.
    o.refreshTokenTtlSeconds = production ? refreshTokenDays * 24 * 3600 : 0;
    o.maxConnections = maxConnections;
    o.codeRequestsPerWindow = codeRequestsPerPhone;
    o.codeRequestsPerAddress = codeRequestsPerAddress;
    o.codeRequestWindowSeconds = codeRequestWindowSeconds;
    o.trustProxy = trustProxy;
    o.codeGateway = CodeSender::Gateway{QUrl(smsGatewayUrl), smsGatewaySecret, codeMessage};
    o.codeCommand = codeCommand;
    if (!tlsCertificate.isEmpty() && !tlsPrivateKey.isEmpty()) {
        QFile certificate(tlsCertificate);
        QFile key(tlsPrivateKey);
        if (!certificate.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the TLS certificate " + tlsCertificate.toStdString());
        if (!key.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the TLS private key " + tlsPrivateKey.toStdString());
        // Reads all certificates in the file. The server's own must come first, followed by the
        // intermediates, because the chain is used in this order.
        const QList<QSslCertificate> chain = QSslCertificate::fromDevice(&certificate, QSsl::Pem);
        QSslKey privateKey(&key, QSsl::Rsa, QSsl::Pem);
        if (privateKey.isNull()) {
            // The RSA attempt has already read the file, so go back to the start before trying it
            // as an EC key.
            key.seek(0);
            privateKey = QSslKey(&key, QSsl::Ec, QSsl::Pem);
        }
        if (chain.isEmpty())
            throw std::runtime_error(tlsCertificate.toStdString() + " holds no PEM certificate");
        if (privateKey.isNull())
            throw std::runtime_error(tlsPrivateKey.toStdString() + " holds no PEM private key (RSA or EC)");
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(chain);
        tls.setPrivateKey(privateKey);
        // Clients are not asked for a certificate; they identify themselves with bearer tokens
        // instead.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        o.tls = tls;
    }
    return o;
}
