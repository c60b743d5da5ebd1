#include "kencryptedparams.h"

#include "kradix64codec.h"

#include <kaesencrypt.h>
#include <krsaencrypt.h>
#include <ksettings.h>

#include <QUrl>

#include <vector>

const char kServiceKeyVersion[] = "20160113";

QString servicePublicKey()
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("kfabrocommon"));
    return settings.value(QStringLiteral("servicePublicKey"), QString()).toString();
}

void rsaAesEncryptPayload(const QString &payload, QVariantMap &out)
{
    QByteArray key;
    if (!KAesEncrypt::generateAesKey(key, 32))
        return;
    QString wrappedKey;
    if (!KRsaEncrypt::rsaEncrypt(servicePublicKey(), key, wrappedKey))
        return;
    QByteArray bytes = payload.toUtf8();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    QString cipherText;
    if (!KAesEncrypt::aesEncryptCBCMode(key, QByteArray(16, '\0'), bytes, cipherText))
        return;
    out.insert(QStringLiteral("kv"), QLatin1String(kServiceKeyVersion));
    out.insert(QStringLiteral("sk"), wrappedKey);
    out.insert(QStringLiteral("en"), cipherText);
}

QString buildEncryptedParamText(const QString &payload)
{
    QVariantMap params;
    rsaAesEncryptPayload(payload, params);
    if (!params.contains(QStringLiteral("sk")) || !params.contains(QStringLiteral("en")))
        return QString();
    auto encoded = [](const QVariant &value) {
        return QString::fromLatin1(QUrl::toPercentEncoding(value.toString()));
    };
    return QStringLiteral("kv=%1&sk=%2&len=%3&en=%4")
        .arg(QLatin1String(kServiceKeyVersion), encoded(params.value(QStringLiteral("sk"))))
        .arg(payload.size())
        .arg(encoded(params.value(QStringLiteral("en"))));
}

QString encodeRadix64Text(const QString &text)
{
    if (text.isEmpty())
        return QString();
    const QByteArray bytes = text.toUtf8();
    std::vector<char> symbols;
    encodeRadix64(bytes.constData(), bytes.size(), symbols);
    return QString::fromLatin1(symbols.data(), static_cast<int>(symbols.size()));
}

QString decodeRadix64Text(const QString &text)
{
    if (text.isEmpty())
        return QString();
    const QByteArray symbols = text.toLatin1();
    std::vector<char> bytes;
    if (!decodeRadix64(symbols.constData(), symbols.size(), bytes))
        return QString();
    return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
}
