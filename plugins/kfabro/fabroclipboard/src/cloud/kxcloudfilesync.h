// The clipboard cloud sync's task queue.
//
// The history manager's change signals reach the slots below; each change
// makes the queue gather again every task the favourites need (the producers
// compare the user's favourites with the proxy's record of what is in the
// cloud) and queue them, one task per key. A delayed run ("cloudsyncdeley" in
// the settings group "multiclipboard", default 30000 ms) gathers many changes
// into one; a page can ask for a run at once. A run passes the back-off gate,
// takes every queued task, runs them one after another, each within the time
// limit "cloudTaskTimeout" (same group, default 60000 ms), and uploads the
// proxy's favourites database when at least one task succeeded. An item task
// whose upload is under way is not held to that limit: the upload's outcome,
// or the proxy's limits of the call and the transfer, end it.
//
// Queue rules (pendingCloudFilesTask), for a task whose key is already queued:
// - the same set or update again: a repeat, the new one is told finish(1);
// - add and remove (any pair), or two database syncs: the new one replaces
//   the queued one and keeps its place in the order;
// - an add or remove of the automatic copy together with a use-state set of
//   the same item: both stay queued and run, the add or remove first (each
//   gathering makes both again, so cancelling them would keep the item out of
//   the cloud for good);
// - any other two different operations cancel out: both leave the queue.
// Each key is run once per run, in the order it was first queued.
//
// Guarantees: everything runs on the user-interface thread; timers, task
// answers and completions that find this object gone do nothing. A run's
// callback is called once, unless this object is destroyed first. The queue
// lives in memory only.
// Thread-safety: the user-interface thread; the history manager's signals
// from its worker arrive queued.
#pragma once

#include "cloudfilestask.h"
#include "kxsyncstateinfo.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace clpbrd {

class KxCloudFileProxy;
class KxFolderChannelTasks;
class KxItemChannelTasks;
class KxTagChannelTasks;
class KxMultiClipboardDataMgr;
class KxFavoriteStorage;
struct KxFolderData;

class KxCloudFileSync : public QObject
{
    Q_OBJECT
    // The channels' task factories run on the frame below.
    friend class KxItemChannelTasks;
    friend class KxTagChannelTasks;
    friend class KxFolderChannelTasks;

public:
    // ---- Task queue, run and sync state ----

    using RunEntry = std::function<void(std::function<void(UploadCloudFilesCode)>)>;
    using DatabaseUploader = std::function<void(std::function<void(bool)>)>;

    // The proxy is the queue's owner (its Qt parent).
    explicit KxCloudFileSync(KxCloudFileProxy *proxy);
    ~KxCloudFileSync() override;

    // The history manager the producers read and the bodies clean up after
    // (null: none); the module hands it over through the proxy.
    void setHistoryManager(KxMultiClipboardDataMgr *manager);
    // Connects the slots below to the history manager's signals (queued); null
    // means the one handed over.
    void connectDataMgrSignals(KxMultiClipboardDataMgr *manager = nullptr);

    // Queues one task by the rules above; nothing while nobody is signed in.
    void pendingCloudFilesTask(CloudFilesTask task);
    // Schedules a run after delayMs; callback(true) when it ends with code 0.
    // A request with a delay above 0 made while a delayed run is scheduled is
    // dropped with its callback, which is then never called.
    void runCloudFilesTask(std::function<void(bool)> callback, int delayMs);
    // Waits for the proxy's readiness check, then gathers and queues the tasks.
    void checkAndPendingTasks();
    // Every task the producers find now, in their fixed order.
    QList<CloudFilesTask> collectCloudFilesTasks();
    // A task that drops the proxy's record of an item whose cloud file is gone.
    void pendingSyncDatabaseTask(int channel, const QString &md5);

    // {"timestamp", "state"} of the sync state.
    QVariantMap syncStateInfo() const;
    KxSyncStateInfo *syncState() const { return m_syncState; }

    // The queued tasks, in run order (a use-state set after its item's add).
    QList<CloudFilesTask> pendingTasks() const;

    // One run: takes every queued task, runs them one after another and
    // uploads the database when one succeeded. Reached through the back-off
    // gate by runCloudFilesTask; done is called once, unless this object is
    // destroyed first.
    void runCloudFilesTaskImple(std::function<void(UploadCloudFilesCode)> done);

    // "multiclipboard"/"cloudsyncdeley", read anew at each call.
    static int getCloudSyncDelay();
    // "multiclipboard"/"cloudTaskTimeout": the time a task body may take.
    static int getCloudTaskTimeLimit();

