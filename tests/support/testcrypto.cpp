#include "testcrypto.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QByteArray>
#include <QSslConfiguration>

#include <memory>
#include <stdexcept>

namespace testsupport {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

void require(bool condition, const char *what)
{
    if (!condition)
        throw std::runtime_error(what);
}

Key ecKey()
{
    Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    require(key != nullptr, "EC key");
    return key;
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `subjectKey`, signed by `issuerKey` (itself when issuer is null).
Cert makeCertificate(const char *commonName, EVP_PKEY *subjectKey, X509 *issuer, EVP_PKEY *issuerKey,
                     long serial, bool authority)
{
    Cert cert(X509_new(), &X509_free);
    require(cert != nullptr, "certificate");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("kfabro tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName),
                               -1, -1, 0);
    X509 *signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (authority) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    }
    require(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signature");
    return cert;
}

QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<int>(length));
}

QByteArray certificatePem(X509 *cert)
{
    Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_X509(bio.get(), cert);
    return bioBytes(bio.get());
}

QByteArray privateKeyPem(EVP_PKEY *key)
{
    Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioBytes(bio.get());
}

TestCertificate makeServerCertificate(const char *authorityName, long serial)
{
    Key authorityKey = ecKey();
    Cert authority =
        makeCertificate(authorityName, authorityKey.get(), nullptr, authorityKey.get(), serial, true);
    Key serverKey = ecKey();
    Cert server =
        makeCertificate("localhost", serverKey.get(), authority.get(), authorityKey.get(), serial + 1, false);
    TestCertificate result;
    result.authority = QSslCertificate(certificatePem(authority.get()), QSsl::Pem);
    result.certificate = QSslCertificate(certificatePem(server.get()), QSsl::Pem);
    result.key = QSslKey(privateKeyPem(serverKey.get()), QSsl::Ec, QSsl::Pem);
    return result;
}

// The base64 body of a PEM block.
QString pemBody(const QByteArray &pem)
{
    QString text = QString::fromLatin1(pem);
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString body;
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("-----")))
            body += line.trimmed();
    }
    return body;
}

} // namespace

const TestCertificate &trustedServerCertificate()
{
    static const TestCertificate certificate = makeServerCertificate("kfabro test authority", 1000);
    return certificate;
}

const TestCertificate &untrustedServerCertificate()
{
    static const TestCertificate certificate = makeServerCertificate("untrusted authority", 2000);
    return certificate;
}

void trustTestAuthority()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QSslCertificate authority = trustedServerCertificate().authority;
    if (configuration.caCertificates().contains(authority))
        return;
    configuration.addCaCertificate(authority);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

RsaKeyPair generateRsaKeyPair(int bits)
{
    Key key(EVP_RSA_gen(static_cast<unsigned>(bits)), &EVP_PKEY_free);
    require(key != nullptr, "RSA key");
    Bio publicBio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PUBKEY(publicBio.get(), key.get());
    RsaKeyPair pair;
    pair.publicKey = pemBody(bioBytes(publicBio.get()));
    pair.privateKey = pemBody(privateKeyPem(key.get()));
    return pair;
}

} // namespace testsupport
