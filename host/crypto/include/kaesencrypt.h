// The host's AES helper, on OpenSSL.
//
// Cipher: AES in CBC mode with PKCS#7 padding; the key length picks AES-128,
// AES-192 or AES-256 (16, 24 or 32 bytes), the initialisation vector is 16 bytes.
// Text form of a cipher text: standard base64 (RFC 4648, with '=' padding, no
// line breaks) of the cipher bytes.
#pragma once

#include <khost/khostglobal.h>

#include <QByteArray>
#include <QString>

class KHOST_API KAesEncrypt
{
public:
    // A fresh key of `length` characters drawn from [A-Za-z0-9] with the system's
    // cryptographic generator; the characters are the key bytes.
    static bool generateAesKey(QByteArray &key, int length);

    static bool aesEncryptCBCMode(const QByteArray &key, const QByteArray &iv, const QByteArray &data,
                                  QString &out);
    static bool aesDecryptCBCMode(const QByteArray &key, const QByteArray &iv, const QString &text,
                                  QByteArray &out);
};
