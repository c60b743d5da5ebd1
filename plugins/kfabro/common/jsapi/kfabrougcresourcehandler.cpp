/*
 * Runs a page's uploads, downloads and deletions of cloud resources as service tasks, and answers
 * its questions about cloud storage. The task requests first go through parseResInfo, which finds
 * the service and proxy and writes the refusal itself. A slot then sets the callbacks of a task
 * and starts it; the callbacks push events to the page and release the task when it ends. Uploads
 * and downloads are listed in m_tasks under the id given to the page, which is how cancelUgcTask
 * finds them. The callbacks hold guarded pointers, since the handler or task may be gone by then.
 */
#include "kfabrougcresourcehandler.h"

#include "kfabrocommonjsapi.h"

#include <kxcloudfileproxyex.h>
#include <kxwebviewasynjsobject.h>
#include <kxwebviewjscontext.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Returned by reference so that setFileChooser can replace it. The one chooser is shared by all
// handlers of the process, and while it is empty uploads use Qt's own file dialog.
KFabroUgcResourceHandler::FileChooser &fileChooser()
{
    static KFabroUgcResourceHandler::FileChooser chooser;
    return chooser;
}

// The counter is shared by all handlers, so an id is not reused between pages in one run. It is
// raised before use: the first id is "1". It has no lock, so calls must stay on one thread.
QString nextTaskId()
{
    static quint64 counter = 0;
    return QString::number(++counter);
}

// Fills the reply of the call still in progress; results that come later go through push instead.
// Without a result argument the variant is invalid and the "result" key is left out.
void answer(KxWebViewJSContext &context, const QString &status, const QString &message,
            const QVariant &result = QVariant())
{
    QJsonObject &reply = context.reply();
    reply.insert(QStringLiteral("callstatus"), status);
    reply.insert(QStringLiteral("errormsg"), message);
    if (result.isValid())
        reply.insert(QStringLiteral("result"), QJsonValue::fromVariant(result));
}

QVariantMap codeResult(int code)
{
    return {{QStringLiteral("code"), code}, {QStringLiteral("codeMsg"), ugcErrorCodeText(code)}};
}

// Gives pushed messages the same three keys that answer writes into a reply, so a page can read
// both alike.
QVariantMap envelope(const QString &status, const QString &message, const QVariant &result)
{
    return {{QStringLiteral("callstatus"), status}, {QStringLiteral("errormsg"), message},
            {QStringLiteral("result"), result}};
}

const char kInvalidIds[] = "input json invalid. resInfo.id/name/cloudFileId could not be empty.";

} // namespace

KFabroUgcResourceHandler::KFabroUgcResourceHandler(QObject *parent, KxWebViewAsynJSObject *jsObject)
    : KxWebViewJSApiHandler(parent, jsObject)
{}

KFabroUgcResourceHandler::~KFabroUgcResourceHandler() = default;

// Setting an empty function brings the Qt dialog back.
void KFabroUgcResourceHandler::setFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

// Created at first need and owned by this handler through its Qt parent, so its life ends with the
// handler at the latest.
KFabroResourceUgcService *KFabroUgcResourceHandler::service()
{
    if (!m_service)
        m_service = new KFabroResourceUgcService(this);
    return m_service;
}

// An empty name means the page gave no callback: the message is dropped, but the work that led to
// it has still been done.
void KFabroUgcResourceHandler::push(const QString &name, const QVariantMap &object)
{
    if (name.isEmpty())
        return;
    if (KxWebViewAsynJSObject *page = jsObject())
        page->callbackToJS(name, QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Compact)), true);
}

// Page objects of another class have no publishMsg, so for them the code is dropped.
void KFabroUgcResourceHandler::publishError(int code)
{
    if (auto *api = qobject_cast<KFabroCommonJsApi *>(jsObject()))
        api->publishMsg(code, QString());
}