    // The database upload a run ends with: the proxy's uploadDatabase unless
    // one is given (an empty function restores it).
    void setDatabaseUploader(DatabaseUploader uploader);

    // ---- Sync statistics ----

    void reportDownloadFail(int failReason, int objectCount, bool isDatabase);
    void reportDownloadSuccess(qint64 objectCount, qint64 byteCount, bool isDatabase);
    void reportUploadFail(const QString &md5, int failReason, bool isDatabase);
    void reportUploadSuccess(const QStringList &md5s, bool isDatabase);

    // ---- Cloud folder reconciliation and size ----
    //
    // Both look at the auto-cloud folder's files ("file" entries changed at or
    // after beforestamp; 0 or less: all). syncFromCloud deletes, locally and in
    // the cloud, the listed items that are not favourites, then runs the queue
    // at once: true when that run succeeds. A failed listing deletes nothing.
    void syncFromCloud(qint64 beforestamp, std::function<void(bool)> callback);
    void getCloudFilesSize(qint64 beforestamp, std::function<void(bool ok, qint64 size)> callback);

    // ---- Item, automatic copy, tag, use-state, folder and tag-map tasks ----
    //
    // Each channel's producers and bodies are its task factory's
    // (KxItemChannelTasks for the collect channel and the automatic copy,
    // KxTagChannelTasks for tags and use states, KxFolderChannelTasks for
    // folders and tag maps); the queue hands them out under the names below.
    //
    // Producers: one task for each difference between the favourites (and,
    // for the automatic copy, the history) and the proxy's record of the
    // cloud. They read every row, not the stores' first page, and they make
    // nothing while "resourceToCloud" is off or the record is not open (a
    // closed record would make every favourite look missing and every
    // tombstone spent). Every task's finish does nothing.
    //
    // Task bodies: each run calls exactly one of onSuccess and onFailure,
    // uploads and removals later, from the proxy's answer. Once this object
    // is gone the item and database-sync bodies call neither (the run's time
    // limit ends them) and the others fail. The item bodies' result callback
    // gets 1 on each failure, the others' gets the outcome. A task that finds
    // nothing to do succeeds; one that cannot pack its item fails, and so
    // does an item upload while another upload of the same archive runs.
    using TaskRun = CloudFilesTask::Run;

    QList<CloudFilesTask> getCollectTasks();
    QList<CloudFilesTask> getAutoCloudTasks();
    QList<CloudFilesTask> getAddTagTasks();
    QList<CloudFilesTask> getSetTagTasks();
    QList<CloudFilesTask> getUseStateTasks();
    QList<CloudFilesTask> getFolderTasks();
    QList<CloudFilesTask> getSetFolderTasks();

    TaskRun makeCollectTask(const QString &md5, std::function<void(int)> resultCallback);
    TaskRun makeCancelCollectTask(const QString &md5, std::function<void(int)> resultCallback);
    TaskRun makeSyncCloudTask(const QString &md5, std::function<void(int)> resultCallback);
    TaskRun makeDeleteCloudTask(const QString &md5, std::function<void(int)> resultCallback);
    TaskRun makeAddTagTask(const QVariantMap &params, std::function<void(bool)> resultCallback);
    TaskRun makeUseStateTask(const QVariantMap &record, std::function<void(bool)> resultCallback);
    static TaskRun makeAddFolderTask(QPointer<KxCloudFileSync> self, std::function<void(bool)> resultCallback,
                                     const QVariantMap &folder);
    TaskRun makeUpdateFolderTask(const KxFolderData &folder, std::function<void(bool)> resultCallback);
    TaskRun makeDeleteFolderTask(const QString &folderId, std::function<void(bool)> resultCallback);
    static TaskRun makeSetFolderTask(QPointer<KxCloudFileSync> self, std::function<void(bool)> resultCallback,
                                     const QVariantMap &row);
    TaskRun makeSetTagTask(const QVariantMap &row, std::function<void(bool)> resultCallback);
    // The database-sync body: after a download found the item's cloud file
    // gone, drops its row from the record (channel collect or auto; any
    // other channel has nothing to drop and succeeds).
    TaskRun makeSyncDatabaseTask(int channel, const QString &md5);

signals:
    void syncStateChange();

public slots:
    void onCollectItem(const QString &text, bool);
    void onAddTag(const QString &tag, bool);
    void onSetTag(const QString &text, bool);
    void onUpdate(const QString &text, bool);
    void onAddFolder(const QString &text, bool);
    void onSetFolder(const QString &text, bool);
    void onDleteFolder(const QString &text, bool);
    void onRenameFolder(const QString &text, bool);
    void onSetFolderExtend(const QString &text, bool);
    void onSetIteUseState(const QString &text, bool);
    void onItemAdded(const QString &md5);
    void onItemRemoved(const QString &md5);

