// The favourites database and the resource library: the proxy's store file
// goes to the object storage and is recorded in the library; another computer
// lists the record, downloads the file and puts it in place of its own.
#include "kxcloudfileproxy.h"

#include "itemfolders.h"
#include "kxcloudanswers.h"
#include "kxcloudfilesync.h"
#include "kxfavoritestorage.h"
#include "kxlocalfavoritestorage.h"
#include "kxmulticlipboarddatamgr.h"

#include "kdeferredcalls.h"
#include "kfabrocommonhelper.h"
#include "kfabrodownloadhost.h"
#include "kfabrolog.h"
#include "kfabrologinmanager.h"
#include "kfabrorequesterhost.h"
#include "kuploadhost.h"

#include <jsonhelper.h>
#include <kcoreapplication.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace clpbrd {
namespace {

const char kPluginName[] = "multiclipboard";
const char kListPath[] = "/api/v1/resource_library/get_list";
const char kAddPath[] = "/api/v1/resource_library/add";
const char kBucket[] = "zolq-fabro-resourcelib";
const char kKeyPrefix[] = "resourcelib/storage/db/";
const int kListTimeoutMs = 5000;
const int kStorageTimeoutMs = 60000;
const int kAddTimeoutMs = 30000;

// A path of the resource service's common API.
QUrl commonApiUrl(const char *path)
{
    QUrl url(commonApiBaseUrl());
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + QLatin1String(path));
    return url;
}

// An answer from the event loop, never inside the call; none once the proxy is
// gone. Not a functor timer, which would outlive an unloaded module.
void answerLater(const QPointer<KxCloudFileProxy> &proxy, const std::function<void(bool)> &finish, bool ok)
{
    fabro::setTimeout(0, [proxy, finish, ok] {
        if (proxy)
            finish(ok);
    });
}

QString md5Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// The signed-in user whose database this is. The storage key and the library
// are per user: without one, or with one that cannot be a key's folder, nothing
// goes out or comes in.
QString databaseUserId()
{
    const QString userId = currentUserId();
    return isBareFileName(userId) ? userId : QString();
}

void logDatabase(const QString &text)
{
    KFabroLog::instance()->log(QStringLiteral("clpbrd::KxCloudFileProxy ") + text, KFabroLog::Info);
}

} // namespace

QString KxCloudFileProxy::cloudDatabasePath()
{
    return getClipboardHomeDir() + QStringLiteral("fabro_clipbrd.db");
}

QString KxCloudFileProxy::cloudDatabaseDownloadPath()
{
    return getClipboardHomeDir() + QStringLiteral("~fabro_clipbrd.db");
}

void KxCloudFileProxy::getResourceList(std::function<void(bool)> answer)
{
    auto finish = [answer](bool ok) {
        if (answer)
            answer(ok);
    };
    const QString userId = databaseUserId();
    // Without the service's address there is nobody to ask.
    if (userId.isEmpty() || commonApiBaseUrl().isEmpty()) {
        answerLater(this, finish, false);
        return;
    }

    QPointer<KxCloudFileProxy> self(this);
    auto listFailed = [self, finish](int reason) {
        if (!self)
            return;
        if (KxMultiClipboardDataMgr *manager = self->m_manager)
            manager->mergeCollectTags(QString(), QString());
        finish(false);
        if (self && self->m_syncObject)
            self->m_syncObject->reportDownloadFail(reason, 1, true);
    };
    const QVariantMap options{{QStringLiteral("plgName"), QLatin1String(kPluginName)}};
    fabro::KFabroRequesterHost::request(
        commonApiUrl(kListPath), options, 1,
        [self, userId, finish, listFailed](const QByteArray &reply) {
            if (!self)
                return;
            // A reply for another account must not become this one's database.
            if (currentUserId() != userId) {
                finish(false);
                return;
            }
            const ResourceListReply list = readResourceListReply(reply);
            // Only a well-formed reply may say that nothing is stored: anything
            // else would wipe the database on a broken answer.
            if (!list.wellFormed) {
                logDatabase(QStringLiteral("getResourceList: malformed reply"));
                listFailed(0);
                return;
            }
            if (KxMultiClipboardDataMgr *manager = self->m_manager) {
                manager->mergeCollectTags(QString(), QString());
                manager->mergeCollectFolders(QString(), QString());
            }
            if (!self)
                return;
            if (!list.empty) {
                self->downloadDatabase(list.url, list.md5, finish);
                return;
            }
            // Nothing stored yet: start from an empty database.
            const QString path = cloudDatabasePath();
            self->m_favouriteStore->close();
            if (QFileInfo::exists(path) && !QFile::remove(path)) {
                logDatabase(QStringLiteral("getResourceList: cannot delete ") + path);
                finish(false);
                return;
            }
            self->m_favouriteStore->open(path);
            finish(true);
        },
        [listFailed](KFabroRequestErrorInfo error) { listFailed(error.errorCode); }, kListTimeoutMs, 0, true);
}

