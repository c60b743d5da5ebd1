// The process-wide plug-in preloader, registered with the host's plug-in
// manager as the instance object "FabroPluginLoader", where the resource
// service's sibling plug-ins find it and call its slots by name.
//
// A trigger of a watched plug-in is recorded in the shared state, the decision
// (KPluginLoadInfo::needLoadPlugins) names the related plug-ins to load, and
// those are queued; once the host's plug-in manager has finished loading they
// are loaded (or, with their preload switch off, recorded as a mocked load),
// each after its "loadStamp" is written. A preload that succeeds records the
// plug-in's version and starts the update of its web resources; so does
// finding a queued plug-in loaded already. What it did is reported as
// "fabro_common_plugin_autoload".
//
// Only plug-ins the decision named are loaded: onLoadPlugins, which other
// plug-ins may call with any list, keeps only those of the list that the
// decision has named for that trigger and that are not queued or taken yet.
//
// The object's Qt parent is the application object; it goes at the latest when
// the module is unloaded. Slots run on the UI thread and never answer their
// caller; no lock is held across a decision, a host load or a report.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class KSharedMemoryFileWrapper;
class KPluginLoadInfo;

class KFabroPluginLoadHelper : public QObject
{
    Q_OBJECT
public:
    // The object registered under "FabroPluginLoader", created and registered
    // when nothing is; null without application object or plug-in manager.
    static QObject *instance();
    // instance() when it is a KFabroPluginLoadHelper, else null.
    static KFabroPluginLoadHelper *preloader();

    // Queues a statistics record, sent once the plug-in manager has loaded.
    void dataReport(const QString &triggerPlugin, const QString &pluginName, const QHash<QString, QString> &figures);
    // Sets the plug-in's "loadStamp" to now in the shared state; whether it was written.
    bool recordLoadStamp(const QString &pluginName);
    // The web-resource update of a loaded plug-in, when the plug-in has web resources.
    void preDownloadPluginWebRes(const QString &pluginName);
    void preDownloadWebRes(const QString &pluginName, const QString &version);

private slots:
    void onPluginTrigger(const QString &pluginName);
    void onLoadPlugins(const QString &triggerPlugin, const QStringList &plugins);
    void onPluginManagerLoaded();
    void onPluginLoadSuccess();
    void onPluginLoadFailed();

private:
    struct Report
    {
        QString triggerPlugin;
        QString pluginName;
        QHash<QString, QString> figures;
    };

    explicit KFabroPluginLoadHelper(QObject *parent);
    // Runs the pending work now when the plug-in manager has loaded, else once it has.
    void runWhenManagerLoaded(const char *waitingLogLine);
    // One locked read-modify-write of the shared state; false without segment or lock.
    bool changeState(const std::function<void(KPluginLoadInfo &)> &change, bool *written = nullptr);
    void sendAutoloadReport(const Report &report);
    void sendTriggerReport(const QString &pluginName, bool preloadedBefore);

    QMap<QString, QSet<QString>> m_pendingLoads;
    // Per trigger, what the decision named and onLoadPlugins has not queued yet.
    QMap<QString, QSet<QString>> m_decided;
    QList<Report> m_reports;
    KSharedMemoryFileWrapper *m_state;
};

namespace fabro {
namespace detail {
// Stands in for the process's web-resource updater (plug-in, out package
// folder, version, manual) while set; tests set it, the module never does.
using WebresUpdate = std::function<bool(const QString &, QString &, const QString &, bool)>;
void setWebresUpdate(WebresUpdate update);
} // namespace detail
} // namespace fabro
