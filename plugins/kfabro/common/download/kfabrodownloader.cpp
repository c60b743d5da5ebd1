#include "kfabrodownloader.h"

#include "kfabroclock.h"
#include "kfabrocommonhttpaccess.h"
#include "kfabrocommonhelper.h"
#include "kfabrolog.h"

#include <kxloggerlite.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unzip.h>

#include <atomic>

namespace {

const char kLogTag[] = "KFabroDownloader";
const int kDefaultIntervalMs = 15000;
// unzipFirstEntry: the archive's first entry has a name that would leave the
// target folder (absolute, a drive, or a ".." part).
const int kUnsafeEntryName = -3;
// unzipFirstEntry: the entry inflates beyond maxInflatedBodySize.
const int kEntryTooLarge = -4;

void registerTypes()
{
    qRegisterMetaType<TASKID>("TASKID");
    qRegisterMetaType<KDownloadErrorInfo>("KDownloadErrorInfo");
    qRegisterMetaType<KFabroDownloadErrorInfo>("KFabroDownloadErrorInfo");
    qRegisterMetaType<KFabroDownloadParam>("KFabroDownloadParam");
    qRegisterMetaType<DownloadStatus>("DownloadStatus");
}

bool md5Matches(const QString &filePath, const QString &expected)
{
    return fileMd5Hex(filePath).toUpper() == expected.toUpper();
}

// Entry names come from the archive, that is from the network: only a plain
// relative name stays inside the folder it is extracted into.
bool isSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false;
    const QStringList parts = name.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return false;
    }
    return true;
}

// The zip reader refuses an archive without entries, which is only its end
// record (signature "PK\5\6", the entry counts at offsets 8 and 10).
bool isEmptyArchive(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(22);
    return head.size() == 22 && head.startsWith(QByteArrayLiteral("PK\x05\x06")) && head.at(8) == 0 &&
           head.at(9) == 0 && head.at(10) == 0 && head.at(11) == 0;
}

// Writes the current entry of the open archive to `path`; the zip reader's result.
int extractCurrentEntry(unzFile zip, const QString &path)
{
    int result = unzOpenCurrentFile(zip);
    if (result != UNZ_OK)
        return result;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        unzCloseCurrentFile(zip);
        return UNZ_ERRNO;
    }
    // The entry's stated size may lie: what it really inflates to is counted.
    const qint64 limit = maxInflatedBodySize();
    qint64 written = 0;
    QByteArray buffer(65536, Qt::Uninitialized);
    for (;;) {
        const int read = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (read < 0) {
            result = read;
            break;
        }
        if (read == 0)
            break;
        written += read;
        if (written > limit) {
            result = kEntryTooLarge;
            break;
        }
        if (out.write(buffer.constData(), read) != read) {
            result = UNZ_ERRNO;
            break;
        }
    }
    const int closed = unzCloseCurrentFile(zip); // UNZ_CRCERROR for a damaged entry
    if (result == UNZ_OK)
        result = closed;
    out.close();
    if (result != UNZ_OK)
        QFile::remove(path);
    return result;
}

} // namespace

KFabroDownloader::KFabroDownloader(const KFabroDownloadParam &param, QObject *parent)
    : QObject(parent), m_param(param)
{
    registerTypes();
    m_task = new KDownloadTask(this);
    connect(m_task, &KDownloadTask::onProgress, this, &KFabroDownloader::onDownloadProgress);
    connect(m_task, &KDownloadTask::onSuccess, this, &KFabroDownloader::onDownloadSuccess);
    connect(m_task, &KDownloadTask::onError, this, &KFabroDownloader::onDownloadError);
    connect(m_task, &KDownloadTask::onStatus, this, &KFabroDownloader::onDownloadStatus);
    connect(&m_timer, &QTimer::timeout, this, &KFabroDownloader::onTimeout);
    m_timer.setInterval(m_param.timeout > 0 ? m_param.timeout : kDefaultIntervalMs);
}

KFabroDownloader::~KFabroDownloader() = default;

TASKID KFabroDownloader::createHostTask(const QString &url, const QString &savePath) const
{
    KDownloadParams params;
    params.setUrl(url);
    params.setSavePath(savePath);
    params.setOperation(m_operationFlag ? 5 : 2);
    params.setPriority(2);
    params.setEnableSSL(true);
    return KDownloadMgr::defaultInstance()->createTask(params);
}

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
    m_urls = urls.isEmpty() ? QStringList{QString()} : urls;
    m_savePath = savePath;
    m_resultPath = savePath;
    m_unzipPath = unzipPath;
    m_operationFlag = operationFlag;
    m_tryCount = 0;
    m_cancelled = false;

    if (existingFileCounts(m_savePath)) {
        m_operationFlag = true;
        m_taskId = createHostTask(m_urls.first(), m_savePath);
        m_operationFlag = operationFlag;
        QMetaObject::invokeMethod(this, "onAlreadyDownload", Qt::QueuedConnection);
        return m_taskId;
    }
    // A file that fails the md5 is stale: it would block the move into place.
    if (QFileInfo(m_savePath).isFile())
        QFile::remove(m_savePath);

    startNextTry();
    return m_taskId;
}

