// The encrypted request parameters of the resource service and the text forms
// of the module's own 64-symbol codec.
#pragma once

#include <QString>
#include <QVariantMap>

// The tag that tells the service which of its key pairs wrapped the AES key.
extern const char kServiceKeyVersion[];

// The service's RSA public key (base64 DER SubjectPublicKeyInfo): the setting
// "kfabrocommon"/"servicePublicKey" of the host's plug-in settings; empty when
// it is not configured, which makes every encryption fail.
QString servicePublicKey();

// {"kv": key version, "sk": a fresh AES key wrapped with the public key,
//  "en": the payload's UTF-8 bytes (up to the first NUL) encrypted with it}
// into `out`; `out` is untouched when any step fails. Any thread.
void rsaAesEncryptPayload(const QString &payload, QVariantMap &out);

// "kv=<version>&sk=<sk>&len=<payload length in UTF-16 units>&en=<en>" with sk
// and en percent-encoded; empty when the encryption fails. Any thread.
QString buildEncryptedParamText(const QString &payload);

// The text's UTF-8 bytes in the module's 64-symbol codec, and back; an empty
// input (or, for decoding, a text the codec did not write) gives an empty text.
QString encodeRadix64Text(const QString &text);
QString decodeRadix64Text(const QString &text);
