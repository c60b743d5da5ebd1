// A transfer the cloud-documents client runs in the background, as the
// resource service's proxy polls it, and the states it reports.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The state of an upload task after one poll.
struct KCloudUploadFileState
{
    qint64 code = 0; // 0 after a successful query, else the reply's IpcResultCode (1 without a result)
    QString method;  // "getUploadFileState" after a failed query
    qint64 progress = 0;
    qint64 uploadCode = 0; // the client's code of the upload; not 0: the upload failed
    QString errorString;
    QString fileId; // empty until the upload is complete
    QString groupId;
    QString fileName;
    QString mtime;
    quint64 size = 0;
};

// One file of a batch-download state answer.
struct KCloudDownloadFileState
{
    QString taskId; // the matched task's id, filled in by the proxy
    QString groupId;
    QString parentId;
    qint64 size = 0;
    qint64 timestamp = 0;
    QString fileId;
    int percent = 0;
    QString msg;
    QString result;

    // Ids are read as 64-bit numbers and kept as decimal text: a missing id is "0".
    static KCloudDownloadFileState fromJson(const QJsonObject &object);
};

struct KCloudBatchDownloadState
{
    QList<KCloudDownloadFileState> queued;
    QList<KCloudDownloadFileState> failed;
    QList<KCloudDownloadFileState> success;

    // A text that is not a JSON object gives three empty lists; elements that are
    // not objects are skipped.
    static KCloudBatchDownloadState fromJson(const QByteArray &json);
};

template <typename State> struct KCloudTransferCallbacks
{
    using Callback = std::function<void(const QString &key, const State &state)>;
    Callback progress;
    Callback finished;
    Callback failed;
};

// A registered transfer. The proxy holds it by guarded pointer and deletes it
// (deleteLater) when a finished or failed report removes it.
class KCloudTransferTask : public QObject
{
    Q_OBJECT
public:
    explicit KCloudTransferTask(QObject *parent = nullptr) : QObject(parent) {}

    QString fileId;     // download tasks: the cloud file fetched; replies are matched by it
    QString taskId;     // the client's task id
    QString key;        // the key the task is registered under
    QString downloadId; // download tasks: the id asked for; empty: not asked for

    KCloudTransferCallbacks<KCloudUploadFileState> upload;
    KCloudTransferCallbacks<KCloudDownloadFileState> download;
};
