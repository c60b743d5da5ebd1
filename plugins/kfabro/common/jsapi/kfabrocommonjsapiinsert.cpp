// The insertion of online resources: a page asks for a resource, its handler
// completes the request, the batch download fetches what is missing and the
// core library applies it to the open document.
#include "kfabrobatchdownload.h"
#include "kfabrocommonhelper.h"
#include "kfabrocommonjsapi.h"
#include "kfabroresourcepaths.h"
#include "kxapphelpers.h"
#include "kxfabrocore.h"
#include "kxfabrotpfeatureutil.h"
#include "kxresourcehandlers.h"

#include <jsonhelper.h>
#include <kxwebviewjscontext.h>

#include <QJsonObject>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace {

// The folder a resource has for itself in the resource shop (never a cache
// shared by resources); empty when the type or id cleans to nothing.
QString ownResourceFolder(const QString &resType, const QString &id)
{
    // Both parts are cleaned separately before they are joined. An empty result tells
    // insertOnlineResource that the resource has no folder of its own.
    const QString type = sanitizedPathComponent(resType);
    const QString name = sanitizedPathComponent(id);
    if (type.isEmpty() || name.isEmpty())
        return QString();
    return QDir::cleanPath(getTemplatesDir() + QStringLiteral("/fabroresourceshop/") + type +
                           QLatin1Char('/') + name);
}

// The MD5 of the whole file as lower-case hexadecimal, read in pieces; empty
// when it cannot be read or when `stop` is set meanwhile.
QString streamedMd5(const QString &path, const std::atomic<bool> &stop)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray block;
    while (!file.atEnd()) {
        // Asked before each block, so a stop request waits for one block at most and not for the
        // whole file.
        if (stop.load())
            return QString();
        block = file.read(1 << 20);
        // A failing read returns nothing and may never bring the file to its end; without this
        // test the loop could run forever.
        if (block.isEmpty() && file.error() != QFileDevice::NoError)
            return QString();
        hash.addData(block);
    }
    // An empty file still has a digest of 32 digits, so an empty string can only mean a failure or
    // a stop.
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

// Answers at once when the arguments, the place or the file rule out a match. Otherwise the file
// is hashed on m_hashPool and the answer is published later from a context rebuilt out of its
// stored text.
void KFabroCommonJsApi::fileExistWithMD5(KxWebViewJSContext &context)
{
    const QVariantMap args = context.convertToMap();
    const QString filePath = args.value(QStringLiteral("filePath")).toString();
    const QString md5 = args.value(QStringLiteral("md5")).toString();
    if (filePath.isEmpty() || md5.isEmpty()) {
        setScriptCallError(context, QStringLiteral("input json invalid. no filePath or md5"));
        return;
    }
    // A page learns about files only where the module keeps resources.
    if (!isAllowedCommercialPath(filePath) || !QFileInfo(filePath).isFile()) {
        // A path outside the allowed folders gets the same answer as a missing file, so the page
        // cannot tell the two apart.
        context.reply().insert(QStringLiteral("exist"), false);
        setResult(context, QVariantMap{{QStringLiteral("exist"), false}});
        return;
    }
    // The result is not known when this method returns; the queued step below publishes it itself.
    context.setDefaultPublishResult(false);
    // The context is only borrowed for this call, so its text is copied and parsed again once the
    // hash is ready.
    const QString stored = context.toText();
    // The worker holds its own share of the flag, so the flag stays readable even if this object
    // goes while a file is being hashed.
    const std::shared_ptr<std::atomic<bool>> stop = m_hashStop;
    QPointer<KFabroCommonJsApi> self(this);
    m_hashPool.start([self, stop, stored, filePath, md5] {
        const QString hash = streamedMd5(filePath, *stop);
        // A stopped run publishes nothing: its empty hash says nothing about the file.
        if (stop->load())
            return;
        // An unreadable file counts as not existing. Case is ignored because streamedMd5 writes
        // lower case and the page may send capitals.
        const bool exist = !hash.isEmpty() && hash.compare(md5, Qt::CaseInsensitive) == 0;
        // Queued to the thread this object lives in, so the result is set and published there and
        // not on the pool's thread.
        QMetaObject::invokeMethod(
            self.data(),
            [self, stored, exist] {
                if (!self)
                    return;
                KxWebViewJSContext answer;
                if (!answer.parse(stored))
                    return;
                answer.reply().insert(QStringLiteral("exist"), exist);
                self->setResult(answer, QVariantMap{{QStringLiteral("exist"), exist}});
                self->publishResult(answer);
            },
            Qt::QueuedConnection);
    });
}