void KxCloudFileProxy::downloadDatabase(const QString &url, const QString &md5, std::function<void(bool)> answer)
{
    auto finish = [answer](bool ok) {
        if (answer)
            answer(ok);
    };
    const QString userId = databaseUserId();
    if (url.isEmpty() || md5.isEmpty() || userId.isEmpty()) {
        answerLater(this, finish, false);
        return;
    }

    const QString target = cloudDatabaseDownloadPath();
    // The download host takes a file already at the path for the download: a
    // target left by an interrupted run must not stand in for the new file.
    if (QFileInfo::exists(target))
        QFile::remove(target);

    KFabroDownloadParam param;
    param.plgName = QLatin1String(kPluginName);
    param.timeout = -1;
    param.unzip = false;
    param.checkMd5 = false;
    param.resType = QStringLiteral("dbfile");
    param.resSize = 0;
    param.saveToCloud = false;

    QPointer<KxCloudFileProxy> self(this);
    fabro::KFabroDownloadHost::download(
        {url}, param, target,
        [self, userId, md5, target, finish](const QByteArray &) {
            if (!self)
                return;
            if (currentUserId() != userId) {
                QFile::remove(target);
                finish(false);
                return;
            }
            if (self->m_syncObject)
                self->m_syncObject->reportDownloadSuccess(1, QFileInfo(target).size(), true);
            finish(self->installDatabase(target, md5));
        },
        [self, finish](KFabroDownloadErrorInfo error) {
            if (!self)
                return;
            finish(false);
            if (self && self->m_syncObject)
                self->m_syncObject->reportDownloadFail(error.errorCode, 1, true);
        });
}

// A favourite that another computer of the user deleted leaves a tombstone in
// the record and no row: it goes from this computer's favourites too, else the
// next gathering would upload it again as a favourite the cloud lacks. An item
// that has a row as well was collected again since, and stays.
void KxCloudFileProxy::applyRecordedDeletions(KxMultiClipboardDataMgr *manager)
{
    QVariantMap tombstones;
    if (!m_favouriteStore->queryDeleteRecords(QStringLiteral("{\"nolimit\":1}"), tombstones))
        return;
    for (const QVariant &row : tombstones.value(QStringLiteral("data")).toList()) {
        const QString md5 = row.toMap().value(QStringLiteral("md5")).toString();
        if (!isItemMd5(md5) || m_favouriteStore->isItemExist(md5) || !manager->isCollectItemExist(md5))
            continue;
        logDatabase(QStringLiteral("installDatabase: deleted elsewhere ") + md5);
        manager->collectItemRequest(JsonHelper::variantMapSerialize(
            {{QStringLiteral("md5"), md5}, {QStringLiteral("collect"), false}}));
    }
}

