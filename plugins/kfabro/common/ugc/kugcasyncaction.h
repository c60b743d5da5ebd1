// The task runner of user-resource work: a task (KUgcServiceTask) runs its
// actions (KUgcAsyncAction) one at a time over one shared record, folds their
// callbacks into one success, one failure and one overall progress, and rolls
// back every action it started when one fails or the caller cancels.
//
// Reentrancy: an action's success starts the next action inside its callback,
// so a whole chain that succeeds at once runs as nested calls, and a failure's
// rollback (and the caller's reaction: deleteLater, cancel) can run while the
// failing action's exec is still on the stack. So exec ends every path with
// its one callback and touches nothing of itself after it; the runner touches
// nothing of the task after calling out; rollback and cancel only defer
// deletions. After the task's success, failure or cancel nothing more of it
// reaches the caller: late progress of an action still working is dropped.
// Thread-safety: the thread that made the task (the UI thread).
#pragma once

#include "kugcresourceinfo.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class KUgcAsyncAction : public QObject
{
    Q_OBJECT
public:
    KUgcAsyncAction();
    ~KUgcAsyncAction() override;

    std::function<void(KUgcResourceInfo)> successCallback = [](KUgcResourceInfo) {};
    std::function<void(KUgcResourceInfo)> failureCallback = [](KUgcResourceInfo) {};
    std::function<void(KUgcResourceInfo, int)> progressCallback = [](KUgcResourceInfo, int) {};

    void setResourceInfo(std::shared_ptr<KUgcResourceInfo> info) { m_info = std::move(info); }
    std::shared_ptr<KUgcResourceInfo> resourceInfo() const { return m_info; }

public slots:
    // Ends with exactly one call of the success or the failure callback, maybe
    // before it returns. The base reports 100 and succeeds (fails without record).
    virtual void exec();
    // Undoes what this run left behind; the base has nothing to undo.
    virtual void rollback();

protected:
    // A copy of the record (a default one without record).
    KUgcResourceInfo copy() const { return m_info ? *m_info : KUgcResourceInfo(); }
    // The three outcomes with a copy of the shared record (a default one without).
    // Each runs a copy of its callback, which may end the task from inside.
    void succeed() { const auto callback = successCallback; callback(copy()); }
    void fail() { const auto callback = failureCallback; callback(copy()); }
    void failDefault() { const auto callback = failureCallback; callback(KUgcResourceInfo()); }
    void failWith(int code)
    {
        if (m_info)
            m_info->errorCode = code;
        fail();
    }
    void progress(int percent) { const auto callback = progressCallback; callback(copy(), percent); }

    std::shared_ptr<KUgcResourceInfo> m_info;
};

class KUgcServiceTask : public QObject
{
    Q_OBJECT
public:
    KUgcServiceTask(QObject *parent, std::shared_ptr<KUgcResourceInfo> info,
                    const QList<QPointer<KUgcAsyncAction>> &actions);
    ~KUgcServiceTask() override;

    std::function<void(KUgcResourceInfo)> successCallback = [](KUgcResourceInfo) {};
    std::function<void(KUgcResourceInfo)> failureCallback = [](KUgcResourceInfo) {};
    std::function<void(KUgcResourceInfo, int)> progressCallback = [](KUgcResourceInfo, int) {};

    std::shared_ptr<KUgcResourceInfo> resourceInfo() const { return m_info; }
    // Runs the actions from a later turn of the event loop; once.
    void start();
    // Silences the callbacks, rolls back what started and deletes the task (later).
    void cancel();
    // A copy of the record's state now.
    KUgcResourceInfo info() const { return m_info ? *m_info : KUgcResourceInfo(); }

private:
    void runNextAction();
    void onActionProgress(int percent);
    void onActionFailure();
    void rollbackStarted();

    std::shared_ptr<KUgcResourceInfo> m_info;
    QList<QPointer<KUgcAsyncAction>> m_startedActions;
    QList<QPointer<KUgcAsyncAction>> m_pendingActions;
    bool m_started = false;
    bool m_ended = false;
};
