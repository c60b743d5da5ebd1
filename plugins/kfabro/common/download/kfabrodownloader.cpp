/*
 * Works through the addresses in tries. Each try creates a host task on a temporary path of its
 * own, attaches m_task to it and runs it; it ends in the success, error or idle time-out slot. A
 * success leads on to the md5 check, the move to the save path and the optional extraction, while
 * a failed transfer drops its partial file and begins the next address or ends in onError.
 * m_tryCount counts the tries already begun, so it is also the index of the next address. Once
 * m_cancelled is set, the slots here return without a signal.
 */
#include "kfabrodownloader.h"

#include "kfabroclock.h"
#include "kfabrocommonhelper.h"
#include "kfabrocommonhttpaccess.h"
#include "kfabrolog.h"
#include "kfabrozip.h"

#include <kxloggerlite.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <atomic>

namespace {

const char kLogTag[] = "KFabroDownloader";
const int kDefaultIntervalMs = 15000;

// Queued signals copy their arguments through the meta-type registry, so these names must be known
// before such a signal is sent. Registering a name again is harmless, which lets every constructor
// call this.
void registerTypes()
{
    qRegisterMetaType<TASKID>("TASKID");
    qRegisterMetaType<KDownloadErrorInfo>("KDownloadErrorInfo");
    qRegisterMetaType<KFabroDownloadErrorInfo>("KFabroDownloadErrorInfo");
    qRegisterMetaType<KFabroDownloadParam>("KFabroDownloadParam");
    qRegisterMetaType<DownloadStatus>("DownloadStatus");
}

// Both sides are upper-cased, so "ab12" equals "AB12". An empty expected value is not treated as
// "no check" here; callers test for that first.
bool md5Matches(const QString &filePath, const QString &expected)
{
    return fileMd5Hex(filePath).toUpper() == expected.toUpper();
}

} // namespace

KFabroDownloader::KFabroDownloader(const KFabroDownloadParam &param, QObject *parent)
    : QObject(parent), m_param(param)
{
    registerTypes();
    // One task object serves all tries: it is attached to each new host task id in turn, so these
    // connections are made only once.
    m_task = new KDownloadTask(this);
    connect(m_task, &KDownloadTask::onProgress, this, &KFabroDownloader::onDownloadProgress);
    connect(m_task, &KDownloadTask::onSuccess, this, &KFabroDownloader::onDownloadSuccess);
    connect(m_task, &KDownloadTask::onError, this, &KFabroDownloader::onDownloadError);
    connect(m_task, &KDownloadTask::onStatus, this, &KFabroDownloader::onDownloadStatus);
    connect(&m_timer, &QTimer::timeout, this, &KFabroDownloader::onTimeout);
    m_timer.setInterval(m_param.timeout > 0 ? m_param.timeout : kDefaultIntervalMs);
    // Stays null when the parent is no widget; the cloud-service dialog is then given a null
    // parent.
    m_parentWidget = qobject_cast<QWidget *>(parent);
    m_heldTryGuard.setSingleShot(true);
    m_heldTryGuard.setInterval(kHeldTryLimitMs);
    // Without force this does nothing once the try has been released, so a late expiry cannot run
    // a task twice.
    connect(&m_heldTryGuard, &QTimer::timeout, this, [this] { resumeTask(false); });
}

KFabroDownloader::~KFabroDownloader() = default;

// Gives back the id only. The callers attach m_task to it and run it, which is what lets
// download() return an id for a try that is still held.
TASKID KFabroDownloader::createHostTask(const QString &url, const QString &savePath) const
{
    KDownloadParams params;
    params.setUrl(url);
    params.setSavePath(savePath);
    params.setOperation(m_operationFlag ? 5 : 2);
    params.setPriority(2);
    params.setEnableSSL(true);
    // Without a save path the body stays in memory: bounded as every body the module reads.
    params.setMaxDataSize(maxInflatedBodySize());
    return KDownloadMgr::defaultInstance()->createTask(params);
}