void KFabroDownloader::startNextTry()
{
    const QString url = m_urls.value(m_tryCount);
    ++m_tryCount;
    startTask(url, true);
}

void KFabroDownloader::startTask(const QString &url, bool run)
{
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
    m_cancelled = true;
    m_timer.stop();
    m_task->cancel();
}

QByteArray KFabroDownloader::getData() const
{
    return m_task->getData();
}

void KFabroDownloader::onAlreadyDownload()
{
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
    if (fabro::currentMSecsSinceEpoch() - m_lastActivity < kIdleLimitMs)
        return;
    m_timer.stop();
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
    info.errorMsg = QStringLiteral("time_out");
    info.errorText = tr("time out");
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

void KFabroDownloader::onDownloadSuccess(TASKID, const QString &savePath)
{
    if (m_cancelled)
        return;
    m_timer.stop();
    m_resultPath = m_savePath;
    bool md5PlainFailed = false;
    bool renameFailed = false;
    const bool checkMd5 = m_param.checkMd5 && !m_param.md5.isEmpty();

    if (!m_param.unzip && checkMd5 && !md5Matches(savePath, m_param.md5)) {
        QFile::remove(savePath);
        md5PlainFailed = true;
    }
    if (!md5PlainFailed) {
        if (existingFileCounts(m_savePath)) {
            // The file that is there is the result; the fresh copy is not needed.
            if (savePath != m_savePath)
                QFile::remove(savePath);
        } else {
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
    const QString head = QStringLiteral("KFabroDownloader::onDownloadSuccess result: %1 %2 %3")
                             .arg(int(m_md5Failed))
                             .arg(int(m_unzipFailed))
                             .arg(statusText);
    writeLog(outcome == Outcome::Success ? KFabroLog::Info : KFabroLog::Error, head, fields);

    if (outcome == Outcome::Success) {
        sendReport(fields);
        emit onSuccess(m_taskId, m_resultPath);
        return;
    }
    fields.insert(QStringLiteral("disk_size"), QString::number(diskFreeBytes(m_savePath)));
    sendReport(fields);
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
    emit onError(m_taskId, info);
}

void KFabroDownloader::unzipDownloadedFile()
{
    if (QFileInfo::exists(m_unzipPath)) {
        m_unzipDetail = QStringLiteral("unzip failed: %1 exist").arg(m_unzipPath);
        m_unzipFailed = true;
        QFile::remove(m_savePath);
        return;
    }
    const QString folder = QFileInfo(m_savePath).absolutePath();
    int code = -1;
    const QString entry = unzipFirstEntry(m_savePath, folder, code);
    QFile::remove(m_savePath);
    if (code != 0) {
        m_unzipDetail = QStringLiteral("unzip failed: %1").arg(code);
        m_unzipFailed = true;
        return;
    }
    const QString entryPath = folder + QLatin1Char('/') + entry;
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

QString KFabroDownloader::unzipFirstEntry(const QString &archive, const QString &folder, int &code) const
{
    QString result = QStringLiteral("error");
    code = -1;
    unzFile zip = unzOpen64(QFile::encodeName(archive).constData());
    if (!zip) {
        if (isEmptyArchive(archive))
            code = -2;
        return result;
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK || global.number_entry == 0) {
        code = -2;
        unzClose(zip);
        return result;
    }
    code = unzGoToFirstFile(zip);
    if (code == UNZ_OK) {
        unz_file_info64 info{};
        QByteArray name(4096, '\0');
        code = unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                       nullptr, 0);
        if (code == UNZ_OK) {
            name.truncate(static_cast<int>(qstrnlen(name.constData(), static_cast<uint>(name.size()))));
            const QString entry = QString::fromUtf8(name);
            const QString target = QDir::cleanPath(folder + QLatin1Char('/') + entry);
            if (!isSafeEntryName(entry) || entry.endsWith(QLatin1Char('/')) ||
                target == QDir::cleanPath(archive)) {
                code = kUnsafeEntryName;
            } else {
                code = extractCurrentEntry(zip, target);
                if (code == UNZ_OK)
                    result = entry;
            }
        }
    }
    unzClose(zip);
    return result;
}

QString KFabroDownloader::traceAppText() const
{
    return QStringLiteral("%1_%2_%3").arg(m_param.plgName, m_param.resType, m_param.resId);
}
