// The host's download manager: tasks that transfer one address each, made by
// the manager from their parameters and driven by a task object attached to them.
//
// Operations (KDownloadParams::setOperation): 3 sends a POST, 4 a PUT, any
// other code a GET (the module uses 5 and 2 for downloads). A POST or PUT sends
// the upload file (setUploadFilePath) or else the upload bytes (setUploadData).
//
// A GET with a save path streams the body into "<savePath>.kdtmp" and renames
// that to the save path (replacing a file there) once the answer is complete;
// the partial file of a run that fails, is cancelled or dropped (attach,
// detach, destruction) is removed: nothing resumes it. Without a save path,
// and for every POST and PUT, the body is kept in memory (getData), up to the
// task's bound (setMaxDataSize): once more has come, the run stops and fails
// (UnknownContentError, "answer larger than N bytes"). A file is bounded by
// its disk only.
//
// A task ends with exactly one onSuccess (HTTP 2xx and the file in place) or
// onError (network error, other status, time-out, file not readable or not
// writable, cancel). Every signal is emitted from the event loop of the task
// object's thread, never inside run() or cancel(). onSuccess carries the save
// path of a GET and the answer's body as UTF-8 text of a POST or PUT.
// onProgress of a GET follows the body of a 2xx answer only: the body of a
// redirect or of an error status is not the transfer asked for.
//
// Only http and https addresses are asked ("invalid address" otherwise), and
// a header or cookie holding CR, LF or NUL is refused ("header holds a line
// break"): either fails the run from the event loop, nothing is sent.
//
// TLS certificates are always verified. The cookie text goes out as given:
// deciding which hosts may receive it is the caller's. Redirects (at most 50)
// are followed by the task itself: 307 and 308 repeat the request, the others
// continue with a GET without body; never from https to http. Once a redirect
// leaves the origin, the cookie, "Authorization" and "Proxy-Authorization" stay
// behind for the rest of the run, and a body is never sent to the other origin
// (a 307 or 308 of an upload there fails with InsecureRedirectError).
// Thread-safety: the manager's table may be used from any thread; a task
// object belongs to its thread.
#pragma once

#include <khost/khostglobal.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

using TASKID = quint64;

struct KDownloadErrorInfo
{
    int errorCode = 0;  // the network library's error number; 0 for an HTTP status or file error
    int httpStatus = 0; // the HTTP status, 0 when no answer came
    QString errorMsg;
    QString detail; // the address of the task
};
Q_DECLARE_METATYPE(KDownloadErrorInfo)

// States of a task, in the order a task passes them.
enum DownloadStatus
{
    DownloadStatusNone = 0,    // no task attached
    DownloadStatusWaiting = 1, // attached, not run
    DownloadStatusRunning = 2,
    DownloadStatusSucceeded = 3,
    DownloadStatusFailed = 4,
    DownloadStatusCanceled = 5
};
Q_DECLARE_METATYPE(DownloadStatus)

