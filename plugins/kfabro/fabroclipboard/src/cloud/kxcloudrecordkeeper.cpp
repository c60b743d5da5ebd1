// The favourites database and the resource library: the record's file goes
// to the object storage and is recorded in the library; another computer
// lists the record, downloads the file and puts it in place of its own when it
// signs in, and merges it into its own before each of its uploads.
#include "kxcloudrecordkeeper.h"

#include "itemdata.h"
#include "itemfolders.h"
#include "kxcloudanswers.h"
#include "kxcloudfilesync.h"
#include "kxfavoritestorage.h"
#include "kxlocalfavoritestorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"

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
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <utility>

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

// The caller's answer, or nothing when it gave none: every path may call it.
std::function<void(bool)> answerOrNothing(std::function<void(bool)> answer)
{
    return [answer = std::move(answer)](bool ok) {
        if (answer)
            answer(ok);
    };
}

// An answer from the event loop, never inside the call; none once the keeper
// is gone. Not a functor timer, which would outlive an unloaded module.
void answerLater(const QPointer<KxCloudRecordKeeper> &keeper, const std::function<void(bool)> &finish,
                 bool ok)
{
    fabro::setTimeout(0, [keeper, finish, ok] {
        if (keeper)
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

// A downloaded copy is taken only when its MD5 is the one the library
// recorded; one that cannot be read or does not match is removed.
bool readDownloadedCopy(const QString &path, const QString &md5, const char *caller, QByteArray *content)
{
    QFile downloaded(path);
    if (!downloaded.open(QIODevice::ReadOnly)) {
        QFile::remove(path);
        return false;
    }
    *content = downloaded.readAll();
    downloaded.close();
    if (md5Hex(*content) == md5)
        return true;
    logDatabase(QLatin1String(caller) + QStringLiteral(": md5 mismatch"));
    QFile::remove(path);
    return false;
}

} // namespace

KxCloudRecordKeeper::KxCloudRecordKeeper(KxCloudFileSync *sync, std::function<void()> merged, QObject *parent)
    : QObject(parent), m_sync(sync), m_merged(std::move(merged)),
      m_store(std::make_unique<KxLocalFavoriteStorage>())
{}

// The store closes with its owner.
KxCloudRecordKeeper::~KxCloudRecordKeeper() = default;

void KxCloudRecordKeeper::setHistoryManager(KxMultiClipboardDataMgr *manager)
{
    m_manager = manager;
}

QString KxCloudRecordKeeper::databasePath()
{
    return getClipboardHomeDir() + QStringLiteral("fabro_clipbrd.db");
}

QString KxCloudRecordKeeper::downloadPath()
{
    return getClipboardHomeDir() + QStringLiteral("~fabro_clipbrd.db");
}

QString KxCloudRecordKeeper::mergeBasePath()
{
    return getClipboardHomeDir() + QStringLiteral("~fabro_clipbrd.base.db");
}

void KxCloudRecordKeeper::setRecordBase(const QByteArray &content)
{
    m_recordBase = content;
    m_recordBaseMd5 = content.isEmpty() ? QString() : md5Hex(content);
    m_recordBaseKnown = true;
}

void KxCloudRecordKeeper::forgetRecordBase()
{
    m_recordBase.clear();
    m_recordBaseMd5.clear();
    m_recordBaseKnown = false;
    m_recordRowsWritten.clear();
    m_favouritesCollected.clear();
}

void KxCloudRecordKeeper::noteRecordedItem(const QString &md5)
{
    m_recordRowsWritten.insert(md5.toLower(), QDateTime::currentMSecsSinceEpoch());
}

void KxCloudRecordKeeper::noteFavouriteCollected(const QString &md5, bool collected)
{
    if (collected)
        m_favouritesCollected.insert(md5.toLower(), QDateTime::currentMSecsSinceEpoch());
    else
        m_favouritesCollected.remove(md5.toLower());
}

qint64 KxCloudRecordKeeper::favouriteTime(const QString &md5) const
{
    qint64 time = m_favouritesCollected.value(md5.toLower(), 0);
    if (const std::unique_ptr<KxMultiItemData> item = loadCollectItemData(md5))
        time = std::max(time, item->time);
    return time;
}

bool KxCloudRecordKeeper::requestResourceList(const char *caller,
                                              std::function<void(const ResourceListReply &)> listed,
                                              std::function<void(ListFailure, int)> failed)
{
    const QString userId = databaseUserId();
    // Without the service's address there is nobody to ask.
    if (userId.isEmpty() || commonApiBaseUrl().isEmpty())
        return false;
    QPointer<KxCloudRecordKeeper> self(this);
    const QString name = QLatin1String(caller);
    const QVariantMap options{{QStringLiteral("plgName"), QLatin1String(kPluginName)}};
    fabro::KFabroRequesterHost::request(
        commonApiUrl(kListPath), options, 1,
        [self, userId, name, listed, failed](const QByteArray &reply) {
            if (!self)
                return;
            // A reply for another account must not become this one's database.
            if (currentUserId() != userId) {
                failed(ListFailure::OtherUser, 0);
                return;
            }
            const ResourceListReply list = readResourceListReply(reply);
            // Only a well-formed reply may say that nothing is stored: anything
            // else would wipe the database on a broken answer.
            if (!list.wellFormed) {
                logDatabase(name + QStringLiteral(": malformed reply"));
                failed(ListFailure::Malformed, 0);
                return;
            }
            listed(list);
        },
        [self, failed](KFabroRequestErrorInfo error) {
            if (self)
                failed(ListFailure::Request, error.errorCode);
        },
        kListTimeoutMs, 0, true);
    return true;
}

void KxCloudRecordKeeper::getResourceList(std::function<void(bool)> answer)
{
    const auto finish = answerOrNothing(answer);
    QPointer<KxCloudRecordKeeper> self(this);
    auto listFailed = [self, finish](ListFailure failure, int reason) {
        if (!self)
            return;
        if (failure == ListFailure::OtherUser) {
            finish(false);
            return;
        }
        if (KxMultiClipboardDataMgr *manager = self->m_manager)
            manager->mergeCollectTags(QString(), QString());
        finish(false);
        if (self && self->m_sync)
            self->m_sync->reportDownloadFail(reason, 1, true);
    };
    auto listed = [self, finish](const ResourceListReply &list) {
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
        const QString path = databasePath();
        self->m_store->close();
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            logDatabase(QStringLiteral("getResourceList: cannot delete ") + path);
            finish(false);
            return;
        }
        self->m_store->open(path);
        self->setRecordBase(QByteArray());
        self->m_recordRowsWritten.clear();
        finish(true);
    };
    if (!requestResourceList("getResourceList", listed, listFailed))
        answerLater(this, finish, false);
}

void KxCloudRecordKeeper::downloadDatabase(const QString &url, const QString &md5,
                                           std::function<void(bool)> answer)
{
    QPointer<KxCloudRecordKeeper> self(this);
    downloadLibraryCopy(url, md5, [self, md5, answer](bool downloaded) {
        if (!self)
            return;
        const bool installed = downloaded && self->installDatabase(downloadPath(), md5);
        if (answer)
            answer(installed);
    });
}

void KxCloudRecordKeeper::downloadLibraryCopy(const QString &url, const QString &md5,
                                              std::function<void(bool)> answer)
{
    const auto finish = answerOrNothing(answer);
    const QString userId = databaseUserId();
    if (url.isEmpty() || md5.isEmpty() || userId.isEmpty()) {
        answerLater(this, finish, false);
        return;
    }

    const QString target = downloadPath();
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

    QPointer<KxCloudRecordKeeper> self(this);
    fabro::KFabroDownloadHost::download(
        {url}, param, target,
        [self, userId, target, finish](const QByteArray &) {
            if (!self)
                return;
            if (currentUserId() != userId) {
                QFile::remove(target);
                finish(false);
                return;
            }
            if (self->m_sync)
                self->m_sync->reportDownloadSuccess(1, QFileInfo(target).size(), true);
            finish(true);
        },
        [self, finish](KFabroDownloadErrorInfo error) {
            if (!self)
                return;
            finish(false);
            if (self && self->m_sync)
                self->m_sync->reportDownloadFail(error.errorCode, 1, true);
        });
}

// A favourite that another computer of the user deleted leaves a tombstone in
// the record and no row: it goes from this computer's favourites too, else the
// next gathering would upload it again as a favourite the cloud lacks. An item
// that has a row as well was collected again since, and stays; so does one
// collected here after that deletion (its own time, or when this computer
// collected it, is the later).
void KxCloudRecordKeeper::applyRecordedDeletions(KxMultiClipboardDataMgr *manager, const QStringList &md5s)
{
    for (const QString &md5 : md5s) {
        if (!isItemMd5(md5) || m_store->isItemExist(md5) || !manager->isCollectItemExist(md5))
            continue;
        qint64 deletedAt = 0;
        if (!m_store->deleteRecordTime(md5, deletedAt) || favouriteTime(md5) > deletedAt)
            continue;
        logDatabase(QStringLiteral("deleted elsewhere ") + md5);
        manager->collectItemRequest(JsonHelper::variantMapSerialize(
            {{QStringLiteral("md5"), md5}, {QStringLiteral("collect"), false}}));
    }
}

void KxCloudRecordKeeper::mergeRecordIntoFavourites(KxMultiClipboardDataMgr *manager,
                                                    const QStringList &deletions)
{
    applyRecordedDeletions(manager, deletions);
    QVariantMap tags;
    QVariantMap tagMaps;
    m_store->queryTags(QString(), tags);
    m_store->queryTagMaps(QString(), tagMaps);
    manager->mergeCollectTags(JsonHelper::variantMapSerialize(tags),
                              JsonHelper::variantMapSerialize(tagMaps));
    QVariantMap folders;
    QVariantMap folderMaps;
    m_store->queryFolders(QString(), folders);
    m_store->queryFolderMaps(QString(), folderMaps);
    manager->mergeCollectFolders(JsonHelper::variantMapSerialize(folders),
                                 JsonHelper::variantMapSerialize(folderMaps));
}

bool KxCloudRecordKeeper::installDatabase(const QString &downloadedPath, const QString &md5)
{
    if (md5.isEmpty() || !QFileInfo::exists(downloadedPath))
        return false;
    QByteArray content;
    if (!readDownloadedCopy(downloadedPath, md5, "installDatabase", &content))
        return false;

    const QString path = databasePath();
    m_store->close();
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        QFile::remove(downloadedPath);
        return false;
    }
    if (!QFile::rename(downloadedPath, path))
        return false;
    m_store->open(path);
    setRecordBase(content);
    m_recordRowsWritten.clear();

    KxMultiClipboardDataMgr *manager = m_manager;
    if (manager) {
        QStringList tombstones;
        QVariantMap records;
        if (m_store->queryDeleteRecords(QStringLiteral("{\"nolimit\":1}"), records)) {
            for (const QVariant &row : records.value(QStringLiteral("data")).toList())
                tombstones.append(row.toMap().value(QStringLiteral("md5")).toString());
        }
        mergeRecordIntoFavourites(manager, tombstones);
    }
    return true;
}

