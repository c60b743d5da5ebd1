/*
 * Keeps a history for each plug-in of when it was triggered and loaded, and decides from it which
 * related plug-ins should be preloaded. The history is one map, loaderInfo, which readFrom() and
 * writeTo() move from and to a caller's buffer as JSON behind a length. The recording methods
 * change only the map, so a change is lost unless writeTo() follows. needLoadPlugins() weighs the
 * stored stamps against limits from the remote configuration, and the free functions at the end
 * give the on/off switch and the path of the state file.
 */
#include "kpluginloadinfo.h"

#include "kfabroclock.h"
#include "kfabrolog.h"
#include "kfabropluginloadhelper.h"
#include "kpluginloadtypes.h"

#include <jsonhelper.h>
#include <kpluginmanager.h>
#include <krt/krt.h>
#include <ksettings.h>
#include <windows.h>

#include <QDateTime>
#include <QDir>
#include <QSet>
#include <QtEndian>

#include <cmath>

namespace {

const char kCommonGroup[] = "KFabroCommon";
const char kTriggerStamps[] = "triggerStamps";
const char kLoadStamp[] = "loadStamp";
const char kMockedLoads[] = "mockedLoadLists";
const char kHistoryLoads[] = "historyLoadLists";
// Also a ceiling for the count limit: needLoadPlugins() never counts more than 50 triggers, so a
// higher limit is never reached.
const int kMaxTriggers = 50;
// The buffer starts with the text's length as a little-endian 64-bit number; the JSON text follows
// at once.
const int kHeaderSize = 8;

QDateTime now()
{
    return QDateTime::fromMSecsSinceEpoch(fabro::currentMSecsSinceEpoch());
}

qint64 nowSecs()
{
    return fabro::currentMSecsSinceEpoch() / 1000;
}

// Beyond any real time (about 31 million years): a stamp of another program's
// state this far out is no time, and converting it would overflow.
const double kLargestStampSecs = 1e15;

// Stamps are read back from JSON as floating values. One that is no number
// within the largest stamp reads as 0, long expired.
qint64 stampOf(const QVariant &value)
{
    const double stamp = value.toDouble();
    // Written as a negated "less than" so that NaN, for which every comparison is false, also ends
    // up as 0.
    if (!(std::fabs(stamp) < kLargestStampSecs))
        return 0;
    return static_cast<qint64>(stamp);
}

unsigned configUnsigned(const QString &group, const QString &key, const QString &defaultValue)
{
    // Text that is no unsigned number, such as "abc" or "-1", reads as 0: a switch is then off,
    // and a count limit of 0 is met without any trigger.
    return readFabroAppConfig(group, key, defaultValue).toUInt(nullptr, 10);
}

// A plug-in's own value when it is not negative, else the common one.
unsigned ownOrCommon(const QString &pluginName, const QString &key, const QString &ownDefault,
                     const QString &commonDefault)
{
    // ownDefault decides whether the common value is normally asked. The "-1" of pluginLoadDay()
    // leads on to it, while the "1" of pluginLoadCount() stands unless the plug-in's own setting
    // is negative. Text that is no number counts as 0, not as negative.
    const QString own = readFabroAppConfig(pluginName, key, ownDefault);
    if (own.toInt(nullptr, 10) < 0)
        return configUnsigned(QLatin1String(kCommonGroup), key, commonDefault);
    return own.toUInt(nullptr, 10);
}

KPlugin *loadedManagerPlugin(const QString &pluginName)
{
    KPluginManager *manager = KPluginManager::getInstance();
    // Until the manager has loaded its list a plug-in counts as unknown, so callers must treat
    // null as "cannot tell yet" as well as "not there".
    if (!manager || !manager->loaded())
        return nullptr;
    return manager->getPlugin(pluginName);
}

} // namespace

KPluginLoadInfo::KPluginLoadInfo() = default;

void KPluginLoadInfo::clear()
{
    version = 0;
    loaderInfo.clear();
}

// Replaces the whole state. Any failure leaves the object empty with version 0, never with part of
// the old or new data.
bool KPluginLoadInfo::readFrom(const QByteArray &buffer)
{
    clear();
    if (buffer.size() <= kHeaderSize)
        return false;
    qint64 length = 0;
    // Copying through ReadProcessMemory turns an unreadable page into a false return, where a
    // direct read would crash the process.
    if (!ReadProcessMemory(GetCurrentProcess(), buffer.constData(), &length, sizeof(length), nullptr))
        return false;
    length = qFromLittleEndian(length);
    // The stored length is not relied on before this test: in a buffer of 100 bytes at most 92 can
    // be text. The bound also makes the cast to int below lossless.
    if (length <= 0 || length > buffer.size() - kHeaderSize)
        return false;
    QByteArray text(static_cast<int>(length), Qt::Uninitialized);
    if (!ReadProcessMemory(GetCurrentProcess(), buffer.constData() + kHeaderSize, text.data(),
                           static_cast<SIZE_T>(length), nullptr))
        return false;
    const QJsonObject state = JsonHelper::convertByteArrayToQJson(text);
    version = static_cast<quint32>(state.value(QStringLiteral("version")).toVariant().toUInt());
    // Another format version is refused as a whole; text without a version reads as 0 and is
    // refused too.
    if (version != 1) {
        clear();
        return false;
    }
    loaderInfo = state.value(QStringLiteral("loaderInfo")).toObject().toVariantMap();
    return true;
}

