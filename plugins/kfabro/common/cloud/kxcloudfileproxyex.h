// The resource service's gate to the suite's cloud-documents client: the user's
// cloud space, the company's special group, whether the personal workspace is
// forbidden, the folder of the client's synchronised files, and two polls that
// report the state of registered upload and download tasks to their callbacks.
//
// Guarantees:
// - Everything runs on the thread that owns the proxy (the user-interface
//   thread); every callback runs there, later, never inside the call that
//   started it, and at most once per reply.
// - A reply that arrives after the proxy or a task is gone does nothing.
// - A poll runs only while tasks are registered and its starter was called; at
//   most one cycle of each kind is pending. A pending cycle does not run once
//   the proxy is gone.
// - Destroying the proxy drops its receiver with every pending callback (they
//   never run); registered task objects are not deleted by it.
// Not guaranteed: an answer. A call the client refuses or never answers leaves
// its callback unrun (getStorageInfo, getWorkspaceStatus) and its task
// unreported in that cycle.
// Thread-safety: none; one thread.
#pragma once

#include "kcloudtransfertask.h"
#include "kxhoovasyncreceiverex.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class KxCloudFileProxyEx : public QObject
{
    Q_OBJECT
public:
    // Follows the login state of KFabroLoginManager and asks for the workspace
    // status at once (when someone is signed in) and after each login change.
    explicit KxCloudFileProxyEx(QObject *parent = nullptr);

    // Asks for the used and total bytes of the user's cloud space; returns the id
    // that the callback receives first. A failed query answers with the sizes the
    // host last stored (0 and 0 when none).
    QString getStorageInfo(std::function<void(const QString &id, qint64 used, qint64 total)> callback);
    // Whether the personal workspace is "ip_forbidden"; nothing happens while
    // nobody is signed in. A failed query answers false.
    void getWorkspaceStatus(std::function<void(bool forbidden)> callback);
    bool isWorkspaceForbidden() const { return m_workspaceForbidden; }
    // "0" until a company query found the company's special group.
    QString corpSpecialGroupId() const { return m_corpSpecialGroupId; }
    QString getSyncFileRoot() const;

    // Registers a task under its key (replacing a task of that key) and starts
    // the matching poll.
    void addUploadTask(KCloudTransferTask *task);
    void addDownloadTask(KCloudTransferTask *task);

public slots:
    void getCorpSpecialGroupId(const QString &companyId);

protected slots:
    void onLoginStatusChanged();

private:
    void init();
    void queryWorkspaceForbidden();
    void getUploadFileState();
    void getBatchDownloadCloudFilesState();
    void removeTransferTask(const QString &key);
    void startUploadPoll();
    void startDownloadPoll();

    template <typename Result>
    void asyncCallEx(const QString &method, QGenericArgument argument, KxHoovReplyCallback callback)
    {
        hoovAsyncCall<Result>(m_receiver, method, argument, std::move(callback));
    }

    std::function<void()> m_uploadPollStarter;
    std::function<void()> m_downloadPollStarter;
    bool m_initialized = false;
    QString m_userId;
    QPointer<KxHoovAsyncReceiverEx> m_receiver;
    QHash<QString, QPointer<QObject>> m_uploadTasks;
    QHash<QString, QPointer<QObject>> m_downloadTasks;
    bool m_workspaceForbidden = false;
    QString m_corpSpecialGroupId = QStringLiteral("0");
};