// When ok is false the reply already holds the reason, so callers just return. The service and
// proxy are checked before the arguments are read; a page without them gets NO_SUPPORT even if its
// input is also wrong.
KFabroUgcResourceHandler::ParseResult KFabroUgcResourceHandler::parseResInfo(KxWebViewJSContext &context)
{
    ParseResult parsed;
    parsed.service = service();
    parsed.proxy = parsed.service ? parsed.service->cloudProxy() : nullptr;
    if (!parsed.service || !parsed.proxy) {
        answer(context, QStringLiteral("error"), QStringLiteral("invalid service"), codeResult(KUgcEnum::NO_SUPPORT));
        return parsed;
    }
    const QVariantMap args = parseContextArgs(context, true);
    parsed.info = KUgcResourceInfo::fromVariantMap(args.value(QStringLiteral("resInfo")).toMap());
    if (parsed.info.resType == KUgcEnum::invalidResource) {
        answer(context, QStringLiteral("error"), QStringLiteral("input json invalid. resInfo.resType."));
        return parsed;
    }
    if (parsed.info.appType == KUgcEnum::invalidApp) {
        answer(context, QStringLiteral("error"), QStringLiteral("input json invalid. resInfo.appType."));
        return parsed;
    }
    parsed.ok = true;
    return parsed;
}

// The entry has to be taken out again when the task ends or is cancelled; the upload and download
// callbacks and cancelUgcTask do that.
QString KFabroUgcResourceHandler::enterTask(KUgcServiceTask *task)
{
    const QString id = nextTaskId();
    m_tasks.insert(id, task);
    return id;
}

// A request with a local path goes straight to startUpload. Without one the user picks a file
// first, and this call does not return until the dialog closes.
void KFabroUgcResourceHandler::uploadUgcResource(KxWebViewJSContext &context)
{
    ParseResult parsed = parseResInfo(context);
    if (!parsed.ok)
        return;
    const QString callback = context.getValue(QStringLiteral("callback"), QString()).toString();
    KUgcResourceInfo info = parsed.info;
    if (info.localFilePath.isEmpty()) {
        // The page keeps running while the dialog is open and can call again; this stops a second
        // dialog from opening on top of the first.
        if (m_dialogOpen) {
            answer(context, QStringLiteral("error"), QStringLiteral("a file dialog is open"));
            return;
        }
        const QString display = ugcResourceTypeDisplayName(info.resType);
        const QStringList suffixes = KFabroResourceUgcService::suffixesOfType(info.resType);
        const QString title = QStringLiteral("%1%2").arg(tr("select"), display);
        // The separator supplies the pattern for the suffixes after the first: "png" and "jpg"
        // join to "png *.jpg", which gives "(*.png *.jpg)".
        const QString filter = QStringLiteral("%1 (*.%2)").arg(display, suffixes.join(QStringLiteral(" *.")));
        const QPointer<KFabroUgcResourceHandler> self(this);
        const QPointer<KxWebViewAsynJSObject> page(jsObject());
        m_dialogOpen = true;
        // A copy is called, so replacing the chooser while its dialog is open does not destroy the
        // function being run.
        const FileChooser chooser = fileChooser();
        const QString chosen = chooser ? chooser(title, QDir::homePath(), filter)
                                       : QFileDialog::getOpenFileName(nullptr, title, QDir::homePath(), filter);
        // The dialog ran an event loop: the page, the handler or its service may be gone.
        if (!self)
            return;
        // Reset before the returns below, or the handler would refuse later dialogs. It has to
        // follow the check of self because the flag is a member.
        m_dialogOpen = false;
        if (!page || !parsed.service || !parsed.proxy)
            return;
        // Cancelling counts as a completed call: the status is "ok" and the code USER_CANCEL tells
        // it apart from a chosen file.
        if (chosen.isEmpty()) {
            answer(context, QStringLiteral("ok"), QStringLiteral("success"), codeResult(KUgcEnum::USER_CANCEL));
            return;
        }
        info.localFilePath = chosen;
        const QString suffix = QFileInfo(chosen).suffix();
        // The dialog's filter does not bind the user, so the suffix is checked again, with "PNG"
        // equal to "png". A mismatch does not stop here: the error code travels in the record to
        // the upload task.
        if (!suffixes.contains(suffix, Qt::CaseInsensitive))
            info.errorCode = KUgcEnum::NOT_SUPPORT_FORMAT_SELECTED_ERROR;
    }
    startUpload(info, callback);
}