// A resource already present is applied within the call. Otherwise the request is parked in
// m_pendingDownloads, and the download's success or error slot finishes it.
void KFabroCommonJsApi::insertOnlineResource(KxWebViewJSContext &context)
{
    const QVariantMap args = context.convertToMap();
    if (args.isEmpty()) {
        setScriptCallError(context, QStringLiteral("input json empty"));
        return;
    }
    const QString resType = args.value(QStringLiteral("resType")).toString();
    if (resType.isEmpty()) {
        setScriptCallError(context, QStringLiteral("input json invalid. no restype."));
        return;
    }
    const QString id = args.value(QStringLiteral("resInfo")).toMap().value(QStringLiteral("id")).toString();
    if (id.isEmpty()) {
        setScriptCallError(context, QStringLiteral("input json invalid. no id."));
        return;
    }
    KxResourcesHandler *handler = KxResourcesHandlerHosts::instance()->getHandler(resType);
    if (!handler) {
        // Types without a handler take the other route, which is tracked in m_externalDownloadIds
        // and reports in its own message form.
        downloadAndApplyOnlineRes(context);
        return;
    }
    beforeInsertResource(args);
    KxFabroPendingDownload request{resType, id, args};
    if (QObject *page = widget())
        request.args.insert(QStringLiteral("hostKLMInfo"), page->property("klmInfo").toMap());
    const QString ownFolder = ownResourceFolder(resType, id);
    // Asked before the handler or the batch gets a chance to create the folder, since endInsertion
    // may remove only a folder that was not there before. An empty path counts as existing, so
    // nothing is removed for it.
    const bool ownFolderExisted = ownFolder.isEmpty() || QFileInfo::exists(ownFolder);
    const QString problem = handler->checkParams(request);
    if (!problem.isEmpty()) {
        setScriptCallError(context, problem);
        return;
    }
    // Fills in the request before isResourceExist and getDownloadList receive it, so the order of
    // these calls matters.
    handler->fillResourcePath(request);
    if (handler->isResourceExist(request)) {
        beforeApplyResource(request);
        applyDownloadedResource(request);
        afterOnlineResourceInsert(request);
        return;
    }
    // The type and id joined, so "font" and "12" give "font12". The download slots receive this
    // same text as resId and look it up.
    const QString key = resType + id;
    // A page that asks again while the download runs hears the running download's events.
    if (m_pendingDownloads.contains(key))
        return;
    KxFabroResDownloadInfo info = handler->getDownloadList(request);
    // Replaces whatever key the handler set; otherwise the manager's signals would not match the
    // entry in m_pendingDownloads.
    info.key = key;
    // Stored before the start, so that a signal sent while the download starts already finds it.
    // The folder is kept only when it did not exist before.
    m_pendingDownloads.insert(key, {request, ownFolderExisted ? QString() : ownFolder});
    if (!KFabroBatchDownloadMgr::instance()->startDownload(
            info.key, info.saveDir, info.files, info.removeDirOnFailure, QString(), QVariantMap())) {
        // Nothing runs for the key: no signal would ever end the insertion.
        KFabroDownloadErrorInfo error;
        error.errorCode = -1;
        error.errorMsg = QStringLiteral("download not started");
        // Also takes the entry out again; left in place, it would make the check above swallow
        // each later request for this resource.
        endInsertion(key, error);
    }
}

void KFabroCommonJsApi::downloadAndApplyOnlineRes(KxWebViewJSContext &context)
{
    const QVariantMap args = context.convertToMap();
    if (args.isEmpty()) {
        setScriptCallError(context, QStringLiteral("input json empty"));
        return;
    }
    beforeInsertResource(args);
    KxFabroResDownloadInfo info;
    // A false result ends the call before an id is recorded or a download started.
    if (!prepareDownloadInfo(args, info)) {
        setScriptCallError(context, QStringLiteral("input json invalid: param is wrong."));
        return;
    }
    // Recorded before the start, so that early signals are recognised. The slots here look only at
    // the key, and the value stays empty.
    m_externalDownloadIds.insert(info.key, QString());
    KFabroBatchDownloadMgr::instance()->startDownload(info.key, info.saveDir, info.files, true,
                                                      info.extraText, info.extraInfo);
    // This reply tells the page only that the call was taken. Progress, success and errors follow
    // as separate events.
    context.reply().insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
    context.reply().insert(QStringLiteral("errormsg"), QStringLiteral("success"));
    afterOnlineResourceInsert({QString(), info.key, QVariantMap()});
}