bool KxCloudRecordKeeper::mergeDownloadedDatabase(const QString &downloadedPath, const QString &md5)
{
    if (md5.isEmpty()) {
        QFile::remove(downloadedPath);
        return false;
    }
    QByteArray content;
    if (!readDownloadedCopy(downloadedPath, md5, "mergeDatabase", &content))
        return false;
    // The copy both computers began from; without one an empty database,
    // against which everything of the other copy is an addition.
    const QString basePath = mergeBasePath();
    QFile::remove(basePath);
    bool baseWritten = false;
    if (!m_recordBase.isEmpty()) {
        QFile base(basePath);
        baseWritten = base.open(QIODevice::WriteOnly) && base.write(m_recordBase) == m_recordBase.size();
    } else {
        KxLocalFavoriteStorage empty;
        empty.open(basePath);
        baseWritten = empty.isOpened();
        empty.close();
    }
    QStringList deletions;
    const bool merged = baseWritten && m_store->isOpened() &&
                        m_store->mergeRecord(downloadedPath, basePath, m_recordRowsWritten, deletions);
    QFile::remove(basePath);
    QFile::remove(downloadedPath);
    if (!merged) {
        logDatabase(QStringLiteral("mergeDatabase: not merged"));
        return false;
    }
    setRecordBase(content);
    logDatabase(QStringLiteral("mergeDatabase: merged, deleted elsewhere: %1").arg(deletions.size()));
    if (KxMultiClipboardDataMgr *manager = m_manager)
        mergeRecordIntoFavourites(manager, deletions);
    // Rows of favourites whose archives the other computer removed are gone
    // from the record: the owner's gathering uploads those archives again.
    if (m_merged)
        m_merged();
    return true;
}

