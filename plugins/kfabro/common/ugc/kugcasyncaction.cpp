/*
 * Runs a list of actions one after another on one shared record and reports their combined
 * progress and a single outcome. Just before an action runs, its callbacks are wrapped: its
 * success starts the next action, its failure ends the task and rolls back those already started.
 * An action's own callbacks must therefore be set before its turn comes. Once m_ended is set, late
 * reports from an action no longer reach the task's callbacks.
 */
#include "kugcasyncaction.h"

#include <QMetaObject>

KUgcAsyncAction::KUgcAsyncAction() : QObject(nullptr) {}

KUgcAsyncAction::~KUgcAsyncAction() = default;

void KUgcAsyncAction::exec()
{
    if (!m_info) {
        failDefault();
        return;
    }
    progress(100);
    succeed();
}

void KUgcAsyncAction::rollback() {}

KUgcServiceTask::KUgcServiceTask(QObject *parent, std::shared_ptr<KUgcResourceInfo> info,
                                 const QList<QPointer<KUgcAsyncAction>> &actions)
    : QObject(parent), m_info(std::move(info)), m_pendingActions(actions)
{
    // The task becomes the parent of the actions, so they are deleted with it.
    for (const QPointer<KUgcAsyncAction> &action : actions) {
        if (!action)
            continue;
        action->setResourceInfo(m_info);
        action->setParent(this);
    }
}

KUgcServiceTask::~KUgcServiceTask() = default;

void KUgcServiceTask::start()
{
    if (m_started)
        return;
    m_started = true;
    // Queued, so the caller can still set callbacks after start() returns; a second start is
    // ignored.
    QMetaObject::invokeMethod(this, &KUgcServiceTask::runNextAction, Qt::QueuedConnection);
}

void KUgcServiceTask::runNextAction()
{
    if (m_ended)
        return;
    if (m_pendingActions.isEmpty()) {
        m_ended = true;
        // A copy runs: the caller may cancel or delete the task from inside.
        if (m_info) {
            const auto callback = successCallback;
            callback(*m_info);
        }
        return;
    }
    const QPointer<KUgcAsyncAction> action = m_pendingActions.takeFirst();
    if (!action) {
        // An action deleted in the meantime is skipped, not treated as a failure.
        runNextAction();
        return;
    }
    // The action's own callback runs first and may delete the task, so the wrappers test self
    // before going on.
    const QPointer<KUgcServiceTask> self(this);
    auto success = action->successCallback;
    action->successCallback = [success, self](KUgcResourceInfo info) {
        success(info);
        if (self)
            self->runNextAction();
    };
    auto failure = action->failureCallback;
    action->failureCallback = [failure, self](KUgcResourceInfo info) {
        failure(info);
        if (self)
            self->onActionFailure();
    };
    auto progress = action->progressCallback;
    action->progressCallback = [progress, self](KUgcResourceInfo info, int percent) {
        progress(info, percent);
        if (self)
            self->onActionProgress(percent);
    };
    // Before it runs, so that an action that fails is itself rolled back.
    m_startedActions.append(action);
    action->exec(); // may end the task (and delete it later): nothing of it is touched after
}

void KUgcServiceTask::onActionProgress(int percent)
{
    if (m_ended || !m_info)
        return;
    // With six actions and the third at 50 percent, n is 6 and k is 2: (200 + 50) / 6 gives 41
    // after truncation.
    const int n = qMax(1, m_startedActions.size() + m_pendingActions.size());
    const int k = qMax(0, m_startedActions.size() - 1);
    const float overall = float(k * 100 + percent) * (1.0f / float(n));
    const auto callback = progressCallback;
    callback(*m_info, static_cast<int>(overall));
}

void KUgcServiceTask::onActionFailure()
{
    if (m_ended || !m_info)
        return;
    // Set before the rollback and the callback, so that a report arriving during either is
    // ignored.
    m_ended = true;
    m_pendingActions.clear();
    rollbackStarted();
    const auto callback = failureCallback;
    callback(*m_info);
}

void KUgcServiceTask::rollbackStarted()
{
    // Taken out first: a rollback that reenters the task finds nothing to roll back twice.
    const QList<QPointer<KUgcAsyncAction>> started = m_startedActions;
    m_startedActions.clear();
    for (const QPointer<KUgcAsyncAction> &action : started) {
        if (action)
            action->rollback();
    }
}

void KUgcServiceTask::cancel()
{
    // Replaced by empty functions and not by null, because the task calls them without testing.
    successCallback = [](KUgcResourceInfo) {};
    failureCallback = [](KUgcResourceInfo) {};
    progressCallback = [](KUgcResourceInfo, int) {};
    m_ended = true;
    m_pendingActions.clear();
    rollbackStarted();
    // Deferred, since cancel may be called from a callback that this task is still running.
    deleteLater();
}
