#include "kfabrobatchdownload.h"

#include "kfabrolog.h"
#include "kxapphelpers.h"
#include "kxmoduleinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace {

// A batch's and the manager's signals carry the id by this name; a queued
// connection to either needs it, whichever of the two is made first.
void registerBatchIdType()
{
    static const int batchIdType = qRegisterMetaType<BATCHID>("BATCHID");
    Q_UNUSED(batchIdType);
}

const int kInvalidFileNameCode = -5;
const int kPreparationFailedCode = -4;

BATCHID nextBatchId()
{
    static std::atomic<BATCHID> counter{0};
    return ++counter;
}

// Host states in which a download has ended and is left alone when a batch fails.
bool hasEnded(DownloadStatus status)
{
    return status == DownloadStatusSucceeded || status == DownloadStatusFailed ||
           status == DownloadStatusCanceled;
}

// Keeps an ended batch alive until deferred deletion, which waits for the
// event loop (the nested ones of modal dialogs included) that was running
// when the batch ended.
class EndedBatch : public QObject
{
public:
    EndedBatch(std::shared_ptr<KFabroBatchDownload> batch, QObject *parent)
        : QObject(parent), m_batch(std::move(batch))
    {}

private:
    std::shared_ptr<KFabroBatchDownload> m_batch;
};

void logLine(const QString &text, int level)
{
    KFabroLog::instance()->log(text, level);
}

} // namespace

// ---- KFabroBatchDownload ----

KFabroBatchDownload::KFabroBatchDownload(BATCHID id, const QString &saveFolder)
    : QObject(nullptr), m_id(id), m_saveFolder(saveFolder)
{
    registerBatchIdType();
    noteMissingFolders(m_saveFolder);
}

KFabroBatchDownload::~KFabroBatchDownload()
{
    cancelAll();
}

void KFabroBatchDownload::noteMissingFolders(const QString &folder)
{
    QString path = QDir::cleanPath(folder);
    while (!path.isEmpty() && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        if (!m_createdFolders.contains(path))
            m_createdFolders.append(path);
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path)
            break;
        path = parent;
    }
}

void KFabroBatchDownload::noteMissingFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink() && !m_createdFiles.contains(path))
        m_createdFiles.append(path);
}

void KFabroBatchDownload::addDownload(const QStringList &urls, const QString &fileName,
                                      const KFabroDownloadParam &param, const QString &unzipTarget)
{
    if (urls.isEmpty())
        return;
    // The name comes from the resource's description, that is from the service.
    if (!isSinglePathComponent(fileName)) {
        m_invalidName = true;
        return;
    }
    const QString savePath = m_saveFolder + QDir::separator() + fileName;
    noteMissingFile(savePath);
    if (param.unzip && !unzipTarget.isEmpty()) {
        noteMissingFile(unzipTarget);
        noteMissingFolders(QFileInfo(unzipTarget).absolutePath());
    }
    auto downloader = std::make_shared<KFabroDownloader>(param);
    connect(downloader.get(), &KFabroDownloader::onProgress, this,
            &KFabroBatchDownload::onDownloadTaskProgress);
    connect(downloader.get(), &KFabroDownloader::onSuccess, this,
            &KFabroBatchDownload::onDownloadTaskSuccess);
    connect(downloader.get(), &KFabroDownloader::onError, this, &KFabroBatchDownload::onDownloadTaskError);
    m_queuedStarts.append([this, downloader, urls, savePath, unzipTarget] {
        const TASKID id = downloader->download(urls, savePath, unzipTarget, true);
        m_downloaders.insert(id, downloader);
    });
}

void KFabroBatchDownload::start()
{
    const QList<std::function<void()>> starts = std::move(m_queuedStarts);
    m_queuedStarts.clear();
    if (!m_invalidName) {
        for (const auto &startOne : starts)
            startOne();
    }
    m_onSuccess = [this] {
        if (++m_successes != m_downloaders.size())
            return;
        m_ended = true;
        emit onSuccess(m_id);
    };
    m_onError = [this](KFabroDownloadErrorInfo info) { fail(info); };
    m_onProgress = [this](TASKID id, qlonglong total, qlonglong received) {
        if (m_downloaders.isEmpty())
            return;
        if (total > 0)
            m_fractions.insert(id, static_cast<double>(received) / static_cast<double>(total));
        double sum = 0;
        for (double fraction : qAsConst(m_fractions))
            sum += fraction;
        const int percent = static_cast<int>(sum / m_downloaders.size() * 100);
        emit onProgress(m_id, qBound(0, percent, 100));
    };
    m_started = true;

    if (m_invalidName) {
        QTimer::singleShot(0, this, [this] {
            KFabroDownloadErrorInfo info;
            info.errorCode = kInvalidFileNameCode;
            info.errorMsg = QStringLiteral("invalid file name");
            info.errorText = tr("invalid file name");
            fail(info);
        });
        return;
    }
    // Nothing to wait for: the batch ends now, not never.
    if (m_downloaders.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            if (m_ended)
                return;
            m_ended = true;
            emit onSuccess(m_id);
        });
    }
}