    // ---- Copy recommendation ----
    //
    // Counts the captures of the suite's programs within a sliding window
    // ("copy_recommend_interval_min" minutes of the bubble configuration) and
    // sends page message 50 with the program's name when the count reaches
    // "copy_recommend_trriger_count"; the count then starts again. Time is
    // fabro::currentMSecsSinceEpoch.
    void onCopyTrigger(const QString &processName);

private:
    void triggerOnChange(const QString &text);
    void triggerOnItemChange();
    void uploadDatabase(std::function<void(bool)> done);
    // The proxy's readiness check (its database matches the library's copy).
    void checkReadiness(std::function<void(bool)> done);

    QPointer<KxSyncStateInfo> m_syncState;
    QMap<QString, CloudFilesTask> m_pendingTasks;
    // Use-state sets that wait behind the add or remove of the same key.
    QMap<QString, CloudFilesTask> m_followingTasks;
    QStringList m_taskOrder;
    RunEntry m_gatedRun;
    QPointer<KxCloudFileProxy> m_proxy;
    QPointer<KxMultiClipboardDataMgr> m_manager;
    // The channels' task factories: collect (favourites) and the automatic
    // copy (history), tags and use states, folders and tag maps.
    std::unique_ptr<KxItemChannelTasks> m_collectTasks;
    std::unique_ptr<KxItemChannelTasks> m_autoTasks;
    std::unique_ptr<KxTagChannelTasks> m_tagTasks;
    std::unique_ptr<KxFolderChannelTasks> m_folderTasks;
    DatabaseUploader m_databaseUploader;
    // A delayed run is scheduled or under way.
    bool m_runScheduled = false;

    // ---- Copy recommendation ----
    qint64 m_recommendIntervalMs = -1;
    int m_recommendTriggerCount = -1;
    // Times of the copies counted and not yet expired, oldest first.
    QList<qint64> m_recommendCopies;

    // ---- Item, automatic copy, tag, use-state, folder and tag-map tasks ----
    KxCloudFileProxy *taskProxy() const;
    // The proxy's record of the cloud, null unless it is open.
    KxFavoriteStorage *cloudRecord() const;
    KxMultiClipboardDataMgr *historyManager() const;
    // What a producer reads: the history manager, the proxy and its open cloud
    // record.
    struct ProducerInputs
    {
        KxMultiClipboardDataMgr *manager = nullptr;
        KxCloudFileProxy *proxy = nullptr;
        KxFavoriteStorage *record = nullptr;
    };
    using Producer = std::function<void(const ProducerInputs &inputs, QList<CloudFilesTask> &tasks)>;
    // Every producer's opening: runs `produce` over the inputs and answers
    // what it made, or makes nothing while "resourceToCloud" is off or an
    // input is missing (the record only `withRecord`).
    QList<CloudFilesTask> produceTasks(bool withRecord, const Producer &produce) const;
    static CloudFilesTask makeProducedTask(const QString &md5, int channel, int operation, TaskRun run);
    // A record-only body's end: the result callback learns the outcome, then the run.
    static void endTask(const std::function<void(bool)> &resultCallback,
                        const std::function<void()> &onSuccess, const std::function<void()> &onFailure,
                        bool ok);
    // The item query's condition with "nolimit" added, as JSON text.
    static QString everyRowCondition(QVariantMap condition = QVariantMap());
    // The item's archive in the clipboard temporary folder; "" (logged with
    // `failureText`) for an md5 that may not name a file.
    static QString itemArchivePath(const QString &md5, const char *failureText);
    // Packs the folder into the archive; a failed packing leaves no archive.
    static bool packItemFolder(const QString &archive, const QString &folder);
    // Whether an upload of the archive is under way (logged with `taskName`):
    // the client may still be reading it, so it is neither rebuilt nor sent
    // again, and its upload's answer writes the record.
    static bool isArchiveUploading(KxCloudFileProxy *proxy, const QString &archive, const QString &md5,
                                   const char *taskName);
    // Whether the task is an item upload whose transfer is under way: its own
    // outcome or limit ends the task, not the run's time limit.
    bool isTaskUploadRunning(const CloudFilesTask &task) const;
    // An item task's failure: the run learns it first, then the producer's
    // callback with 1.
    static std::function<void()> taskFailure(std::function<void()> onFailure,
                                             std::function<void(int)> resultCallback);
};

} // namespace clpbrd