// Presence alone is enough unless an md5 is to be checked and one was given: checkMd5 with an
// empty md5 still accepts any file at the path.
bool KFabroDownloader::existingFileCounts(const QString &path) const
{
    if (!QFileInfo(path).isFile())
        return false;
    if (m_param.checkMd5 && !m_param.md5.isEmpty())
        return md5Matches(path, m_param.md5);
    return true;
}

TASKID KFabroDownloader::download(const QStringList &urls, const QString &savePath, const QString &unzipPath,
                                  bool operationFlag)
{
    KxLoggerLite::writeInfo(QLatin1String(kLogTag), QStringLiteral("download() called"));
    // One empty address stands in for an empty list, so first() below is valid and the normal try
    // and error path runs once.
    m_urls = urls.isEmpty() ? QStringList{QString()} : urls;
    m_savePath = savePath;
    m_resultPath = savePath;
    m_unzipPath = unzipPath;
    m_operationFlag = operationFlag;
    m_tryCount = 0;
    m_cancelled = false;

    if (existingFileCounts(m_savePath)) {
        // The task for a file already in place is created with the flag on, whatever the caller
        // asked, and the caller's value is restored right after. This task is never attached or
        // run; it only supplies the id that onSuccess will carry.
        m_operationFlag = true;
        m_taskId = createHostTask(m_urls.first(), m_savePath);
        m_operationFlag = operationFlag;
        // Queued, so the caller has the returned id before onSuccess arrives. This path returns
        // before the save-to-cloud requests are made.
        QMetaObject::invokeMethod(this, "onAlreadyDownload", Qt::QueuedConnection);
        return m_taskId;
    }
    // A file that fails the md5 is stale: it would block the move into place.
    if (QFileInfo(m_savePath).isFile())
        QFile::remove(m_savePath);

    // Must come before the first try, because it sets m_startNow, which decides whether that try
    // runs or is only created.
    decideSaveToCloud();
    startNextTry(m_startNow);
    if (!m_startNow)
        m_heldTryGuard.start();
    return m_taskId;
}

// The count goes up before startTask, which recognises the first try by a count of 1. With two
// addresses the first try uses index 0 and leaves 1, so one more remains; the second uses index 1
// and leaves 2, and hasMoreAddresses() turns false.
void KFabroDownloader::startNextTry(bool run)
{
    const QString url = m_urls.value(m_tryCount);
    ++m_tryCount;
    startTask(url, run);
}

void KFabroDownloader::resumeTask(bool force)
{
    // No host task exists while the current id is 0. m_startNow doubles as the "already released"
    // mark, so of several answers and the guard only the first one starts the transfer.
    if (m_cancelled || m_currentTaskId == 0 || (!force && m_startNow))
        return;
    m_startNow = true;
    m_heldTryGuard.stop();
    m_task->attach(m_currentTaskId);
    m_task->run();
    // Time spent held must not count as idle: without this the first timer tick could give up a
    // try that has only just begun.
    m_lastActivity = fabro::currentMSecsSinceEpoch();
    m_timer.start();
}

void KFabroDownloader::startTask(const QString &url, bool run)
{
    // The verdicts belong to one try. Left over from an earlier address, an md5 failure would
    // condemn a good file from the next one.
    m_md5Failed = false;
    m_unzipFailed = false;
    m_md5Detail.clear();
    m_unzipDetail.clear();
    m_currentProgress = 0;
    m_startTime = fabro::currentMSecsSinceEpoch();
    // The start time alone repeats for two tries in one millisecond (two
    // downloads to one path): the process and a running count make it the try's own.
    static std::atomic<quint64> tries{0};
    const QString tempPath = QStringLiteral("%1_%2_%3_%4")
                                 .arg(m_savePath)
                                 .arg(m_startTime)
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(++tries);
    m_tempPaths.append(tempPath);
    const TASKID id = createHostTask(url, tempPath);
    if (m_tryCount == 1)
        m_taskId = id;
    m_currentTaskId = id;
    // A held try has its id and path but is neither attached nor timed, so no idle time-out can
    // hit it; resumeTask does the rest.
    if (!run)
        return;
    m_task->attach(id);
    m_task->run();
    m_lastActivity = fabro::currentMSecsSinceEpoch();
    m_timer.start();
}

