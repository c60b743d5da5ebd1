/*
 * Builds a two-level certificate chain with OpenSSL and hands it to Qt's TLS classes. make()
 * generates two P-256 keys, signs the authority with its own key and the server certificate with
 * the authority's, and carries the results through PEM text into the Qt fields. trustAuthority()
 * then changes the default configuration that new connections start from, so it belongs after a
 * successful make() and before the connections that should accept the server.
 */
#include "loopbacktls.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QSslConfiguration>

#include <memory>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context tells the value parser which certificates to read from: "hash" is computed from
    // the public key of `cert`, so that key must be set before this is called.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    // X509_add_ext stores a copy (-1 appends it), so the extension made here is still ours to
    // free, whether or not it was added.
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate of `subjectKey` valid for a day, signed by `issuerKey` (itself
// when `issuer` is null); null when OpenSSL refuses a part of it.
Cert makeCertificate(const char *commonName, EVP_PKEY *subjectKey, X509 *issuer, EVP_PKEY *issuerKey,
                     long serial, bool authority)
{
    Cert cert(X509_new(), &X509_free);
    if (!cert)
        return cert;
    // Version numbers count from zero: 2 means X.509 v3, the version that may carry extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starts an hour back so that a small clock difference does not make it "not yet valid": made
    // at 12:00, it holds from 11:00 until 12:00 the next day.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("kfabrohost"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName),
                               -1, -1, 0);
    // A self-signed certificate takes its issuer name from its own subject, so the subject entries
    // must be in place before this point.
    X509 *signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    // pathlen:0 lets the authority sign end certificates but no further authority. The server's
    // names sit in the subject alternative name, where clients look for the host; the IP entry
    // matches URLs with 127.0.0.1. The first extension that fails stops the chain.
    const bool extended =
        authority ? addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
                        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign") &&
                        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash")
                  : addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
                        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
                        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
                        addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // Signing comes last because the signature covers all fields and extensions; a later change
    // would invalidate it.
    if (!extended || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0)
        cert.reset();
    return cert;
}

QByteArray bioBytes(BIO *bio)
{
    // The pointer leads into the BIO's own buffer, which has no terminating zero to rely on; the
    // QByteArray copies `length` bytes before the caller frees the BIO.
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<int>(length));
}

QByteArray certificatePem(X509 *cert)
{
    Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return QByteArray();
    return bioBytes(bio.get());
}

QByteArray privateKeyPem(EVP_PKEY *key)
{
    Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    // With no cipher and no passphrase callback the PEM is unencrypted, so QSslKey can read it
    // without a passphrase.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return QByteArray();
    return bioBytes(bio.get());
}

} // namespace

bool LoopbackTlsIdentity::make()
{
    // The authority's key lives only in this function: it signs the server's
    // certificate and nothing else, ever.
    Key authorityKey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    Key serverKey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    Cert authorityCert = authorityKey ? makeCertificate("kfabrohost run authority", authorityKey.get(), nullptr,
                                                        authorityKey.get(), 1, true)
                                      : Cert(nullptr, &X509_free);
    // Serial 2, as the authority's own certificate took 1: serials of one issuer must differ.
    Cert server = authorityCert && serverKey ? makeCertificate("127.0.0.1", serverKey.get(), authorityCert.get(),
                                                               authorityKey.get(), 2, false)
                                             : Cert(nullptr, &X509_free);
    if (server) {
        authority = QSslCertificate(certificatePem(authorityCert.get()), QSsl::Pem);
        certificate = QSslCertificate(certificatePem(server.get()), QSsl::Pem);
        key = QSslKey(privateKeyPem(serverKey.get()), QSsl::Ec, QSsl::Pem);
    }
    // PEM that could not be written or read leaves its Qt object null, so this check also catches
    // failures after the signing.
    return !authority.isNull() && !certificate.isNull() && !key.isNull();
}

void LoopbackTlsIdentity::trustAuthority() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Keeps repeated calls from adding the same authority twice. The configuration is a copy, so
    // nothing takes effect until it is set back as the default.
    if (configuration.caCertificates().contains(authority))
        return;
    configuration.addCaCertificate(authority);
    QSslConfiguration::setDefaultConfiguration(configuration);
}