// Writes the state into the caller's memory, dropping plug-ins until the text fits. The dropped
// ones are gone from this object too, even when the write then fails.
bool KPluginLoadInfo::writeTo(const QByteArray &buffer)
{
    version = 1;
    QByteArray text = toJson().toUtf8();
    while (text.size() > kPluginLoaderStateSize && !loaderInfo.isEmpty()) {
        // The map is sorted by name, so the alphabetically first plug-in goes, whatever its age.
        // The text is built again each time because its size is known only then.
        loaderInfo.erase(loaderInfo.begin());
        text = toJson().toUtf8();
    }
    // The size limit above does not look at the buffer, so the header and the text are measured
    // against it here.
    if (text.isEmpty() || text.size() + kHeaderSize > buffer.size())
        return false;
    const qint64 length = qToLittleEndian<qint64>(text.size());
    // The bytes are changed in place, past QByteArray's copy-on-write; a detached copy would leave
    // the caller's memory as it was. The memory must be writable, and any QByteArray sharing it
    // changes too.
    char *target = const_cast<char *>(buffer.constData());
    return WriteProcessMemory(GetCurrentProcess(), target, &length, sizeof(length), nullptr) &&
           WriteProcessMemory(GetCurrentProcess(), target + kHeaderSize, text.constData(),
                              static_cast<SIZE_T>(text.size()), nullptr);
}

// The two keys here are the ones readFrom() looks up, so they must change together.
QString KPluginLoadInfo::toJson() const
{
    return JsonHelper::variantMapSerialize(
        {{QStringLiteral("version"), version}, {QStringLiteral("loaderInfo"), loaderInfo}});
}

// Returns a copy, empty for an unknown plug-in; a change takes effect only when the copy is
// inserted into loaderInfo again.
QVariantMap KPluginLoadInfo::record(const QString &pluginName) const
{
    return loaderInfo.value(pluginName).toMap();
}

bool KPluginLoadInfo::recordTrigger(const QString &pluginName)
{
    QVariantMap entry = record(pluginName);
    QVariantList stamps = entry.value(QLatin1String(kTriggerStamps)).toList();
    // Newest first is a rule of this list: daysSinceLastTrigger() takes the first stamp, and the
    // cut to 50 in recentTriggers() drops the tail, which must be the oldest.
    stamps.prepend(nowSecs());
    entry.insert(QLatin1String(kTriggerStamps), recentTriggers(stamps, pluginLoadDay(pluginName), kMaxTriggers));
    loaderInfo.insert(pluginName, entry);
    return true;
}

// Only the latest load is kept. It starts the waiting time during which needLoadPlugins() passes
// the plug-in over.
void KPluginLoadInfo::recordLoadStamp(const QString &pluginName)
{
    QVariantMap entry = record(pluginName);
    entry.insert(QLatin1String(kLoadStamp), nowSecs());
    loaderInfo.insert(pluginName, entry);
}

// Counts what is stored, including stamps that have expired since the last recordTrigger();
// needLoadPlugins() filters again for that reason.
int KPluginLoadInfo::triggerCount(const QString &pluginName) const
{
    return record(pluginName).value(QLatin1String(kTriggerStamps)).toList().size();
}

qint64 KPluginLoadInfo::daysSinceLastTrigger(const QString &pluginName) const
{
    const QVariantList stamps = record(pluginName).value(QLatin1String(kTriggerStamps)).toList();
    if (stamps.isEmpty())
        return 0;
    // daysTo() counts changes of date, not spans of 24 hours: from 23:50 to 00:10 is 1. No trigger
    // at all gives 0, the same as a trigger today.
    return QDateTime::fromSecsSinceEpoch(stampOf(stamps.first())).daysTo(now());
}

bool KPluginLoadInfo::addVersion(KPlugin *plugin, const QString &field)
{
    if (!plugin)
        return false;
    const QString name = plugin->getProp(QStringLiteral("name")).toString();
    const QString pluginVersion = plugin->getProp(QStringLiteral("version")).toString();
    if (name.isEmpty() || pluginVersion.isEmpty())
        return false;
    // hasVersion() looks the record up in lower case as well and compares versions in lower case,
    // so the spelling the manager uses does not matter.
    const QString key = name.toLower();
    QVariantMap entry = record(key);
    QVariantList versions = entry.value(field).toList();
    // Appended without a test for duplicates, so the same version can stand in the list several
    // times.
    versions.append(pluginVersion.toLower());
    entry.insert(field, versions);
    loaderInfo.insert(key, entry);
    return true;
}

