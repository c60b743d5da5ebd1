#include <khost/control/base.h>
#include <kthreadtaskposter.h>

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

const QEvent::Type kTaskEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct TaskEvent : QEvent
{
    TaskEvent(KThreadTask task, QSharedPointer<KThreadTaskCanceller> canceller, int delay)
        : QEvent(kTaskEvent), task(std::move(task)), canceller(std::move(canceller)), delay(delay)
    {}
    KThreadTask task;
    QSharedPointer<KThreadTaskCanceller> canceller;
    int delay;
};

// Runs the tasks posted to one thread. It lives in that thread and is deleted
// there when the thread finishes, which drops every task still waiting.
class TaskSink : public QObject
{
public:
    bool event(QEvent *event) override
    {
        if (event->type() != kTaskEvent)
            return QObject::event(event);
        auto *taskEvent = static_cast<TaskEvent *>(event);
        if (closing)
            return true; // dropped: the owner is going away
        if (taskEvent->delay <= 0) {
            run(taskEvent->task, taskEvent->canceller);
            return true;
        }
        // A child timer: it goes with the sink, so a pending delay is dropped, not leaked.
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this,
                [this, timer, task = std::move(taskEvent->task), canceller = taskEvent->canceller] {
                    timer->deleteLater();
                    if (!closing)
                        run(task, canceller);
                });
        timer->start(taskEvent->delay);
        return true;
    }

    // Set when the poster that owns the thread is deleted: from then on, tasks
    // that are still queued are dropped instead of run.
    std::atomic<bool> closing{false};

private:
    static void run(const KThreadTask &task, const QSharedPointer<KThreadTaskCanceller> &canceller)
    {
        if (task)
            task(canceller->flag());
    }
};

// One sink per target thread. Kept on the heap for the life of the process, so
// sinks of threads that never finish stay reachable.
struct SinkRegistry
{
    QMutex mutex;
    QHash<QThread *, TaskSink *> sinks;
    QSet<QThread *> ended;
    QSet<QThread *> watched;
    QStringList locations;
};

SinkRegistry &registry()
{
    static auto *instance = new SinkRegistry;
    return *instance;
}

void forgetThread(QThread *thread, bool ended)
{
    SinkRegistry &reg = registry();
    TaskSink *sink = nullptr;
    {
        QMutexLocker lock(&reg.mutex);
        sink = reg.sinks.take(thread);
        if (ended)
            reg.ended.insert(thread);
        else
            reg.ended.remove(thread);
    }
    // Outside the lock: the dropped tasks' destructors may post again.
    delete sink;
}

// Called with the registry lock held.
TaskSink *sinkFor(QThread *thread)
{
    SinkRegistry &reg = registry();
    if (TaskSink *sink = reg.sinks.value(thread))
        return sink;
    auto *sink = new TaskSink;
    sink->moveToThread(thread);
    reg.sinks.insert(thread, sink);
    if (reg.watched.contains(thread))
        return sink;
    reg.watched.insert(thread);
    // Direct connections without a context: they run on the finishing thread
    // itself, where the sink lives, and outlive every sink of the thread.
    QObject::connect(thread, &QThread::finished, [thread] { forgetThread(thread, true); });
    QObject::connect(thread, &QThread::started, [thread] {
        QMutexLocker lock(&registry().mutex);
        registry().ended.remove(thread);
    });
    QObject::connect(thread, &QObject::destroyed, [thread] {
        forgetThread(thread, false);
        QMutexLocker lock(&registry().mutex);
        registry().watched.remove(thread);
    });
    return sink;
}

QSharedPointer<KThreadTaskCanceller> post(KThreadTask task, int ms, QThread *thread,
                                          const KThreadTaskLocation &location)
{
    if (!thread)
        return {};
    SinkRegistry &reg = registry();
    QMutexLocker lock(&reg.mutex);
    reg.locations.append(location.toString());
    if (reg.ended.contains(thread) || thread->isFinished())
        return {};
    auto canceller = QSharedPointer<KThreadTaskCanceller>::create();
    QCoreApplication::postEvent(sinkFor(thread), new TaskEvent(std::move(task), canceller, ms));
    return canceller;
}

