#include "kxhoovasyncreceiver.h"

void KxHoovCallbackTable::registerCallback(const QString &requestId, KxHoovReplyCallback callback)
{
    m_callbacks.insert(requestId, std::move(callback));
}

void KxHoovCallbackTable::invokeCallback(bool ok, const QString &requestId, void *result)
{
    if (requestId.isEmpty())
        return;
    const auto it = m_callbacks.constFind(requestId);
    if (it == m_callbacks.cend() || !*it)
        return;
    // Out of the table before it runs: the callback may register new calls, and
    // a second reply with this id finds nothing.
    const KxHoovReplyCallback callback = *it;
    m_callbacks.remove(requestId);
    callback(ok, result);
}

KxHoovAsyncReceiverBase::KxHoovAsyncReceiverBase(QObject *parent) : QObject(parent) {}

void KxHoovAsyncReceiverBase::onHoovIpcResult(bool bOk, const QString &requestId,
                                              const zolq::hoov::HoovIpcResult &result)
{
    invokeCallback(bOk, requestId, result);
}

void KxHoovAsyncReceiverBase::onGetGroupInfoListResult(bool bOk, const QString &requestId,
                                                       const zolq::hoov::GetGroupInfoListResult &result)
{
    invokeCallback(bOk, requestId, result);
}

void KxHoovAsyncReceiverBase::onGetInfoListResult(bool bOk, const QString &requestId,
                                                  const zolq::hoov::GetInfoListResult &result)
{
    invokeCallback(bOk, requestId, result);
}

void KxHoovAsyncReceiverBase::onRemoveResult(bool bOk, const QString &requestId,
                                             const zolq::hoov::RemoveResult &result)
{
    invokeCallback(bOk, requestId, result);
}

void KxHoovAsyncReceiverBase::onDownloadCloudFilesExResult(
    bool bOk, const QString &requestId, const zolq::hoov::DownloadCloudFilesExResult &result)
{
    invokeCallback(bOk, requestId, result);
}

void KxHoovAsyncReceiverBase::onKRpcResponse(bool bOk, const QString &requestId, const KRpcResponse &result)
{
    invokeCallback(bOk, requestId, result);
}

namespace clpbrd {

KxHoovAsyncReceiver::KxHoovAsyncReceiver(QObject *parent) : KxHoovAsyncReceiverBase(parent) {}

void KxHoovAsyncReceiver::onCreateFolderResult(bool bOk, const QString &requestId,
                                               const zolq::hoov::CreateFolderResult &result)
{
    invokeCallback(bOk, requestId, result);
}

} // namespace clpbrd
