#include "khttpaccessencryptapicontent.h"

#include "kencryptedparams.h"
#include "kfabroformdata.h"

#include <json/reader.h>
#include <kaesencrypt.h>
#include <krsaencrypt.h>

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <memory>
#include <sstream>

namespace {

QByteArray upToFirstNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

} // namespace

KHttpAccessEncryptApiContent::KHttpAccessEncryptApiContent() : QObject(nullptr), m_iv(16, '\0') {}

QNetworkReply *KHttpAccessEncryptApiContent::post(QNetworkAccessManager *manager, QNetworkRequest &request,
                                                  QByteArray data, QString format, QString rmsp)
{
    if (!manager)
        return nullptr;
    if (m_aesKey.isEmpty() && !KAesEncrypt::generateAesKey(m_aesKey, 32)) {
        m_aesKey.clear();
        return nullptr;
    }
    if (m_wrappedKey.isEmpty() && !KRsaEncrypt::rsaEncrypt(servicePublicKey(), m_aesKey, m_wrappedKey)) {
        m_wrappedKey.clear();
        return nullptr;
    }
    QString cipherText;
    if (!KAesEncrypt::aesEncryptCBCMode(m_aesKey, m_iv, upToFirstNul(data), cipherText))
        return nullptr;
    const QByteArray body = encodeFormFields({{QStringLiteral("rmsp"), rmsp},
                                              {QStringLiteral("tk"), m_wrappedKey},
                                              {QStringLiteral("kv"), QLatin1String(kServiceKeyVersion)},
                                              {QStringLiteral("data"), cipherText},
                                              {QStringLiteral("sk"), QString()},
                                              {QStringLiteral("format"), format}});
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    return manager->post(request, body);
}

const QByteArray *KHttpAccessEncryptApiContent::decryptReply(const QByteArray &body)
{
    const QByteArray text = upToFirstNul(body);
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value answer;
    std::string errors;
    if (!reader->parse(text.constData(), text.constData() + text.size(), &answer, &errors))
        return nullptr;
    m_answer = answer;
    if (!m_answer.isObject() || !m_answer.isMember("data") || !m_answer["data"].isString())
        return nullptr;
    const QString cipherText = QString::fromStdString(m_answer["data"].asString());
    QByteArray decrypted;
    if (m_aesKey.isEmpty() || !KAesEncrypt::aesDecryptCBCMode(m_aesKey, m_iv, cipherText, decrypted))
        return nullptr;
    m_decrypted = decrypted;
    return &m_decrypted;
}
