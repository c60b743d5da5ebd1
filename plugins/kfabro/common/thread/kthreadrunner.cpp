#include "kthreadrunner.h"

#include "kthreadrunnerfordefault.h"
#include "kthreadrunnerformessage.h"

#include "kfabrolog.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace fabro {

namespace {

const char kSourceFile[] = "plugins/kfabro/common/thread/kthreadrunner";

// Serialises the hosts' entry into their watched objects' child lists.
std::mutex &cookieMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

// ---- KObjectCookieHost ----

// Between a lease and its host: the host while it exists (under the cookie mutex).
struct KObjectCookieLink
{
    KObjectCookieHost *host = nullptr;
};

KObjectCookieHost::KObjectCookieHost(QObject *watched)
    : m_cell(new QObject *(watched), [](QObject **cell) { delete cell; })
{}

KObjectCookieHost::~KObjectCookieHost()
{
    std::lock_guard<std::mutex> lock(cookieMutex());
    if (m_link)
        m_link->host = nullptr;
    // Out of the watched object's children under the mutex that guards their
    // entry: other threads add hosts to the same list.
    setParent(nullptr);
}

KObjectCookieHost *KObjectCookieHost::attachHost(QObject *watched)
{
    auto *host = new KObjectCookieHost(watched);
    // A child must live in its parent's thread; a QThread object usually lives
    // in the thread that made it, not in the thread it runs.
    if (watched->thread() != host->thread())
        host->moveToThread(watched->thread());
    host->setParent(watched);
    return host;
}

QWeakPointer<QObject *> KObjectCookieHost::createCookie(QObject *watched)
{
    if (!watched)
        return {};
    std::lock_guard<std::mutex> lock(cookieMutex());
    return attachHost(watched)->m_cell;
}

QObject *KObjectCookieHost::cookieObject(const QWeakPointer<QObject *> &cookie)
{
    const QSharedPointer<QObject *> strong = cookie.toStrongRef();
    return strong ? *strong : nullptr;
}

// ---- KObjectCookieLease ----

KObjectCookieLease::KObjectCookieLease(QObject *watched)
{
    if (!watched)
        return;
    std::lock_guard<std::mutex> lock(cookieMutex());
    KObjectCookieHost *host = KObjectCookieHost::attachHost(watched);
    m_link = std::make_shared<KObjectCookieLink>();
    m_link->host = host;
    host->m_link = m_link;
    m_cookie = host->m_cell;
}

KObjectCookieLease::~KObjectCookieLease()
{
    if (!m_link)
        return;
    // Under the mutex the host cannot be half destroyed; deleteLater lets its
    // own thread take it out of the watched object's children.
    std::lock_guard<std::mutex> lock(cookieMutex());
    if (m_link->host)
        m_link->host->deleteLater();
}

QObject *KObjectCookieLease::object() const
{
    return KObjectCookieHost::cookieObject(m_cookie);
}

// ---- KFunctionSingleSlot ----

KFunctionSingleSlot::KFunctionSingleSlot(std::function<void()> fn) : QObject(nullptr), m_fn(std::move(fn)) {}

void KFunctionSingleSlot::onTrigger()
{
    if (m_fn)
        m_fn();
    deleteLater();
}

// ---- KThreadRunner ----

KThreadRunner::KThreadRunner(int kind) : QObject(nullptr), m_kind(kind) {}

KThreadRunner::~KThreadRunner() = default;

bool KThreadRunner::init()
{
    return true;
}

QString KThreadRunner::name() const
{
    return runnerName(m_kind);
}

QString KThreadRunner::runnerName(int kind)
{
    switch (kind) {
    case kRunnerDefault:
        return QStringLiteral("default");
    case kRunnerUI:
        return QStringLiteral("ui");
    case kRunnerMessage:
        return QStringLiteral("message");
    case kRunnerNewThread:
        return QStringLiteral("new_thread");
    default:
        return QString();
    }
}

QSharedPointer<KThreadRunner> KThreadRunner::createRunner(const QString &name)
{
    QSharedPointer<KThreadRunner> runner;
    if (name == QLatin1String("default"))
        runner.reset(new KThreadRunnerForDefault);
    else if (name == QLatin1String("ui"))
        runner.reset(new KThreadRunnerForUI);
    else if (name == QLatin1String("message"))
        runner.reset(new KThreadRunnerForMessage);
    else if (name == QLatin1String("new_thread"))
        runner.reset(new KThreadRunnerForNewThread);
    else
        return {};
    if (!runner->init())
        return {};
    return runner;
}

namespace {

// The registry: made on first use and kept while the module is loaded (the quit
// hook clears it, and posts after that refill it); the module's unload, below,
// takes it away. Both are constant-initialised, so they outlast every other
// static of the module.
std::mutex g_registryMutex;
KThreadRunnerRegistry *g_registry = nullptr;

// The quit hook: at the application's quit it clears the registry and arms
// itself again, so that runners made by posts after a quit go at the next one.
void armQuitHook(QCoreApplication *app, KThreadRunnerRegistry *registry)
{
    auto *hook = new KFunctionSingleSlot([app, registry] {
        QMap<QString, QSharedPointer<KThreadRunner>> old;
        {
            QMutexLocker lock(&registry->mutex);
            old.swap(registry->runners);
        }
        // Outside the lock: a runner's end waits for the task that runs on
        // it (and runs its due delayed tasks), and those may post again.
        old.clear();
        // Connected now, it is not called in the quit that is being announced.
        armQuitHook(app, registry);
    });
    hook->moveToThread(app->thread());
    hook->setParent(app); // goes with the application if it never quits
    QObject::connect(app, SIGNAL(aboutToQuit()), hook, SLOT(onTrigger()));
}

} // namespace

KThreadRunnerRegistry *KThreadRunner::runnerRegistry()
{
    std::lock_guard<std::mutex> registryLock(g_registryMutex);
    if (g_registry)
        return g_registry;
    auto *created = new KThreadRunnerRegistry;
    g_registry = created;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return created; // no application, no quit signal: nothing clears the registry
    armQuitHook(app, created);
    return created;
}

QSharedPointer<KThreadRunner> KThreadRunner::getRunner(KThreadRunnerRegistry *registry, const QString &name)
{
    QMutexLocker lock(&registry->mutex);
    auto found = registry->runners.find(name);
    if (found == registry->runners.end()) {
        QSharedPointer<KThreadRunner> runner = createRunner(name);
        if (!runner)
            return {};
        found = registry->runners.insert(name, runner);
    }
    return found.value();
}

KThreadTaskPoster *KThreadRunner::lazyPoster(KThreadTaskPoster *&poster)
{
    QMutexLocker lock(&m_mutex);
    if (!poster)
        poster = new KThreadTaskPoster(nullptr);
    return poster;
}

QSharedPointer<KThreadTaskCanceller> KThreadRunner::postToPoster(KThreadTaskPoster *&poster, Task task,
                                                                 int ms, const KThreadTaskLocation &location)
{
    KThreadTaskPoster *target = lazyPoster(poster);
    if (!target)
        return {};
    return ms < 0 ? target->postTask(std::move(task), location)
                  : target->postDelayTask(std::move(task), ms, location);
}

void KThreadRunner::releasePoster(KThreadTaskPoster *&poster)
{
    KThreadTaskPoster *released = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        std::swap(released, poster);
    }
    delete released;
}

