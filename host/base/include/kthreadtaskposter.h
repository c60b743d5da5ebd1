// The host's thread task poster.
//
// Guarantees:
// - A poster owns one worker thread, started by the constructor, that runs a Qt
//   event loop; postTask and postDelayTask run their tasks there, one at a time,
//   immediate tasks in posting order.
// - postMainThreadTask and postMainThreadDelayTask run tasks on the thread of
//   QCoreApplication::instance(); postThreadTask on the given thread, whose
//   event loop must run for the task to run.
// - Every task is called at most once, never inside the call that posted it,
//   with a reference to its canceller's flag; a cancelled task is still called
//   (with the flag set) so that it can release what it holds.
// - Tasks still queued or waiting for their delay when a poster is deleted, or
//   when the target thread of postThreadTask finishes, are dropped without being
//   called. The destructor waits up to 3 seconds for a task that is running on
//   the worker; one that takes longer finishes on its own, and its worker
//   thread goes when it stops.
//   Deleting a poster from a task on its own worker is allowed: the worker then
//   stops after that task and is released later.
// - Posting to a thread that has finished drops the task and returns an empty
//   canceller.
// Thread-safety: every member may be called from any thread.
#pragma once

#include <khost/khostglobal.h>

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <functional>

class QThread;

class KHOST_API KThreadTaskLocation
{
public:
    KThreadTaskLocation(const char *function, const char *file, int line);

    const char *function() const { return m_function.constData(); }
    const char *file() const { return m_file.constData(); }
    int line() const { return m_line; }
    QString toString() const;

private:
    QByteArray m_function;
    QByteArray m_file;
    int m_line;
};

class KHOST_API KThreadTaskCanceller
{
public:
    KThreadTaskCanceller() = default;
    KThreadTaskCanceller(const KThreadTaskCanceller &) = delete;
    KThreadTaskCanceller &operator=(const KThreadTaskCanceller &) = delete;

    // Sets the flag; a task that has not run yet sees it set when it is called.
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }
    const volatile bool &flag() const { return m_cancelled; }

private:
    volatile bool m_cancelled = false;
};

using KThreadTask = std::function<void(const volatile bool &cancelled)>;

class KHOST_API KThreadTaskPoster : public QObject
{
    Q_OBJECT
public:
    explicit KThreadTaskPoster(QObject *parent = nullptr);
    ~KThreadTaskPoster() override;

    QSharedPointer<KThreadTaskCanceller> postTask(KThreadTask task, const KThreadTaskLocation &location);
    QSharedPointer<KThreadTaskCanceller> postDelayTask(KThreadTask task, int ms,
                                                       const KThreadTaskLocation &location);

    QThread *workerThread() const { return m_worker; }

    static QSharedPointer<KThreadTaskCanceller> postMainThreadTask(KThreadTask task,
                                                                   const KThreadTaskLocation &location);
    static QSharedPointer<KThreadTaskCanceller> postMainThreadDelayTask(KThreadTask task, int ms,
                                                                        const KThreadTaskLocation &location);
    static QSharedPointer<KThreadTaskCanceller> postThreadTask(KThreadTask task, QThread *thread,
                                                               const KThreadTaskLocation &location);
    static QSharedPointer<KThreadTaskCanceller> postThreadDelayTask(KThreadTask task, int ms, QThread *thread,
                                                                    const KThreadTaskLocation &location);

private:
    QThread *m_worker;
};
