// The favourites database another computer uploaded ("fabro_clipbrd.db"), as
// the cloud proxy installs it from its download target "~fabro_clipbrd.db":
// the md5 rule, the tombstones it records, the merge of its tags and folders
// into the signed-in user's favourites and the history, then the sync's
// gathering of tasks against it; and the same file as the copy another
// computer stored since, merged into the record this computer holds before its
// upload. The first byte picks whether the md5 the library gave matches the
// file (even) or not (odd); the rest is the file. Each input starts from a
// fresh favourites database of the user.
#include "fuzzsupport.h"

#include "itemfolders.h"
#include "kclpbrdmodule.h"
#include "kxcloudfileproxy.h"
#include "kxcloudfilesync.h"
#include "kxfavoritestorage.h"
#include "kxlocalfavoritestorage.h"

#include <kcoreapplication.h>
#include <khost/control.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cstdlib>

namespace {

const QString kUser = QStringLiteral("u1");

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialise(argc, argv, fuzzsupport::Widgets);
    new KCoreApplication;
    clpbrd::KClpBrdModule::instance()->start();
    if (!clpbrd::KClpBrdModule::instance()->cloudFileProxy())
        abort();
    std::atexit([] {
        khost::control::signOut();
        clpbrd::KClpBrdModule::destroyInstance();
        fuzzsupport::drainEvents();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    khost::control::signOut();
    fuzzsupport::drainEvents();
    QDir(getUserCollectDir(kUser)).removeRecursively();
    khost::control::signIn({kUser, QString(), QString(), QString()});
    fuzzsupport::drainEvents();

    clpbrd::KxCloudFileProxy *proxy = clpbrd::KClpBrdModule::instance()->cloudFileProxy();
    const QByteArray file = fuzzsupport::bytesOf(data + 1, size - 1);
    QString md5 = QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Md5).toHex());
    if (data[0] & 1)
        md5[0] = md5[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    const QString target = clpbrd::KxCloudFileProxy::cloudDatabaseDownloadPath();
    if (!fuzzsupport::writeFile(target, file))
        abort();
    proxy->installDatabase(target, md5);
    for (const QString &item : proxy->getCollectMd5List()) {
        proxy->isItemExist(item);
        proxy->isAutoCloudItemExist(item);
    }
    if (clpbrd::KxCloudFileSync *sync = proxy->cloudFileSync())
        sync->collectCloudFilesTasks();

    // Against an empty copy both began from: everything of the other copy is new.
    const QString other = target + QStringLiteral(".other");
    const QString base = target + QStringLiteral(".base");
    if (!fuzzsupport::writeFile(other, file))
        abort();
    QFile::remove(base);
    {
        clpbrd::KxLocalFavoriteStorage empty;
        empty.open(base);
        empty.close();
    }
    QStringList taken;
    if (proxy->favouriteStore()->isOpened())
        proxy->favouriteStore()->mergeRecord(other, base, {}, taken);
    QFile::remove(other);
    QFile::remove(base);
    fuzzsupport::drainEvents();
    return 0;
}
