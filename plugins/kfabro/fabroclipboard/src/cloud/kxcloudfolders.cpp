// Cloud folder listing, entry removal and item downloads: the user's special
// group, a walk down a "|"-separated folder path, and the item archives
// fetched into the temporary folders through the client's transfers.
#include "kxcloudfolders.h"

#include "kxcloudcalls.h"
#include "kxcloudfileproxy.h"
#include "kxcloudtransfers.h"

#include "itemfolders.h"
#include "kxcloudanswers.h"
#include "kxcloudfilesync.h"
#include "kxhoovasyncreceiver.h"

#include <kdeferredcalls.h>
#include <khoovresults.h>

#include <QDir>

#include <string>

namespace clpbrd {
namespace {

namespace hoov = zolq::hoov;

// The parent id from which listCloudFolder starts each walk.
const char kTopLevelId[] = "0";
const QChar kPathSeparator = QLatin1Char('|');

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

// The length is passed along, so the text is not cut at a zero byte inside it.
QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

// The two references are used without a test, while the sync is held by a guarded pointer and
// tested before use, so it may go first.
KxCloudFolders::KxCloudFolders(const KxCloudCalls &calls, KxCloudTransfers &transfers, KxCloudFileSync *sync,
                               QObject *parent)
    : QObject(parent), m_calls(calls), m_transfers(transfers), m_sync(sync)
{}

// Answers with the first group of type "special". A failed call, a null reply and a list without
// such a group all give false and a default group, so the caller cannot tell them apart.
void KxCloudFolders::getGroupInfoList(GroupCallback callback)
{
    // The argument below carries the address of this local, which ends with the method: asyncCall
    // must be done with that address when it returns. The arg structures of the other calls here
    // follow the same rule.
    const std::string userId = utf8(currentUserId());
    m_calls.asyncCall<hoov::GetGroupInfoListResult>(
        QStringLiteral("getGroupInfoList"), QGenericArgument("std::string", &userId),
        [callback](bool ok, void *reply) {
            if (!callback)
                return;
            // The reply comes untyped, so this cast must name the same type as the template
            // argument of asyncCall. It is tested for null even when ok is true.
            const auto *result = static_cast<const hoov::GetGroupInfoListResult *>(reply);
            if (ok && result && result->state == hoov::IpcResultCode::Succeeded) {
                for (const hoov::GroupInfo &group : result->groups) {
                    if (group.type == "special") {
                        callback(true, group);
                        // Leaving here keeps a second "special" group, or the failure answer
                        // below, from running the callback again.
                        return;
                    }
                }
            }
            callback(false, hoov::GroupInfo());
        });
}

// Lists one folder by its id. The group id is handed back with the listing because the later
// steps, the next folder of a walk or a removal, need it; on failure it is empty and so is the
// listing.
void KxCloudFolders::getInfoList(const QString &groupId, const QString &parentId, ListCallback callback)
{
    hoov::GetInfoListArg arg;
    arg.userId = utf8(currentUserId());
    arg.groupId = utf8(groupId);
    arg.parentId = utf8(parentId);
    arg.filter = hoov::InfoListFilter::None;
    arg.depth = 1;
    arg.needSync = false;
    arg.usedV5 = true;
    m_calls.asyncCall<hoov::GetInfoListResult>(
        QStringLiteral("getInfoList"), QGenericArgument("GetInfoListArg", &arg),
        [groupId, callback](bool ok, void *reply) {
            if (!callback)
                return;
            const auto *result = static_cast<const hoov::GetInfoListResult *>(reply);
            if (ok && result && result->state == hoov::IpcResultCode::Succeeded) {
                callback(true, groupId, *result);
                return;
            }
            callback(false, QString(), hoov::GetInfoListResult());
        });
}

// Finds the group first, since folder ids are looked up within it, then walks the path from the
// top level. Either stage failing gives the same answer: false, an empty group id and an empty
// listing.
void KxCloudFolders::listCloudFolder(const QString &path, ListCallback callback)
{
    QPointer<KxCloudFolders> self(this);
    getGroupInfoList([self, path, callback](bool ok, const hoov::GroupInfo &group) {
        if (!self)
            return;
        if (!ok || group.state != hoov::IpcResultCode::Succeeded) {
            if (callback)
                callback(false, QString(), hoov::GetInfoListResult());
            return;
        }
        self->listFolderPath(fromUtf8(group.id), QLatin1String(kTopLevelId), path, callback);
    });
}

// Takes one path segment per round: lists the parent, finds the folder of that name and goes on
// with its id and the rest of the path. For "a|b" it lists the top level, then "a", then "b", and
// the third listing is the answer. An empty path answers with the top level itself, and "a||b"
// stops at "a" without looking for "b".
void KxCloudFolders::listFolderPath(const QString &groupId, const QString &parentId, const QString &path,
                                    ListCallback callback)
{
    // Splits at the first separator only: "a|b|c" gives the name "a" and the rest "b|c", while "a"
    // gives the name "a" and an empty rest.
    const int separator = path.indexOf(kPathSeparator);
    const QString name = separator < 0 ? path : path.left(separator);
    const QString rest = separator < 0 ? QString() : path.mid(separator + 1);
    QPointer<KxCloudFolders> self(this);
    getInfoList(groupId, parentId,
                [self, name, rest, callback](bool ok, const QString &listedGroup,
                                             const hoov::GetInfoListResult &listing) {
                    if (!self)
                        return;
                    auto fail = [callback] {
                        if (callback)
                            callback(false, QString(), hoov::GetInfoListResult());
                    };
                    if (!ok) {
                        fail();
                        return;
                    }
                    // An empty segment (the path's end, or two separators in a
                    // row) ends the walk at the folder reached.
                    if (name.isEmpty()) {
                        if (callback)
                            callback(true, listedGroup, listing);
                        return;
                    }
                    // A folder that does not exist is a failure, not an empty listing, so callers
                    // can tell a missing folder from one with nothing in it.
                    const hoov::CloudItem *folder = findCloudEntry(listing, "folder", name);
                    if (!folder) {
                        fail();
                        return;
                    }
                    const QString folderId = fromUtf8(folder->id);
                    // With no segment left, the found folder's own listing is the answer, so the
                    // callback goes straight to getInfoList, which copes with an empty one.
                    if (rest.isEmpty())
                        self->getInfoList(listedGroup, folderId, callback);
                    else
                        self->listFolderPath(listedGroup, folderId, rest, callback);
                });
}

// Turns the service's reply into the int answers used for removals: 0 for removed, 1 for
// everything else, a missing reply included.
void KxCloudFolders::remove(const QString &groupId, const QString &id, const QString &fileId,
                            RemoveAnswer answer)
{
    hoov::RemoveArg arg;
    arg.userId = utf8(currentUserId());
    arg.groupId = utf8(groupId);
    arg.id = utf8(id);
    arg.fileId = utf8(fileId);
    arg.removeCompletely = false;
    arg.showErrorBubble = true;
    m_calls.asyncCall<hoov::RemoveResult>(
        QStringLiteral("remove"), QGenericArgument("RemoveArg", &arg), [answer](bool ok, void *reply) {
            const auto *result = static_cast<const hoov::RemoveResult *>(reply);
            // A successful state is not enough. The status must also be empty or "ok" in either
            // case, so "OK" counts as removed and other text does not.
            const bool removed =
                ok && result && result->state == hoov::IpcResultCode::Succeeded &&
                (result->status.empty() ||
                 fromUtf8(result->status).compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0);
            if (answer)
                answer(removed ? 0 : 1);
        });
}

void KxCloudFolders::removeListedEntry(bool ok, const QString &groupId,
                                       const hoov::GetInfoListResult &listing, const QString &type,
                                       const QString &name, RemoveAnswer answer)
{
    // A failed listing cannot show that the entry is absent, so it must not reach the success
    // answer at the end.
    if (!ok) {
        if (answer)
            answer(1);
        return;
    }
    // Converted once before the loop; the comparison is then byte by byte, so names differing only
    // in case do not match.
    const std::string wantedType = utf8(type);
    const std::string wantedName = utf8(name);
    for (const hoov::CloudItem &item : listing.itemInfos) {
        if (item.type != wantedType || item.name != wantedName)
            continue;
        // At most one entry goes, the first match. The answer may be moved because the method
        // returns right after.
        remove(groupId, fromUtf8(item.id), fromUtf8(item.fileId), std::move(answer));
        return;
    }
    // What is not there is as good as removed.
    if (answer)
        answer(0);
}

// Looks the entry up by name in a fresh listing, because remove needs the ids that only a listing
// gives.
void KxCloudFolders::removeCloudEntry(const QString &type, const QString &folderPath, const QString &name,
                                      std::function<void(int)> answer)
{
    QPointer<KxCloudFolders> self(this);
    listCloudFolder(folderPath, [self, type, name, answer](bool ok, const QString &groupId,
                                                           const hoov::GetInfoListResult &listing) {
        if (self)
            self->removeListedEntry(ok, groupId, listing, type, name, answer);
    });
}

// Lists the matching cloud folder, finds the file named by the md5, asks for its download and
// leaves the waiting to the transfers. Failures found here answer with code 1 and the md5 as text;
// once a transfer task exists, the transfers hold the callback.
void KxCloudFolders::downloadItemFile(const QString &md5, bool collected, ItemDownloadCallback callback)
{
    auto fail = [callback, md5] {
        if (callback)
            callback(1, md5);
    };
    // The md5 becomes the archive's file name in the temporary folder.
    if (!isItemMd5(md5)) {
        const QPointer<KxCloudFolders> self(this);
        fabro::setTimeout(0, [self, fail] {
            if (self)
                fail();
        });
        return;
    }
    // This folder and the cloud folder listed below hang on the same flag. KxCloudImport later
    // looks for the archive in the folder chosen by that flag, so the two choices must stay in
    // step.
    const QString folder = collected ? getCloudFilesDir() : getAutoCloudFilesDir();
    QPointer<KxCloudFolders> self(this);
    listCloudFolder(collected ? KxCloudFileProxy::collectCloudFolder() : KxCloudFileProxy::autoCloudFolder(),
                    [self, md5, collected, folder, callback, fail](bool ok, const QString &,
                                                                   const hoov::GetInfoListResult &listing) {
                        if (!self)
                            return;
                        // The lookup runs before ok is tested: a failed listing arrives empty,
                        // finds nothing and takes the same way out. Only then does ok decide
                        // whether the sync is told.
                        const hoov::CloudItem *entry = findCloudEntry(listing, "file", md5);
                        if (!entry) {
                            // The caller's callback runs in here and may end this object, so self
                            // is tested once more below.
                            fail();
                            // Only a folder that was listed can tell that the
                            // item left the cloud; a failed listing asks for
                            // nothing, neither a removal nor an empty download.
                            if (ok && self && self->m_sync)
                                self->m_sync->pendingSyncDatabaseTask(collected ? 1 : 0, md5);
                            return;
                        }
                        hoov::DownloadFileInfo file;
                        file.fileId = entry->fileId;
                        file.historyId = "0";
                        file.downloadPath = utf8(folder);
                        file.isDirPath = true;
                        hoov::DownloadCloudFilesExArg arg;
                        arg.fileInfo.push_back(file);
                        QPointer<KxCloudFolders> owner = self;
                        self->m_calls.asyncCall<hoov::DownloadCloudFilesExResult>(
                            QStringLiteral("downloadCloudFilesEx"),
                            QGenericArgument("DownloadCloudFilesExArg", &arg),
                            [owner, callback, fail](bool, void *reply) {
                                const auto *result = static_cast<const hoov::DownloadCloudFilesExResult *>(reply);
                                // The reply is judged by its own state and by having a task id,
                                // since without an id there is no transfer to follow.
                                if (!owner || !result || result->state != hoov::IpcResultCode::Succeeded ||
                                    result->taskIds.empty()) {
                                    fail();
                                    return;
                                }
                                TransferTask task;
                                // One file was requested, so the first id is the one to follow.
                                // The reply means only that the download has been taken on; the
                                // callback waits for the transfer.
                                task.taskId = fromUtf8(result->taskIds.front());
                                task.isDownload = true;
                                owner->m_transfers.addTransferTask(task, callback);
                            });
                    });
}

} // namespace clpbrd
