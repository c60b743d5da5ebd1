#include "ugcservices.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QCryptographicHash>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

#include <memory>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
    return true;
}

Cert makeCertificate(const char *commonName, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey, long serial,
                     bool authority)
{
    Cert cert(X509_new(), &X509_free);
    if (!cert)
        return cert;
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1,
                               -1, 0);
    X509 *signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    const bool ok =
        authority ? addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
                        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign")
                  : addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
                        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
                        addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0)
        cert.reset();
    return cert;
}

QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<int>(length));
}

QByteArray pem(X509 *cert)
{
    Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_X509(bio.get(), cert);
    return bioBytes(bio.get());
}

QByteArray pem(EVP_PKEY *key)
{
    Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioBytes(bio.get());
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

bool UgcLoopbackServices::start(QString *error)
{
    Key authorityKey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    Key serverKey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    Cert authority = authorityKey ? makeCertificate("kfabrohost services authority", authorityKey.get(), nullptr,
                                                    authorityKey.get(), 1, true)
                                  : Cert(nullptr, &X509_free);
    Cert server = authority && serverKey ? makeCertificate("127.0.0.1", serverKey.get(), authority.get(),
                                                           authorityKey.get(), 2, false)
                                         : Cert(nullptr, &X509_free);
    if (!server) {
        *error = QStringLiteral("no certificate could be made");
        return false;
    }
    m_certificate = QSslCertificate(pem(server.get()), QSsl::Pem);
    m_key = QSslKey(pem(serverKey.get()), QSsl::Ec, QSsl::Pem);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(QSslCertificate(pem(authority.get()), QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(configuration);
    if (!listen(QHostAddress::LocalHost)) {
        *error = errorString();
        return false;
    }
    return true;
}

QString UgcLoopbackServices::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(serverPort());
}

void UgcLoopbackServices::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadable(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
}

void UgcLoopbackServices::onReadable(QSslSocket *socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    qint64 length = 0;
    for (const QByteArray &line : lines.mid(1)) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    if (buffer.size() - headerEnd - 4 < length)
        return; // the body is still on its way
    socket->setProperty("buffer", QVariant());
    const QByteArray method = requestLine.value(0);
    const QString path = QUrl(QString::fromLatin1(requestLine.value(1))).path();
    requestLines.append(QString::fromLatin1(method) + QLatin1Char(' ') + path);
    const QByteArray body = answer(method, path, buffer.mid(headerEnd + 4, static_cast<int>(length)));
    const bool found = !body.isNull();
    socket->write((found ? QByteArray("HTTP/1.1 200 OK\r\n") : QByteArray("HTTP/1.1 404 Not Found\r\n")) +
                  "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

QByteArray UgcLoopbackServices::answer(const QByteArray &method, const QString &path, const QByteArray &body)
{
    if (path == QLatin1String("/api/cloud/v1/upload") && method == "PUT")
        return json({{"result", "ok"},
                     {"data", QJsonObject{{"url", baseUrl() + QStringLiteral("/transfer")},
                                          {"headers", QJsonObject{{"X-Transfer-Sign", "demo"}}},
                                          {"parentid", 1}}}});
    if (path == QLatin1String("/api/cloud/v1/upload") && method == "POST")
        return json({{"result", "ok"}, {"data", QJsonObject{{"id", cloudFileId.toLongLong()}}}});
    if (path == QLatin1String("/transfer")) {
        storedFile = body;
        return json({{"newfilename",
                      QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex())}});
    }
    if (path == QLatin1String("/api/cloud/v1/delete_file"))
        return json({{"result", "ok"}});
    if (path == QLatin1String("/v3.php/api/pelvo/jy3/token/"))
        return json({{"result", "ok"},
                     {"data", QJsonObject{{"authorization", "JYS demo:signature"},
                                          {"date", "Mon, 01 Jan 2024 00:00:00 GMT"}}}});
    if (path.startsWith(QLatin1String("/zolq-cdn-fabro/")) && method == "PUT") {
        storedThumbnail = body;
        storedThumbnailPath = path;
        return QByteArray("");
    }
    if (path == QLatin1String("/user_collect/v2/add")) {
        libraryRecord = QJsonDocument::fromJson(body).array();
        return json({{"result", "ok"},
                     {"data", QJsonObject{{"list", QJsonArray{QJsonObject{{"id", libraryId.toInt()},
                                                                         {"collect_id", "c" + libraryId}}}}}}});
    }
    return QByteArray();
}