void KFabroBatchDownload::fail(const KFabroDownloadErrorInfo &info)
{
    if (m_ended)
        return;
    m_ended = true;
    cancelAll();
    if (cleanOnError && QFileInfo(m_saveFolder).isDir())
        removeCreated();
    lastError = info;
    emit onError(m_id, info);
}

void KFabroBatchDownload::cancelAll()
{
    if (!m_started)
        return;
    for (const auto &downloader : qAsConst(m_downloaders)) {
        if (!hasEnded(downloader->status()))
            downloader->cancel();
    }
}

void KFabroBatchDownload::removeCreated()
{
    for (const QString &path : qAsConst(m_createdFiles)) {
        const QFileInfo info(path);
        if (info.isFile() || info.isSymLink())
            QFile::remove(path);
    }
    // Deepest first: a folder's children go before it.
    QStringList folders = m_createdFolders;
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    for (const QString &folder : qAsConst(folders)) {
        const QFileInfo info(folder);
        if (info.isDir() && !info.isSymLink())
            QDir().rmdir(folder); // only when empty
    }
}

void KFabroBatchDownload::onDownloadTaskSuccess(TASKID, const QString &)
{
    if (m_onSuccess && !m_ended)
        m_onSuccess();
}

void KFabroBatchDownload::onDownloadTaskError(TASKID, KFabroDownloadErrorInfo errorinfo)
{
    if (m_onError)
        m_onError(errorinfo);
}

void KFabroBatchDownload::onDownloadTaskProgress(TASKID id, qlonglong totalBytes, qlonglong receivedBytes)
{
    if (m_onProgress && !m_ended)
        m_onProgress(id, totalBytes, receivedBytes);
}

// ---- KFabroBatchDownloadMgr ----

KFabroBatchDownloadMgr::KFabroBatchDownloadMgr() : QObject(nullptr)
{
    registerBatchIdType();
}

KFabroBatchDownloadMgr::~KFabroBatchDownloadMgr() = default;

KFabroBatchDownloadMgr *KFabroBatchDownloadMgr::instance()
{
    static KFabroBatchDownloadMgr manager;
    return &manager;
}

QString KFabroBatchDownloadMgr::resourceId(const QString &resType, const QString &id)
{
    return resType + id;
}

bool KFabroBatchDownloadMgr::startDownload(const QString &resType, const QString &id,
                                           const QString &saveFolder,
                                           const QList<KFabroBatchDownloadData> &files, bool cleanOnError,
                                           const QString &propName, const QVariantMap &propValue)
{
    return start({resType, id}, saveFolder, files, cleanOnError, propName, propValue);
}

bool KFabroBatchDownloadMgr::startDownload(const QString &resId, const QString &saveFolder,
                                           const QList<KFabroBatchDownloadData> &files, bool cleanOnError,
                                           const QString &propName, const QVariantMap &propValue)
{
    return start({QString(), resId}, saveFolder, files, cleanOnError, propName, propValue);
}

