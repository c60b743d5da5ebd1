#include "kxhistorysize.h"

#include "itemfolders.h"
#include "kthreadrunner.h"
#include "kxmulticlipdiskconnecter.h"

#include <kthreadtaskposter.h>

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace clpbrd {

struct KxHistorySize::State
{
    mutable std::mutex mutex;
    qint64 bytes = 0;
    // What changed since the running walk began.
    qint64 changedDuringWalk = 0;
    bool posted = false;
    bool walking = false;
    // The size is gone: a walk not yet begun does not begin.
    bool ended = false;
    std::condition_variable walkEnded;
    // When the last walk was asked for (ms since the epoch); 0: never.
    qint64 askedAt = 0;
    Clock clock;
    Walk walk;
    Post post;
};

KxHistorySize::KxHistorySize() : m_state(std::make_shared<State>())
{
    m_state->clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    m_state->walk = [] { return getHistoryFolderSize(); };
    m_state->post = [](std::function<void()> task) {
        fabro::KTaskSchduler::postTask(
            fabro::kRunnerDefault, [task = std::move(task)](const volatile bool &) { task(); },
            KThreadTaskLocation("clpbrd::KxHistorySize::check", __FILE__, __LINE__));
    };
}

KxHistorySize::~KxHistorySize()
{
    end();
}

void KxHistorySize::end()
{
    // The walk runs the module's code on a runner: the module may be unloaded
    // right after its manager goes, so a walk under way ends first.
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->ended = true;
    m_state->walkEnded.wait(lock, [this] { return !m_state->walking; });
}

void KxHistorySize::setClock(Clock clock)
{
    m_state->clock = std::move(clock);
}

void KxHistorySize::setWalk(Walk walk)
{
    m_state->walk = std::move(walk);
}

void KxHistorySize::setPost(Post post)
{
    m_state->post = std::move(post);
}

qint64 KxHistorySize::bytes() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->bytes;
}

bool KxHistorySize::walking() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->posted || m_state->walking;
}

void KxHistorySize::change(qint64 bytes)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->bytes = std::max<qint64>(0, m_state->bytes + bytes);
    if (m_state->walking)
        m_state->changedDuringWalk += bytes;
}

void KxHistorySize::addItemFolder(const QString &md5)
{
    // One item's folder: its few files, whatever the history holds.
    change(getFolderSize(itemFolderPath(md5, false)));
}

void KxHistorySize::removeItemFolder(const QString &md5)
{
    bool counted = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        counted = m_state->askedAt != 0;
    }
    // Before the first walk is asked for, the walk sets the figure: the
    // start's trim pays nothing for it.
    if (!counted) {
        KxMultiClipDiskConnecter::removeItemFolder(md5);
        return;
    }
    const QString folder = itemFolderPath(md5, false);
    const qint64 before = getFolderSize(folder);
    KxMultiClipDiskConnecter::removeItemFolder(md5);
    // What a removal that failed left stays counted.
    const qint64 after = QFileInfo::exists(folder) ? getFolderSize(folder) : 0;
    if (before > after)
        change(after - before);
}

void KxHistorySize::check()
{
    Post post;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->ended || m_state->posted || m_state->walking)
            return;
        m_state->posted = true;
        m_state->askedAt = m_state->clock();
        post = m_state->post;
    }
    // The walk holds the state, not this object: it may outlive it.
    post([state = m_state] {
        Walk walk;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->posted = false;
            if (state->ended)
                return;
            state->walking = true;
            state->changedDuringWalk = 0;
            walk = state->walk;
        }
        const qint64 walked = walk();
        std::lock_guard<std::mutex> lock(state->mutex);
        state->bytes = std::max<qint64>(0, walked + state->changedDuringWalk);
        state->changedDuringWalk = 0;
        state->walking = false;
        state->walkEnded.notify_all();
    });
}

void KxHistorySize::checkIfDue()
{
    bool due = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        const qint64 now = m_state->clock();
        const qint64 askedAt = m_state->askedAt;
        due = askedAt == 0 || now - askedAt >= kRecheckMs || now < askedAt;
    }
    if (due)
        check();
}

} // namespace clpbrd