bool KPluginLoadInfo::addMockedLoad(KPlugin *plugin)
{
    return addVersion(plugin, QLatin1String(kMockedLoads));
}

bool KPluginLoadInfo::addHistoryLoad(KPlugin *plugin)
{
    return addVersion(plugin, QLatin1String(kHistoryLoads));
}

// Compares with the version the manager has now, so an update voids the history: a list holding
// only "1.0.1" gives false once "1.0.2" is installed.
bool KPluginLoadInfo::hasVersion(const QString &pluginName, const QString &field) const
{
    KPlugin *plugin = loadedManagerPlugin(pluginName);
    if (!plugin)
        return false;
    const QString installed = plugin->getProp(QStringLiteral("version")).toString().toLower();
    if (installed.isEmpty())
        return false;
    const QVariantList versions = record(pluginName.toLower()).value(field).toList();
    for (const QVariant &entry : versions) {
        if (entry.toString() == installed)
            return true;
    }
    return false;
}

bool KPluginLoadInfo::isHistoryLoaded(const QString &pluginName) const
{
    return hasVersion(pluginName, QLatin1String(kHistoryLoads));
}

bool KPluginLoadInfo::isMockedLoaded(const QString &pluginName) const
{
    // A mocked load counts only while preloading is off for the plug-in. Once it is on,
    // countsAsLoaded() needs a real load.
    if (isPluginPreloadOn(pluginName))
        return false;
    return hasVersion(pluginName, QLatin1String(kMockedLoads));
}

bool KPluginLoadInfo::countsAsLoaded(const QString &pluginName) const
{
    if (KPlugin *plugin = loadedManagerPlugin(pluginName)) {
        const int state = plugin->load(1, 0);
        // A load still under way counts as well; other states fall through to the mocked loads.
        if (state == KPlugin::StateLoaded || state == KPlugin::StateLoading)
            return true;
    }
    return isMockedLoaded(pluginName);
}

QHash<QString, QString> KPluginLoadInfo::reportFigures(const QString &pluginName, int showCount) const
{
    return {{QStringLiteral("statistday"), QString::number(pluginLoadDay(pluginName))},
            {QStringLiteral("showcount"), QString::number(showCount)},
            {QStringLiteral("showlimit"), QString::number(pluginLoadCount(pluginName))},
            {QStringLiteral("loadlimit"), QString::number(pluginLoadLimit())},
            {QStringLiteral("lastspan"), QString::number(daysSinceLastTrigger(pluginName))}};
}

