/*
 * Answers account queries from the shared account state, under its mutex. A login call only
 * records its parameters there and does not change the signed-in flag.
 */
#include "khostservices.h"

#include <khoovclient.h>

KHoovClient::KHoovClient(QObject *parent) : QObject(parent) {}

bool KHoovClient::isLogined() const
{
    auto &state = khost::detail::accountState();
    QMutexLocker lock(&state.mutex);
    return state.signedIn;
}

void KHoovClient::getUserInfo(KHoovUserInfo &info) const
{
    auto &state = khost::detail::accountState();
    QMutexLocker lock(&state.mutex);
    // Reset first, so a signed-out result carries no leftovers from the caller's struct.
    info = KHoovUserInfo();
    if (!state.signedIn)
        return;
    info.userId = state.user.userId;
    info.nickName = state.user.nickName;
    info.cookie = state.user.cookies;
    info.sessionId = state.user.sessionId;
}

void KHoovClient::login(int mode, const QString &source, const QString &loginSrc)
{
    auto &state = khost::detail::accountState();
    QMutexLocker lock(&state.mutex);
    state.hoovLogins.append({mode, source, loginSrc});
}
