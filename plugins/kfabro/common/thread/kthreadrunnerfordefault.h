// The "default" runner: tasks run on the worker of one host poster that the
// runner makes on its first post. Delayed tasks that have not run when the
// runner is destroyed are run then, at once, on the worker (in the order of
// their id texts), and the destructor waits for them at most 1500 ms.
#pragma once

#include "kthreadrunner.h"

#include <windows.h>

namespace fabro {

class KThreadRunnerForDefault : public KThreadRunner
{
    Q_OBJECT
public:
    KThreadRunnerForDefault();
    ~KThreadRunnerForDefault() override;

    bool init() override;
    QSharedPointer<KThreadTaskCanceller> postTask(Task task, const KThreadTaskLocation &location) override;
    QSharedPointer<KThreadTaskCanceller> postDelayTask(Task task, int ms,
                                                       const KThreadTaskLocation &location) override;

    // Ids of the delayed tasks that have not run yet, in their text order.
    QStringList pendingDelayTaskIds();

private:
    struct PendingDelayTask
    {
        QString id;
        Task task;
    };

    void waitForQuit();

    KThreadTaskPoster *m_poster = nullptr;
    QMap<QString, PendingDelayTask> m_pendingDelayTasks;
    HANDLE m_quitEvent = INVALID_HANDLE_VALUE;
};

} // namespace fabro
