#include <kfabroappconfighelper.h>
#include <khost/control/settings.h>
#include <khost/khostprofile.h>

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSettings>

#include <atomic>

namespace {

struct CachedGroup
{
    qint64 loadedAt = 0;
    QHash<QString, QString> values;
};

struct ConfigState
{
    QMutex mutex;
    QHash<QString, CachedGroup> groups;
    qint64 clockOffset = 0;
    std::atomic<bool> available{true};
};

ConfigState &state()
{
    static ConfigState configState;
    return configState;
}

QString configFilePath()
{
    return khost::HostProfile::configDir() + QStringLiteral("/fabroappconfig.ini");
}

CachedGroup readGroup(const QString &group, qint64 now)
{
    CachedGroup cached;
    cached.loadedAt = now;
    QSettings settings(configFilePath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.beginGroup(group);
    for (const QString &key : settings.childKeys())
        cached.values.insert(key, settings.value(key).toString());
    return cached;
}

} // namespace

namespace fabro {

KFabroAppconfigHelper *KFabroAppconfigHelper::Instance()
{
    static KFabroAppconfigHelper helper;
    return state().available ? &helper : nullptr;
}

QString KFabroAppconfigHelper::getFabroAppConfig(const QString &group, const QString &key,
                                                 const QString &defaultValue, bool forceRemote,
                                                 int cacheSeconds)
{
    ConfigState &config = state();
    QMutexLocker lock(&config.mutex);
    const qint64 now = QDateTime::currentMSecsSinceEpoch() + config.clockOffset;
    auto it = config.groups.find(group);
    const bool stale = it == config.groups.end() || forceRemote ||
                       now - it->loadedAt >= static_cast<qint64>(qMax(cacheSeconds, 0)) * 1000;
    if (stale)
        it = config.groups.insert(group, readGroup(group, now));
    return it->values.value(key, defaultValue);
}

} // namespace fabro

namespace khost {
namespace control {

void setFabroAppConfigAvailable(bool available)
{
    state().available = available;
}

void setFabroAppConfigValue(const QString &group, const QString &key, const QString &value)
{
    QMutexLocker lock(&state().mutex);
    QSettings settings(configFilePath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.beginGroup(group);
    settings.setValue(key, value);
}

void clearFabroAppConfigCache()
{
    QMutexLocker lock(&state().mutex);
    state().groups.clear();
}

void advanceFabroAppConfigClock(qint64 ms)
{
    QMutexLocker lock(&state().mutex);
    state().clockOffset += ms;
}

void resetFabroAppConfigClock()
{
    QMutexLocker lock(&state().mutex);
    state().clockOffset = 0;
}

} // namespace control
} // namespace khost
