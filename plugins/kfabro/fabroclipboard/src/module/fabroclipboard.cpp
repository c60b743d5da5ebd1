// The clipboard add-on module. Its subsystems live in the static libraries it
// links; the host reaches it through the exported entry alone.
#include "hostmessage.h"

#include <windows.h>

// The host's call (see hostmessage.h). The four other arguments are the host's
// and are not used.
extern "C" __attribute__((visibility("default"))) int WINAPI AcceptHostMessage(DWORD, DWORD,
                                                                               LPCWSTR commandLine, DWORD,
                                                                               DWORD)
{
    return clpbrd::acceptHostMessage(commandLine);
}