// An id found in neither map is ignored. Handler downloads report resType and id through
// formatResult, the others an envelope with callstatus and only the id.
void KFabroCommonJsApi::onUpdateResDownloadProgress(QString resId, int proRate)
{
    if (m_pendingDownloads.contains(resId)) {
        // The reference binds to a member of the temporary that value() returns, which keeps that
        // temporary alive to the end of the block.
        const KxFabroPendingDownload &request = m_pendingDownloads.value(resId).request;
        callbackToJS(QStringLiteral("onDownloadProgress"),
                     formatResult(QVariantMap{{QStringLiteral("resType"), request.resType},
                                              {QStringLiteral("id"), request.id},
                                              {QStringLiteral("percent"), proRate}}),
                     true);
    } else if (m_externalDownloadIds.contains(resId)) {
        callbackToJS(QStringLiteral("onDownloadProgress"),
                     JsonHelper::convertQJsonToString(QJsonObject::fromVariantMap(
                         {{QStringLiteral("callstatus"), QStringLiteral("ok")},
                          {QStringLiteral("result"), QVariantMap{{QStringLiteral("id"), resId},
                                                                 {QStringLiteral("percent"), proRate}}}})),
                     true);
    }
}

void KFabroCommonJsApi::onResDownloadSuccess(QString resId)
{
    if (m_pendingDownloads.contains(resId)) {
        // A copy, so the request stays usable whatever the callbacks below do to the map.
        KxFabroPendingDownload request = m_pendingDownloads.value(resId).request;
        KxResourcesHandler *handler = KxResourcesHandlerHosts::instance()->getHandler(request.resType);
        // The end of a download is not taken as proof: the handler is asked again whether the
        // resource is there, and a missing handler counts as no.
        const bool present = handler && handler->isResourceExist(request);
        // Applying comes before the success event, so the page hears the apply result first and
        // onDownloadSuccess second. When nothing is present the order is reversed.
        if (present)
            applyDownloadedResource(request);
        callbackToJS(QStringLiteral("onDownloadSuccess"),
                     formatResult(QVariantMap{{QStringLiteral("resType"), request.resType},
                                              {QStringLiteral("id"), request.id}}),
                     true);
        if (!present) {
            // The page waits for an outcome: a download that leaves nothing to apply is a failed apply.
            onPublishApplyResult({request.resType, request.id, request.args, -1, QString()});
        }
        afterOnlineResourceInsert(request);
        // Removed last: until then a repeated insertOnlineResource for the same key returns
        // without starting anything.
        m_pendingDownloads.remove(resId);
    } else if (m_externalDownloadIds.contains(resId)) {
        // The shared pointer keeps the batch alive through the callback and the processing step.
        // If the manager no longer has it, the id is dropped without an event.
        if (std::shared_ptr<KFabroBatchDownload> batch =
                KFabroBatchDownloadMgr::instance()->getBatch(resId)) {
            callbackToJS(QStringLiteral("onDownloadSuccess"),
                         JsonHelper::convertQJsonToString(QJsonObject::fromVariantMap(
                             {{QStringLiteral("callstatus"), QStringLiteral("ok")},
                              {QStringLiteral("result"), QVariantMap{{QStringLiteral("id"), resId}}}})),
                         true);
            processOnlineResDownloadSuccess(batch.get());
        }
        m_externalDownloadIds.remove(resId);
    }
}

