// One resource file through one task of the host's download manager, delivered
// complete at its save path.
//
// The downloader tries its addresses one after another (a host error or an idle
// time-out moves on to the next), downloads each try into a temporary file of
// its own beside the save path ("<save path>_<start ms>_<process id>_<n>",
// unique to the try, so two downloads to one path never share one), checks the
// md5, moves the file into place and, when asked, extracts the first entry of
// the archive to the unzip target, at most maxInflatedBodySize bytes of it.
// A cancelled, failed or destroyed downloader leaves no temporary file behind.
// Every try that ends is reported once ("fabro_common_res_download") and logged
// (tag "KFabroDownloader"); a transfer that failed on its last address asks the
// host to start its route-tracing program.
//
// Every signal carries the TASKID of the first host task, also after retries
// that run under new host task ids, and none is emitted inside download().
// The downloader never deletes itself.
//
// The save-to-cloud option (`saveToCloud`, and the remote setting
// "KFabroCommon"/"resourceToCloud" not "0"): the downloader asks the resource
// service whether the feature is open ("/lumdoc/switch_pc" of the host
// domain "fabrostatic"), then the user's switch ("/api/meta/v1/switch" of
// "docupload"), shows the cloud-service dialog when the user never decided,
// writes the decision back ("open_switch" / "close_switch") and, for a switch
// that is on, asks for the user's cloud space ("/api/v3/spaces" of
// "clouddocs"). Until the user's switch is known, that is while no switch 0
// or 1 is stored locally, the first try is held. It is always released: by
// the answer that decides it, by any failure of the chain, after the dialog,
// or at the latest kHeldTryLimitMs after download() while no dialog is up.
// The option never fails a download.
// Thread-safety: the thread that owns the object (the UI thread).
#pragma once

#include "kfabrorequester.h"

#include <kdownloadmgr.h>

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

class QWidget;

struct KFabroDownloadParam
{
    QString plgName;    // the calling plug-in; the report's "app_id"
    QString plgVersion; // the report's "app_ver"
    int timeout = -1;   // interval of the idle check in milliseconds; 0 or less: 15000
    bool unzip = false; // extract the archive's first entry to the unzip target
    bool checkMd5 = false;
    QString md5; // expected, hexadecimal, any case; empty: no check
    QString resId;
    QString respId;
    QString resType;
    qint64 resSize = 0;
    bool saveToCloud = false;
    QVariantMap extra; // carried along, never read here
};
Q_DECLARE_METATYPE(KFabroDownloadParam)

struct KFabroDownloadErrorInfo
{
    int errorCode = 0;
    int httpStatus = 0;
    QString errorMsg; // untranslated
    QString url;      // the address that failed
    bool md5Error = false;
    bool unzipError = false;
    QString errorText; // translated, for people
};
Q_DECLARE_METATYPE(KFabroDownloadErrorInfo)

class KFabroDownloader : public QObject
{
    Q_OBJECT
public:
    // Idle time after which a try is given up (the timer only decides how often
    // that is checked).
    static constexpr qint64 kIdleLimitMs = 14000;
    // The longest a held first try waits for the save-to-cloud answers.
    static constexpr int kHeldTryLimitMs = 5000;

    explicit KFabroDownloader(const KFabroDownloadParam &param, QObject *parent = nullptr);
    ~KFabroDownloader() override;

    // Starts the download and returns its id. An empty list tries one empty
    // address. A file already at the save path (matching the md5 when one is
    // to be checked) ends the download with onSuccess on the next turn of the
    // event loop, without a transfer. `operationFlag` true: host operation 5,
    // else 2.
    TASKID download(const QStringList &urls, const QString &savePath, const QString &unzipPath,
                    bool operationFlag = true);

    TASKID taskId() const { return m_taskId; }
    DownloadStatus status() const;
    // Stops the download; no signal follows.
    void cancel();
    // The bytes the host task holds (empty when the file went to disk only).
    QByteArray getData() const;