QAtomicInt g_livePosters;
// How long a poster's end waits for the task running on its worker.
const unsigned long kStopWaitMs = 3000;

QThread *mainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app ? app->thread() : nullptr;
}

} // namespace

KThreadTaskLocation::KThreadTaskLocation(const char *function, const char *file, int line)
    : m_function(function ? function : ""), m_file(file ? file : ""), m_line(line)
{}

QString KThreadTaskLocation::toString() const
{
    return QStringLiteral("%1 (%2:%3)")
        .arg(QString::fromUtf8(m_function), QString::fromUtf8(m_file))
        .arg(m_line);
}

KThreadTaskPoster::KThreadTaskPoster(QObject *parent) : QObject(parent), m_worker(new QThread)
{
    g_livePosters.ref();
    m_worker->setObjectName(QStringLiteral("KThreadTaskPoster"));
    m_worker->start();
}

KThreadTaskPoster::~KThreadTaskPoster()
{
    g_livePosters.deref();
    {
        QMutexLocker lock(&registry().mutex);
        if (TaskSink *sink = registry().sinks.value(m_worker))
            sink->closing = true;
    }
    m_worker->quit();
    if (QThread::currentThread() == m_worker) {
        // A thread cannot wait for itself: the main thread reaps the worker once it has stopped.
        QThread *worker = m_worker;
        postMainThreadTask(
            [worker](const volatile bool &) {
                worker->wait();
                delete worker;
            },
            KThreadTaskLocation("KThreadTaskPoster::~KThreadTaskPoster", __FILE__, __LINE__));
        return;
    }
    if (m_worker->wait(kStopWaitMs)) {
        delete m_worker;
        return;
    }
    // A task that does not end in time keeps its worker: waiting on would hang
    // the caller (the application's quit) on whatever that task waits for. The
    // thread object goes once the thread has stopped; deleting it twice over is safe.
    QThread *worker = m_worker;
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    if (worker->isFinished())
        worker->deleteLater();
}

QSharedPointer<KThreadTaskCanceller> KThreadTaskPoster::postTask(KThreadTask task,
                                                                 const KThreadTaskLocation &location)
{
    return post(std::move(task), 0, m_worker, location);
}

QSharedPointer<KThreadTaskCanceller> KThreadTaskPoster::postDelayTask(KThreadTask task, int ms,
                                                                      const KThreadTaskLocation &location)
{
    return post(std::move(task), ms, m_worker, location);
}

QSharedPointer<KThreadTaskCanceller>
KThreadTaskPoster::postMainThreadTask(KThreadTask task, const KThreadTaskLocation &location)
{
    return post(std::move(task), 0, mainThread(), location);
}

QSharedPointer<KThreadTaskCanceller>
KThreadTaskPoster::postMainThreadDelayTask(KThreadTask task, int ms, const KThreadTaskLocation &location)
{
    return post(std::move(task), ms, mainThread(), location);
}

QSharedPointer<KThreadTaskCanceller> KThreadTaskPoster::postThreadTask(KThreadTask task, QThread *thread,
                                                                       const KThreadTaskLocation &location)
{
    return post(std::move(task), 0, thread, location);
}

QSharedPointer<KThreadTaskCanceller>
KThreadTaskPoster::postThreadDelayTask(KThreadTask task, int ms, QThread *thread,
                                       const KThreadTaskLocation &location)
{
    return post(std::move(task), ms, thread, location);
}

namespace khost {
namespace control {

QStringList postedTaskLocations()
{
    QMutexLocker lock(&registry().mutex);
    return registry().locations;
}

int livePosterCount()
{
    return g_livePosters.loadAcquire();
}

void clearPostedTaskLocations()
{
    QMutexLocker lock(&registry().mutex);
    registry().locations.clear();
}

} // namespace control
} // namespace khost
