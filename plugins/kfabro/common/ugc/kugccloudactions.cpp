/*
 * Talks to the cloud and the resource library: uploads a file and its thumbnails, adds and removes
 * library entries, downloads and deletes cloud files. The actions share one record, through which
 * the results of one reach the next: the upload sets cloudFileId and the thumbnail step
 * previewCdnLinks, and adding an entry needs both. Answers arrive through callbacks holding a
 * guarded pointer, so a late one finds out whether its action still exists. Only the file upload
 * has a rollback here; it deletes the cloud file that its own run committed.
 */
#include "kugccloudactions.h"

#include "kfabroresourceugcservice.h"

#include <kdeferredcalls.h>
#include <kfabrocommonhelper.h>
#include <kfabrorequesterhost.h>
#include <kmoduleownedobjects.h>
#include <kpromise.h>
#include <kthreadrunner.h>
#include <kuploadhost.h>
#include <kxapphelpers.h>
#include <kxcloudfileproxyex.h>
#include <kxmoduleinfo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStorageInfo>

#include <algorithm>

namespace {

const int kRequestTimeoutMs = 5000;
const char kThumbBucket[] = "zolq-cdn-fabro/zolq_cdn_fabro";
const int kThumbTimeout = 60000;

// A body that is broken JSON, or JSON but not an object, becomes an empty object. Lookups then
// give empty values, so callers treat such a reply as "not ok" without a separate parse error.
QJsonObject replyObject(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? document.object() : QJsonObject();
}

bool resultIsOk(const QByteArray &body)
{
    return replyObject(body).value(QStringLiteral("result")).toString() == QLatin1String("ok");
}

// Text that is no whole number gives 0: "123" becomes 123, "abc" becomes 0.
qint64 integerOf(const QVariant &value)
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? number : 0;
}

QString clientId()
{
    return buildRmspParam(KxModuleInfo::instance()->moduleName());
}

