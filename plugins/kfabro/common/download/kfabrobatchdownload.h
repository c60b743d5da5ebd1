// Batches of downloads: the files of one resource fetched as one unit.
//
// KFabroBatchDownloadMgr keeps one KFabroBatchDownload per resource id. A
// batch runs one KFabroDownloader per file, averages their progress into one
// percentage, succeeds when every file has arrived and fails on the first
// file that fails: the files still transferring are cancelled and, with
// `cleanOnError`, what the batch itself created is removed again.
//
// Guarantees:
// - A started batch ends with exactly one onSuccess or onError (at the
//   manager: downloadSuccess or downloadError with its resource id), never
//   inside startDownload; a cancelled batch ends with none.
// - A batch in which no file has an address ends at once with its success,
//   from the event loop: nothing is downloaded, and the resource id is free
//   again.
// - File names are single path components (isSinglePathComponent). A batch
//   with one that is not starts no download and fails with errorCode -5,
//   "invalid file name".
// - Cleaning removes only files that the batch's downloads created (save paths
//   and unzip targets that did not exist when the batch began) and then the
//   folders that did not exist either (the save folder, the folders of unzip
//   targets, with their missing parents), deepest first and only when empty.
//   A file or folder that was there before is never touched.
// - A resource id text belongs to one (type, id) pair while its batch runs: a
//   startDownload for the same pair joins the running batch (it starts
//   nothing), one for another pair whose text is the same is refused, so two
//   resources never share one batch and its signals.
// - An ended batch and its downloaders live until control is back in the
//   event loop that delivered the batch's last signal (deferred deletion), so
//   that chain returns into live objects.
// Thread-safety: the UI thread; nothing is locked.
#pragma once

#include "kfabrodownloader.h"

#include <kpromise.h>

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

using BATCHID = quint64;

struct KFabroBatchDownloadData
{
    QStringList urls; // tried in order; empty: the file is skipped
    QString fileName; // inside the batch's save folder
    KFabroDownloadParam param;
    QString unzipTarget; // used when param.unzip is set
    // Optional: given the batch's own copy of this record, the step that
    // prepares it (it may change the record, such as fill in its addresses)
    // before the downloads start.
    std::function<fabro::Executor(KFabroBatchDownloadData *)> prepare;
};

class KFabroBatchDownload : public QObject
{
    Q_OBJECT
public:
    // Made by the manager (std::make_shared); `saveFolder` is absolute.
    KFabroBatchDownload(BATCHID id, const QString &saveFolder);
    // Cancels the downloads still transferring.
    ~KFabroBatchDownload() override;

    BATCHID id() const { return m_id; }
    QString saveFolder() const { return m_saveFolder; }

    // Queues one file; a file without addresses adds nothing.
    void addDownload(const QStringList &urls, const QString &fileName, const KFabroDownloadParam &param,
                     const QString &unzipTarget);
    // Starts the queued files.
    void start();
    // Cancels every download that has not ended; only for a started batch.
    void cancelAll();

    bool cleanOnError = true;
    KFabroDownloadErrorInfo lastError; // the record that ended the batch

signals:
    void onSuccess(BATCHID id);
    void onError(BATCHID id, KFabroDownloadErrorInfo errorinfo);
    void onProgress(BATCHID id, int proRate);

private slots:
    void onDownloadTaskSuccess(TASKID id, const QString &savePath);
    void onDownloadTaskError(TASKID id, KFabroDownloadErrorInfo errorinfo);
    void onDownloadTaskProgress(TASKID id, qlonglong totalBytes, qlonglong receivedBytes);

private:
    void fail(const KFabroDownloadErrorInfo &info);
    void noteMissingFolders(const QString &folder);
    void noteMissingFile(const QString &path);
    void removeCreated();

    bool m_started = false;
    bool m_ended = false;
    bool m_invalidName = false;
    BATCHID m_id;
    QString m_saveFolder;
    std::function<void()> m_onSuccess;
    std::function<void(KFabroDownloadErrorInfo)> m_onError;
    std::function<void(TASKID, qlonglong, qlonglong)> m_onProgress;
    int m_successes = 0;
    QMap<TASKID, double> m_fractions;
    QMap<TASKID, std::shared_ptr<KFabroDownloader>> m_downloaders;
    QList<std::function<void()>> m_queuedStarts;
    QStringList m_createdFiles;
    QStringList m_createdFolders;
};

class KFabroBatchDownloadMgr : public QObject
{
    Q_OBJECT
public:
    // The process-wide manager, made on first use.
    static KFabroBatchDownloadMgr *instance();
    ~KFabroBatchDownloadMgr() override;

    // The resource id text the pages see for a (type, id) pair: the type
    // followed directly by the id.
    static QString resourceId(const QString &resType, const QString &id);

    // Starts a batch for the resource of the (type, id) pair under its text
    // (resourceId); the dynamic property `propName` (when not empty) of the
    // batch is set to `propValue`, also on a batch the pair already runs.
    // True when a batch of the pair runs afterwards; false for an empty file
    // list and when another pair holds the text.
    bool startDownload(const QString &resType, const QString &id, const QString &saveFolder,
                       const QList<KFabroBatchDownloadData> &files, bool cleanOnError,
                       const QString &propName, const QVariantMap &propValue);
    // The same for a resource known by its id text alone.
    bool startDownload(const QString &resId, const QString &saveFolder,
                       const QList<KFabroBatchDownloadData> &files, bool cleanOnError,
                       const QString &propName, const QVariantMap &propValue);

    // The batch of a resource id text; empty when none runs.
    std::shared_ptr<KFabroBatchDownload> getBatch(const QString &resId) const;
    // Cancels the resource's batch and forgets it; no signal follows.
    void cancelDownload(const QString &resId);

signals:
    void downloadSuccess(const QString &resId);
    void downloadError(const QString &resId, KFabroDownloadErrorInfo info);
    void downloadProgress(const QString &resId, int proRate);

private slots:
    void onDownloadSuccess(BATCHID bid);
    void onDownloadError(BATCHID bid, KFabroDownloadErrorInfo info);
    void onDownloadProgress(BATCHID bid, int proRate);

private:
    struct Key
    {
        QString resType;
        QString id;
        bool operator==(const Key &other) const { return resType == other.resType && id == other.id; }
    };

    KFabroBatchDownloadMgr();
    bool start(const Key &key, const QString &saveFolder, const QList<KFabroBatchDownloadData> &files,
               bool cleanOnError, const QString &propName, const QVariantMap &propValue);
    // Removes the batch from both maps; it lives on until the event loop.
    void forget(BATCHID bid);

    QMap<QString, std::shared_ptr<KFabroBatchDownload>> m_batches;
    QMap<QString, Key> m_keys;
    QMap<BATCHID, QString> m_resIds;
};
