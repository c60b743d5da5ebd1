// The network steps of user resources: the cloud upload of the file (upload
// request, transfer, commit) with its rollback, the thumbnail upload to the
// object storage, the resource-library record (add, remove), and the download
// and cloud delete of an uploaded resource.
//
// Late answers: every reply holds a guarded pointer to its action and is
// dropped when the action is gone; the cloud upload also drops the replies
// that arrive after its rollback. A rollback deletes only the cloud file that
// this run's commit named, waiting for a commit still on its way.
// Thread-safety: the UI thread.
#pragma once

#include "kugcasyncaction.h"

#include <QList>
#include <QPair>
#include <QPointer>

class KxCloudFileProxyEx;

class KUgcCloudResourceUploadAction : public KUgcAsyncAction
{
    Q_OBJECT
public:
    explicit KUgcCloudResourceUploadAction(QPointer<KxCloudFileProxyEx> proxy);
    void exec() override;
    void rollback() override;

private:
    void onCommitted(const QString &id);
    void deleteCommittedFile();

    bool m_running = false;
    QPointer<KxCloudFileProxyEx> m_proxy;
    bool m_commitInFlight = false;
    bool m_rolledBack = false;
    QString m_committedId; // what this run's commit returned
    int m_transferPercent = -1;
};

class KUgcThumbUploadJy3Action : public KUgcAsyncAction
{
    Q_OBJECT
public:
    void exec() override;

private:
    QList<QPair<int, QString>> m_links;
};

class KUgcFabroAddRecordAction : public KUgcAsyncAction
{
    Q_OBJECT
public:
    void exec() override;
    // The one-entry array the library receives.
    static QByteArray addBody(const KUgcResourceInfo &info);
};

class KUgcFabroRemoveRecordAction : public KUgcAsyncAction
{
    Q_OBJECT
public:
    void exec() override;
};

class KUgcCloudResourceDownloadAction : public KUgcAsyncAction
{
    Q_OBJECT
public:
    explicit KUgcCloudResourceDownloadAction(QPointer<KxCloudFileProxyEx> proxy);
    void exec() override;

private:
    void fetch(const QString &folder, const QString &savePath);

    QPointer<KxCloudFileProxyEx> m_proxy;
};

class KUgcCloudResourceDeleteAction : public KUgcAsyncAction
{
    Q_OBJECT
public:
    explicit KUgcCloudResourceDeleteAction(QPointer<KxCloudFileProxyEx> proxy);
    void exec() override;

private:
    QPointer<KxCloudFileProxyEx> m_proxy;
};
