#include "kfabropluginloadhelper.h"

#include "kfabrocommonhelper.h"
#include "kfabrolog.h"
#include "kfabrowebresupdate.h"
#include "kmoduleownedobjects.h"
#include "kpluginloadinfo.h"
#include "kpluginloadtypes.h"
#include "ksharedmemoryfile.h"

#include <jsonhelper.h>
#include <kdcinfo.h>
#include <kpluginmanager.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QVariant>

#include <utility>

namespace {

const char kInstanceName[] = "FabroPluginLoader";
const char kPreloadProperty[] = "fabro_preload";
const char kAutoloadEvent[] = "fabro_common_plugin_autoload";

fabro::detail::WebresUpdate &webresUpdate()
{
    static fabro::detail::WebresUpdate update;
    return update;
}

QString pendingLoadsJson(const QMap<QString, QSet<QString>> &loads)
{
    QVariantMap all;
    for (auto it = loads.cbegin(); it != loads.cend(); ++it)
        all.insert(it.key(), QStringList(it.value().begin(), it.value().end()));
    return JsonHelper::variantMapSerialize(all);
}

} // namespace

KFabroPluginLoadHelper::KFabroPluginLoadHelper(QObject *parent)
    : QObject(parent), m_state(new KSharedMemoryFileWrapper(preloaderStatePath(), kPluginLoaderStateSize, this))
{}

QObject *KFabroPluginLoadHelper::instance()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || !KPluginManager::getInstance())
        return nullptr;
    const QString name = QLatin1String(kInstanceName);
    if (!KPluginManager::getPluginInstanceObject(name)) {
        auto *helper = new KFabroPluginLoadHelper(application);
        fabro::deleteWithModule(helper);
        KPluginManager::registerPluginInstanceObject(name, helper);
    }
    return KPluginManager::getPluginInstanceObject(name);
}

KFabroPluginLoadHelper *KFabroPluginLoadHelper::preloader()
{
    return static_cast<KFabroPluginLoadHelper *>(staticMetaObject.cast(instance()));
}

bool KFabroPluginLoadHelper::changeState(const std::function<void(KPluginLoadInfo &)> &change, bool *written)
{
    KSharedMemoryFile *memory = m_state->sharedMemory();
    if (!memory || !memory->lock())
        return false;
    const QByteArray view = QByteArray::fromRawData(static_cast<const char *>(memory->data()), memory->size());
    KPluginLoadInfo info;
    info.readFrom(view);
    change(info);
    const bool ok = info.writeTo(view);
    memory->unlock();
    if (written)
        *written = ok;
    return true;
}

void KFabroPluginLoadHelper::onPluginTrigger(const QString &pluginName)
{
    const QString tag = QStringLiteral("KFabroPluginLoadHelper::onPluginTrigger");
    logPreloaderLine({tag + QLatin1Char(':'), pluginName});
    if (!watchedPlugins().contains(pluginName)) {
        logPreloaderLine({tag, QStringLiteral("plugin not in watchlist:"), pluginName});
        return;
    }
    KSharedMemoryFile *memory = m_state->sharedMemory();
    if (!memory)
        return;
    KPluginLoadInfo info;
    if (memory->lock()) {
        const QByteArray view = QByteArray::fromRawData(static_cast<const char *>(memory->data()), memory->size());
        info.readFrom(view);
        info.recordTrigger(pluginName);
        const bool written = info.writeTo(view);
        logPreloaderLine({tag, QStringLiteral("loadInfo dump buffer size:"), QStringLiteral("sMf size:"),
                 QString::number(memory->size()), QStringLiteral("loadInfo size:"),
                 QString::number(info.toJson().toUtf8().size())},
                written ? KFabroLog::Info : KFabroLog::Error);
        memory->unlock();
        if (isPluginPreloadOn(pluginName))
            sendTriggerReport(pluginName, info.isHistoryLoaded(pluginName));
    }
    logPreloaderLine({tag, QStringLiteral("loadInfo:"), info.toJson()});
    const QStringList decided = info.needLoadPlugins(pluginName);
    m_decided[pluginName].unite(QSet<QString>(decided.begin(), decided.end()));
    onLoadPlugins(pluginName, decided);
}

