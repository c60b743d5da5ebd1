/*
 * Takes the list of published windows on the caller's thread, then sends the message to each of
 * them from a task on the message runner, and at the end hands the windows that have vanished back
 * to the list.
 */
#include "kxpagenotifications.h"

#include "kthreadrunner.h"
#include "kxpagewindows.h"

#include <kthreadtaskposter.h>

#include <QList>

namespace clpbrd {

namespace {

const UINT kPageSendTimeoutMs = 5000;

} // namespace

void postPageNotification(int message, const QByteArray &payload, UINT sendFlags, const KThreadTaskLocation &location)
{
    QList<HWND> windows;
    if (!KxPageWindows::collectPublished(&windows))
        return; // no module, no page to tell
    if (windows.isEmpty())
        return;
    fabro::KTaskSchduler::postTask(
        fabro::kRunnerMessage,
        [message, payload, windows, sendFlags](const volatile bool &) {
            // The structure points into the lambda's own copy of the payload, which keeps the
            // bytes alive until the last send has returned.
            COPYDATASTRUCT copy{};
            copy.dwData = static_cast<ULONG_PTR>(message);
            copy.cbData = static_cast<DWORD>(payload.size());
            copy.lpData = const_cast<char *>(payload.constData());
            QList<HWND> gone;
            for (HWND window : windows) {
                if (!IsWindow(window)) {
                    gone.append(window);
                    continue;
                }
                DWORD_PTR result = 0;
                // A failed send alone, such as the timeout of a busy page, does not drop the
                // window; its handle must be dead as well.
                if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), sendFlags,
                                         kPageSendTimeoutMs, &result) &&
                    !IsWindow(window))
                    gone.append(window);
            }
            KxPageWindows::forgetPublished(gone);
        },
        location);
}

} // namespace clpbrd