// Encodes the characters that would otherwise split a query: "a&b" becomes "a%26b" and stays one
// value.
QString queryValue(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

// ---- Cloud upload ----

KUgcCloudResourceUploadAction::KUgcCloudResourceUploadAction(QPointer<KxCloudFileProxyEx> proxy)
    : m_proxy(std::move(proxy))
{}

// The upload is a chain of three steps: ask for an upload address, transfer the file, commit it.
// Local tests come first, so a missing file or a full disk costs no request. The steps pass their
// results on in the shared `request` map, and the last one ends in onCommitted.
void KUgcCloudResourceUploadAction::exec()
{
    const KUgcResourceInfo start = copy();
    if (!m_proxy || !KFabroResourceUgcService::isRegularFile(start.localFilePath)) {
        const auto callback = failureCallback;
        callback(start);
        return;
    }
    // Space is measured on the volume that holds the sync folder. If that path belongs to no valid
    // volume, the root volume stands in for it.
    QStorageInfo storage(m_proxy->getSyncFileRoot());
    if (!storage.isValid())
        storage = QStorageInfo::root();
    // bytesAvailable can be -1 when the space is unknown. Cast straight to unsigned, that would
    // look like an enormous free space; raised to 0 first, it refuses every file that is not
    // empty.
    if (static_cast<quint64>(qMax<qint64>(0, storage.bytesAvailable())) < start.size) {
        failWith(KUgcEnum::CLOUD_CACHE_IS_FULL_ERROR);
        return;
    }
    m_running = true;
    // Holds the fields of the first request and later "data" and "newfilename" from the answers.
    // Each step captures the pointer, so the map lives as long as the chain needs it.
    auto request = std::make_shared<QVariantMap>();
    // The folder path comes with "|" between its parts and is sent with "/": "a|b" becomes "a/b".
    request->insert(QStringLiteral("folder"), makeCloudFolderPath(start.resType).replace(QLatin1Char('|'), QLatin1Char('/')));
    request->insert(QStringLiteral("filename"), makeCloudFileName(start));
    request->insert(QStringLiteral("filesize"), static_cast<qint64>(start.size));
    request->insert(QStringLiteral("sha1"), start.sha1);

    const QPointer<KUgcCloudResourceUploadAction> self(this);
    // Two conditions are needed: the pointer covers an action already deleted, m_running one that
    // was rolled back but still exists because its deletion is deferred.
    auto alive = [self] { return self && self->m_running; };
    // Every step ends its part of the chain (resolve or reject) also when it
    // drops a late answer, so that the chain ends and deletes itself.
    fabro::KPromise::create([self, alive, request](std::function<void()> resolve, std::function<void()> reject) {
        if (!alive()) {
            reject();
            return;
        }
        KFabroResourceUgcService::requestUpload(
            *request,
            [self, alive, request, resolve, reject](const QVariantMap &data) {
                if (!alive()) {
                    reject();
                    return;
                }
                // An answer counts only with all three fields: the transfer needs the address and
                // its headers, the commit needs the parent id. Testing here keeps a useless answer
                // from starting a transfer.
                if (data.contains(QStringLiteral("headers")) && data.contains(QStringLiteral("url")) &&
                    data.contains(QStringLiteral("parentid"))) {
                    request->insert(QStringLiteral("data"), data);
                    resolve();
                    return;
                }
                self->failWith(KUgcEnum::CLOUD_NETWORK_ERROR);
                reject();
            },
            [self, alive, reject](KFabroRequestErrorInfo) {
                if (alive())
                    self->failWith(KUgcEnum::CLOUD_NETWORK_ERROR);
                reject();
            });
    })
        ->then([self, alive, request](std::function<void()> resolve, std::function<void()> reject) {
            if (!alive()) {
                reject();
                return;
            }
            const QVariantMap data = request->value(QStringLiteral("data")).toMap();
            KFabroResourceUgcService::transferFile(
                data.value(QStringLiteral("headers")).toMap(), data.value(QStringLiteral("url")).toString(),
                self->m_info->localFilePath,
                [self, alive, request, resolve, reject](const QString &newFileName) {
                    if (!alive()) {
                        reject();
                        return;
                    }
                    // The transfer can end without an error and still bring no name. The commit
                    // has to send that name, so an empty one ends the run here.
                    if (newFileName.isEmpty()) {
                        self->failWith(KUgcEnum::CLOUD_NETWORK_ERROR);
                        reject();
                        return;
                    }
                    request->insert(QStringLiteral("newfilename"), newFileName);
                    resolve();
                },
                [self, alive, reject](KDownloadErrorInfo) {
                    if (alive())
                        self->failWith(KUgcEnum::CLOUD_NETWORK_ERROR);
                    reject();
                },
                [self, alive](int percent) {
                    // The host also counts the answer's bytes: a percent below one
                    // reported before is that phase, not the file going back.
                    if (!alive() || qMin(percent, 99) <= self->m_transferPercent)
                        return;
                    // Capped at 99, because 100 is reported only after the commit. Reports of 40,
                    // 60, 55 and 100 reach the caller as 40, 60 and 99.
                    self->m_transferPercent = qMin(percent, 99);
                    self->progress(self->m_transferPercent);
                });
        })
        ->then([self, alive, request](std::function<void()> resolve, std::function<void()> reject) {
            if (!alive()) {
                reject();
                return;
            }
            const KUgcResourceInfo &info = *self->m_info;
            const QVariantMap data = request->value(QStringLiteral("data")).toMap();
            // The file name is read back from `request`, not built again, so that the commit names
            // the file that was asked for. "etag" carries the local MD5, while "sha1" carries the
            // name returned by the transfer.
            const QVariantMap body{
                {QStringLiteral("etag"), info.md5},
                {QStringLiteral("filename"), request->value(QStringLiteral("filename"))},
                {QStringLiteral("filesize"), static_cast<qint64>(info.size)},
                {QStringLiteral("parent_id"), integerOf(data.value(QStringLiteral("parentid")))},
                {QStringLiteral("sha1"), request->value(QStringLiteral("newfilename"))}};
            // Set before the call: if the answer came before commitUpload returned, onCommitted
            // would clear the flag first and a later assignment would leave it set for good. A
            // rollback would then wait for an answer that had already come.
            self->m_commitInFlight = true;
            KFabroResourceUgcService::commitUpload(
                body,
                [self, resolve](const QString &id) {
                    // Unlike the steps before, this one does not ask `alive`. After a rollback
                    // onCommitted must still learn the id, or the new cloud file would be left
                    // behind.
                    if (self)
                        self->onCommitted(id);
                    resolve();
                },
                [self, reject](KDownloadErrorInfo) {
                    if (self)
                        self->onCommitted(QString());
                    reject();
                });
        })
        ->start();
}

// Receives both outcomes of the commit; an empty id stands for failure. The rollback test comes
// first, because the caller must hear nothing more of a run that was rolled back, whichever way
// the commit ended.
void KUgcCloudResourceUploadAction::onCommitted(const QString &id)
{
    m_commitInFlight = false;
    if (m_rolledBack) {
        // Rolled back while the commit was on its way: the file it made goes too.
        m_committedId = id;
        deleteCommittedFile();
        return;
    }
    if (!m_running)
        return;
    if (id.isEmpty()) {
        failWith(KUgcEnum::CLOUD_NETWORK_ERROR);
        return;
    }
    // The id is kept twice: cloudFileId in the record is for the later actions and the caller,
    // m_committedId marks the file as made by this run and is the one id that a rollback deletes.
    m_committedId = id;
    m_info->cloudFileId = id;
    progress(100);
    succeed();
}

// What happens depends on how far the run got. With nothing committed the action just deletes
// itself later; with a commit under way it waits for onCommitted; with a committed file it sends
// the delete request and goes after the answer. A second call sends no second request.
void KUgcCloudResourceUploadAction::rollback()
{
    // Out of the task: the task's deletion must not take the delete request's
    // owner; an unload of the module takes it still.
    if (parent()) {
        setParent(nullptr);
        fabro::deleteWithModule(this);
    }
    // Makes `alive` false, so answers to the first two steps are dropped from here on without a
    // report.
    m_running = false;
    if (m_rolledBack)
        return;
    m_rolledBack = true;
    if (m_commitInFlight)
        return; // onCommitted deletes what the commit names
    deleteCommittedFile();
}

void KUgcCloudResourceUploadAction::deleteCommittedFile()
{
    // Only the file this run made: an id the page gave names a file of someone's earlier upload.
    if (m_committedId.isEmpty() || !m_proxy) {
        deleteLater();
        return;
    }
    const QPointer<KUgcCloudResourceUploadAction> self(this);
    // Used for success and failure alike: the rollback has nobody to report to, so a failed delete
    // also just ends the action.
    auto done = [self] {
        if (self)
            self->deleteLater();
    };
    KFabroResourceUgcService::deleteCloudFile(
        m_committedId, m_proxy->corpSpecialGroupId(), [done](const QString &) { done(); },
        [done](KDownloadErrorInfo) { done(); });
}

// ---- Thumbnails to the object storage ----

void KUgcThumbUploadJy3Action::exec()
{
    if (!m_info) {
        failDefault();
        return;
    }
    const QPointer<KUgcThumbUploadJy3Action> self(this);
    // The executors hold the record itself, not only the action, so resType can still be read if
    // the action is deleted before one of them runs.
    const std::shared_ptr<KUgcResourceInfo> info = m_info;
    const QStringList paths = m_info->localThumbFilePaths;
    const int n = paths.size();
    QList<fabro::Executor> executors;
    for (int i = 0; i < n; ++i) {
        const QString path = paths.at(i);
        // Uploads one preview. It carries its index `i` because the answers may come in another
        // order than the requests.
        executors.append([path, info, self, i, n](std::function<void()> resolve, std::function<void()> reject) {
            QFile file(path);
            // An unreadable preview is a failed upload, not an empty object.
            if (!KFabroResourceUgcService::isRegularFile(path) || !file.open(QIODevice::ReadOnly)) {
                reject();
                return;
            }
            const QByteArray data = file.readAll();
            // readAll gives an empty array for a read error and for an empty file, and a partly
            // read file can still hold some bytes, so both tests are needed.
            if (file.error() != QFileDevice::NoError || data.isEmpty()) {
                reject();
                return;
            }
            const QString key = KFabroResourceUgcService::thumbStorageKey(info->resType);
            const QString fileName = QFileInfo(path).fileName();
            // Everything behind the first dot is the suffix: "cat_1.png" gives "png", and a name
            // without a dot gives an empty one.
            const int dot = fileName.indexOf(QLatin1Char('.'));
            const QString suffix = dot < 0 ? QString() : fileName.mid(dot + 1);
            fabro::KUploadHost::uploadToJy3(
                data, QLatin1String(kThumbBucket), key,
                [self, key, i, n, resolve](const QString &objectName) {
                    if (self) {
                        // The link is a path without a host: key "k" and object "o" give "/k/o".
                        const QString link =
                            QUrl(QStringLiteral("/%1/%2").arg(key, objectName), QUrl::TolerantMode).toString();
                        self->m_links.append({i, link});
                        // With three previews the reports are 33, 66 and 99. The last would be
                        // 100, which is left to the step that has stored the links in the record.
                        // `n` is at least 1 here, since an executor exists only for a path.
                        const float percent = float(self->m_links.size()) * 100.0f / float(n);
                        self->progress(qMin(99, static_cast<int>(percent)));
                    }
                    resolve();
                },
                [reject](fabro::Jy3UploadErrorInfo) { reject(); }, kThumbTimeout, suffix, QString());
        });
    }
    fabro::KPromise::fromExecutors(executors)
        ->then(
            [self](std::function<void()> resolve, std::function<void()>) {
                if (self && self->m_info) {
                    self->progress(100);
                    // Sorted by index, so the links stand in the order of the local previews. That
                    // order matters later: the library entry takes the first link as its
                    // thumbnail.
                    QList<QPair<int, QString>> links = self->m_links;
                    std::sort(links.begin(), links.end(),
                              [](const QPair<int, QString> &a, const QPair<int, QString> &b) { return a.first < b.first; });
                    for (const auto &link : qAsConst(links))
                        self->m_info->previewCdnLinks.append(link.second);
                    self->succeed();
                }
                // `resolve` belongs to the chain, not to the action, so it can be called even if
                // the success callback has ended the task.
                resolve();
            },
            [self](std::function<void()> resolve, std::function<void()>) {
                // The links collected so far stay in m_links and do not reach the record, so a
                // failed step leaves no partial list of previews there.
                if (self && self->m_info)
                    self->failWith(KUgcEnum::JY3_UPLOAD_ERROR);
                resolve();
            })
        ->start();
}

// ---- The resource library ----

QByteArray KUgcFabroAddRecordAction::addBody(const KUgcResourceInfo &info)
{
    // The first preview serves as both the big and the small thumbnail; without previews both
    // addresses are empty.
    const QString thumb = info.previewCdnLinks.isEmpty() ? QString() : info.previewCdnLinks.first();
    const QJsonObject meta{{QStringLiteral("file_id"), info.cloudFileId},
                           {QStringLiteral("moban_type"), 1},
                           {QStringLiteral("filesize"), static_cast<qint32>(info.size)},
                           {QStringLiteral("md5"), info.md5},
                           {QStringLiteral("storage_url"), QString()},
                           {QStringLiteral("thumb_big_url"), thumb},
                           {QStringLiteral("thumb_small_url"), thumb},
                           {QStringLiteral("author"), QString()},
                           {QStringLiteral("author_url"), QString()},
                           {QStringLiteral("state"), 1},
                           {QStringLiteral("ext"), QString()}};
    // Filled for templates alone; other kinds send an empty list, and their preview shows up only
    // as the thumbnail.
    QJsonArray previews;
    if (info.resType == KUgcEnum::TEMPLATE) {
        for (const QString &link : info.previewCdnLinks)
            previews.append(QJsonObject{{QStringLiteral("image_url"), link}, {QStringLiteral("type"), 1}});
    }
    const QJsonObject entry{{QStringLiteral("meta"), meta},
                            {QStringLiteral("previews"), previews},
                            {QStringLiteral("mb_name"), info.name},
                            {QStringLiteral("resource_type"), info.resType},
                            {QStringLiteral("file_format"), info.suffix},
                            {QStringLiteral("mb_app"), info.appType},
                            {QStringLiteral("platform"), 8},
                            {QStringLiteral("resource_from"), QStringLiteral("user")},
                            {QStringLiteral("position"), 1}};
    // The body is a list, so the single entry is wrapped in an array.
    return QJsonDocument(QJsonArray{entry}).toJson(QJsonDocument::Compact);
}

void KUgcFabroAddRecordAction::exec()
{
    if (!m_info) {
        failDefault();
        return;
    }
    const QPointer<KUgcFabroAddRecordAction> self(this);
    const QUrl url =
        KFabroResourceUgcService::libraryUrl(QStringLiteral("/user_collect/v2/add?rmsp=%1").arg(queryValue(clientId())));
    auto onFailure = [self](KFabroRequestErrorInfo) {
        if (self && self->m_info)
            self->failWith(KUgcEnum::FABRO_ADD_RECORD_ERROR);
    };
    // Without an address no request is made, and the failure comes from a zero timeout, not from
    // inside exec. It takes the same path as a failed request, so both give the same error code.
    if (url.isEmpty()) {
        fabro::setOwnedTimeout(this, 0, [onFailure] { onFailure(KFabroRequestErrorInfo()); });
        return;
    }
    const QVariantMap options{
        {QStringLiteral("header"), QVariantMap{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}}},
        {QStringLiteral("data"), QString::fromUtf8(addBody(*m_info))}};
    fabro::KFabroRequesterHost::request(
        url, options, 2,
        [self](const QByteArray &body) {
            if (!self || !self->m_info)
                return;
            const QJsonObject reply = replyObject(body);
            // Each level may be missing: a wrong type gives an empty object or array, and at(0) of
            // an empty array gives an undefined value. A malformed reply thus ends as an empty id,
            // which the test below refuses.
            const QJsonObject first = reply.value(QStringLiteral("data"))
                                          .toObject()
                                          .value(QStringLiteral("list"))
                                          .toArray()
                                          .at(0)
                                          .toObject();
            // Going through a variant accepts an id sent as a number or as text: 42 and "42" both
            // give "42". toString on the JSON value itself would return nothing for a number.
            const QString id = first.value(QStringLiteral("id")).toVariant().toString();
            // Without the entry's id the library holds nothing the page could name.
            if (reply.value(QStringLiteral("result")).toString() != QLatin1String("ok") || id.isEmpty()) {
                self->failWith(KUgcEnum::FABRO_ADD_RECORD_ERROR);
                return;
            }
            self->m_info->id = id;
            self->m_info->internExtraInfo.insert(QStringLiteral("collect_id"),
                                                 first.value(QStringLiteral("collect_id")).toVariant().toString());
            self->progress(100);
            self->succeed();
        },
        onFailure, kRequestTimeoutMs, 0, true);
}