void KFabroCommonJsApi::onResDownloadError(QString resId, KFabroDownloadErrorInfo errorInfo)
{
    if (m_pendingDownloads.contains(resId)) {
        endInsertion(resId, errorInfo);
    } else if (m_externalDownloadIds.contains(resId)) {
        if (std::shared_ptr<KFabroBatchDownload> batch =
                KFabroBatchDownloadMgr::instance()->getBatch(resId)) {
            // callstatus is "ok" here too; the page recognises the failure by the event's name and
            // errorCode.
            callbackToJS(QStringLiteral("onDownloadError"),
                         JsonHelper::convertQJsonToString(QJsonObject::fromVariantMap(
                             {{QStringLiteral("callstatus"), QStringLiteral("ok")},
                              {QStringLiteral("result"),
                               QVariantMap{{QStringLiteral("id"), resId},
                                           {QStringLiteral("errorCode"), errorInfo.errorCode},
                                           {QStringLiteral("description"), errorInfo.errorMsg}}}})),
                         true);
            processOnlineResDownloadFail(batch.get());
        }
        m_externalDownloadIds.remove(resId);
    }
}

void KFabroCommonJsApi::endInsertion(const QString &key, const KFabroDownloadErrorInfo &info)
{
    // Taken out before the page is told, so a page that asks again from its error callback is not
    // turned away as already downloading.
    const Pending pending = m_pendingDownloads.take(key);
    // Only the resource's own folder this insertion made goes, and only empty:
    // the batch removed its own files, and shared caches are never touched.
    if (!pending.ownFolder.isEmpty())
        QDir().rmdir(pending.ownFolder);
    // The description joins message and address, as in "download not started url: " when there is
    // no address to name.
    callbackToJS(QStringLiteral("onDownloadError"),
                 formatResult(QVariantMap{
                     {QStringLiteral("resType"), pending.request.resType},
                     {QStringLiteral("id"), pending.request.id},
                     {QStringLiteral("errorCode"), info.errorCode},
                     {QStringLiteral("description"), info.errorMsg + QStringLiteral(" url: ") + info.url}}),
                 true);
}

void KFabroCommonJsApi::cancelDownload(QString resId)
{
    if (!m_externalDownloadIds.contains(resId) && !m_pendingDownloads.contains(resId))
        return;
    // The manager is told first, while the entries still exist. Signals that arrive after their
    // removal are ignored, and the page gets no event from this method.
    KFabroBatchDownloadMgr::instance()->cancelDownload(resId);
    m_externalDownloadIds.remove(resId);
    m_pendingDownloads.remove(resId);
}

// Reached both for a resource that was already there and after a finished download. It applies the
// resource, tells the page and then sends the use report.
void KFabroCommonJsApi::applyDownloadedResource(KxFabroPendingDownload request)
{
    const QVariantMap resInfo = request.args.value(QStringLiteral("resInfo")).toMap();
    // applyRes counts as true when absent. When it is false the page only learns where the file
    // is, and neither an apply result nor a use report follows.
    if (!resInfo.isEmpty() && !resInfo.value(QStringLiteral("applyRes"), true).toBool()) {
        // The path travels as percent-encoded UTF-8, which turns "a b/c" into "a%20b%2Fc"; the
        // page has to decode it.
        const QByteArray name =
            resInfo.value(QStringLiteral("resourcePath")).toString().toUtf8().toPercentEncoding();
        callbackToJS(QStringLiteral("onDownloadWithOutApplySuccess"),
                     formatResult(QVariantMap{{QStringLiteral("resType"), request.resType},
                                              {QStringLiteral("id"), request.id},
                                              {QStringLiteral("filename"), QString::fromLatin1(name)}}),
                     true);
        return;
    }
    const QVariantMap applyMap{{QStringLiteral("type"), request.resType},
                               {QStringLiteral("extInfo"), request.args}};
    const ApplyResultInfo result{request.resType, request.id, request.args, applyOnlineResource(applyMap),
                                 QString()};
    onPublishApplyResult(result);
    // Without a stored call context the result went out as a push, and only then is publishMsg
    // called as well.
    if (request.args.value(QStringLiteral("jsContextJsonIn")).toString().isEmpty())
        publishMsg(result.errorCode, QString());
    // Sent for failed applies too; the error code in the fields tells them apart.
    sendResourceUseReport(request, result, QStringLiteral("fabro_infeature_use"));
}

fabro::FunctionError KFabroCommonJsApi::applyOnlineResource(QVariantMap resInfo)
{
    fabro::KxFabroCore *core = fabro::KxFabroCore::instance();
    // Without a core library the result is -1, which onPublishApplyResult reports as status false.
    return core ? core->applyResource(resInfo) : -1;
}