void KFabroPluginLoadHelper::onLoadPlugins(const QString &triggerPlugin, const QStringList &plugins)
{
    // Callers may pass any list: only what the decision named for this trigger is queued.
    QStringList accepted;
    QStringList refused;
    QSet<QString> &decided = m_decided[triggerPlugin];
    for (const QString &plugin : plugins) {
        if (decided.remove(plugin))
            accepted.append(plugin);
        else if (!accepted.contains(plugin))
            refused.append(plugin);
    }
    if (decided.isEmpty())
        m_decided.remove(triggerPlugin);
    if (!refused.isEmpty())
        logPreloaderLine({QStringLiteral("KFabroPluginLoadHelper::onLoadPlugins not decided:"), refused.join(QLatin1Char(' '))});
    if (accepted.isEmpty())
        return;
    m_pendingLoads[triggerPlugin].unite(QSet<QString>(accepted.begin(), accepted.end()));
    logPreloaderLine({QStringLiteral("KFabroPluginLoadHelper::onLoadPlugins triggerPlugins:"), QStringLiteral("triggerPlugin:"),
             triggerPlugin, QStringLiteral("plugins:"), accepted.join(QLatin1Char(' ')), QStringLiteral("allTrigger:"),
             pendingLoadsJson(m_pendingLoads)});
    runWhenManagerLoaded("KFabroPluginLoadHelper::onLoadPlugins waitfor plgmgr loaded");
}

void KFabroPluginLoadHelper::dataReport(const QString &triggerPlugin, const QString &pluginName,
                                        const QHash<QString, QString> &figures)
{
    m_reports.append({triggerPlugin, pluginName, figures});
    runWhenManagerLoaded("KFabroPluginLoadHelper::dataReport waitfor plgmgr loaded");
}

void KFabroPluginLoadHelper::runWhenManagerLoaded(const char *waitingLogLine)
{
    KPluginManager *manager = KPluginManager::getInstance();
    if (!manager)
        return;
    if (manager->loaded()) {
        onPluginManagerLoaded();
        return;
    }
    connect(manager, SIGNAL(loadFinished()), this, SLOT(onPluginManagerLoaded()), Qt::UniqueConnection);
    logPreloaderLine({QLatin1String(waitingLogLine)});
}

void KFabroPluginLoadHelper::onPluginManagerLoaded()
{
    KPluginManager *manager = KPluginManager::getInstance();
    if (!manager)
        return;
    const QMap<QString, QSet<QString>> loads = std::exchange(m_pendingLoads, {});

    KPluginLoadInfo info;
    bool readOk = false;
    if (KSharedMemoryFile *memory = m_state->sharedMemory()) {
        if (memory->lock()) {
            readOk = info.readFrom(
                QByteArray::fromRawData(static_cast<const char *>(memory->data()), memory->size()));
            memory->unlock();
        }
    }

    const QString tag = QStringLiteral("KFabroPluginLoadHelper::onPluginManagerLoaded");
    for (auto it = loads.cbegin(); it != loads.cend(); ++it) {
        const QString &trigger = it.key();
        for (const QString &plugin : withPluginAliases(QStringList(it.value().begin(), it.value().end()))) {
            if (info.countsAsLoaded(plugin)) {
                logPreloaderLine({QStringLiteral("KPluginLoadInfo::needLoadPlugins pluginLoaded:"), plugin});
                preDownloadPluginWebRes(plugin);
                continue;
            }
            m_reports.append({trigger, plugin,
                              readOk ? info.reportFigures(plugin, info.triggerCount(plugin))
                                     : QHash<QString, QString>()});
            KPlugin *hostPlugin = manager->getPlugin(plugin);
            if (!hostPlugin) {
                logPreloaderLine({tag, QStringLiteral("maybe plugin not in host:"), plugin});
                continue;
            }
            recordLoadStamp(plugin);
            if (isPluginPreloadOn(plugin)) {
                const int state = hostPlugin->load(0, 1);
                connect(hostPlugin, SIGNAL(loadSuccess()), this, SLOT(onPluginLoadSuccess()), Qt::UniqueConnection);
                connect(hostPlugin, SIGNAL(loadFailed()), this, SLOT(onPluginLoadFailed()), Qt::UniqueConnection);
                hostPlugin->setProperty(kPreloadProperty, true);
                logPreloaderLine({tag, QStringLiteral("loadPlugin:"), plugin, QString::number(state)});
                continue;
            }
            logPreloaderLine({tag, QStringLiteral("switch off:"), plugin});
            changeState([hostPlugin](KPluginLoadInfo &state) { state.addMockedLoad(hostPlugin); });
        }
    }

    while (!m_reports.isEmpty()) {
        const Report report = m_reports.takeFirst();
        // Checked for each record: a report may have made the manager go.
        KPluginManager *current = KPluginManager::getInstance();
        if (current && current->loaded() && current->getPlugin(report.pluginName))
            sendAutoloadReport(report);
    }
}

void KFabroPluginLoadHelper::onPluginLoadSuccess()
{
    auto *plugin = static_cast<KPlugin *>(KPlugin::staticMetaObject.cast(sender()));
    if (!plugin)
        return;
    const QVariant preloading = plugin->property(kPreloadProperty);
    if (preloading.isValid() && preloading.toBool())
        changeState([plugin](KPluginLoadInfo &state) { state.addHistoryLoad(plugin); });
    plugin->setProperty(kPreloadProperty, false);
    disconnect(plugin, SIGNAL(loadSuccess()), this, SLOT(onPluginLoadSuccess()));
    preDownloadPluginWebRes(plugin->getProp(QStringLiteral("name")).toString());
}

