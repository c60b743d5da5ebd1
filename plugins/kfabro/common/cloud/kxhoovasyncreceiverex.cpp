#include "kxhoovasyncreceiverex.h"

KxHoovAsyncReceiverEx::KxHoovAsyncReceiverEx(QObject *parent) : KxHoovAsyncReceiverBase(parent) {}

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
