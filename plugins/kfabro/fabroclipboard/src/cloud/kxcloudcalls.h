// The cloud proxy's calls of the cloud-documents client, as its delegates
// make them: each call goes through the proxy's one door (asyncCall), which
// answers exactly once and never inside the call (kxcloudfileproxy.h). The
// proxy makes it and hands it to the delegates that call the client.
//
// Thread-safety: the user-interface thread.
#pragma once

#include "kxhoovasyncreceiver.h"

#include <QGenericArgument>
#include <QString>

#include <functional>
#include <utility>

namespace clpbrd {

class KxCloudCalls
{
public:
    using Start = std::function<void(const QString &method, QGenericArgument argument, const QString &slotName,
                                     KxHoovReplyCallback callback)>;

    explicit KxCloudCalls(Start start) : m_start(std::move(start)) {}

    // One call whose reply is a Result; the argument need only live until
    // this returns.
    template <typename Result>
    void asyncCall(const QString &method, QGenericArgument argument, KxHoovReplyCallback callback) const
    {
        if (m_start)
            m_start(method, argument, hoovResultSlotName<Result>(), std::move(callback));
    }

private:
    Start m_start;
};

} // namespace clpbrd