void KFabroPluginLoadHelper::onPluginLoadFailed()
{
    auto *plugin = static_cast<KPlugin *>(KPlugin::staticMetaObject.cast(sender()));
    if (!plugin)
        return;
    plugin->setProperty(kPreloadProperty, false);
    disconnect(plugin, SIGNAL(loadFailed()), this, SLOT(onPluginLoadFailed()));
}

bool KFabroPluginLoadHelper::recordLoadStamp(const QString &pluginName)
{
    bool written = false;
    changeState([&pluginName](KPluginLoadInfo &state) { state.recordLoadStamp(pluginName); }, &written);
    return written;
}

void KFabroPluginLoadHelper::sendAutoloadReport(const Report &report)
{
    KFabroCommonHelper *helper = QCoreApplication::instance() ? KFabroCommonHelper::instance() : nullptr;
    if (!helper)
        return;
    QHash<QString, QString> params = report.figures;
    params.insert(QStringLiteral("version"), QStringLiteral("2"));
    params.insert(QStringLiteral("plugin_from"), report.triggerPlugin);
    params.insert(QStringLiteral("plugin_name"), report.pluginName);
    params.insert(QStringLiteral("plugin_type"), pluginTypesOf(report.pluginName).join(QLatin1Char(',')));
    helper->sendDataReport(QLatin1String(kAutoloadEvent), params, 0, 0, KDcProbability_1);
}

void KFabroPluginLoadHelper::sendTriggerReport(const QString &pluginName, bool preloadedBefore)
{
    KFabroCommonHelper *helper = QCoreApplication::instance() ? KFabroCommonHelper::instance() : nullptr;
    if (!helper)
        return;
    const QHash<QString, QString> params{
        {QStringLiteral("version"), QStringLiteral("2")},
        {QStringLiteral("plugin_name"), pluginName},
        {QStringLiteral("plugin_type"), pluginTypesOf(pluginName).join(QLatin1Char(','))},
        {QStringLiteral("trigger_preload"), preloadedBefore ? QStringLiteral("true") : QStringLiteral("false")}};
    helper->sendDataReport(QLatin1String(kAutoloadEvent), params, 0, 0, KDcProbability_1);
}

void KFabroPluginLoadHelper::preDownloadPluginWebRes(const QString &pluginName)
{
    if (readFabroAppConfig(QStringLiteral("fabrocore"), QStringLiteral("webrespredownload"), QStringLiteral("1")) !=
        QLatin1String("1"))
        return;
    if (!webResourcePlugins().contains(pluginName))
        return;
    const bool perKey = perKeyWebResourcePlugins().contains(pluginName);
    KPluginManager *manager = KPluginManager::getInstance();
    if (!manager)
        return;
    QString folder;
    KPlugin *plugin = manager->getPlugin(pluginName);
    if (plugin && plugin->load(1, 0) == KPlugin::StateLoaded) {
        folder = plugin->localPath();
    } else {
        QString libraryPath;
        findPluginDllPath(pluginName, libraryPath);
        if (!libraryPath.isEmpty())
            folder = QFileInfo(libraryPath).absolutePath();
    }
    if (folder.isEmpty())
        return;
    if (!perKey) {
        const QString version = readJsVersion(folder);
        if (!version.isEmpty())
            preDownloadWebRes(pluginName, version);
        return;
    }
    const QMap<QString, QString> versions = readJsVersions(folder);
    for (auto it = versions.cbegin(); it != versions.cend(); ++it) {
        // Each key names a package, and so a folder of the package store.
        if (it.value().isEmpty())
            continue;
        if (!isPlainPathName(it.key())) {
            logPreloaderLine({QStringLiteral("KFabroPluginLoadHelper::preDownloadPluginWebRes refused package name:"),
                     it.key()},
                    KFabroLog::Error);
            continue;
        }
        preDownloadWebRes(it.key(), it.value());
    }
}

void KFabroPluginLoadHelper::preDownloadWebRes(const QString &pluginName, const QString &version)
{
    const QString name = pluginOfAlias(pluginName);
    QString folder;
    if (const fabro::detail::WebresUpdate &update = webresUpdate()) {
        update(name, folder, version, false);
    } else {
        // One updater for the process: it keeps the records of the plug-ins it
        // has examined, so a repeated trigger does not fetch again.
        static KFabroWebresUpdate updater;
        updater.update(name, folder, version, false);
    }
    logPreloaderLine({QStringLiteral("KFabroPluginLoadHelper::preDownloadWebRes:"), name});
}

namespace fabro {
namespace detail {

void setWebresUpdate(WebresUpdate update)
{
    webresUpdate() = std::move(update);
}

} // namespace detail
} // namespace fabro