void KThreadRunner::addObserver(QObject *observer)
{
    QMutexLocker lock(&m_mutex);
    if (observer && !m_observers.contains(observer))
        m_observers.append(observer);
}

void KThreadRunner::removeObserver(QObject *observer)
{
    QMutexLocker lock(&m_mutex);
    m_observers.removeAll(observer);
}

void KThreadRunner::notifyObservers(const QVariantMap &data)
{
    QMutexLocker lock(&m_mutex);
    const QList<QPointer<QObject>> observers = m_observers;
    for (const QPointer<QObject> &observer : observers) {
        if (observer)
            QMetaObject::invokeMethod(observer.data(), "threadRunnerNotify", Qt::QueuedConnection,
                                      QGenericArgument("QVariantMap", &data));
    }
}

// ---- KThreadRunnerForUI ----

KThreadRunnerForUI::KThreadRunnerForUI() : KThreadRunner(kRunnerUI) {}

QSharedPointer<KThreadTaskCanceller> KThreadRunnerForUI::postTask(Task task,
                                                                  const KThreadTaskLocation &location)
{
    return KThreadTaskPoster::postMainThreadTask(std::move(task), location);
}

QSharedPointer<KThreadTaskCanceller> KThreadRunnerForUI::postDelayTask(Task task, int ms,
                                                                       const KThreadTaskLocation &location)
{
    return KThreadTaskPoster::postMainThreadDelayTask(std::move(task), ms, location);
}

// ---- KThreadRunnerForNewThread ----

KThreadRunnerForNewThread::KThreadRunnerForNewThread() : KThreadRunner(kRunnerNewThread) {}

QSharedPointer<KThreadTaskCanceller> KThreadRunnerForNewThread::postTask(Task task,
                                                                         const KThreadTaskLocation &location)
{
    return createThreadPosterTask(std::move(task), 0, location);
}

QSharedPointer<KThreadTaskCanceller>
KThreadRunnerForNewThread::postDelayTask(Task task, int ms, const KThreadTaskLocation &location)
{
    return createThreadPosterTask(std::move(task), ms, location);
}

