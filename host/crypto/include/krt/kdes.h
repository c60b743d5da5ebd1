// The host's DES helper, on OpenSSL's single DES (from its legacy provider,
// loaded into a library context of this helper's own, so the process's
// default context keeps its providers).
//
// Cipher: DES in CBC mode with PKCS#7 padding. The key is the key text's
// UTF-8 bytes, exactly 8 of them (DES ignores each byte's lowest bit). The
// cipher text is a fresh random 8-byte initialisation vector followed by the
// encrypted blocks, so one plain text never encrypts twice alike.
// Thread-safety: no state but the library context, made once; any thread.
#pragma once

#include <khost/khostglobal.h>

#include <QByteArray>
#include <QString>

namespace krt {

class KHOST_API KDES
{
public:
    // Replaces `data` by its cipher text; false, with `data` unchanged, for a
    // key that is not 8 bytes or when the cipher is not available.
    static bool encrypt(const QString &key, QByteArray &data);
    // Replaces a cipher text by its plain text; false, with `data` unchanged,
    // for a wrong key (the padding does not check out), a text that is not an
    // initialisation vector and whole blocks, or without the cipher. A wrong
    // key passes the padding check now and then (about once in 256 tries) and
    // gives bytes that are no plain text: readers check what they get.
    static bool decrypt(const QString &key, QByteArray &data);
};

} // namespace krt
