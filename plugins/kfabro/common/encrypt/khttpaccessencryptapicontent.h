// Requests whose content travels encrypted to the resource service: a random
// 256-bit AES key encrypts the content (CBC, all-zero initialisation vector,
// the host's padding and text form: PKCS#7, base64), and the service's RSA
// public key wraps the AES key.
//
// One object serves one exchange: its key is made at the first post and kept,
// so a second post and the decryption of the answer use the same key.
// Thread-safety: none; the object lives on the thread of its exchange.
#pragma once

#include <json/value.h>

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

class KHttpAccessEncryptApiContent : public QObject
{
    Q_OBJECT
public:
    KHttpAccessEncryptApiContent();

    // Posts the form {"rmsp": rmsp, "tk": wrapped key, "kv": key version,
    // "data": cipher text of `data` (up to its first NUL byte), "sk": "",
    // "format": format} with "Content-Type" application/x-www-form-urlencoded.
    // The caller has set the URL and its own headers. Null, with nothing sent,
    // when a key cannot be made or wrapped (no public key configured) or the
    // data cannot be encrypted.
    QNetworkReply *post(QNetworkAccessManager *manager, QNetworkRequest &request, QByteArray data,
                        QString format, QString rmsp);

    // Decrypts the "data" member of a JSON object answer with this object's
    // key; the bytes stay valid while the object lives. Null for an answer
    // that is no object, without "data", or that does not decrypt.
    const QByteArray *decryptReply(const QByteArray &body);

private:
    QByteArray m_aesKey;
    QByteArray m_iv;
    QString m_wrappedKey;
    QByteArray m_decrypted;
    Json::Value m_answer;
};
