/*
 * Reads the add-on's switches from one settings group and derives the bubble decision from them.
 * The named readers supply only a key and its default, and all of them end in readShopSetting,
 * which opens the group for a single read. Two settings hold JSON packed as base64 and are
 * unpacked on the way. canShowCopyBubble joins such a map with plain switches, the remote
 * configuration and the clock.
 */
#include "kxshopsettings.h"

#include <jsonhelper.h>
#include <kfabroappconfighelper.h>
#include <kfabroclock.h>
#include <ksettings.h>

#include <QByteArray>

namespace clpbrd {

namespace {

const char kShopGroup[] = "ksmartresourceshop";

// A setting that holds a JSON object as base64 text.
QVariantMap readBase64JsonSetting(const QString &key)
{
    // An unset key gives an empty text, which ends as an empty map, so callers see missing keys
    // and not an error.
    const QByteArray text = readShopSetting(key, QString()).toString().toUtf8();
    return JsonHelper::convertByteArrayToQJson(QByteArray::fromBase64(text)).toVariantMap();
}

} // namespace

QVariant readShopSetting(const QString &key, const QVariant &defaultValue)
{
    KPluginsSettings settings;
    settings.beginGroup(QLatin1String(kShopGroup));
    const QVariant value = settings.value(key, defaultValue);
    settings.endGroup();
    return value;
}

bool readShopSettingBool(const QString &key, bool defaultValue)
{
    return readShopSetting(key, defaultValue).toBool();
}

bool isListenClipboardOn()
{
    return readShopSettingBool(QStringLiteral("listenClipbrd"), false);
}

int clipboardCacheDataNum()
{
    return readShopSetting(QStringLiteral("clipbrdCacheDataNum"), 1000).toInt();
}

int startHistorySetting()
{
    return readShopSetting(QStringLiteral("startHistory"), -1).toInt();
}

int pickLevel()
{
    return readShopSetting(QStringLiteral("picklevel"), 0).toInt();
}

bool isOnlyFavorite()
{
    return readShopSettingBool(QStringLiteral("onlyfavorite"), true);
}

bool isResourceToCloud()
{
    return readShopSettingBool(QStringLiteral("resourceToCloud"), true);
}

QVariantMap readBubbleIntervalConfig()
{
    return readBase64JsonSetting(QStringLiteral("bubbleIntervalConfig"));
}

bool canShowCopyBubble()
{
    const QVariantMap switches = readBase64JsonSetting(QStringLiteral("bubbleSwitchConfig"));
    const qint64 earliest = readShopSetting(QStringLiteral("bubbleIntervalTime"), 0).toLongLong();
    const bool userSwitch = readShopSettingBool(QStringLiteral("recommend"), true);

    fabro::KFabroAppconfigHelper *remote = fabro::KFabroAppconfigHelper::Instance();
    // Without a configuration helper the switch counts as "0", so the bubble stays off.
    const QString remoteSwitch =
        remote ? remote->getFabroAppConfig(QLatin1String(kShopGroup), QStringLiteral("showBubble"),
                                           QStringLiteral("0"), false, 3600)
               : QStringLiteral("0");
    if (remoteSwitch != QLatin1String("1"))
        return false;
    if (fabro::currentMSecsSinceEpoch() < earliest)
        return false;
    // A missing "copy" also converts to 0, so an unset or unreadable configuration keeps the
    // bubble off.
    if (switches.value(QStringLiteral("copy")).toInt() == 0)
        return false;
    return userSwitch;
}

} // namespace clpbrd
