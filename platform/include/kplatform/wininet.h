// The connected state of the Internet API.
#pragma once

#include <kplatform/wintypes.h>

#define INTERNET_CONNECTION_MODEM 0x01u
#define INTERNET_CONNECTION_LAN 0x02u
#define INTERNET_CONNECTION_PROXY 0x04u
#define INTERNET_CONNECTION_OFFLINE 0x20u
#define INTERNET_CONNECTION_CONFIGURED 0x40u

KPLATFORM_EXTERN_C
{

    // TRUE, with INTERNET_CONNECTION_LAN, while the session is online (the default);
    // FALSE, with INTERNET_CONNECTION_OFFLINE, after kplatform::control::setNetworkConnected(false).
    KPLATFORM_API BOOL WINAPI InternetGetConnectedState(LPDWORD lpdwFlags, DWORD dwReserved);

} // extern "C"
