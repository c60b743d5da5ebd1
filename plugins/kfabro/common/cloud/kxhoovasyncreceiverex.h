// The resource service's receiver of cloud-documents replies (see
// kxhoovasyncreceiver.h for what a receiver guarantees). It stands on QObject
// itself, not on the receivers' shared base: it offers the shared result
// slots and those of the service's own calls as one list of its own.
#pragma once

#include "kxhoovasyncreceiver.h"

class KxHoovAsyncReceiverEx : public QObject, public KxHoovCallbackTable
{
    Q_OBJECT
public:
    explicit KxHoovAsyncReceiverEx(QObject *parent = nullptr);

private slots:
    void onHoovIpcResult(bool bOk, const QString &requestId, const zolq::hoov::HoovIpcResult &result);
    void onGetGroupInfoListResult(bool bOk, const QString &requestId,
                                  const zolq::hoov::GetGroupInfoListResult &result);
    void onGetInfoListResult(bool bOk, const QString &requestId, const zolq::hoov::GetInfoListResult &result);
    void onRemoveResult(bool bOk, const QString &requestId, const zolq::hoov::RemoveResult &result);
    void onDownloadCloudFilesExResult(bool bOk, const QString &requestId,
                                      const zolq::hoov::DownloadCloudFilesExResult &result);
    void onKRpcResponse(bool bOk, const QString &requestId, const KRpcResponse &result);
    void onGetStorageInfoResult(bool bOk, const QString &requestId,
                                const zolq::hoov::GetStorageInfoResult &result);
    void onGetWorkspaceStatusResult(bool bOk, const QString &requestId,
                                    const zolq::hoov::GetWorkspaceStatusResult &result);
    void onGetCorpSpecialResult(bool bOk, const QString &requestId,
                                const zolq::hoov::GetCorpSpecialResult &result);
};