QString KFabroDownloader::currentTempPath() const
{
    return m_tempPaths.value(m_tryCount - 1);
}

DownloadStatus KFabroDownloader::status() const
{
    return m_task->status();
}

void KFabroDownloader::cancel()
{
    // Set before the task is cancelled, so a signal raised during that call is already ignored.
    m_cancelled = true;
    m_timer.stop();
    m_heldTryGuard.stop();
    m_task->cancel();
}

QByteArray KFabroDownloader::getData() const
{
    return m_task->getData();
}

void KFabroDownloader::onAlreadyDownload()
{
    // cancel() may have come between the queued call and its delivery.
    if (m_cancelled)
        return;
    emit onSuccess(m_taskId, m_savePath);
}

void KFabroDownloader::onDownloadProgress(TASKID, long long totalByte, long long curByte)
{
    if (m_cancelled)
        return;
    m_currentProgress = curByte;
    m_lastActivity = fabro::currentMSecsSinceEpoch();
    // The peak is kept across tries, so reported progress never moves backwards. If the first
    // address stopped at 600 bytes, the second is silent until it passes 600, though its bytes
    // still count as activity.
    if (curByte > m_highestProgress) {
        m_highestProgress = curByte;
        emit onProgress(m_taskId, totalByte, curByte);
    }
}

void KFabroDownloader::onDownloadStatus(TASKID, DownloadStatus oldStatus, DownloadStatus newStatus)
{
    if (m_cancelled)
        return;
    emit onStatus(m_taskId, oldStatus, newStatus);
}

void KFabroDownloader::onTimeout()
{
    if (m_cancelled)
        return;
    // Checked only on timer ticks, so giving up can take longer than the limit. With a 15000 ms
    // interval and the last bytes at 2000 ms, the tick at 15000 sees 13000 ms and waits; the one
    // at 30000 sees 28000 ms and gives up.
    if (fabro::currentMSecsSinceEpoch() - m_lastActivity < kIdleLimitMs)
        return;
    m_timer.stop();
    // Reported before the next try begins, since startTask overwrites the start time and progress
    // of this one.
    QHash<QString, QString> fields = reportFields(Outcome::Timeout, nullptr);
    addReportConstants(fields);
    sendReport(fields);
    writeLog(KFabroLog::Error, QStringLiteral("KFabroDownloader::onTimeout()"), fields);
    // The stalled transfer goes with its partial file.
    m_task->detach();
    QFile::remove(currentTempPath() + QStringLiteral(".kdtmp"));
    if (hasMoreAddresses()) {
        startNextTry();
        return;
    }
    KFabroDownloadErrorInfo info;
    // errorCode stays 0 for a time-out, so receivers can tell it only by this text.
    info.errorMsg = QStringLiteral("time_out");
    info.errorText = tr("time out");
    // A receiver of onError may delete this object; the trace call uses members and must then be
    // skipped.
    QPointer<KFabroDownloader> self(this);
    emit onError(m_taskId, info);
    if (self)
        startTraceTool(QString(), traceAppText(), 0);
}