void KxCloudRecordKeeper::mergeLibraryChanges(std::function<void(bool)> answer)
{
    const auto finish = answerOrNothing(answer);
    QPointer<KxCloudRecordKeeper> self(this);
    auto listed = [self, finish](const ResourceListReply &list) {
        // Nothing stored, or what is stored is the copy this one already
        // holds: nothing to merge.
        if (list.empty || (self->m_recordBaseKnown && list.md5 == self->m_recordBaseMd5)) {
            finish(true);
            return;
        }
        const QString md5 = list.md5;
        self->downloadLibraryCopy(list.url, md5, [self, md5, finish](bool downloaded) {
            if (self)
                finish(downloaded && self->mergeDownloadedDatabase(downloadPath(), md5));
        });
    };
    if (!requestResourceList("mergeLibraryChanges", listed, [finish](ListFailure, int) { finish(false); }))
        answerLater(this, finish, false);
}

void KxCloudRecordKeeper::uploadDatabase(std::function<void(bool)> answer)
{
    const auto finish = answerOrNothing(answer);
    auto finishLater = [this, finish] { answerLater(this, finish, false); };
    const QString userId = databaseUserId();
    if (userId.isEmpty()) {
        finishLater();
        return;
    }
    QFile file(databasePath());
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
    KCoreApplication *application = KCoreApplication::instance();
    if (!application || !application->getCloudSvrProxy()) {
        finishLater();
        return;
    }
    // Another computer of the user may have stored its copy since this one
    // was installed or last uploaded: its changes come in first, else this
    // upload would take them back.
    QPointer<KxCloudRecordKeeper> self(this);
    mergeLibraryChanges([self, userId, finish](bool merged) {
        if (!self)
            return;
        if (!merged) {
            finish(false);
            return;
        }
        self->storeDatabase(userId, finish);
    });
}

