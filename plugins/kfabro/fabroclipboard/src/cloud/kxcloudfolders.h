// The cloud proxy's folders: the user's group of type "special", a walk down
// a "|"-separated folder path from its top level (case-sensitive names, the
// first folder of a name winning), the removal of a listed entry, and the item
// archives fetched into "cloudfiles" or "autocloudfiles" through the
// transfers. The proxy owns it (its Qt child) and forwards its listing,
// removal and download members to it (kxcloudfileproxy.h says what each does).
//
// Guarantees: every answer runs once, from the event loop (a cloud call that
// gets no reply fails at the call limit); none once this object is gone.
//
// Thread-safety: the user-interface thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace zolq {
namespace hoov {
class GetInfoListResult;
class GroupInfo;
} // namespace hoov
} // namespace zolq

namespace clpbrd {

class KxCloudCalls;
class KxCloudFileSync;
class KxCloudTransfers;

class KxCloudFolders : public QObject
{
    Q_OBJECT
public:
    using GroupCallback = std::function<void(bool ok, const zolq::hoov::GroupInfo &group)>;
    using ListCallback =
        std::function<void(bool ok, const QString &groupId, const zolq::hoov::GetInfoListResult &result)>;
    using RemoveAnswer = std::function<void(int result)>;
    using ItemDownloadCallback = std::function<void(int code, const QString &text)>;

    // `calls` and `transfers` must outlive this object (all belong to the
    // proxy); `sync` learns of item files found missing in a listed folder.
    KxCloudFolders(const KxCloudCalls &calls, KxCloudTransfers &transfers, KxCloudFileSync *sync, QObject *parent);

    void getGroupInfoList(GroupCallback callback);
    void getInfoList(const QString &groupId, const QString &parentId, ListCallback callback);
    void listCloudFolder(const QString &path, ListCallback callback);
    void remove(const QString &groupId, const QString &id, const QString &fileId, RemoveAnswer answer);
    void removeListedEntry(bool ok, const QString &groupId, const zolq::hoov::GetInfoListResult &listing,
                           const QString &type, const QString &name, RemoveAnswer answer);
    void removeCloudEntry(const QString &type, const QString &folderPath, const QString &name,
                          RemoveAnswer answer);
    // The item's archive into "cloudfiles" (collected) or "autocloudfiles".
    void downloadItemFile(const QString &md5, bool collected, ItemDownloadCallback callback);

private:
    void listFolderPath(const QString &groupId, const QString &parentId, const QString &path,
                        ListCallback callback);

    const KxCloudCalls &m_calls;
    KxCloudTransfers &m_transfers;
    QPointer<KxCloudFileSync> m_sync;
};

} // namespace clpbrd
