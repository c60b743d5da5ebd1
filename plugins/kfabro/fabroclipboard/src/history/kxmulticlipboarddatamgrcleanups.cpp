// The clean-ups that a merge puts off: the first start on a long history
// would otherwise rewrite every tagged and filed row on this thread before the
// pages' first list. The store answers as if they had run until they do, so
// they wait for that list (or a moment, when none is asked for) and then run
// on the "default" runner, where the lists that come meanwhile wait for the
// store.
#include "kxmulticlipboarddatamgr.h"

#include "kfabrolog.h"
#include "kthreadrunner.h"
#include "kxlocalstorage.h"

#include <kthreadtaskposter.h>

#include <QMutexLocker>
#include <QTimer>

namespace clpbrd {

namespace {

// When no list is asked for after a merge: soon, but after the start's own
// work on this thread.
const int kCleanupDelayMs = 1000;

} // namespace

void KxMultiClipboardDataMgr::makeCleanupTimer()
{
    m_cleanupTimer = new QTimer(this);
    m_cleanupTimer->setSingleShot(true);
    m_cleanupTimer->setInterval(kCleanupDelayMs);
    connect(m_cleanupTimer, &QTimer::timeout, this, &KxMultiClipboardDataMgr::postDeferredCleanups);
}

void KxMultiClipboardDataMgr::scheduleDeferredCleanups()
{
    if (!m_cleanupTimer->isActive() && m_localStorage->hasDeferredCleanups())
        m_cleanupTimer->start();
}

void KxMultiClipboardDataMgr::postDeferredCleanupsAfterList()
{
    if (m_cleanupTimer->isActive())
        postDeferredCleanups();
}

void KxMultiClipboardDataMgr::postDeferredCleanups()
{
    m_cleanupTimer->stop();
    fabro::KTaskSchduler::postTask(
        fabro::kRunnerDefault, [history = m_history](const volatile bool &) { runDeferredCleanups(*history); },
        KThreadTaskLocation("clpbrd::KxMultiClipboardDataMgr::postDeferredCleanups", __FILE__, __LINE__));
}

void KxMultiClipboardDataMgr::runDeferredCleanups(HistoryLock &history)
{
    KxLocalStorage *store = nullptr;
    {
        // Once the manager has ended there is no store: its close ran them.
        QMutexLocker lock(&history.mutex);
        store = history.store;
        history.cleanupRunning = store != nullptr;
        if (!store)
            return;
    }
    // Not under the history lock: a capture may go on beside them.
    if (!store->runDeferredCleanups())
        KFabroLog::instance()->log(QStringLiteral("KxMultiClipboardDataMgr could not clear the history's tags and "
                                                  "folders after the start; they are kept as they were"),
                                   KFabroLog::Error);
    QMutexLocker lock(&history.mutex);
    history.cleanupRunning = false;
    history.cleanupEnded.wakeAll();
}

} // namespace clpbrd
