// The tasks of the tag and use-state channel of the cloud sync: a favourites
// tag the record lacks (tag channel, add) and an item's changed use state, its
// time and used value (auto channel, set). Neither calls the cloud: both only
// write into the record, which reaches the cloud with the run's database
// upload.
//
// The sync queue (its owner) makes one and hands its producers and bodies out
// under its own names (getAddTagTasks, makeUseStateTask, ...); the bodies keep
// the queue's guarantees (kxcloudfilesync.h): once the queue is gone they fail.
//
// Thread-safety: the user-interface thread.
#pragma once

#include "cloudfilestask.h"

#include <QList>
#include <QVariantMap>

#include <functional>

namespace clpbrd {

class KxCloudFileSync;

class KxTagChannelTasks
{
public:
    using TaskRun = CloudFilesTask::Run;

    explicit KxTagChannelTasks(KxCloudFileSync &sync);

    // One add for each favourites tag the record lacks.
    QList<CloudFilesTask> produceAddTag();
    // One set for each pending use-state record with a time and a used value;
    // a record without either carries no change and goes now.
    QList<CloudFilesTask> produceUseState();
    TaskRun makeAddTagTask(const QVariantMap &params, std::function<void(bool)> resultCallback);
    TaskRun makeUseStateTask(const QVariantMap &record, std::function<void(bool)> resultCallback);

private:
    KxCloudFileSync &m_sync;
};

} // namespace clpbrd
