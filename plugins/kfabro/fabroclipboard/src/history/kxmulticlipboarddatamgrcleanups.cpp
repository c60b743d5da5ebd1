// The start's work that waits for the pages' first list: the clean-ups that a
// merge puts off, the sweep of the history folder and the search index's
// first merge check. The first start on a
// long history would otherwise rewrite every tagged and filed row on this
// thread before that list, or have it wait while the sweep reads every id.
// The store answers as if the clean-ups had run until they do, so they wait
// for that list (or a moment, when none is asked for) and then run on the
// "default" runner, where the lists that come meanwhile wait for the store.
#include "kxmulticlipboarddatamgr.h"

#include "kfabrolog.h"
#include "kthreadrunner.h"
#include "kxlocalstorage.h"

#include <kthreadtaskposter.h>

#include <QMutexLocker>
#include <QTimer>

namespace clpbrd {

namespace {

// When no list is asked for: soon, but after the start's own work on this
// thread.
const int kStartWorkDelayMs = 1000;

} // namespace

void KxMultiClipboardDataMgr::makeStartWorkTimer()
{
    m_startWorkTimer = new QTimer(this);
    m_startWorkTimer->setSingleShot(true);
    m_startWorkTimer->setInterval(kStartWorkDelayMs);
    connect(m_startWorkTimer, &QTimer::timeout, this, &KxMultiClipboardDataMgr::postStartWork);
}

void KxMultiClipboardDataMgr::scheduleDeferredCleanups()
{
    if (!m_startWorkTimer->isActive() && m_localStorage->hasDeferredCleanups())
        m_startWorkTimer->start();
}

void KxMultiClipboardDataMgr::postStartWorkAfterList()
{
    if (m_startWorkTimer->isActive())
        postStartWork();
}

void KxMultiClipboardDataMgr::postStartWork()
{
    m_startWorkTimer->stop();
    if (m_localStorage->hasDeferredCleanups())
        fabro::KTaskSchduler::postTask(
            fabro::kRunnerDefault, [history = m_history](const volatile bool &) { runDeferredCleanups(*history); },
            KThreadTaskLocation("clpbrd::KxMultiClipboardDataMgr::postStartWork", __FILE__, __LINE__));
    if (m_sweepWaiting) {
        m_sweepWaiting = false;
        postSweep();
        // Merging the search index's parts writes the store: after the first
        // list too.
        checkSearchIndexParts();
    }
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
