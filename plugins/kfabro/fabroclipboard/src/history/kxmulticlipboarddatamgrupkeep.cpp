// The search index's upkeep: its parts merged off the user's path.
#include "kxmulticlipboarddatamgr.h"

#include "kthreadrunner.h"
#include "kxlocalstorage.h"

#include <kthreadtaskposter.h>

#include <QMutexLocker>

namespace clpbrd {

void KxMultiClipboardDataMgr::checkSearchIndexParts()
{
    m_history->capturesSinceMergeCheck = 0;
    postSearchIndexMerge(m_history, false);
}

void KxMultiClipboardDataMgr::postSearchIndexMerge(const std::shared_ptr<HistoryLock> &history, bool counted)
{
    {
        QMutexLocker lock(&history->mutex);
        // A merge on its way counts for the next check as well.
        if (!counted && history->mergePosted)
            return;
        history->mergePosted = true;
    }
    // One step a task: the runner's other tasks, and the captures, which
    // take the history lock, come between the steps.
    fabro::KTaskSchduler::postTask(
        fabro::kRunnerDefault,
        [history, counted](const volatile bool &) {
            bool more = false;
            {
                QMutexLocker lock(&history->mutex);
                int parts = 0;
                bool merged = true;
                if (history->store &&
                    (counted || (history->store->searchIndexParts(parts) && parts > kMostSearchIndexParts)))
                    more = history->store->mergeSearchIndexStep(kMergeStepPages, merged) && !merged;
                history->mergePosted = more;
            }
            if (more)
                postSearchIndexMerge(history, true);
        },
        KThreadTaskLocation("clpbrd::KxMultiClipboardDataMgr::postSearchIndexMerge", __FILE__, __LINE__));
}

} // namespace clpbrd
