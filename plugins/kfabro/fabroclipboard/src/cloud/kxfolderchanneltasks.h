// The tasks of the folder and tag-map channel of the cloud sync: the
// favourites' folders (folder channel: add, set, remove), the items' folders
// (folder channel, set) and the items' tags (tag channel, set), carried into
// the cloud record. None of these tasks calls the cloud: they reach it with
// the database upload that ends the run.
//
// The sync queue (its owner) makes one and hands its producers and bodies out
// under its own names (getFolderTasks, makeSetTagTask, ...); the bodies keep
// the queue's guarantees (kxcloudfilesync.h): once the queue is gone they fail.
//
// Thread-safety: the user-interface thread.
#pragma once

#include "cloudfilestask.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace clpbrd {

class KxCloudFileSync;
struct KxFolderData;

class KxFolderChannelTasks
{
public:
    using TaskRun = CloudFilesTask::Run;

    explicit KxFolderChannelTasks(KxCloudFileSync &sync);

    // A set for each item whose tags differ from the record's map, and for each
    // cleared tag list the record still holds.
    QList<CloudFilesTask> produceSetTag();
    // An add for each folder the record lacks, a set for each one renamed or
    // re-extended, a remove for each folder tombstone the record still has.
    QList<CloudFilesTask> produceFolders();
    // A set for each item whose folder differs from the record's map.
    QList<CloudFilesTask> produceSetFolder();

    // The add and set bodies of a folder row need no channel object: they are
    // made for a queue that may already be gone.
    static TaskRun makeAddFolderTask(QPointer<KxCloudFileSync> sync, std::function<void(bool)> resultCallback,
                                     const QVariantMap &folder);
    static TaskRun makeSetFolderTask(QPointer<KxCloudFileSync> sync, std::function<void(bool)> resultCallback,
                                     const QVariantMap &row);
    TaskRun makeUpdateFolderTask(const KxFolderData &folder, std::function<void(bool)> resultCallback);
    TaskRun makeDeleteFolderTask(const QString &folderId, std::function<void(bool)> resultCallback);
    TaskRun makeSetTagTask(const QVariantMap &row, std::function<void(bool)> resultCallback);

private:
    KxCloudFileSync &m_sync;
};

} // namespace clpbrd