void KFabroDownloader::onDownloadError(TASKID, KDownloadErrorInfo errorInfo)
{
    if (m_cancelled)
        return;
    m_timer.stop();
    QHash<QString, QString> fields = reportFields(Outcome::HostError, &errorInfo);
    addReportConstants(fields);
    sendReport(fields);
    writeLog(KFabroLog::Error, QStringLiteral("KFabroDownloader::onDownloadError ==> detail: "), fields);
    // The partial file bears a suffix: for the temporary path "a.zip_1_2_3" this removes
    // "a.zip_1_2_3.kdtmp".
    QFile::remove(currentTempPath() + QStringLiteral(".kdtmp"));
    if (hasMoreAddresses()) {
        startNextTry();
        return;
    }
    KFabroDownloadErrorInfo info;
    info.errorCode = errorInfo.errorCode;
    info.httpStatus = errorInfo.httpStatus;
    info.errorMsg = errorInfo.errorMsg;
    info.url = errorInfo.detail;
    info.errorText = tr("net error");
    QPointer<KFabroDownloader> self(this);
    emit onError(m_taskId, info);
    if (self)
        startTraceTool(errorInfo.detail, traceAppText(), errorInfo.errorCode);
}

// The argument is the try's temporary path, m_savePath the final one. The order is fixed: check,
// move into place, then extract from the final path.
void KFabroDownloader::onDownloadSuccess(TASKID, const QString &savePath)
{
    if (m_cancelled)
        return;
    m_timer.stop();
    m_resultPath = m_savePath;
    bool md5PlainFailed = false;
    bool renameFailed = false;
    const bool checkMd5 = m_param.checkMd5 && !m_param.md5.isEmpty();

    // With unzip set the md5 describes the extracted file, not the archive, so that check waits
    // for unzipDownloadedFile.
    if (!m_param.unzip && checkMd5 && !md5Matches(savePath, m_param.md5)) {
        QFile::remove(savePath);
        md5PlainFailed = true;
    }
    if (!md5PlainFailed) {
        // Another download may have delivered to the same path while this one was transferring.
        if (existingFileCounts(m_savePath)) {
            // The file that is there is the result; the fresh copy is not needed.
            if (savePath != m_savePath)
                QFile::remove(savePath);
        } else {
            // QFile::rename does not overwrite, so a file that fails the check has to go first.
            if (QFileInfo(m_savePath).isFile())
                QFile::remove(m_savePath);
            if (!QFile::rename(savePath, m_savePath)) {
                QFile::remove(savePath);
                renameFailed = true;
            }
        }
    }
    if (!md5PlainFailed && !renameFailed && m_param.unzip)
        unzipDownloadedFile();

    Outcome outcome = Outcome::Success;
    QString statusText = QStringLiteral("success ===> detail: ");
    if (md5PlainFailed) {
        outcome = Outcome::Md5Plain;
        statusText = QStringLiteral("Md5Err");
    } else if (renameFailed) {
        outcome = Outcome::Rename;
        statusText = QStringLiteral("RenameErr");
    } else if (m_md5Failed) {
        outcome = Outcome::Md5Unzipped;
        statusText = QStringLiteral("Md5Err");
    } else if (m_unzipFailed) {
        outcome = Outcome::Unzip;
        statusText = QStringLiteral("UnzipErr");
    }

    QHash<QString, QString> fields = reportFields(outcome, nullptr);
    // The two digits cover only the extraction step: a plain md5 failure logs "0 0 Md5Err", one on
    // the extracted file "1 0 Md5Err".
    const QString head = QStringLiteral("KFabroDownloader::onDownloadSuccess result: %1 %2 %3")
                             .arg(int(m_md5Failed))
                             .arg(int(m_unzipFailed))
                             .arg(statusText);
    writeLog(outcome == Outcome::Success ? KFabroLog::Info : KFabroLog::Error, head, fields);

    if (outcome == Outcome::Success) {
        // The report first: a receiver of the remind may delete us.
        sendReport(fields);
        double ratio = 0;
        if (cloudSpaceRemindDue(ratio)) {
            QPointer<KFabroDownloader> self(this);
            emit sigRemainCloudSpaceRemind(ratio);
            if (!self)
                return;
        }
        emit onSuccess(m_taskId, m_resultPath);
        return;
    }
    // Added after the log line was written, so the free space appears only in the report of a
    // failed try.
    fields.insert(QStringLiteral("disk_size"), QString::number(diskFreeBytes(m_savePath)));
    sendReport(fields);
    // Of the failures after a completed transfer, only a wrong md5 of the extracted file moves on
    // to the next address; the others end the download even when addresses remain.
    if (outcome == Outcome::Md5Unzipped && hasMoreAddresses()) {
        startNextTry();
        return;
    }
    KFabroDownloadErrorInfo info;
    switch (outcome) {
    case Outcome::Md5Plain:
        info.errorMsg = QStringLiteral("md5 error");
        info.errorText = tr("md5 error");
        break;
    case Outcome::Rename:
        info.errorMsg = QStringLiteral("rename error");
        info.errorText = tr("rename error");
        break;
    case Outcome::Md5Unzipped:
        info.errorMsg = QStringLiteral("md5 error ") + m_md5Detail;
        info.md5Error = true;
        info.errorText = tr("md5 error");
        break;
    default:
        info.errorMsg = QStringLiteral("unzip error ") + m_unzipDetail;
        info.unzipError = true;
        info.errorText = tr("unzip error");
        break;
    }
    // Nothing may touch members after this, as a receiver may delete the object. These local
    // failures start no route tracing.
    emit onError(m_taskId, info);
}