void KUgcFabroRemoveRecordAction::exec()
{
    if (!m_info) {
        failDefault();
        return;
    }
    const QPointer<KUgcFabroRemoveRecordAction> self(this);
    // Both values go into one arg call, which replaces the markers in a single pass. With two
    // chained calls, a "%26" in the first encoded value could be taken for a marker by the second.
    const QUrl url = KFabroResourceUgcService::libraryUrl(
        QStringLiteral("/user_collect/v1/del?rmsp=%1&collect_ids=%2").arg(queryValue(clientId()), queryValue(m_info->id)));
    auto onFailure = [self](KFabroRequestErrorInfo) {
        if (self && self->m_info)
            self->failWith(KUgcEnum::FABRO_DELETE_RECORD_ERROR);
    };
    if (url.isEmpty()) {
        fabro::setOwnedTimeout(this, 0, [onFailure] { onFailure(KFabroRequestErrorInfo()); });
        return;
    }
    fabro::KFabroRequesterHost::request(
        url, QVariantMap(), 4,
        [self](const QByteArray &body) {
            if (!self || !self->m_info)
                return;
            // An answer that arrived is not yet a success; the body has to say "ok", so an
            // unreadable one counts as a failed removal.
            if (!resultIsOk(body)) {
                self->failWith(KUgcEnum::FABRO_DELETE_RECORD_ERROR);
                return;
            }
            self->progress(100);
            self->succeed();
        },
        onFailure, kRequestTimeoutMs, 0, false);
}

