// Page notifications: a message number and its payload, sent with WM_COPYDATA
// (dwData the number, no terminating NUL) to every window of the published
// page-window list (KxPageWindows::collectPublished, taken when the call is
// made). The sends run on the "message" thread runner, one notification after
// another in the order of the calls, each window at most 5 seconds; the call
// returns at once. A window found gone leaves the list. Nothing is sent while
// no list is published (no module).
//
// Thread-safety: any thread.
#pragma once

#include <windows.h>

#include <QByteArray>

class KThreadTaskLocation;

namespace clpbrd {

void postPageNotification(int message, const QByteArray &payload, UINT sendFlags,
                          const KThreadTaskLocation &location);

} // namespace clpbrd