// Starts from the plug-ins that share a type with the trigger and tests each one's own history,
// not that of the trigger. With a limit of 3 in 7 days, stamps 1, 2 and 9 days old make two hits,
// so the plug-in is not chosen.
QStringList KPluginLoadInfo::needLoadPlugins(const QString &triggerPlugin) const
{
    const QString tag = QStringLiteral("KPluginLoadInfo::needLoadPlugins");
    logPreloaderLine({tag, QStringLiteral("triggerPlugin:"), triggerPlugin});
    const QDateTime current = now();

    // A set, because a plug-in may share several types with the trigger and must be judged once.
    // The order of the result is therefore not defined.
    QSet<QString> candidates;
    for (const QStringList &members : pluginLoadTypes()) {
        if (members.contains(triggerPlugin))
            candidates.unite(QSet<QString>(members.begin(), members.end()));
    }
    candidates.remove(triggerPlugin);

    QStringList result;
    for (const QString &plugin : candidates) {
        logPreloaderLine({tag, QStringLiteral("hitTest:"), plugin});
        if (neverPreloadPlugins().contains(plugin)) {
            logPreloaderLine({tag, QStringLiteral("noLoadPlugin:"), plugin});
            continue;
        }
        const QVariantMap entry = record(plugin);
        const qint64 loadStamp = stampOf(entry.value(QLatin1String(kLoadStamp)));
        const unsigned loadLimit = pluginLoadLimit();
        // With a limit of 1 a load at 10:00 blocks the plug-in until 11:00. The factor is widened
        // to qint64 because the 32-bit product would wrap from 1193047 hours on. A plug-in without
        // a load stamp reads as loaded in 1970.
        if (current < QDateTime::fromSecsSinceEpoch(loadStamp).addSecs(qint64(loadLimit) * 3600)) {
            logPreloaderLine({tag, QStringLiteral("loadLimit:"), QStringLiteral("loadStamp:"), QString::number(loadStamp),
                     QStringLiteral("curStamp:"), QString::number(current.toSecsSinceEpoch()),
                     QStringLiteral("limit:"), QString::number(loadLimit)});
            continue;
        }
        const unsigned dayLimit = pluginLoadDay(plugin);
        const unsigned countLimit = pluginLoadCount(plugin);
        const QVariantList stamps = entry.value(QLatin1String(kTriggerStamps)).toList();
        // Counted anew because the stored list was last trimmed when a trigger was recorded, and
        // stamps may have expired since.
        const int hits = recentTriggers(stamps, dayLimit, kMaxTriggers).size();
        if (unsigned(hits) >= countLimit) {
            result.append(plugin);
            logPreloaderLine({tag, QStringLiteral("hitTest:"), plugin, QStringLiteral("hit")});
            continue;
        }
        // From here on the plug-in is not chosen; what follows only reports and logs one that
        // counts as loaded although its triggers stay below the limit.
        if (!countsAsLoaded(plugin))
            continue;
        logPreloaderLine({tag, QStringLiteral("pluginLoaded:"), plugin});
        if (KFabroPluginLoadHelper *helper = KFabroPluginLoadHelper::preloader())
            helper->dataReport(triggerPlugin, plugin, reportFigures(plugin, hits));
        QVariantList times;
        for (const QVariant &stamp : stamps)
            times.append(QDateTime::fromSecsSinceEpoch(stampOf(stamp)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        logPreloaderLine({tag, QStringLiteral("timeLimit:"), QStringLiteral("triggerStamps:"),
                 JsonHelper::convertVariantToString(stamps), QStringLiteral("triggerDateTime:"),
                 JsonHelper::convertVariantToString(times), QStringLiteral("hitCount:"), QString::number(hits),
                 QStringLiteral("dayLimit:"), QString::number(dayLimit), QStringLiteral("countLimit:"),
                 QString::number(countLimit)});
    }
    return result;
}

// In hours, as needLoadPlugins() multiplies it by 3600; unlike the other two limits it has no
// value per plug-in.
unsigned KPluginLoadInfo::pluginLoadLimit()
{
    return configUnsigned(QLatin1String(kCommonGroup), QStringLiteral("pluginLoadLimit"), QStringLiteral("1"));
}

unsigned KPluginLoadInfo::pluginLoadCount(const QString &pluginName)
{
    return ownOrCommon(pluginName, QStringLiteral("pluginLoadCount"), QStringLiteral("1"), QStringLiteral("3"));
}

unsigned KPluginLoadInfo::pluginLoadDay(const QString &pluginName)
{
    return ownOrCommon(pluginName, QStringLiteral("pluginLoadDay"), QStringLiteral("-1"), QStringLiteral("7"));
}

// Keeps the stamps younger than the given days, in their order, and then the first of them up to
// maximum. A stamp exactly 7 days old is out for 7 days, and with 0 days even one just taken drops
// out.
QVariantList KPluginLoadInfo::recentTriggers(const QVariantList &stamps, unsigned days, int maximum)
{
    const QDateTime current = now();
    QVariantList recent;
    for (const QVariant &stamp : stamps) {
        if (current < QDateTime::fromSecsSinceEpoch(stampOf(stamp)).addDays(days))
            recent.append(stamp);
    }
    return recent.mid(0, maximum);
}

// The local developer switch overrides everything. Otherwise three remote switches must all be on:
// the common one, that of at least one of the plug-in's types, and its own. The last two default
// to off, so a plug-in is not preloaded until it is configured.
bool isPluginPreloadOn(const QString &pluginName)
{
    {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        if (settings.value(QStringLiteral("pluginLoaderDev"), false).toBool())
            return true;
    }
    if (configUnsigned(QLatin1String(kCommonGroup), QStringLiteral("pluginLoader"), QStringLiteral("1")) == 0)
        return false;
    bool typeOn = false;
    // One type that is on is enough; a plug-in that belongs to no type stays off.
    for (const QString &type : pluginTypesOf(pluginName)) {
        if (configUnsigned(QLatin1String(kCommonGroup), QStringLiteral("pluginLoader_") + type, QStringLiteral("0"))) {
            typeOn = true;
            break;
        }
    }
    if (!typeOn)
        return false;
    return configUnsigned(pluginName, QStringLiteral("pluginLoader"), QStringLiteral("0")) != 0;
}

// Creates the folder as a side effect, so that the caller can create the file at once. The path is
// returned even when the folder could not be made.
QString preloaderStatePath()
{
    const QString folder = krt::dirs::officeData() + QDir::separator() + QStringLiteral("fabropluginloader");
    QDir().mkpath(folder);
    return folder + QDir::separator() + QStringLiteral("pluginLoader.ld");
}