// ---- Download ----

KUgcCloudResourceDownloadAction::KUgcCloudResourceDownloadAction(QPointer<KxCloudFileProxyEx> proxy)
    : m_proxy(std::move(proxy))
{}

// Looks for the resource in its local folder first and fetches it only if no file there has the
// right digest. A match sets localFilePath and succeeds without any request.
void KUgcCloudResourceDownloadAction::exec()
{
    if (!m_proxy || !m_info) {
        failDefault();
        return;
    }
    if (m_info->cloudFileId.isEmpty()) {
        fail();
        return;
    }
    const QString folder = KFabroResourceUgcService::resourceDir(*m_info);
    const QString name = sanitizedPathComponent(m_info->name);
    // Without a folder there is no place to save to, and without a name the save path would be the
    // folder itself.
    if (folder.isEmpty() || name.isEmpty()) {
        failWith(KUgcEnum::CLOUD_NETWORK_ERROR);
        return;
    }
    const QString savePath = folder + QDir::separator() + name;
    // Lower-cased because the comparison with the computed digest below is case-sensitive.
    const QString md5 = m_info->md5.toLower();
    if (md5.isEmpty()) {
        fetch(folder, savePath); // nothing to recognise a file by
        return;
    }
    // A file there counts only when it is the resource: its MD5, off the UI thread.
    const KUgcResourceInfo record = *m_info;
    auto found = std::make_shared<QString>();
    const QPointer<KUgcCloudResourceDownloadAction> self(this);
    fabro::KTaskSchduler::postTaskAndReply(
        0,
        [folder, record, md5, found](const volatile bool &) {
            // Stops at the first match, so the files behind it are not hashed. With no match
            // `found` stays empty, and the reply takes that as the sign to download.
            for (const QString &path : KFabroResourceUgcService::filesBySuffix(folder, record)) {
                if (QString::fromLatin1(KFabroResourceUgcService::fileDigests(path).value(QStringLiteral("md5")).toByteArray()) ==
                    md5) {
                    *found = path;
                    return;
                }
            }
        },
        KThreadTaskLocation("KUgcCloudResourceDownloadAction::exec", "kugccloudactions", __LINE__),
        [self, found, folder, savePath](const volatile bool &) {
            if (!self || !self->m_info)
                return;
            if (found->isEmpty()) {
                self->fetch(folder, savePath);
                return;
            }
            self->m_info->localFilePath = *found;
            self->progress(100);
            self->succeed();
        });
}