    // Runs the held first try; without `force` only while it is held. Nothing
    // after cancel().
    void resumeTask(bool force);

    // Sends the statistics event of one try (adds "samplerate" and "version").
    void sendReport(QHash<QString, QString> params);
    // Asks the host to start the suite's cloud-service program with its
    // route-tracing plug-in for the failed address.
    void startTraceTool(const QString &url, const QString &appText, int errorCode);

signals:
    void onStatus(TASKID id, DownloadStatus oldStatus, DownloadStatus newStatus);
    void onSuccess(TASKID id, const QString &savePath);
    void onError(TASKID id, KFabroDownloadErrorInfo errorInfo);
    void onProgress(TASKID id, qlonglong totalByte, qlonglong curByte);
    void sigResourceToCloudSwitchChanged(int);
    void sigRemainCloudSpaceRemind(double);

private slots:
    void onDownloadSuccess(TASKID id, const QString &savePath);
    void onDownloadError(TASKID id, KDownloadErrorInfo errorInfo);
    void onDownloadProgress(TASKID id, long long totalByte, long long curByte);
    void onDownloadStatus(TASKID id, DownloadStatus oldStatus, DownloadStatus newStatus);
    void onTimeout();
    void onAlreadyDownload();
    void onRequestSuccess(const QByteArray &);
    void onRequestError(KFabroRequestErrorInfo);

private:
    enum class Outcome
    {
        Success,
        HostError,
        Timeout,
        Md5Plain,
        Md5Unzipped,
        Unzip,
        Rename
    };

    TASKID createHostTask(const QString &url, const QString &savePath) const;
    void startTask(const QString &url, bool run);
    void startNextTry(bool run = true);
    bool hasMoreAddresses() const { return m_tryCount < m_urls.size(); }
    QString currentTempPath() const;
    bool existingFileCounts(const QString &path) const;
    void unzipDownloadedFile();
    QString unzipFirstEntry(const QString &archive, const QString &folder, int &code) const;
    QHash<QString, QString> reportFields(Outcome outcome, const KDownloadErrorInfo *hostError) const;
    // "samplerate" and "version": in every event, and in the log lines written after it.
    static void addReportConstants(QHash<QString, QString> &fields);
    void writeLog(int level, const QString &head, const QHash<QString, QString> &fields) const;
    QString traceAppText() const;

    // The save-to-cloud option (kfabrodownloadercloud.cpp).
    void decideSaveToCloud();
    void sendCloudRequest(const QString &mark, int method, const QString &url, int timeoutMs);
    void handleLumdocSwitchReply(const QByteArray *body);
    void handleUserSwitchReply(const QByteArray *body);
    void handleCloudSpaceReply(const QByteArray &body);
    void sendCloudSpaceRequest();
    // At success: whether sigRemainCloudSpaceRemind is due, and its value.
    bool cloudSpaceRemindDue(double &ratio) const;

    qint64 m_highestProgress = 0;
    KDownloadTask *m_task = nullptr;
    int m_tryCount = 0;
    QStringList m_urls;
    QString m_savePath;
    QString m_resultPath; // what onSuccess carries: the save path, or the unzip target
    bool m_operationFlag = true;
    qint64 m_startTime = 0;
    QString m_unzipPath;
    bool m_md5Failed = false;
    QString m_md5Detail;
    bool m_unzipFailed = false;
    QString m_unzipDetail;
    KFabroDownloadParam m_param;
    TASKID m_taskId = 0;
    TASKID m_currentTaskId = 0;
    qint64 m_lastActivity = 0;
    qint64 m_currentProgress = 0;
    QTimer m_timer;
    QStringList m_tempPaths;
    bool m_cancelled = false;

    bool m_startNow = true;
    int m_cloudSwitch = 0;
    double m_remainRatio = -1.0;
    bool m_cloudSpaceShort = false;
    QPointer<QWidget> m_parentWidget;
    QTimer m_heldTryGuard;
};

// Bytes free to the caller on the volume of the folder; 0 when no folder is there.
qint64 diskFreeBytes(const QString &path);