// Expects parseResInfo to have run, since m_service is read directly and not created here. The
// storage query answers later, so refusals and the task id go to the page's callback and not into
// the reply.
void KFabroUgcResourceHandler::startUpload(const KUgcResourceInfo &info, const QString &callback)
{
    const QPointer<KFabroUgcResourceHandler> self(this);
    const QPointer<KFabroResourceUgcService> service(m_service);
    const QPointer<KxCloudFileProxyEx> proxy(service ? service->cloudProxy() : nullptr);
    KFabroResourceUgcService::queryStorage(this, proxy, [self, service, proxy, info, callback](bool ok, qint64 used,
                                                                                               qint64 total) {
        if (!self || !service || !proxy)
            return;
        // A refusal still carries callstatus "ok"; the page has to look at "errormsg" and the
        // code.
        auto refuse = [&](int code) {
            self->push(callback, envelope(QStringLiteral("ok"), QStringLiteral("error"), codeResult(code)));
        };
        if (!ok) {
            refuse(KUgcEnum::CLOUD_NETWORK_ERROR);
            return;
        }
        const QFileInfo file(info.localFilePath);
        // A file that does not exist counts as 0 bytes and so passes the size limit; it is refused
        // for space only when nothing is free.
        const qint64 size = file.exists() ? file.size() : 0;
        if (proxy->isWorkspaceForbidden()) {
            refuse(KUgcEnum::CLOUD_PERSONAL_WORKSPACE_FORBID);
            return;
        }
        // The file must be smaller than the free space, not equal to it: with 100 in total and 90
        // used, a size of 10 is refused and 9 passes. This comes before the size limit, so a file
        // that breaks both rules is reported as lacking space.
        if (size >= total - used) {
            refuse(KUgcEnum::CLOUD_SPACE_NOT_ENOUGH);
            return;
        }
        if (size >= KFabroResourceUgcService::kFileSizeLimit) {
            refuse(KUgcEnum::FILE_SIZE_OVER_LIMIT);
            return;
        }
        KUgcServiceTask *task = service->createUploadTask(info);
        const QString taskId = self->enterTask(task);
        const QPointer<KUgcServiceTask> guard(task);
        // Shared ending for success and failure. The id is removed before the page hears of it, so
        // a cancel sent in response finds no task. deleteLater is used because the task is still
        // running this callback. The report is sent even if the handler is gone.
        auto end = [self, guard, taskId](const KUgcResourceInfo &record, const QString &event) {
            if (self) {
                self->m_tasks.remove(taskId);
                self->push(event, {{QStringLiteral("taskId"), taskId}, {QStringLiteral("data"), record.toVariantMap()}});
            }
            if (guard)
                guard->deleteLater();
            KFabroResourceUgcService::reportUploadEvent(QStringLiteral("manual"), record);
        };
        task->successCallback = [end](KUgcResourceInfo record) {
            end(record, QStringLiteral("onUploadUgcResourceSuccess"));
        };
        task->failureCallback = [end](KUgcResourceInfo record) {
            end(record, QStringLiteral("onUploadUgcResourceError"));
        };
        task->progressCallback = [self, taskId](KUgcResourceInfo record, int percent) {
            if (self)
                self->push(QStringLiteral("onUploadUgcResourceProgress"),
                           {{QStringLiteral("taskId"), taskId},
                            {QStringLiteral("progress"), percent},
                            {QStringLiteral("data"), record.toVariantMap()}});
        };
        // Sent before the task starts, so the page knows the id by the time the first progress or
        // end event names it.
        self->push(callback, envelope(QStringLiteral("ok"), QStringLiteral("success"),
                                      QVariantMap{{QStringLiteral("code"), 0},
                                                  {QStringLiteral("codeMsg"), QStringLiteral("success")},
                                                  {QStringLiteral("taskId"), taskId}}));
        task->start();
    });
}

