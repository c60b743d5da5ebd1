// Reply receivers of the cloud-documents calls, and the call that feeds them.
//
// A call hands the host's client (KCloudSvrProxy::asyncCall) a method, an
// argument and the name of a result slot on a receiver, and gets a request id
// at once. The client answers later through that slot; the receiver then hands
// the reply to the callback stored under the request id.
//
// Guarantees:
// - A callback runs at most once, when the first reply carrying its request id
//   arrives, whatever that reply's ok flag says. It leaves the table before it
//   runs, so it may start new calls and register new callbacks.
// - A callback never runs inside the call that registered it: it is stored
//   only after asyncCall has returned, and the client answers through the event
//   loop (a reply delivered inside asyncCall would find no entry).
// - The result pointer handed to a callback is valid only while it runs.
// - A call made while the receiver is gone, while the host has no client, or
//   refused by the client (empty request id) never calls its callback; the
//   callback is destroyed.
// - Callbacks still waiting when their receiver is destroyed never run.
// Not guaranteed: an answer at all. There is no time-out; a callback whose reply
// never comes waits until its receiver is destroyed.
// Thread-safety: none. A receiver, its table and its calls belong to the
// receiver's thread (the user-interface thread), where the client answers.
#pragma once

#include <kcloudsvrproxy.h>
#include <kcoreapplication.h>
#include <khoovresults.h>

#include <QGenericArgument>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>

// (ok, address of the reply's result record, read as the type the call asked for).
using KxHoovReplyCallback = std::function<void(bool ok, void *result)>;

// The callback table of a receiver, keyed by request id.
class KxHoovCallbackTable
{
public:
    // Replaces an entry already stored under the id; the old callback never runs.
    void registerCallback(const QString &requestId, KxHoovReplyCallback callback);
    // The body of every result slot: an empty id, an unknown id or an entry
    // holding an empty function does nothing (such an entry stays).
    void invokeCallback(bool ok, const QString &requestId, void *result);
    // The same for a slot's result record, handed on by address.
    template <typename Result> void invokeCallback(bool ok, const QString &requestId, const Result &result)
    {
        invokeCallback(ok, requestId, static_cast<void *>(const_cast<Result *>(&result)));
    }
    bool hasCallback(const QString &requestId) const { return m_callbacks.contains(requestId); }

private:
    QMap<QString, KxHoovReplyCallback> m_callbacks;
};

// The result slot of a result type: "on" and the type's bare name, e.g.
// "onGetStorageInfoResult" for zolq::hoov::GetStorageInfoResult.
template <typename Result> QString hoovResultSlotName()
{
    const QByteArray name = QMetaType::typeName(qMetaTypeId<Result>());
    const int scope = name.lastIndexOf("::");
    return QStringLiteral("on") + QString::fromLatin1(scope < 0 ? name : name.mid(scope + 2));
}

// Starts one call whose reply arrives in `receiver`'s result slot for Result
// and reaches `callback` there. The argument must live until this returns.
template <typename Result, typename Receiver>
void hoovAsyncCall(const QPointer<Receiver> &receiver, const QString &method, QGenericArgument argument,
                   KxHoovReplyCallback callback)
{
    if (!receiver)
        return;
    const QString slotName = hoovResultSlotName<Result>();
    KCoreApplication *application = KCoreApplication::instance();
    KCloudSvrProxy *client = application ? application->getCloudSvrProxy() : nullptr;
    if (!client)
        return;
    const QString requestId = client->asyncCall(method, argument, receiver.data(), slotName);
    if (requestId.isEmpty() || !receiver)
        return;
    receiver->registerCallback(requestId, std::move(callback));
}

// The result slots every receiver offers; each receiver adds those of its own
// calls. The resource service's receiver declares them itself
// (kxhoovasyncreceiverex.h).
class KxHoovAsyncReceiverBase : public QObject, public KxHoovCallbackTable
{
    Q_OBJECT
public:
    explicit KxHoovAsyncReceiverBase(QObject *parent = nullptr);

private slots:
    void onHoovIpcResult(bool bOk, const QString &requestId, const zolq::hoov::HoovIpcResult &result);
    void onGetGroupInfoListResult(bool bOk, const QString &requestId,
                                  const zolq::hoov::GetGroupInfoListResult &result);
    void onGetInfoListResult(bool bOk, const QString &requestId, const zolq::hoov::GetInfoListResult &result);
    void onRemoveResult(bool bOk, const QString &requestId, const zolq::hoov::RemoveResult &result);
    void onDownloadCloudFilesExResult(bool bOk, const QString &requestId,
                                      const zolq::hoov::DownloadCloudFilesExResult &result);
    void onKRpcResponse(bool bOk, const QString &requestId, const KRpcResponse &result);
};

namespace clpbrd {

// The clipboard cloud proxy's receiver.
class KxHoovAsyncReceiver : public KxHoovAsyncReceiverBase
{
    Q_OBJECT
public:
    explicit KxHoovAsyncReceiver(QObject *parent = nullptr);

private slots:
    void onCreateFolderResult(bool bOk, const QString &requestId,
                              const zolq::hoov::CreateFolderResult &result);
};

} // namespace clpbrd
