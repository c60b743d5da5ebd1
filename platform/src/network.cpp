#include <kplatform/control.h>
#include <kplatform/wininet.h>

#include <atomic>

namespace {
std::atomic<bool> g_connected{true};
} // namespace

namespace kplatform {
namespace control {

void setNetworkConnected(bool connected)
{
    g_connected = connected;
}

} // namespace control
} // namespace kplatform

BOOL WINAPI InternetGetConnectedState(LPDWORD lpdwFlags, DWORD)
{
    const bool connected = g_connected.load();
    if (lpdwFlags)
        *lpdwFlags = connected ? INTERNET_CONNECTION_LAN : INTERNET_CONNECTION_OFFLINE;
    return connected ? TRUE : FALSE;
}