QSharedPointer<KThreadTaskCanceller>
KThreadRunnerForNewThread::createThreadPosterTask(Task task, int ms, const KThreadTaskLocation &location)
{
    QPointer<KThreadTaskPoster> poster = new KThreadTaskPoster(nullptr);
    const auto threadCookie = std::make_shared<KObjectCookieLease>(QThread::currentThread());
    Task wrapper = [task = std::move(task), poster, threadCookie](const volatile bool &cancelled) {
        if (!cancelled)
            task(cancelled);
        // The poster goes also after a cancelled post, so that none is left behind.
        auto *thread = qobject_cast<QThread *>(threadCookie->object());
        if (!thread) {
            // The posting thread is gone and with it the event loop that would
            // have released the poster: release it here, from its own worker.
            delete poster.data();
            return;
        }
        KThreadTaskPoster::postThreadTask(
            [poster, threadCookie](const volatile bool &) {
                if (poster)
                    poster->deleteLater();
            },
            thread,
            KThreadTaskLocation("fabro::KThreadRunnerForNewThread::createThreadPosterTask", kSourceFile,
                                __LINE__));
    };
    if (!poster)
        return {};
    return ms > 0 ? poster->postDelayTask(std::move(wrapper), ms, location)
                  : poster->postTask(std::move(wrapper), location);
}

// ---- KTaskSchduler ----

QSharedPointer<KThreadTaskCanceller> KTaskSchduler::postTask(int kind, Task task,
                                                             const KThreadTaskLocation &location)
{
    QSharedPointer<KThreadRunner> runner =
        KThreadRunner::getRunner(KThreadRunner::runnerRegistry(), KThreadRunner::runnerName(kind));
    if (!runner)
        return {};
    return runner->postTask(std::move(task), location);
}

QSharedPointer<KThreadTaskCanceller>
KTaskSchduler::postTaskAndReply(int kind, Task task, const KThreadTaskLocation &location, Task reply)
{
    // Released with the last of the wrapper and the reply: after the reply ran,
    // or when either was dropped.
    const auto threadCookie = std::make_shared<KObjectCookieLease>(QThread::currentThread());
    Task wrapper = [task = std::move(task), reply = std::move(reply),
                    threadCookie](const volatile bool &cancelled) {
        if (cancelled)
            return;
        task(cancelled);
        auto *thread = qobject_cast<QThread *>(threadCookie->object());
        if (!thread)
            return;
        KThreadTaskPoster::postThreadTask(
            [reply, threadCookie](const volatile bool &replyCancelled) {
                if (reply)
                    reply(replyCancelled);
            },
            thread, KThreadTaskLocation("fabro::KTaskSchduler::postTaskAndReply", kSourceFile, __LINE__));
    };
    return postTask(kind, std::move(wrapper), location);
}

} // namespace fabro

// ---- The module's unload ----

namespace fabro {

namespace {

// The host unloads the module (dlclose) while its application lives on: what
// the runtime left with the application must go with the module, since its
// code goes. The runners' threads and windows run this module's code; the quit
// hook, the deferred calls still pending and the cookies of the application's
// thread are this module's objects in the application's child lists, and the
// component log lives in the module's own statics. At the process's end the
// application is gone before this runs, and with it all that.
struct UnloadCleanup
{
    UnloadCleanup() = default;
    UnloadCleanup(const UnloadCleanup &) = delete;
    UnloadCleanup &operator=(const UnloadCleanup &) = delete;
    ~UnloadCleanup()
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread())
            return;
        KThreadRunnerRegistry *registry = nullptr;
        {
            std::lock_guard<std::mutex> registryLock(g_registryMutex);
            registry = g_registry;
        }
        if (registry) {
            // A runner's end may post again and so make a runner anew: clear
            // until nothing is left, then take the registry away.
            for (int round = 0; round < 3; ++round) {
                QMap<QString, QSharedPointer<KThreadRunner>> runners;
                {
                    QMutexLocker lock(&registry->mutex);
                    runners.swap(registry->runners);
                }
                if (runners.isEmpty())
                    break;
                runners.clear();
            }
            {
                std::lock_guard<std::mutex> registryLock(g_registryMutex);
                g_registry = nullptr;
            }
            delete registry;
        }
        for (KFunctionSingleSlot *slot :
             app->findChildren<KFunctionSingleSlot *>(QString(), Qt::FindDirectChildrenOnly))
            delete slot;
        for (KObjectCookieHost *host :
             app->thread()->findChildren<KObjectCookieHost *>(QString(), Qt::FindDirectChildrenOnly))
            delete host;
        // Last: the runners' ends above may still log.
        KFabroLog::releaseInstance();
    }
};

const UnloadCleanup g_unloadCleanup;

} // namespace

} // namespace fabro