// Reaches the page in one of two ways: as the late answer to the stored call when the arguments
// carry its context, otherwise as an onPublishApplyResult push. Both carry the same map.
void KFabroCommonJsApi::onPublishApplyResult(const ApplyResultInfo &resultInfo)
{
    const QVariantMap map{{QStringLiteral("resType"), resultInfo.resType},
                          {QStringLiteral("status"), resultInfo.errorCode == 0},
                          {QStringLiteral("errorCode"), resultInfo.errorCode},
                          {QStringLiteral("id"), resultInfo.id}};
    const QString stored = resultInfo.args.value(QStringLiteral("jsContextJsonIn")).toString();
    KxWebViewJSContext answer;
    // A stored context that does not parse cannot be answered: the page hears the push instead.
    if (!stored.isEmpty() && answer.parse(stored)) {
        // "ok" means that the call was answered. Whether the apply worked is told by status and
        // errorCode inside result.
        answer.reply().insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
        answer.reply().insert(QStringLiteral("errormsg"), QStringLiteral("success"));
        answer.reply().insert(QStringLiteral("result"), QJsonObject::fromVariantMap(map));
        publishResult(answer);
        return;
    }
    callbackToJS(QStringLiteral("onPublishApplyResult"), formatResult(map), true);
}

void KFabroCommonJsApi::sendResourceUseReport(const KxFabroPendingDownload &request,
                                              const ApplyResultInfo &result, const QString &event)
{
    QObject *page = widget();
    // Both sources are needed: the request's klmInfo describes the click, the page's property
    // describes its host. Without the request's entry or the widget nothing is reported.
    if (!request.args.contains(QStringLiteral("klmInfo")) || !page)
        return;
    QVariantMap klm = request.args.value(QStringLiteral("klmInfo")).toMap();
    const QVariantMap host = page->property("klmInfo").toMap();
    const auto f = [](const QVariantMap &map, const char *field) {
        return KxFabroTpFeatureUtil::formatKlmInfo(map, QLatin1String(field));
    };
    const QString module = f(klm, "module_name") + f(klm, "second_module_name") + f(klm, "module_position");
    const QString element = f(klm, "element_name") + f(klm, "element_type") + f(klm, "element_position");
    // The order of the pieces is fixed: the host's func, then page, module and element. An
    // existing "klm" entry is overwritten.
    klm.insert(QStringLiteral("klm"), f(host, "func") + f(klm, "page_name") + module + element);
    QHash<QString, QString> fields;
    // Host fields go in first, so a request field of the same name replaces the host's. The two
    // error fields come last and override both.
    for (auto it = host.cbegin(); it != host.cend(); ++it)
        fields.insert(it.key(), it.value().toString());
    for (auto it = klm.cbegin(); it != klm.cend(); ++it)
        fields.insert(it.key(), it.value().toString());
    fields.insert(QStringLiteral("error_code"), QString::number(result.errorCode));
    fields.insert(QStringLiteral("error_reason"), result.errorReason);
    if (KFabroCommonHelper *helper = KFabroCommonHelper::instance())
        helper->sendDataReport(event, fields, 0, 0, KDcProbability_1);
}

// Called on both insertion routes once the first argument checks have passed, before the download
// is prepared.
void KFabroCommonJsApi::beforeInsertResource(const QVariantMap &) {}

// Called only when the resource was already present, just before it is applied; the slot for a
// finished download goes straight to applyDownloadedResource.
void KFabroCommonJsApi::beforeApplyResource(const KxFabroPendingDownload &) {}

// The framework page widget that would take the insertion's event and the
// icon pane's popup belongs to the embedding side; none is made here.
void KFabroCommonJsApi::afterOnlineResourceInsert(const KxFabroPendingDownload &) {}

bool KFabroCommonJsApi::prepareDownloadInfo(const QVariantMap &, KxFabroResDownloadInfo &)
{
    return false;
}

// Receives a plain pointer to a batch that the caller's shared pointer holds only for the duration
// of the slot, so it must not be kept. The failure counterpart below works the same way.
void KFabroCommonJsApi::processOnlineResDownloadSuccess(KFabroBatchDownload *) {}

void KFabroCommonJsApi::processOnlineResDownloadFail(KFabroBatchDownload *) {}

void KFabroCommonJsApi::publishMsg(fabro::FunctionError, QString) {}
