/*
 * Keeps a queue of cloud tasks keyed by item and works it off in runs that are delayed so that
 * changes close together share one. Data manager signals, and the tasks gathered once the cloud
 * database is ready, lead to pendingCloudFilesTask, which merges a new task with one queued under
 * the same key and schedules a run. A run takes over the queue, turns it into a promise chain,
 * gives the tasks time limits and uploads the database if some succeeded; then the finishers learn
 * the outcome. Callbacks hold a QPointer to the queue, since they can come back after it is gone.
 */
#include "kxcloudfilesync.h"

#include "clipboardlog.h"
#include "kadapterflowcontrol.h"
#include "kdeferredcalls.h"
#include "kfabrolog.h"
#include "kfabrologinmanager.h"
#include "kpromise.h"
#include "kxcloudfileproxy.h"
#include "kxfolderchanneltasks.h"
#include "kxitemchanneltasks.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxshopsettings.h"
#include "kxsyncstateinfo.h"
#include "kxtagchanneltasks.h"
#include "multiclipboardsettings.h"

#include <QDateTime>
#include <QMetaObject>
#include <QTimer>

#include <memory>

namespace clpbrd {

namespace {

// Used when the setting is missing: changes are gathered for 30 seconds before a run starts.
const int kDefaultCloudSyncDelayMs = 30000;
const int kDefaultCloudTaskTimeLimitMs = 60000;
// A run stops working after this many failed tasks; the rest are skipped.
const int kMostFailuresPerRun = 2;

// The default goes in as the fallback value, but a stored value that is no number comes out of
// toInt() as 0, so callers must cope with 0.
int readSyncSetting(const char *key, int defaultValue)
{
    return readMultiClipboardSetting(QLatin1String(key), defaultValue).toInt();
}

// Add and remove are opposite ends of one state, so the later of the two can stand for both in the
// queue.
bool isAddOrRemove(int operation)
{
    return operation == CloudFilesOperationAdd || operation == CloudFilesOperationRemove;
}

// For these operations a second task equal to a queued one brings nothing new and is turned away.
bool isSetOrUpdate(int operation)
{
    return operation == CloudFilesOperationSet || operation == CloudFilesOperationUpdate;
}

// An automatic copy's add or remove and a use-state set of the same item: both
// are needed, the add or remove first.
bool runsInTurn(const CloudFilesTask &first, const CloudFilesTask &second)
{
    // The order of the arguments matters: a queued set and a new add give false one way round and
    // true the other, so the queue asks both ways.
    return first.channel == CloudFilesChannelAuto && second.channel == CloudFilesChannelAuto &&
           isAddOrRemove(first.operation) && second.operation == CloudFilesOperationSet;
}

// What the executors of one run share.
struct RunState
{
    // Holds the finish callbacks of tasks that succeeded. They wait here until the database upload
    // has answered, and their number is also the count of successes.
    QList<std::function<void(int)>> finishers;
    // Item md5s of the succeeded tasks, reported together before the database upload.
    QStringList succeeded;
    // Raised by a task's failure or timeout, not by tasks that were skipped.
    int failures = 0;
};

// Makes a task's two answers count once: the first of onSuccess, onFailure and
// the time limit wins, the others are ignored.
struct TaskAnswer
{
    // Shared by the callbacks through a shared_ptr, so whichever comes late still finds it.
    bool answered = false;
    // Does not own the timer; it turns null by itself when the timer is deleted.
    QPointer<QTimer> limit;

