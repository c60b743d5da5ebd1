// The host's RSA helper, on OpenSSL.
//
// Text forms:
// - A public key is the standard base64 (RFC 4648, '=' padding; white space and
//   line breaks are ignored) of its DER SubjectPublicKeyInfo, the form a PEM
//   "PUBLIC KEY" block carries between its armour lines; a whole PEM block is
//   accepted as well. A 2048-bit key is 392 characters.
// - A private key (rsaDecrypt, for peers and tests that play the service) is the
//   same for its DER PKCS#8 PrivateKeyInfo ("PRIVATE KEY"), or a PEM block.
// - A cipher text is the standard base64 of the cipher bytes, no line breaks.
// Padding: PKCS#1 v1.5 encryption padding (RSAES-PKCS1-v1_5), the form the
// resource service decrypts; at most the key size minus 11 bytes go in one call.
// Thread-safety: no state; any thread.
#pragma once

#include <khost/khostglobal.h>

#include <QByteArray>
#include <QString>

class KHOST_API KRsaEncrypt
{
public:
    // Encrypts `data` for the holder of the key; false, with `out` cleared, for a
    // key that cannot be read, data too long for the key, or a library failure.
    static bool rsaEncrypt(const QString &publicKey, const QByteArray &data, QString &out);

    // The reverse, with the private key; false, with `out` cleared, on any failure.
    static bool rsaDecrypt(const QString &privateKey, const QString &text, QByteArray &out);
};