// Needs a record, which both callers have tested just before. The file id is copied out at once,
// so the first step can send its request without looking at the action again.
void KUgcCloudResourceDownloadAction::fetch(const QString &folder, const QString &savePath)
{
    auto request = std::make_shared<QVariantMap>();
    request->insert(QStringLiteral("savePath"), folder);
    const QPointer<KUgcCloudResourceDownloadAction> self(this);
    const QString fileId = m_info->cloudFileId;
    fabro::KPromise::create([self, request, fileId](std::function<void()> resolve, std::function<void()> reject) {
        KFabroResourceUgcService::requestFileUrl(
            fileId,
            [request, resolve](const QString &url) {
                // Stores the address without asking for the action; the next step tests that
                // before it downloads anything.
                request->insert(QStringLiteral("url"), url);
                resolve();
            },
            [self, reject](KFabroRequestErrorInfo) {
                if (self && self->m_info)
                    self->failWith(KUgcEnum::CLOUD_NETWORK_ERROR);
                reject();
            });
    })
        ->then([self, request, savePath](std::function<void()> resolve, std::function<void()>) {
            if (!self || !self->m_info) {
                // With the action gone nothing is left to report, but the step still resolves so
                // that the chain can finish.
                resolve();
                return;
            }
            KFabroResourceUgcService::downloadFile(
                request->value(QStringLiteral("url")).toString(), savePath,
                [self, savePath, resolve](const QString &, const QByteArray &, const QVariantMap &) {
                    if (self && self->m_info) {
                        // What was saved at the save path is the resource, not any file with its suffix.
                        if (KFabroResourceUgcService::isRegularFile(savePath)) {
                            self->m_info->localFilePath = savePath;
                            self->progress(100);
                            self->succeed();
                        } else {
                            self->failWith(KUgcEnum::CLOUD_NETWORK_ERROR);
                        }
                    }
                    resolve();
                },
                [self, resolve](KDownloadErrorInfo, const QVariantMap &) {
                    if (self && self->m_info)
                        self->failWith(KUgcEnum::CLOUD_NETWORK_ERROR);
                    // Resolved, not rejected, after a failure too: the action has already reported
                    // it and no step follows.
                    resolve();
                },
                [self](int percent) {
                    if (self && self->m_info)
                        self->progress(percent);
                });
        })
        ->start();
}

