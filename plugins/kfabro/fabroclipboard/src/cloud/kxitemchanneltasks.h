// The tasks of one item channel of the cloud sync: the collect channel (the
// signed-in user's favourites, in the cloud's collection folder and the
// record's item rows) and the automatic copy (the history, in the auto-cloud
// folder and the record's auto-cloud rows). Both run the same steps: an item
// the record lacks is packed into its archive, uploaded and recorded; an item
// deleted here leaves the cloud and the record, and its tombstone goes. What
// differs is the channel's table (Channel); the log texts are the channels'
// own.
//
// The sync queue (its owner) makes one per channel and hands its producer and
// bodies out under its own names (getCollectTasks, makeSyncCloudTask, ...);
// the bodies keep the queue's guarantees (kxcloudfilesync.h): once the queue
// is gone they call neither answer.
//
// Thread-safety: the user-interface thread.
#pragma once

#include "cloudfilestask.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace clpbrd {

class KxCloudFileProxy;
class KxCloudFileSync;
class KxFavoriteStorage;
class KxMultiClipboardDataMgr;
struct KxMultiItemData;

class KxItemChannelTasks
{
public:
    struct Channel
    {
        int channel;
        // The channel makes nothing while "onlyfavorite" is on.
        bool skippedForFavouritesOnly;
        // The items that belong in the cloud, and the tombstones of items deleted here.
        QStringList (*wanted)(KxMultiClipboardDataMgr *manager);
        QStringList (*deleted)(KxMultiClipboardDataMgr *manager);
        bool (*dropTombstone)(KxMultiClipboardDataMgr *manager, const QString &md5);
        bool (*inRecord)(KxCloudFileProxy *proxy, const QString &md5);
        QString (*cloudFolder)();
        // Leaves the item's packed folder in `archive`; false when it cannot.
        bool (*pack)(const QString &archive, const QString &md5);
        // The item's record as the channel reads it; null without one.
        std::unique_ptr<KxMultiItemData> (*loadRecord)(const QString &md5);
        // What the record learns beside the item's file before it is stored.
        void (*completeRecord)(KxCloudFileSync *sync, KxFavoriteStorage *record, const QString &md5,
                               KxMultiItemData *item);
        bool (*storeRecord)(KxFavoriteStorage *record, const QString &md5, KxMultiItemData *item);
        bool (*removeRecord)(KxFavoriteStorage *record, const QString &md5);
        // Tells the proxy that the record now holds the item (null: nothing to tell).
        void (*noteRecorded)(KxCloudFileProxy *proxy, const QString &md5);
        // The log texts: the add body's name, the remove body's first line (null:
        // none), its failures.
        const char *addName;
        const char *addRecordFailure;
        QString (*removeStarted)(const QString &md5);
        QString (*removeCloudFailed)(const QString &md5, int result);
        QString (*removeRecordFailed)(const QString &md5);
    };
    static const Channel &collect();
    static const Channel &automatic();

    using TaskRun = CloudFilesTask::Run;

    KxItemChannelTasks(KxCloudFileSync &sync, const Channel &channel);

    // One task for each item the record lacks and each tombstone whose item
    // the record holds; a tombstone of an item never in the cloud goes now.
    QList<CloudFilesTask> produce();
    TaskRun makeAddTask(const QString &md5, std::function<void(int)> resultCallback);
    TaskRun makeRemoveTask(const QString &md5, std::function<void(int)> resultCallback);

private:
    KxCloudFileSync &m_sync;
    const Channel &m_channel;
};

} // namespace clpbrd
