// Cloud folder reconciliation and size.
#include "kxcloudfilesync.h"

namespace clpbrd {

void KxCloudFileSync::syncFromCloud(qint64, std::function<void(bool)> callback)
{
    if (callback)
        callback(false);
}

void KxCloudFileSync::getCloudFilesSize(qint64, std::function<void(bool, qint64)> callback)
{
    if (callback)
        callback(false, 0);
}

} // namespace clpbrd