// ---- Cloud delete ----

KUgcCloudResourceDeleteAction::KUgcCloudResourceDeleteAction(QPointer<KxCloudFileProxyEx> proxy)
    : m_proxy(std::move(proxy))
{}

void KUgcCloudResourceDeleteAction::exec()
{
    if (!m_proxy || !m_info) {
        failDefault();
        return;
    }
    // Both ids are required though only cloudFileId is sent: a record without a library id is
    // refused before anything is deleted.
    if (m_info->cloudFileId.isEmpty() || m_info->id.isEmpty()) {
        fail();
        return;
    }
    // The id is sent as a number: anything else would name file 0.
    if (!KFabroResourceUgcService::isCloudId(m_info->cloudFileId)) {
        failWith(KUgcEnum::CLOUD_NETWORK_ERROR);
        return;
    }
    const QPointer<KUgcCloudResourceDeleteAction> self(this);
    KFabroResourceUgcService::deleteCloudFile(
        m_info->cloudFileId, m_proxy->corpSpecialGroupId(),
        [self](const QString &text) {
            if (!self || !self->m_info)
                return;
            // The reply text is read here, unlike in the upload's rollback, because the caller
            // must learn whether the file has really gone.
            if (!resultIsOk(text.toUtf8())) {
                self->failWith(KUgcEnum::CLOUD_NETWORK_ERROR);
                return;
            }
            self->progress(100);
            self->succeed();
        },
        [self](KDownloadErrorInfo) {
            if (self && self->m_info)
                self->failWith(KUgcEnum::CLOUD_NETWORK_ERROR);
        });
}
