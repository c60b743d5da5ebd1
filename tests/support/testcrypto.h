// Keys and certificates made at test time with OpenSSL: a test certificate
// authority with a server certificate for the loopback address, a second
// authority that nobody trusts, and RSA key pairs in the host's text forms.
#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace testsupport {

// A server certificate (for "localhost" and 127.0.0.1, valid for a day) and its
// key, with the authority that signed it.
struct TestCertificate
{
    QSslCertificate authority;
    QSslCertificate certificate;
    QSslKey key;
};

// The test authority's server certificate; made once per process.
const TestCertificate &trustedServerCertificate();
// The same from an authority no test trusts.
const TestCertificate &untrustedServerCertificate();

// Adds the test authority to the default TLS configuration, so that requests
// made from now on verify the test server's certificate against it. Verification
// itself stays on.
void trustTestAuthority();

// A fresh RSA key pair: the public key as base64 DER SubjectPublicKeyInfo, the
// private key as base64 DER PKCS#8 (the text forms of KRsaEncrypt).
struct RsaKeyPair
{
    QString publicKey;
    QString privateKey;
};
RsaKeyPair generateRsaKeyPair(int bits = 2048);

} // namespace testsupport
