// The sync statistics events: what the cloud sync moved between this computer
// and the cloud, item archives and the favourites database apart.
#include "itemfolders.h"
#include "kxcloudfilesync.h"
#include "reportstatevent.h"

#include <QFileInfo>
#include <QVariantMap>

namespace clpbrd {

namespace {

const char kDatabaseFileName[] = "fabro_clipbrd.db";

// 0 for a file that is not there.
qint64 fileSize(const QString &path)
{
    if (path.isEmpty())
        return 0;
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

qint64 databaseFileSize()
{
    return fileSize(getClipboardHomeDir() + QLatin1String(kDatabaseFileName));
}

// The archive of an item lies in the temporary folder under its md5; an md5
// that is not one names no file and counts 0.
qint64 archiveFileSize(const QString &md5)
{
    if (!isItemMd5(md5))
        return 0;
    return fileSize(getClipboardTempDir() + md5);
}

QString isDatabaseText(bool isDatabase)
{
    return isDatabase ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

void KxCloudFileSync::reportDownloadFail(int failReason, int objectCount, bool isDatabase)
{
    QVariantMap params;
    params.insert(QStringLiteral("is_db"), isDatabaseText(isDatabase));
    params.insert(QStringLiteral("fail_reason"), QString::number(failReason));
    params.insert(QStringLiteral("obj_num"), QString::number(objectCount));
    reportStatEvent(QStringLiteral("fabro_aifabrostorage_downloadfail"), params);
}

void KxCloudFileSync::reportDownloadSuccess(qint64 objectCount, qint64 byteCount, bool isDatabase)
{
    QVariantMap params;
    params.insert(QStringLiteral("is_db"), isDatabaseText(isDatabase));
    params.insert(QStringLiteral("obj_num"), QString::number(objectCount));
    params.insert(QStringLiteral("obj_size"), QString::number(byteCount));
    reportStatEvent(QStringLiteral("fabro_aifabrostorage_downloadsucces"), params);
}

void KxCloudFileSync::reportUploadFail(const QString &md5, int failReason, bool isDatabase)
{
    QVariantMap params;
    params.insert(QStringLiteral("is_db"), isDatabaseText(isDatabase));
    params.insert(QStringLiteral("fail_reason"), QString::number(failReason));
    params.insert(QStringLiteral("obj_size"),
                  QString::number(isDatabase ? databaseFileSize() : archiveFileSize(md5)));
    reportStatEvent(QStringLiteral("fabro_aifabrostorage_uploadfail"), params);
}

void KxCloudFileSync::reportUploadSuccess(const QStringList &md5s, bool isDatabase)
{
    qint64 count = 1;
    qint64 size = 0;
    if (isDatabase) {
        size = databaseFileSize();
    } else {
        count = md5s.size();
        for (const QString &md5 : md5s)
            size += archiveFileSize(md5);
    }
    QVariantMap params;
    params.insert(QStringLiteral("obj_num"), QString::number(count));
    params.insert(QStringLiteral("obj_size"), QString::number(size));
    params.insert(QStringLiteral("is_db"), isDatabaseText(isDatabase));
    reportStatEvent(QStringLiteral("fabro_aifabrostorage_uploadsucces"), params);
}

} // namespace clpbrd
