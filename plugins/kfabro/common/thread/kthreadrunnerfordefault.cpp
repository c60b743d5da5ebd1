#include "kthreadrunnerfordefault.h"

#include <QUuid>

namespace fabro {

namespace {
const char kSourceFile[] = "plugins/kfabro/common/thread/kthreadrunnerfordefault";
const DWORD kQuitWaitMs = 1500;
} // namespace

KThreadRunnerForDefault::KThreadRunnerForDefault() : KThreadRunner(kRunnerDefault) {}

KThreadRunnerForDefault::~KThreadRunnerForDefault()
{
    waitForQuit();
    releasePoster(m_poster);
    if (m_quitEvent != INVALID_HANDLE_VALUE && m_quitEvent)
        CloseHandle(m_quitEvent);
}

bool KThreadRunnerForDefault::init()
{
    m_quitEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // No event is no failure: the destructor's wait then returns at once.
    if (!m_quitEvent)
        m_quitEvent = INVALID_HANDLE_VALUE;
    return true;
}

QSharedPointer<KThreadTaskCanceller> KThreadRunnerForDefault::postTask(Task task,
                                                                       const KThreadTaskLocation &location)
{
    return postToPoster(m_poster, std::move(task), -1, location);
}

QSharedPointer<KThreadTaskCanceller>
KThreadRunnerForDefault::postDelayTask(Task task, int ms, const KThreadTaskLocation &location)
{
    KThreadTaskPoster *poster = lazyPoster(m_poster);
    if (!poster)
        return {};
    const QString id = QUuid::createUuid().toString();
    {
        QMutexLocker lock(&m_mutex);
        m_pendingDelayTasks.insert(id, PendingDelayTask{id, task});
    }
    const QWeakPointer<QObject *> cookie = KObjectCookieHost::createCookie(this);
    Task wrapper = [cookie, this, id, task = std::move(task)](const volatile bool &cancelled) {
        if (!KObjectCookieHost::cookieObject(cookie))
            return;
        {
            QMutexLocker lock(&m_mutex);
            // Gone from the map: the flush at the end has run it already.
            if (m_pendingDelayTasks.remove(id) == 0)
                return;
        }
        task(cancelled);
    };
    return poster->postDelayTask(std::move(wrapper), ms, location);
}

QStringList KThreadRunnerForDefault::pendingDelayTaskIds()
{
    QMutexLocker lock(&m_mutex);
    return m_pendingDelayTasks.keys();
}

void KThreadRunnerForDefault::waitForQuit()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_pendingDelayTasks.isEmpty())
            return;
    }
    const QWeakPointer<QObject *> cookie = KObjectCookieHost::createCookie(this);
    postTask(
        [this, cookie](const volatile bool &cancelled) {
            if (cancelled || !KObjectCookieHost::cookieObject(cookie))
                return;
            QList<PendingDelayTask> due;
            {
                QMutexLocker lock(&m_mutex);
                due = m_pendingDelayTasks.values(); // key order: the order of the id texts
                m_pendingDelayTasks.clear();
            }
            const volatile bool notCancelled = false;
            for (const PendingDelayTask &pending : due)
                pending.task(notCancelled);
            SetEvent(m_quitEvent);
        },
        KThreadTaskLocation("fabro::KThreadRunnerForDefault::waitForQuit", kSourceFile, __LINE__));
    if (m_quitEvent != INVALID_HANDLE_VALUE)
        WaitForSingleObject(m_quitEvent, kQuitWaitMs);
}

} // namespace fabro