void KxCloudRecordKeeper::storeDatabase(const QString &userId, std::function<void(bool)> answer)
{
    const auto finish = answerOrNothing(answer);
    QFile file(databasePath());
    if (currentUserId() != userId || !file.open(QIODevice::ReadOnly)) {
        answerLater(this, finish, false);
        return;
    }
    const QByteArray content = file.readAll();
    file.close();
    if (content.isEmpty()) {
        answerLater(this, finish, false);
        return;
    }
    const QString md5 = md5Hex(content);
    const QString key = QLatin1String(kKeyPrefix) + userId;
    QPointer<KxCloudRecordKeeper> self(this);
    const auto recorded = [self, content, finish](bool ok) {
        // What the library holds now is this copy: the next upload merges
        // only what another computer stores after it.
        if (ok && self)
            self->setRecordBase(content);
        finish(ok);
    };
    fabro::KUploadHost::uploadToJy3(
        content, QLatin1String(kBucket), key,
        [self, md5, key, recorded](const QString &objectName) {
            if (self)
                self->addResource(md5, key, objectName, recorded);
        },
        [self, finish](fabro::Jy3UploadErrorInfo error) {
            if (!self)
                return;
            logDatabase(QStringLiteral("uploadDatabase: storage error ") + error.errorMsg);
            finish(false);
        },
        kStorageTimeoutMs, QString(), QString());
}

void KxCloudRecordKeeper::addResource(const QString &md5, const QString &key, const QString &objectName,
                                      std::function<void(bool)> answer)
{
    const auto finish = answerOrNothing(answer);
    if (commonApiBaseUrl().isEmpty()) {
        answerLater(this, finish, false);
        return;
    }
    const QString objectPath = key + QLatin1Char('/') + objectName;
    // Form values are encoded: an object path holding "&" or "=" would
    // otherwise add fields of its own.
    const QByteArray form = "md5=" + QUrl::toPercentEncoding(md5) + "&url=" + QUrl::toPercentEncoding(objectPath);
    QPointer<KxCloudRecordKeeper> self(this);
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
