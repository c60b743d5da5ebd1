// The removal of a deleted favourite's item folder, and the record's item list.
#include "kxcloudfileproxy.h"

#include "clipboardlog.h"
#include "itemfolders.h"
#include "kxfavoritestorage.h"

#include <kfabrolog.h>
#include <kfabrologinmanager.h>

#include <QFileInfo>

#include <string>

namespace clpbrd {

void KxCloudFileProxy::removeCollectItem(const QString &md5)
{
    if (!KFabroLoginManager::isLogined())
        return;
    // The md5 names a folder: only an item's md5 may.
    if (!isItemMd5(md5)) {
        KFabroLog::instance()->log(QStringLiteral("removeCollectItem: not an item md5"), KFabroLog::Error);
        return;
    }
    // The store's row stays: it says that the item's archive is in the cloud,
    // and the favourite's tombstone becomes the archive's removal only while
    // the row is there. The removal task drops the row once the archive is gone.
    removeCollectItemDir(KFabroLoginManager::userId(), md5);
}

QStringList KxCloudFileProxy::getCollectMd5List()
{
    QStringList md5s;
    if (!KFabroLoginManager::isLogined() || !favouriteStore())
        return md5s;
    favouriteStore()->queryItemsByMd5(md5s);
    return md5s;
}

} // namespace clpbrd
