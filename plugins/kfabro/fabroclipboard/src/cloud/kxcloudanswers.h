// The cloud's answers as the clipboard's cloud proxy and sync read them: the
// resource library's list, the client's transfer states and the folder
// listings. Apart from the proxy so that each reader takes its bytes alone.
//
// Thread-safety: no state; any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace zolq {
namespace hoov {
class CloudItem;
class GetInfoListResult;
class HoovIpcResult;
} // namespace hoov
} // namespace zolq

namespace clpbrd {

// The answer of "/api/v1/resource_library/get_list", {"data": [{"url", "md5"}, ...]}.
struct ResourceListReply
{
    // An object with a "data" array: only such an answer may say that nothing is stored.
    bool wellFormed = false;
    // Nothing is recorded; the database starts empty.
    bool empty = true;
    // The first record's, as given (the download and the md5 rule check them).
    QString url;
    QString md5;
};
ResourceListReply readResourceListReply(const QByteArray &reply);

// The task code of a download's state answer, "<state>|<JSON object>": 1
// finished, 2 failed, 3 still running (or unreadable).
int downloadTaskCode(const QString &text);
// The task code of an upload's "getTaskState" answer (null when none came):
// 2 for a failed call, else its "status" (0 when missing or no number).
int uploadTaskCode(const zolq::hoov::HoovIpcResult *state);

// The listing's first entry of that type and name, in the client's order; null when none.
const zolq::hoov::CloudItem *findCloudEntry(const zolq::hoov::GetInfoListResult &listing, const char *type,
                                            const QString &name);
// The entries that count for the reconciliation: files, changed at or after
// beforestamp when one is given.
QList<const zolq::hoov::CloudItem *> countedCloudFiles(const zolq::hoov::GetInfoListResult &listing,
                                                       qint64 beforestamp);
// Their sizes summed; a negative one counts nothing, the sum stops at the
// largest number rather than wrapping.
qint64 cloudFilesSize(const QList<const zolq::hoov::CloudItem *> &files);
// The item an entry's name stands for; "" for a name that is no item md5.
QString listedItemMd5(const zolq::hoov::CloudItem &entry);

} // namespace clpbrd