class KHOST_API KDownloadParams
{
public:
    void setUrl(const QString &url) { m_url = url; }
    QString url() const { return m_url; }
    // Where a downloaded file goes; empty: memory only.
    void setSavePath(const QString &path) { m_savePath = path; }
    QString savePath() const { return m_savePath; }
    // 3 POST, 4 PUT, anything else GET.
    void setOperation(int operation) { m_operation = operation; }
    int operation() const { return m_operation; }
    // Recorded, not interpreted here.
    void setPriority(int priority) { m_priority = priority; }
    int priority() const { return m_priority; }
    void setEnableSSL(bool enable) { m_enableSsl = enable; }
    bool enableSSL() const { return m_enableSsl; }
    // The "Cookie" header's text ("name=value; ..."); empty: none.
    void setCookie(const QString &cookie) { m_cookie = cookie; }
    QString cookie() const { return m_cookie; }
    // What a POST or PUT sends: the file when a path is set, else the bytes.
    void setUploadFilePath(const QString &path) { m_uploadFilePath = path; }
    QString uploadFilePath() const { return m_uploadFilePath; }
    void setUploadData(const QByteArray &data) { m_uploadData = data; }
    QByteArray uploadData() const { return m_uploadData; }
    // Request headers, sent in the order added.
    void addHeader(const QByteArray &name, const QByteArray &value) { m_headers.append({name, value}); }
    QList<QPair<QByteArray, QByteArray>> headers() const { return m_headers; }
    // The most bytes of a body kept in memory; 0 or less: no bound.
    void setMaxDataSize(qint64 bytes) { m_maxDataSize = bytes; }
    qint64 maxDataSize() const { return m_maxDataSize; }

private:
    QString m_url;
    QString m_savePath;
    int m_operation = 0;
    int m_priority = 0;
    bool m_enableSsl = false;
    QString m_cookie;
    QString m_uploadFilePath;
    QByteArray m_uploadData;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    qint64 m_maxDataSize = 0;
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

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class KHOST_API KDownloadTask : public QObject
{
    Q_OBJECT
public:
    // Task options (setOption).
    enum Option
    {
        // The whole transfer's time limit in milliseconds (int); 0 or less: none.
        OptionTimeoutMs = 4
    };

    explicit KDownloadTask(QObject *parent = nullptr);
    ~KDownloadTask() override;

    // Binds the object to a task of the manager (the default one without `mgr`);
    // false for an unknown id. A running transfer of the object is dropped
    // silently first.
    bool attach(TASKID id, KDownloadMgr *mgr = nullptr);
    // Drops the running transfer without a signal and unbinds the object.
    void detach();
    TASKID taskId() const { return m_id; }

    // Options apply to the next run.
    void setOption(int option, const QVariant &value);

    // Starts the attached task; nothing happens without one or while it runs.
    void run();
    // Ends a running task with onError (errorCode 5, "canceled").
    void cancel();
    DownloadStatus status() const { return m_status; }

    // The body received in memory (all of it after onSuccess); empty for a GET
    // that went to a file.
    QByteArray getData() const { return m_data; }
    // The answer's headers, in arrival order.
    QList<QPair<QByteArray, QByteArray>> responseHeaders() const { return m_responseHeaders; }

signals:
    void onSuccess(TASKID id, const QString &savePath);
    void onError(TASKID id, KDownloadErrorInfo info);
    void onProgress(TASKID id, qint64 totalBytes, qint64 receivedBytes);
    void onStatus(TASKID id, DownloadStatus oldStatus, DownloadStatus newStatus);

private:
    void dropTransfer();
    void discardPartialFile();
    // Sends the current hop; false, with the error record, when it cannot be sent.
    bool send(const QUrl &url, KDownloadErrorInfo &refusal);
    bool followRedirect(QNetworkReply *reply, KDownloadErrorInfo &refusal);
    void setStatus(DownloadStatus status);
    void failLater(const KDownloadErrorInfo &info);
    void fail(const KDownloadErrorInfo &info);
    void onReadyRead();
    // Takes what the reply has; false when that ended the run.
    bool takeReceived();
    void onTimeLimit();
    void finish();
    bool isUpload() const;

    TASKID m_id = 0;
    KDownloadParams m_params;
    DownloadStatus m_status = DownloadStatusNone;
    int m_timeoutMs = 0;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QFile *m_partialFile = nullptr;
    QTimer *m_timeLimit = nullptr;
    bool m_writeFailed = false;
    // The hop that runs: its address, method and whether it carries the body
    // and the credentials.
    QUrl m_currentUrl;
    QByteArray m_verb;
    bool m_sendsBody = false;
    bool m_withCredentials = true;
    int m_redirects = 0;
    // Counts runs, so that a signal queued by an earlier run is dropped.
    quint64 m_runSerial = 0;
    QByteArray m_data;
    QList<QPair<QByteArray, QByteArray>> m_responseHeaders;
};