    // True for the first answer only; that one also stops the time limit.
    bool take()
    {
        if (answered)
            return false;
        answered = true;
        if (limit) {
            limit->stop();
            // The answer can come from inside this timer's own timeout, so the timer is deleted
            // later, not on the spot.
            limit->deleteLater();
        }
        return true;
    }
};

// Arms the time limit of one task: when it expires and the task has not
// answered, `expired` runs, unless `waitingForTransfer` says that the task's
// upload is still under way; the limit then starts again, since that upload
// ends on its own, by its outcome or by its own (longer) limit.
void armTaskLimit(const QPointer<KxCloudFileSync> &owner, const std::shared_ptr<TaskAnswer> &answer,
                  int limitMs, const std::function<bool()> &waitingForTransfer,
                  const std::function<void()> &expired)
{
    if (!owner)
        return;
    // Restarting the limit overwrites this pointer, so take() stops the timer that is armed now.
    // With a limit of 60000 ms and an upload of 150 s, the checks at 60 s and 120 s rearm it, and
    // the success at 150 s stops the third.
    answer->limit =
        fabro::setOwnedTimeout(owner, limitMs, [owner, answer, limitMs, waitingForTransfer, expired]() {
            // The owner is tested again because the queue may have gone while the time ran.
            if (answer->answered || !owner)
                return;
            if (waitingForTransfer()) {
                armTaskLimit(owner, answer, limitMs, waitingForTransfer, expired);
                return;
            }
            expired();
        });
}

} // namespace

// ---- Task queue, run and sync state ----

KxCloudFileSync::KxCloudFileSync(KxCloudFileProxy *proxy)
    : QObject(proxy), m_syncState(new KxSyncStateInfo(this)), m_proxy(proxy),
      m_collectTasks(std::make_unique<KxItemChannelTasks>(*this, KxItemChannelTasks::collect())),
      m_autoTasks(std::make_unique<KxItemChannelTasks>(*this, KxItemChannelTasks::automatic())),
      m_tagTasks(std::make_unique<KxTagChannelTasks>(*this)),
      m_folderTasks(std::make_unique<KxFolderChannelTasks>(*this))
{
    connect(m_syncState.data(), &KxSyncStateInfo::stateChange, this, &KxCloudFileSync::syncStateChange);
    QPointer<KxCloudFileSync> self(this);
    // Runs go through the flow control wrapper and not straight to runCloudFilesTaskImple. The
    // wrapper may call later, hence the guarded pointer; the run reports its end through `done`.
    m_gatedRun =
        KAdapterFlowControlRunCloudFiles::wrap([self](std::function<void(UploadCloudFilesCode)> done) {
            if (self)
                self->runCloudFilesTaskImple(std::move(done));
        });
}

// Defined here because the unique_ptr members need the complete task types to destroy them, and
// this file includes those headers.
KxCloudFileSync::~KxCloudFileSync() = default;

void KxCloudFileSync::setHistoryManager(KxMultiClipboardDataMgr *manager)
{
    m_manager = manager;
}

// With a null manager the one from setHistoryManager is used, so that must be set first.
// Connections are not unique: a second call for the same manager would make each slot run twice
// per signal.
void KxCloudFileSync::connectDataMgrSignals(KxMultiClipboardDataMgr *manager)
{
    if (!manager)
        manager = m_manager;
    if (!manager)
        return;
    // Queued, so the slots run from the event loop after the emitting call has returned, not in
    // the middle of the manager's change.
    const Qt::ConnectionType queued = Qt::QueuedConnection;
    connect(manager, &KxMultiClipboardDataMgr::itemAdded, this, &KxCloudFileSync::onItemAdded, queued);
    connect(manager, &KxMultiClipboardDataMgr::itemDeleted, this, &KxCloudFileSync::onItemRemoved, queued);
    connect(manager, &KxMultiClipboardDataMgr::collectItem, this, &KxCloudFileSync::onCollectItem, queued);
    connect(manager, &KxMultiClipboardDataMgr::addTag, this, &KxCloudFileSync::onAddTag, queued);
    connect(manager, &KxMultiClipboardDataMgr::setTag, this, &KxCloudFileSync::onSetTag, queued);
    connect(manager, &KxMultiClipboardDataMgr::update, this, &KxCloudFileSync::onUpdate, queued);
    connect(manager, &KxMultiClipboardDataMgr::addFolder, this, &KxCloudFileSync::onAddFolder, queued);
    connect(manager, &KxMultiClipboardDataMgr::setFolder, this, &KxCloudFileSync::onSetFolder, queued);
    connect(manager, &KxMultiClipboardDataMgr::deleteFolder, this, &KxCloudFileSync::onDleteFolder, queued);
    connect(manager, &KxMultiClipboardDataMgr::renameFolder, this, &KxCloudFileSync::onRenameFolder, queued);
    connect(manager, &KxMultiClipboardDataMgr::copyTrigger, this, &KxCloudFileSync::onCopyTrigger, queued);
    connect(manager, &KxMultiClipboardDataMgr::setFolderExtend, this, &KxCloudFileSync::onSetFolderExtend,
            queued);
    connect(manager, &KxMultiClipboardDataMgr::setItemUseState, this, &KxCloudFileSync::onSetIteUseState,
            queued);
}

// A value of 0 or less switches off the gathering: runCloudFilesTask then does not mark a run as
// scheduled, and each call starts a run of its own.
int KxCloudFileSync::getCloudSyncDelay()
{
    return readSyncSetting("cloudsyncdeley", kDefaultCloudSyncDelayMs);
}

int KxCloudFileSync::getCloudTaskTimeLimit()
{
    const int limit = readSyncSetting("cloudTaskTimeout", kDefaultCloudTaskTimeLimitMs);
    // A limit of 0 or less would expire tasks at once, so it falls back to 60000 ms.
    return limit > 0 ? limit : kDefaultCloudTaskTimeLimitMs;
}

// A set uploader takes the place of the proxy's upload; an empty one brings the proxy back.
void KxCloudFileSync::setDatabaseUploader(DatabaseUploader uploader)
{
    m_databaseUploader = std::move(uploader);
}

// Lists the tasks in the order they will run: keys in queueing order, and for a key the waiting
// set directly behind its add or remove. Both the run and the shown sync state are built from this
// list.
QList<CloudFilesTask> KxCloudFileSync::pendingTasks() const
{
    QList<CloudFilesTask> tasks;
    for (const QString &key : m_taskOrder) {
        auto it = m_pendingTasks.constFind(key);
        if (it != m_pendingTasks.constEnd())
            tasks.append(it.value());
        auto following = m_followingTasks.constFind(key);
        if (following != m_followingTasks.constEnd())
            tasks.append(following.value());
    }
    return tasks;
}

// A key has at most one queued task and one following it. A new task for a taken key is turned
// away as a repeat, put in line, swapped in for the queued one or cancelled against it; only a new
// or swapped-in task reaches the scheduling at the end.
void KxCloudFileSync::pendingCloudFilesTask(CloudFilesTask task)
{
    // A task that comes while logged out is dropped, not kept for the next login.
    if (!KFabroLoginManager::isLogined()) {
        logInfo(QStringLiteral("pendingCloudFilesTask Failed:user logout!!! ") + task.description());
        return;
    }
    const QString key = task.key();
    auto queued = m_pendingTasks.find(key);
    if (queued != m_pendingTasks.end()) {
        CloudFilesTask &existing = queued.value();
        auto following = m_followingTasks.find(key);
        // Adds and removes are left out here: a second add is no repeat but replaces the first, so
        // the newer task's data is used.
        const bool repeatsQueued = task.operation == existing.operation && isSetOrUpdate(task.operation);
        const bool repeatsFollowing =
            following != m_followingTasks.end() && task.operation == following.value().operation;
        if (repeatsQueued || repeatsFollowing) {
            // The repeated task will not run, so its finish gets 1, the same code as after a
            // failed database upload.
            if (task.finish)
                task.finish(1);
            logInfo(QStringLiteral("pendingCloudFilesTask:repeat task found ") + task.description());
            return;
        }
        // A set joins behind a queued add or remove only if that place is free. No run is
        // scheduled here, since queueing the first task has done so.
        if (runsInTurn(existing, task) && following == m_followingTasks.end()) {
            m_followingTasks.insert(key, task);
            logInfo(QStringLiteral("pendingCloudFilesTask:following task ") + task.description());
            return;
        }
        if (runsInTurn(task, existing)) {
            // The queued set now waits behind the new add or remove.
            m_followingTasks.insert(key, existing);
            existing = task;
            logInfo(QStringLiteral("pendingCloudFilesTask:following task ") + task.description());
            return;
        }
        // The newer of add and remove wins: an add queued and then a remove leaves the remove, in
        // the add's place. A set waiting behind it is untouched and still runs afterwards.
        const bool replaces = task.channel != existing.channel ||
                              (isAddOrRemove(task.operation) && isAddOrRemove(existing.operation)) ||
                              task.operation == existing.operation;
        if (!replaces) {
            logInfo(QStringLiteral("pendingCloudFilesTask:exclude task found ") + task.description());
            if (following != m_followingTasks.end()) {
                // The set behind the cancelled task is still needed.
                existing = following.value();
                m_followingTasks.erase(following);
                return;
            }
            // The key leaves the map and the order list together. If it stayed in the list,
            // queueing it again would append it twice and pendingTasks would return the task
            // twice.
            m_pendingTasks.erase(queued);
            m_taskOrder.removeOne(key);
            return;
        }
    }
    // Called before the task is in the queue, which works because the run starts from a timer,
    // after this method has returned. If a delayed run is already scheduled, the call does
    // nothing.
    runCloudFilesTask([](bool) {}, getCloudSyncDelay());
    logInfo(QStringLiteral("pendingCloudFilesTask: %1 task count: %2")
                .arg(task.description())
                .arg(m_pendingTasks.size() + m_followingTasks.size()));
    // A replaced task keeps its place: a folder stays ahead of the maps that point to it.
    if (!m_pendingTasks.contains(key))
        m_taskOrder.append(key);
    m_pendingTasks.insert(key, task);
}

// A positive delay shares one run between callers, and a call that finds one scheduled returns
// without its callback ever being called. Without a delay the call gets a run of its own.
void KxCloudFileSync::runCloudFilesTask(std::function<void(bool)> callback, int delayMs)
{
    if (delayMs > 0) {
        if (m_runScheduled)
            return; // the coming run takes the new tasks too
        // Stays set while the run works, not just while it waits. Tasks queued meanwhile therefore
        // start no second run; the check at the run's end picks them up.
        m_runScheduled = true;
    }
    QPointer<KxCloudFileSync> self(this);
    fabro::setOwnedTimeout(this, delayMs, [self, delayMs, callback]() {
        if (!self)
            return;
        // The sync state is told of the tasks before the gated run, which empties the queue.
        // endSync follows only if beginSync returned true.
        const bool doing = self->m_syncState && self->m_syncState->beginSync(self->pendingTasks());
        self->m_gatedRun([self, delayMs, callback, doing](UploadCloudFilesCode code) {
            if (!self)
                return;
            const bool success = code == UploadCloudFilesCode::Finished;
            // Only a delayed run set the flag, so only a delayed run clears it; an immediate one
            // that ends first must not release a run still waiting.
            if (delayMs > 0)
                self->m_runScheduled = false;
            if (doing && self->m_syncState)
                self->m_syncState->endSync(success);
            if (callback)
                callback(success);
            // The callback may have destroyed the queue, so the pointer is tested again. After a
            // failed database upload no new run is started from here, which avoids repeating the
            // failure in a loop; waiting tasks go with the next run that is asked for.
            if (!self || code == UploadCloudFilesCode::Failed || self->m_pendingTasks.isEmpty())
                return;
            // Tasks queued while this run worked get a run of their own.
            fabro::setOwnedTimeout(self, 0, [self]() {
                if (self)
                    self->runCloudFilesTask([](bool) {}, getCloudSyncDelay());
            });
        });
    });
}

// The tasks are collected only after the database check has answered yes, and then queued one by
// one, so the merging rules apply to them as to others.
void KxCloudFileSync::checkAndPendingTasks()
{
    if (!m_proxy)
        return;
    QPointer<KxCloudFileSync> self(this);
    checkReadiness([self](bool ready) {
        if (!self || !ready)
            return;
        const QList<CloudFilesTask> tasks = self->collectCloudFilesTasks();
        for (const CloudFilesTask &task : tasks) {
            if (!self)
                return;
            self->pendingCloudFilesTask(task);
        }
    });
}

// The order counts, as tasks are queued and run in it: folder tasks come before the tasks that put
// items into folders.
QList<CloudFilesTask> KxCloudFileSync::collectCloudFilesTasks()
{
    QList<CloudFilesTask> tasks;
    tasks += getCollectTasks();
    tasks += getAutoCloudTasks();
    tasks += getAddTagTasks();
    tasks += getSetTagTasks();
    tasks += getUseStateTasks();
    tasks += getFolderTasks();
    tasks += getSetFolderTasks();
    return tasks;
}

void KxCloudFileSync::pendingSyncDatabaseTask(int channel, const QString &md5)
{
    CloudFilesTask task;
    // Each item keeps a task of its own: several items found missing in one
    // listing each get their record dropped.
    task.md5 = md5;
    task.channel = channel;
    task.operation = CloudFilesOperationSyncDatabase;
    task.run = makeSyncDatabaseTask(channel, md5);
    // Not superfluous: a success is counted by its finisher, so without one this task would make
    // the run count as unfinished.
    task.finish = [](int) {};
    pendingCloudFilesTask(task);
}

QVariantMap KxCloudFileSync::syncStateInfo() const
{
    return m_syncState ? m_syncState->toMap() : QVariantMap();
}

void KxCloudFileSync::uploadDatabase(std::function<void(bool)> done)
{
    // A database upload that never answers must not hold the run, and with it
    // every later delayed run, for ever.
    auto answer = std::make_shared<TaskAnswer>();
    // The uploader's answer and the time limit both go through here, so `done` is called once even
    // if the upload answers after its limit.
    auto once = [answer, done](bool ok) {
        if (answer->take())
            done(ok);
    };
    // Armed before the upload starts, so that an answer given at once finds a timer to stop.
    answer->limit = fabro::setOwnedTimeout(this, getCloudTaskTimeLimit(), [once]() {
        logInfo(QStringLiteral("runCloudFilesTaskImple uploadDBFile timeout"));
        once(false);
    });
    if (m_databaseUploader) {
        m_databaseUploader(once);
        return;
    }
    if (!m_proxy) {
        once(false);
        return;
    }
    m_proxy->uploadDatabase(once);
}

// Without a proxy the answer is no, given before this method returns; otherwise it comes through
// the callback when the proxy has it.
void KxCloudFileSync::checkReadiness(std::function<void(bool)> done)
{
    if (!m_proxy) {
        done(false);
        return;
    }
    m_proxy->checkCloudDatabase(false, std::move(done));
}

// Works off the queue as it stands now. `done` gets Finished if every task succeeded and the
// database went up, Unfinished if some or all tasks did not succeed, and Failed if the database
// upload itself failed.
void KxCloudFileSync::runCloudFilesTaskImple(std::function<void(UploadCloudFilesCode)> done)
{
    // An empty queue, for example after a cancelled task, ends well without a database upload.
    if (m_pendingTasks.isEmpty()) {
        done(UploadCloudFilesCode::Finished);
        return;
    }
    auto state = std::make_shared<RunState>();
    QPointer<KxCloudFileSync> self(this);
    const int timeLimit = getCloudTaskTimeLimit();
    QList<fabro::Executor> executors;
    for (const CloudFilesTask &task : pendingTasks()) {
        // The task is captured by value, since the queue is emptied before the chain starts.
        executors.append(
            [self, state, task, timeLimit](std::function<void()> resolve, std::function<void()>) {
                // Without the queue the rest of the run is skipped; the chain
                // still ends, so that its promise is released.
                if (!self) {
                    resolve();
                    return;
                }
                // The comparison is strict: with the limit at 2, tasks still run after two
                // failures and are skipped from the third on. Skipped tasks resolve too, so the
                // chain reaches its final step and the successes so far are kept.
                if (state->failures > kMostFailuresPerRun) {
                    logInfo(QStringLiteral("runCloudFilesTaskImple:interrupt task!!! ") + task.description());
                    resolve();
                    return;
                }
                auto answer = std::make_shared<TaskAnswer>();
                auto onSuccess = [answer, state, task, resolve]() {
                    if (!answer->take())
                        return;
                    if (task.finish)
                        state->finishers.append(task.finish);
                    state->succeeded.append(task.md5);
                    resolve();
                };
                // Resolves and does not reject: one failed task must not end the chain for those
                // behind it. The failure shows only in the counter and in the missing finisher.
                auto onFailure = [answer, state, resolve]() {
                    if (!answer->take())
                        return;
                    state->failures += 1;
                    resolve();
                };
                // A slow upload is no failed one: counting it failed would let the
                // next run rebuild the archive its transfer may still be reading.
                armTaskLimit(
                    self, answer, timeLimit,
                    [self, task]() { return self && self->isTaskUploadRunning(task); },
                    [onFailure, task]() {
                        logInfo(QStringLiteral("runCloudFilesTaskImple:task timeout ") + task.description());
                        onFailure();
                    });
                // A task without a run function counts as failed, so that its place in the chain
                // is still answered.
                if (task.run)
                    task.run(onSuccess, onFailure);
                else
                    onFailure();
            });
    }
    // Cleared before the chain starts, so that tasks arriving during the run form the next batch.
    // Failed or skipped tasks are not put back; they come again only when something queues them.
    m_pendingTasks.clear();
    m_followingTasks.clear();
    m_taskOrder.clear();
    logInfo(QStringLiteral("runCloudFilesTaskImple Pending Task Count: %1").arg(executors.size()));

    const int executorCount = executors.size();
    // Runs after the task executors and decides the outcome of the whole run.
    auto finalStep = [self, done, state, executorCount](std::function<void()> resolve,
                                                        std::function<void()> reject) {
        if (!self) {
            resolve();
            return;
        }
        const std::function<void()> rejectAsCame = reject;
        auto finished = [resolve, done]() {
            resolve();
            done(UploadCloudFilesCode::Finished);
        };
        auto unfinished = [reject, done]() {
            reject();
            done(UploadCloudFilesCode::Unfinished);
        };
        // With no success there is nothing new for the database to carry, so it is not uploaded.
        if (state->finishers.isEmpty()) {
            logInfo(QStringLiteral("runCloudFilesTaskImple:all tasks faied!!!"));
            unfinished();
            return;
        }
        self->reportUploadSuccess(state->succeeded, false);
        self->uploadDatabase([state, executorCount, finished, unfinished, rejectAsCame, done](bool ok) {
            // A task is finished only with the database in the cloud: its finish gets 0 then and 1
            // otherwise, even though its own upload succeeded.
            for (const auto &finish : state->finishers)
                finish(ok ? 0 : 1);
            // With 5 tasks of which 1 failed and 1 was skipped, 3 finishers are left and the count
            // is 2, so the run ends as Unfinished. A failed database upload gives Failed whatever
            // the count.
            const int unfinishedCount = executorCount - state->finishers.size();
            logInfo(QStringLiteral("runCloudFilesTaskImple unfinishedTasks count: %1").arg(unfinishedCount));
            logInfo(QStringLiteral("runCloudFilesTaskImple uploadDBFile: %1").arg(ok ? 1 : 0));
            if (!ok) {
                rejectAsCame();
                done(UploadCloudFilesCode::Failed);
            } else if (unfinishedCount == 0) {
                finished();
            } else {
                unfinished();
            }
        });
    };
    fabro::KPromise *chain = fabro::KPromise::fromExecutorsShared(executors);
    // The chain goes with the queue at the latest: a run still working when
    // the module unloads, or one whose deferred deletion never comes, is not
    // left behind.
    chain->setParent(this);
    chain->then(finalStep)->start();
}

// ---- Slots ----

void KxCloudFileSync::triggerOnChange(const QString &text)
{
    // An empty text names no item, so it triggers nothing.
    if (text.isEmpty() || !isResourceToCloud() || !m_proxy)
        return;
    m_proxy->triggerCloudSync(false);
}

// For items that are not favourites: they trigger a sync only if the settings carry more than
// favourites to the cloud.
void KxCloudFileSync::triggerOnItemChange()
{
    if (!isResourceToCloud() || isOnlyFavorite() || !m_proxy)
        return;
    m_proxy->triggerCloudSync(false);
}

void KxCloudFileSync::onItemAdded(const QString &)
{
    triggerOnItemChange();
}

void KxCloudFileSync::onItemRemoved(const QString &)
{
    triggerOnItemChange();
}

void KxCloudFileSync::onCollectItem(const QString &text, bool)
{
    triggerOnChange(text);
}

// Unlike the other slots, this one also sends the database up by itself, outside a run, and
// ignores the outcome.
void KxCloudFileSync::onAddTag(const QString &tag, bool)
{
    if (tag.isEmpty() || !isResourceToCloud() || !m_proxy)
        return;
    // Like every other upload, the database goes up only once it matches the
    // library's copy, and only while favourites are carried to the cloud.
    QPointer<KxCloudFileSync> self(this);
    checkReadiness([self](bool ready) {
        // The setting is read again because it may have been switched off while the check was
        // under way.
        if (ready && self && isResourceToCloud())
            self->uploadDatabase([](bool) {});
    });
    m_proxy->triggerCloudSync(false);
}

void KxCloudFileSync::onSetTag(const QString &text, bool)
{
    triggerOnChange(text);
}

void KxCloudFileSync::onUpdate(const QString &text, bool)
{
    triggerOnChange(text);
}

void KxCloudFileSync::onAddFolder(const QString &text, bool)
{
    triggerOnChange(text);
}

void KxCloudFileSync::onSetFolder(const QString &text, bool)
{
    triggerOnChange(text);
}

void KxCloudFileSync::onDleteFolder(const QString &text, bool)
{
    triggerOnChange(text);
}

void KxCloudFileSync::onRenameFolder(const QString &text, bool)
{
    triggerOnChange(text);
}

void KxCloudFileSync::onSetFolderExtend(const QString &text, bool)
{
    triggerOnChange(text);
}

// Takes the same path as the folder and tag slots, so a changed use state is picked up by the
// triggered sync and not queued here.
void KxCloudFileSync::onSetIteUseState(const QString &text, bool)
{
    triggerOnChange(text);
}

} // namespace clpbrd
