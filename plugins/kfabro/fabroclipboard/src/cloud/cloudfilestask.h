// One task of the clipboard cloud sync, and the numbers that classify it.
//
// A task is a value: copying it copies its two functions. The producers of the
// sync queue (KxCloudFileSync) make one task for each difference between the
// user's favourites and the record of what is in the cloud; the queue keeps one
// task per key and a run calls `run` once.
//
// Contract of `run`: it is called with (onSuccess, onFailure) on the
// user-interface thread and must call exactly one of them once, inside the call
// or later from a cloud callback. The run gives each task a time limit, after
// which it counts as failed and a late answer is ignored; an item upload whose
// transfer is under way is held to the transfer's limit instead.
// Contract of `finish`: told 0 or 1 after the database upload of a run in which
// the task succeeded, or 1 when a queued task of the same key makes it a repeat.
//
// Thread-safety: plain values; the functions belong to the user-interface thread.
#pragma once

#include <QString>

#include <functional>

namespace clpbrd {

enum CloudFilesChannel
{
    CloudFilesChannelAuto = 0,
    CloudFilesChannelCollect = 1,
    CloudFilesChannelTag = 2,
    CloudFilesChannelFolder = 3,
};

enum CloudFilesOperation
{
    CloudFilesOperationAdd = 0,
    CloudFilesOperationRemove = 1,
    CloudFilesOperationSyncDatabase = 2,
    CloudFilesOperationSet = 3,
    CloudFilesOperationUpdate = 4,
};

// The completion code of a sync run.
enum class UploadCloudFilesCode
{
    Finished = 0,   // nothing queued, or every task and the database upload succeeded
    Failed = 1,     // the back-off gate refused, or the database upload failed
    Unfinished = 2, // no task succeeded, or some did not
};

// "auto", "collect", "tag", "folder"; the empty text for any other number.
QString cloudFilesChannelName(int channel);
// "add", "remove", "sync_database", "set", "update"; the empty text for any other number.
QString cloudFilesOperationName(int operation);

struct CloudFilesTask
{
    using Run = std::function<void(std::function<void()> onSuccess, std::function<void()> onFailure)>;

    QString md5; // the item md5, or the folder id or tag text the task is about
    int channel = CloudFilesChannelAuto;
    int operation = CloudFilesOperationAdd;
    Run run;
    std::function<void(int)> finish;

    // "<channel name>_<md5>": two tasks of one key are about the same thing. A
    // database sync has a key of its own, "<channel name>_sync_database_<md5>".
    QString key() const;
    // {"channel", "operation", "md5"} as JSON text, for log lines.
    QString description() const;
};

} // namespace clpbrd