bool KFabroBatchDownloadMgr::start(const Key &key, const QString &saveFolder,
                                   const QList<KFabroBatchDownloadData> &files, bool cleanOnError,
                                   const QString &propName, const QVariantMap &propValue)
{
    const QString resId = resourceId(key.resType, key.id);
    if (const std::shared_ptr<KFabroBatchDownload> running = m_batches.value(resId)) {
        if (!(m_keys.value(resId) == key)) {
            logLine(
                QStringLiteral("KFabroBatchDownloadMgr::startDownload refused: another resource runs under "
                               "the same id ") +
                    resId,
                KFabroLog::Error);
            return false;
        }
        if (!propName.isEmpty())
            running->setProperty(propName.toUtf8().constData(), QVariant(propValue));
        return true;
    }
    if (files.isEmpty())
        return false;

    const BATCHID bid = nextBatchId();
    auto batch = std::make_shared<KFabroBatchDownload>(bid, QDir(saveFolder).absolutePath());
    batch->cleanOnError = cleanOnError;
    if (!propName.isEmpty())
        batch->setProperty(propName.toUtf8().constData(), QVariant(propValue));
    m_batches.insert(resId, batch);
    m_keys.insert(resId, key);
    m_resIds.insert(bid, resId);
    connect(batch.get(), &KFabroBatchDownload::onSuccess, this, &KFabroBatchDownloadMgr::onDownloadSuccess);
    connect(batch.get(), &KFabroBatchDownload::onError, this, &KFabroBatchDownloadMgr::onDownloadError);
    connect(batch.get(), &KFabroBatchDownload::onProgress, this, &KFabroBatchDownloadMgr::onDownloadProgress);

    auto shared = std::make_shared<QList<KFabroBatchDownloadData>>(files);
    QList<fabro::Executor> preparations;
    for (KFabroBatchDownloadData &file : *shared) {
        if (file.prepare)
            preparations.append(file.prepare(&file));
    }
    QPointer<KFabroBatchDownloadMgr> weakManager(this);
    QPointer<KFabroBatchDownload> weakBatch(batch.get());
    const fabro::Executor startStep = [weakManager, weakBatch, shared](std::function<void()> resolve,
                                                                       std::function<void()>) {
        if (weakManager && weakBatch) {
            const KxModuleInfo *module = KxModuleInfo::instance();
            for (KFabroBatchDownloadData &file : *shared) {
                if (file.param.plgName.isEmpty())
                    file.param.plgName = module->moduleName();
                if (file.param.plgVersion.isEmpty())
                    file.param.plgVersion = module->fileVersion();
                weakBatch->addDownload(file.urls, file.fileName, file.param, file.unzipTarget);
            }
            weakBatch->start();
        }
        if (resolve)
            resolve();
    };
    if (preparations.isEmpty()) {
        startStep(nullptr, nullptr);
        return true;
    }
    const fabro::Executor failureStep = [weakManager, weakBatch, bid](std::function<void()> resolve,
                                                                      std::function<void()>) {
        if (weakManager && weakBatch) {
            KFabroDownloadErrorInfo info;
            info.errorCode = kPreparationFailedCode;
            info.errorMsg = QStringLiteral("failed create delay download data");
            info.errorText = KFabroBatchDownload::tr("failed create delay download data");
            weakBatch->lastError = info;
            const QString resId = weakManager->m_resIds.value(bid);
            if (!resId.isEmpty()) {
                weakManager->forget(bid);
                emit weakManager->downloadError(resId, info);
            }
        }
        if (resolve)
            resolve();
    };
    fabro::KPromise::fromExecutors(preparations)->then(startStep, failureStep)->start();
    return true;
}

std::shared_ptr<KFabroBatchDownload> KFabroBatchDownloadMgr::getBatch(const QString &resId) const
{
    return m_batches.value(resId);
}

void KFabroBatchDownloadMgr::cancelDownload(const QString &resId)
{
    const std::shared_ptr<KFabroBatchDownload> batch = m_batches.value(resId);
    if (!batch)
        return;
    batch->cancelAll();
    forget(batch->id());
}

void KFabroBatchDownloadMgr::forget(BATCHID bid)
{
    const QString resId = m_resIds.take(bid);
    std::shared_ptr<KFabroBatchDownload> batch = m_batches.take(resId);
    m_keys.remove(resId);
    if (!batch)
        return;
    disconnect(batch.get(), nullptr, this, nullptr);
    (new EndedBatch(std::move(batch), this))->deleteLater();
}

void KFabroBatchDownloadMgr::onDownloadSuccess(BATCHID bid)
{
    const QString resId = m_resIds.value(bid);
    if (resId.isEmpty())
        return;
    forget(bid);
    emit downloadSuccess(resId);
}

void KFabroBatchDownloadMgr::onDownloadError(BATCHID bid, KFabroDownloadErrorInfo info)
{
    const QString resId = m_resIds.value(bid);
    if (resId.isEmpty())
        return;
    forget(bid);
    emit downloadError(resId, info);
}

void KFabroBatchDownloadMgr::onDownloadProgress(BATCHID bid, int proRate)
{
    const QString resId = m_resIds.value(bid);
    if (resId.isEmpty())
        return;
    emit downloadProgress(resId, proRate);
}
