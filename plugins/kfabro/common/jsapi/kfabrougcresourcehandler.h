// The pages' sub-handler "common.ugcresource": upload a file of the user's own
// as a user resource, insert (download and apply) or remove an uploaded one,
// cancel a running upload or insertion, and report the user's cloud space and
// whether the personal workspace is forbidden.
//
// Outcomes reach the page as events ("onUploadUgcResourceProgress", ...,
// "onDownloadSuccess") or through the callback the page named with its call.
// Task ids are decimal counts, never reused in a process: a page's cancel of
// an old id cannot reach a newer task. A task leaves the table when it ends.
// The file dialog of an upload is modal inside the page's call; while it is
// open a second upload call opens none. Every answer that arrives later finds
// the handler, its service and the page through guarded pointers and is
// dropped when one of them is gone; every wait for the cloud-documents client
// ends after KFabroResourceUgcService::storageQueryLimitMs.
// Thread-safety: the UI thread.
#pragma once

#include <kfabroresourceugcservice.h>
#include <kxwebviewjsapihandler.h>

#include <QHash>
#include <QPointer>

#include <functional>

class KxCloudFileProxyEx;

class KFabroUgcResourceHandler : public KxWebViewJSApiHandler
{
    Q_OBJECT
public:
    // (title, starting folder, filter) to the chosen file's path, empty for none.
    using FileChooser = std::function<QString(const QString &, const QString &, const QString &)>;

    KFabroUgcResourceHandler(QObject *parent, KxWebViewAsynJSObject *jsObject);
    ~KFabroUgcResourceHandler() override;

    // Replaces the system's file dialog (an empty function puts it back).
    static void setFileChooser(FileChooser chooser);

    // Made on first use, a child of the handler.
    KFabroResourceUgcService *service();
    // Hands a downloaded resource to the page's document-application path.
    virtual void applyUgcResource(KUgcResourceInfo &info);

public slots:
    void uploadUgcResource(KxWebViewJSContext &context);
    void insertUgcResource(KxWebViewJSContext &context);
    void deleteUgcResource(KxWebViewJSContext &context);
    void cancelUgcTask(KxWebViewJSContext &context);
    void getCloudSpaceInfo(KxWebViewJSContext &context);
    void isPersonalWorkspaceForbid(KxWebViewJSContext &context);

private:
    struct ParseResult
    {
        QPointer<KFabroResourceUgcService> service;
        QPointer<KxCloudFileProxyEx> proxy;
        KUgcResourceInfo info;
        bool ok = false;
    };
    ParseResult parseResInfo(KxWebViewJSContext &context);
    void startUpload(const KUgcResourceInfo &info, const QString &callback);
    QString enterTask(KUgcServiceTask *task);
    void push(const QString &name, const QVariantMap &object);
    void publishError(int code);

    QHash<QString, QPointer<KUgcServiceTask>> m_tasks;
    QPointer<KFabroResourceUgcService> m_service;
    bool m_dialogOpen = false;
};