void KFabroDownloader::unzipDownloadedFile()
{
    // An existing target is never overwritten: the step fails and the archive is removed too.
    if (QFileInfo::exists(m_unzipPath)) {
        m_unzipDetail = QStringLiteral("unzip failed: %1 exist").arg(m_unzipPath);
        m_unzipFailed = true;
        QFile::remove(m_savePath);
        return;
    }
    const QString folder = QFileInfo(m_savePath).absolutePath();
    int code = -1;
    const QString entry = unzipFirstEntry(m_savePath, folder, code);
    // The archive goes whether or not extraction worked, so none stays at the save path.
    QFile::remove(m_savePath);
    if (code != 0) {
        m_unzipDetail = QStringLiteral("unzip failed: %1").arg(code);
        m_unzipFailed = true;
        return;
    }
    const QString entryPath = folder + QLatin1Char('/') + entry;
    // QFile::copy creates no folders, so the target's missing parents are made first.
    QDir().mkpath(QFileInfo(m_unzipPath).absolutePath());
    if (!QFile::copy(entryPath, m_unzipPath)) {
        m_unzipDetail = QStringLiteral("copy file failed: %1 from %2").arg(m_unzipPath, entryPath);
        m_unzipFailed = true;
        QFile::remove(entryPath);
        return;
    }
    if (m_param.checkMd5 && !m_param.md5.isEmpty()) {
        const QString actual = fileMd5Hex(m_unzipPath);
        if (actual.toUpper() != m_param.md5.toUpper()) {
            QFile::remove(m_unzipPath);
            m_md5Detail = QStringLiteral("md5: %1 wanted but has %2").arg(m_param.md5, actual);
            m_md5Failed = true;
            return;
        }
    }
    QFile::remove(entryPath);
    m_resultPath = m_unzipPath;
}

// The text "error" is only a filler on failure; the caller must test the code, where 0 means
// success.
QString KFabroDownloader::unzipFirstEntry(const QString &archive, const QString &folder, int &code) const
{
    QString entry;
    code = fabro::unzipFirstZipEntry(archive, folder, entry);
    return code == 0 ? entry : QStringLiteral("error");
}

QString KFabroDownloader::traceAppText() const
{
    // The three-argument arg() replaces all places in one pass, so a "%1" inside a value is left
    // as it is. Values "p", "font" and "12" give "p_font_12".
    return QStringLiteral("%1_%2_%3").arg(m_param.plgName, m_param.resType, m_param.resId);
}