bool KxCloudFileProxy::installDatabase(const QString &downloadedPath, const QString &md5)
{
    if (md5.isEmpty() || !QFileInfo::exists(downloadedPath))
        return false;
    QFile downloaded(downloadedPath);
    if (!downloaded.open(QIODevice::ReadOnly)) {
        QFile::remove(downloadedPath);
        return false;
    }
    const QByteArray content = downloaded.readAll();
    downloaded.close();
    if (md5Hex(content) != md5) {
        logDatabase(QStringLiteral("installDatabase: md5 mismatch"));
        QFile::remove(downloadedPath);
        return false;
    }

    const QString path = cloudDatabasePath();
    m_favouriteStore->close();
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        QFile::remove(downloadedPath);
        return false;
    }
    if (!QFile::rename(downloadedPath, path))
        return false;
    m_favouriteStore->open(path);

    KxMultiClipboardDataMgr *manager = m_manager;
    if (manager)
        applyRecordedDeletions(manager);
    if (manager) {
        QVariantMap tags;
        QVariantMap tagMaps;
        m_favouriteStore->queryTags(QString(), tags);
        m_favouriteStore->queryTagMaps(QString(), tagMaps);
        manager->mergeCollectTags(JsonHelper::variantMapSerialize(tags), JsonHelper::variantMapSerialize(tagMaps));
        QVariantMap folders;
        QVariantMap folderMaps;
        m_favouriteStore->queryFolders(QString(), folders);
        m_favouriteStore->queryFolderMaps(QString(), folderMaps);
        manager->mergeCollectFolders(JsonHelper::variantMapSerialize(folders),
                                     JsonHelper::variantMapSerialize(folderMaps));
    }
    return true;
}

void KxCloudFileProxy::uploadDatabase(std::function<void(bool)> answer)
{
    auto finish = [answer](bool ok) {
        if (answer)
            answer(ok);
    };
    auto finishLater = [this, finish] { answerLater(this, finish, false); };
    const QString userId = databaseUserId();
    if (userId.isEmpty()) {
        finishLater();
        return;
    }
    QFile file(cloudDatabasePath());
    if (!file.open(QIODevice::ReadOnly)) {
        finishLater();
        return;
    }
    const QByteArray content = file.readAll();
    file.close();
    if (content.isEmpty()) {
        finishLater();
        return;
    }
    const QString md5 = md5Hex(content);
    KCoreApplication *application = KCoreApplication::instance();
    if (!application || !application->getCloudSvrProxy()) {
        finishLater();
        return;
    }

    const QString key = QLatin1String(kKeyPrefix) + userId;
    QPointer<KxCloudFileProxy> self(this);
    fabro::KUploadHost::uploadToJy3(
        content, QLatin1String(kBucket), key,
        [self, md5, key, finish](const QString &objectName) {
            if (self)
                self->addResource(md5, key, objectName, finish);
        },
        [self, finish](fabro::Jy3UploadErrorInfo error) {
            if (!self)
                return;
            logDatabase(QStringLiteral("uploadDatabase: storage error ") + error.errorMsg);
            finish(false);
        },
        kStorageTimeoutMs, QString(), QString());
}

void KxCloudFileProxy::addResource(const QString &md5, const QString &key, const QString &objectName,
                                   std::function<void(bool)> answer)
{
    auto finish = [answer](bool ok) {
        if (answer)
            answer(ok);
    };
    if (commonApiBaseUrl().isEmpty()) {
        answerLater(this, finish, false);
        return;
    }
    const QString objectPath = key + QLatin1Char('/') + objectName;
    // Form values are encoded: an object path holding "&" or "=" would
    // otherwise add fields of its own.
    const QByteArray form = "md5=" + QUrl::toPercentEncoding(md5) + "&url=" + QUrl::toPercentEncoding(objectPath);
    QPointer<KxCloudFileProxy> self(this);
    fabro::KUploadHost::uploadData(
        commonApiUrl(kAddPath), QVariantMap(), form,
        [self, finish](const QString &reply) {
            if (!self)
                return;
            const QJsonDocument document = JsonHelper::parseDocument(reply.toUtf8());
            const QString result = document.object().value(QStringLiteral("result")).toString();
            finish(document.isObject() && result.compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0);
        },
        [self, finish](KDownloadErrorInfo) {
            if (self)
                finish(false);
        },
        kAddTimeoutMs, 3);
}

} // namespace clpbrd
