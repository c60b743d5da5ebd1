// The cloud proxy's transfers: item uploads (the client's "hoovIpcCall"
// "uploadFileToCloud") and the registry of the transfer tasks the client runs
// in the background, uploads and downloads, polled every 500 ms until they
// end. The proxy owns it (its Qt child) and forwards its upload and transfer
// members to it (kxcloudfileproxy.h says what each does).
//
// Guarantees: a transfer task answers its completion callback once, when the
// client reports it finished or failed, or with failure when it has no final
// state "cloudTransferTimeout" after its registration (on the module's
// clock). Once this object is gone its answers, polls and callbacks are
// dropped without a call.
//
// Thread-safety: the user-interface thread.
#pragma once

#include "kxtransfertask.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

namespace clpbrd {

class KxCloudCalls;

class KxCloudTransfers : public QObject
{
    Q_OBJECT
public:
    using TransferCallback = std::function<void(int result, const QString &text)>;

    // `calls` must outlive this object (both belong to the proxy).
    KxCloudTransfers(const KxCloudCalls &calls, QObject *parent);

    void uploadFileToCloud(const QString &destDir, const QString &localPath, TransferCallback answer);
    bool isUploadRunning(const QString &localPath) const;

    void addTransferTask(const TransferTask &task, TransferCallback callback);
    void checkTransferTask();
    void queryTransferTaskState(const TransferTask &task, std::function<void(int code)> answer);
    TransferTask findTransferTask(const QString &taskId) const;
    void releaseTransferTask(const TransferTask &task, int result);

private:
    // The callback, the time the task was first registered and, for an
    // upload, the absolute path of the file it reads.
    struct TransferEntry
    {
        TransferCallback callback;
        qint64 registeredAt = 0;
        QString localPath;
    };
    void answerTransferTask(const TransferTask &task, int code);

    const KxCloudCalls &m_calls;
    std::function<void()> m_checkTransferTaskStarter;
    QMap<TransferTask, TransferEntry> m_transferTasks;
    // Upload calls sent and not yet answered, by absolute local path.
    QHash<QString, int> m_uploadCalls;
};

} // namespace clpbrd
