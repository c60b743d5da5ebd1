// The host's download manager: tasks that fetch one address each, made by the
// manager from their parameters and driven by a task object attached to them.
//
// This stand-in fetches with GET over the network library of the host (TLS
// certificates verified), keeps the body in memory (KDownloadTask::getData)
// and, with a save path, also writes it there. A task ends with exactly one
// onSuccess (HTTP 2xx) or onError (network error, other status, file not
// writable, cancel), emitted from the event loop of the task object's thread,
// never inside run().
// Thread-safety: the manager's table may be used from any thread; a task
// object belongs to its thread.
#pragma once

#include <khost/khostglobal.h>

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

using TASKID = quint64;

struct KDownloadErrorInfo
{
    int errorCode = 0;  // the network library's error number; 0 for an HTTP status error
    int httpStatus = 0; // the HTTP status, 0 when no answer came
    QString errorMsg;
    QString detail; // the address of the task
};
Q_DECLARE_METATYPE(KDownloadErrorInfo)

class KHOST_API KDownloadParams
{
public:
    void setUrl(const QString &url) { m_url = url; }
    QString url() const { return m_url; }
    // Where the file goes; empty: memory only.
    void setSavePath(const QString &path) { m_savePath = path; }
    QString savePath() const { return m_savePath; }
    // The host's operation code (5: download) and priority; recorded, not interpreted here.
    void setOperation(int operation) { m_operation = operation; }
    int operation() const { return m_operation; }
    void setPriority(int priority) { m_priority = priority; }
    int priority() const { return m_priority; }
    void setEnableSSL(bool enable) { m_enableSsl = enable; }
    bool enableSSL() const { return m_enableSsl; }
    void addHeader(const QByteArray &name, const QByteArray &value) { m_headers.append({name, value}); }
    QList<QPair<QByteArray, QByteArray>> headers() const { return m_headers; }

private:
    QString m_url;
    QString m_savePath;
    int m_operation = 0;
    int m_priority = 0;
    bool m_enableSsl = false;
    QList<QPair<QByteArray, QByteArray>> m_headers;
};

class KHOST_API KDownloadMgr : public QObject
{
    Q_OBJECT
public:
    // The process-wide manager; never null.
    static KDownloadMgr *defaultInstance();

    // Records a task; its id is never 0 and never reused in the process.
    TASKID createTask(const KDownloadParams &params);
    // The parameters of a task; false for an id the manager does not know.
    bool taskParams(TASKID id, KDownloadParams &params) const;

private:
    KDownloadMgr();
};

class QNetworkAccessManager;
class QNetworkReply;

class KHOST_API KDownloadTask : public QObject
{
    Q_OBJECT
public:
    explicit KDownloadTask(QObject *parent = nullptr);
    ~KDownloadTask() override;

    // Binds the object to a task of the manager (the default one without `mgr`);
    // false for an unknown id.
    bool attach(TASKID id, KDownloadMgr *mgr = nullptr);
    void detach();
    TASKID taskId() const { return m_id; }

    // Starts the attached task; nothing happens without one or while it runs.
    void run();
    // Ends a running task with onError (errorCode 5, "canceled").
    void cancel();

    // The body received so far (all of it after onSuccess).
    QByteArray getData() const { return m_data; }
    // The answer's headers, in arrival order.
    QList<QPair<QByteArray, QByteArray>> responseHeaders() const { return m_responseHeaders; }

signals:
    void onSuccess(TASKID id, const QString &savePath);
    void onError(TASKID id, KDownloadErrorInfo info);
    void onProgress(TASKID id, qint64 totalBytes, qint64 receivedBytes);

private:
    void finish();

    TASKID m_id = 0;
    KDownloadParams m_params;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_data;
    QList<QPair<QByteArray, QByteArray>> m_responseHeaders;
};
