#include "kxhoovasyncreceiverex.h"

KxHoovAsyncReceiverEx::KxHoovAsyncReceiverEx(QObject *parent) : QObject(parent) {}

void KxHoovAsyncReceiverEx::onHoovIpcResult(bool bOk, const QString &requestId,
                                            const zolq::hoov::HoovIpcResult &result)
{
    invokeCallback(bOk, requestId, result);
}

void KxHoovAsyncReceiverEx::onGetGroupInfoListResult(bool bOk, const QString &requestId,
                                                     const zolq::hoov::GetGroupInfoListResult &result)
{
    invokeCallback(bOk, requestId, result);
}

void KxHoovAsyncReceiverEx::onGetInfoListResult(bool bOk, const QString &requestId,
                                                const zolq::hoov::GetInfoListResult &result)
{
    invokeCallback(bOk, requestId, result);
}

void KxHoovAsyncReceiverEx::onRemoveResult(bool bOk, const QString &requestId, const zolq::hoov::RemoveResult &result)
{
    invokeCallback(bOk, requestId, result);
}

void KxHoovAsyncReceiverEx::onDownloadCloudFilesExResult(bool bOk, const QString &requestId,
                                                         const zolq::hoov::DownloadCloudFilesExResult &result)
{
    invokeCallback(bOk, requestId, result);
}

void KxHoovAsyncReceiverEx::onKRpcResponse(bool bOk, const QString &requestId, const KRpcResponse &result)
{
    invokeCallback(bOk, requestId, result);
}

void KxHoovAsyncReceiverEx::onGetStorageInfoResult(bool bOk, const QString &requestId,
                                                   const zolq::hoov::GetStorageInfoResult &result)
{
    invokeCallback(bOk, requestId, result);
}

void KxHoovAsyncReceiverEx::onGetWorkspaceStatusResult(bool bOk, const QString &requestId,
                                                       const zolq::hoov::GetWorkspaceStatusResult &result)
{
    invokeCallback(bOk, requestId, result);
}

void KxHoovAsyncReceiverEx::onGetCorpSpecialResult(bool bOk, const QString &requestId,
                                                   const zolq::hoov::GetCorpSpecialResult &result)
{
    invokeCallback(bOk, requestId, result);
}