// Downloads the resource and applies it once it has arrived. The reply hands out the task id; the
// rest comes as onDownload events, whatever callback name the page gave.
void KFabroUgcResourceHandler::insertUgcResource(KxWebViewJSContext &context)
{
    ParseResult parsed = parseResInfo(context);
    if (!parsed.ok)
        return;
    const KUgcResourceInfo &info = parsed.info;
    if (info.id.isEmpty() || info.name.isEmpty() || info.cloudFileId.isEmpty()) {
        answer(context, QStringLiteral("error"), QLatin1String(kInvalidIds));
        return;
    }
    KUgcServiceTask *task = parsed.service->createDownloadTask(info);
    const QString taskId = enterTask(task);
    const QPointer<KFabroUgcResourceHandler> self(this);
    const QPointer<KUgcServiceTask> guard(task);
    // Common body of the two end events. The task id lets a page with several downloads tell them
    // apart, and errorCode repeats what the record holds.
    auto event = [taskId](const KUgcResourceInfo &record) {
        return QVariantMap{{QStringLiteral("resType"), ugcResourceTypeText(record.resType)},
                           {QStringLiteral("id"), record.id},
                           {QStringLiteral("taskId"), taskId},
                           {QStringLiteral("errorCode"), record.errorCode},
                           {QStringLiteral("data"), record.toVariantMap()}};
    };
    task->successCallback = [self, guard, taskId, event](KUgcResourceInfo record) {
        if (self) {
            self->m_tasks.remove(taskId);
            self->push(QStringLiteral("onDownloadSuccess"), {{QStringLiteral("result"), event(record)}});
            // The page is told of the download before the resource is applied, so
            // onDownloadSuccess does not mean that applying it has worked.
            self->applyUgcResource(record);
        }
        if (guard)
            guard->deleteLater();
    };
    task->failureCallback = [self, guard, taskId, event](KUgcResourceInfo record) {
        if (self) {
            self->m_tasks.remove(taskId);
            self->push(QStringLiteral("onDownloadError"), {{QStringLiteral("result"), event(record)}});
            // The failure is also published as a page message: 16 when the cloud file was not
            // found, 1 for other errors.
            self->publishError(record.errorCode == KUgcEnum::CLOUD_FILE_NOT_FOUND_ERROR ? 16 : 1);
        }
        if (guard)
            guard->deleteLater();
    };
    // Differs from the upload's progress event: the value is called "percent", not "progress", and
    // the fields sit one level down under "result".
    task->progressCallback = [self, taskId](KUgcResourceInfo record, int percent) {
        if (self)
            self->push(QStringLiteral("onDownloadProgress"),
                       {{QStringLiteral("result"),
                         QVariantMap{{QStringLiteral("resType"), ugcResourceTypeText(record.resType)},
                                     {QStringLiteral("id"), record.id},
                                     {QStringLiteral("percent"), percent},
                                     {QStringLiteral("taskId"), taskId},
                                     {QStringLiteral("data"), record.toVariantMap()}}}});
    };
    task->start();
    answer(context, QStringLiteral("ok"), QStringLiteral("success"),
           QVariantMap{{QStringLiteral("code"), 0}, {QStringLiteral("codeMsg"), QStringLiteral("success")},
                       {QStringLiteral("taskId"), taskId}});
}

// The task is not entered in m_tasks, so the page gets no id and cannot cancel a deletion. The
// outcome goes to the callback alone; without a callback name the deletion still runs, unseen by
// the page.
void KFabroUgcResourceHandler::deleteUgcResource(KxWebViewJSContext &context)
{
    ParseResult parsed = parseResInfo(context);
    if (!parsed.ok)
        return;
    const KUgcResourceInfo &info = parsed.info;
    if (info.id.isEmpty() || info.name.isEmpty() || info.cloudFileId.isEmpty()) {
        answer(context, QStringLiteral("error"), QLatin1String(kInvalidIds));
        return;
    }
    const QString callback = context.getValue(QStringLiteral("callback"), QString()).toString();
    KUgcServiceTask *task = parsed.service->createDeleteTask(info);
    const QPointer<KFabroUgcResourceHandler> self(this);
    const QPointer<KUgcServiceTask> guard(task);
    // Both outcomes carry callstatus "ok", and "errormsg" holds "success" or "error" to tell them
    // apart.
    auto end = [self, guard, callback](const KUgcResourceInfo &record, const QString &message) {
        if (self)
            self->push(callback, envelope(QStringLiteral("ok"), message,
                                          QVariantMap{{QStringLiteral("data"), record.toVariantMap()}}));
        if (guard)
            guard->deleteLater();
    };
    task->successCallback = [end](KUgcResourceInfo record) { end(record, QStringLiteral("success")); };
    task->failureCallback = [end](KUgcResourceInfo record) { end(record, QStringLiteral("error")); };
    task->start();
}

void KFabroUgcResourceHandler::cancelUgcTask(KxWebViewJSContext &context)
{
    const QString taskId = parseContextArgs(context, true).value(QStringLiteral("taskId")).toString();
    if (taskId.isEmpty()) {
        answer(context, QStringLiteral("error"), QStringLiteral("input json invalid. taskId."));
        return;
    }
    // Taking the entry out at once makes a second cancel with the same id answer
    // TASK_ID_NOT_FOUND. An unknown id and a task already destroyed both give a null pointer here.
    const QPointer<KUgcServiceTask> task = m_tasks.take(taskId);
    if (!task) {
        context.reply().insert(QStringLiteral("result"), QJsonValue::fromVariant(codeResult(KUgcEnum::TASK_ID_NOT_FOUND)));
        return;
    }
    // If this sets off an ending callback, its own removal of the id finds nothing and changes
    // nothing.
    task->cancel();
    context.reply().insert(QStringLiteral("result"), QJsonValue::fromVariant(codeResult(KUgcEnum::SUCCESS)));
}

// A missing proxy is answered in the reply, while a failed query reaches the callback as
// "timeout", so a page has to watch both ways.
void KFabroUgcResourceHandler::getCloudSpaceInfo(KxWebViewJSContext &context)
{
    KxCloudFileProxyEx *proxy = service() ? service()->cloudProxy() : nullptr;
    if (!proxy) {
        answer(context, QStringLiteral("error"), QStringLiteral("invalid"));
        return;
    }
    const QString callback = context.getValue(QStringLiteral("callback"), QString()).toString();
    const QPointer<KFabroUgcResourceHandler> self(this);
    KFabroResourceUgcService::queryStorage(this, proxy, [self, callback](bool ok, qint64 used, qint64 total) {
        if (!self)
            return;
        if (!ok) {
            self->push(callback, envelope(QStringLiteral("error"), QStringLiteral("timeout"), QVariantMap()));
            return;
        }
        self->push(callback, envelope(QStringLiteral("ok"), QStringLiteral("success"),
                                      QVariantMap{{QStringLiteral("used"), used}, {QStringLiteral("total"), total}}));
    });
}

void KFabroUgcResourceHandler::isPersonalWorkspaceForbid(KxWebViewJSContext &context)
{
    const QString callback = context.getValue(QStringLiteral("callback"), QString()).toString();
    KxCloudFileProxyEx *proxy = service() ? service()->cloudProxy() : nullptr;
    // Takes the handler as a parameter so that the same code serves the immediate answer with this
    // and the later one with the guarded pointer.
    auto reply = [callback](KFabroUgcResourceHandler *handler, bool forbidden) {
        handler->push(callback, envelope(QStringLiteral("ok"), QStringLiteral("success"),
                                         QVariantMap{{QStringLiteral("forbid"), forbidden}}));
    };
    // Without a proxy there is nothing to ask, and the callback hears at once that the workspace
    // is not forbidden.
    if (!proxy) {
        reply(this, false);
        return;
    }
    const QPointer<KFabroUgcResourceHandler> self(this);
    KFabroResourceUgcService::queryWorkspaceForbidden(this, proxy, [self, reply](bool forbidden) {
        if (self)
            reply(self, forbidden);
    });
}

// Packs the downloaded file's path and record into the parameters of the page object's general
// apply call. A page object of another class leaves the file downloaded but not applied.
void KFabroUgcResourceHandler::applyUgcResource(KUgcResourceInfo &info)
{
    auto *api = qobject_cast<KFabroCommonJsApi *>(jsObject());
    if (!api)
        return;
    QVariantMap resInfo{{QStringLiteral("resourcePath"), info.localFilePath},
                        {QStringLiteral("bUgcResource"), true},
                        {QStringLiteral("nUgcFromDoc"), ugcResourceFromDocument(info.resType)},
                        {QStringLiteral("ugcResourceInfo"), info.toVariantMap()}};
    // Has to come before resInfo is put into params, which stores a copy; a key added afterwards
    // would not reach the call.
    if (info.resType == KUgcEnum::FONT)
        resInfo.insert(QStringLiteral("applyRes"), false);
    QVariantMap params{{QStringLiteral("resInfo"), resInfo}};
    // Unlike the font's key, this one belongs to the outer map, beside resInfo and not inside it.
    if (info.resType == KUgcEnum::TEMPLATE)
        params.insert(QStringLiteral("applyResWithoutDocTab"), false);
    api->applyDownloadedResource({ugcResourceTypeApplyName(info.resType), info.id, params});
}
