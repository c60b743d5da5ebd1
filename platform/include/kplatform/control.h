// Control interface of the platform layer's desktop session, for tests and the
// host program. Nothing here has a Windows counterpart; module code never calls it.
#pragma once

#include <kplatform/winuser.h>

#include <functional>
#include <string>
#include <vector>

namespace kplatform {
namespace control {

// Drops every window, window class, simulated process and recorded message of
// the session, empties the clipboard (freeing its data, without messages), and
// clears focus, foreground and key state, so that the next test starts from an
// empty desktop. Window procedures are not called. Kernel handles stay valid;
// registered clipboard formats and window messages keep their ids.
// Simulated processes end (their process handles become signalled).
KPLATFORM_API void resetSession();

// A process of the session other than this one: it has an id, an executable
// name ("zolq.exe") and a full path, and owns the windows created in its scope.
KPLATFORM_API DWORD createProcess(const std::u16string &exeName, const std::u16string &exePath);
KPLATFORM_API bool processExists(DWORD processId);
// The executable name of a process of the session (this one included), or "".
KPLATFORM_API std::u16string processImageName(DWORD processId);
// The executable this process stands for in the session: the host program loads
// the module inside "zolq.exe" and the other programs of the suite. Snapshots,
// QueryFullProcessImageNameW and processImageName then report it for this
// process instead of the real executable; an empty name goes back to the real
// one. The files of modules (GetModuleFileNameW) stay the real ones. Not reset by
// resetSession.
KPLATFORM_API void setCurrentProcessImage(const std::u16string &exeName, const std::u16string &exePath);
// Ends a simulated process: it leaves the process table and the handles that
// OpenProcess gave for it become signalled. Its windows are left to their threads.
KPLATFORM_API void endProcess(DWORD processId);

// While an object of this class lives, windows created on this thread belong to
// the given simulated process (GetWindowThreadProcessId reports it).
class KPLATFORM_API ScopedProcess
{
public:
    explicit ScopedProcess(DWORD processId);
    ~ScopedProcess();
    ScopedProcess(const ScopedProcess &) = delete;
    ScopedProcess &operator=(const ScopedProcess &) = delete;

private:
    DWORD m_previous;
};

struct PostedMessage
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD senderThreadId;
};

// Every message posted (PostMessageW, PostThreadMessageW) since the last reset,
// in posting order, whether or not it has been delivered.
KPLATFORM_API std::vector<PostedMessage> postedMessages();
KPLATFORM_API void clearPostedMessages();

// The filter actions ChangeWindowMessageFilterEx recorded for a window's message
// (MSGFLT_ALLOW, ...), or -1 when none was set.
KPLATFORM_API int messageFilterAction(HWND hwnd, UINT message);

// Number of posted messages and incoming sent messages waiting in the queue of
// the window's thread.
KPLATFORM_API size_t pendingMessageCount(HWND hwnd);

// Windows of the session, in creation order.
KPLATFORM_API std::vector<HWND> windows();

// How long a request for a delayed clipboard format (WM_RENDERFORMAT), or
// WM_DESTROYCLIPBOARD, waits for the clipboard's owner before it fails, as
// Windows gives up on an owner that does not answer: 30000 ms unless set here,
// and again after resetSession. Tests shorten it so that a hung owner costs
// them little.
KPLATFORM_API void setClipboardOwnerTimeout(UINT milliseconds);
KPLATFORM_API UINT clipboardOwnerTimeout();

// The answer of InternetGetConnectedState (connected by default; not reset by resetSession).
KPLATFORM_API void setNetworkConnected(bool connected);

// The strings given to OutputDebugStringW/A since the last clear, oldest first
// (the last 1000; not reset by resetSession).
KPLATFORM_API std::vector<std::u16string> debugOutput();
KPLATFORM_API void clearDebugOutput();
// The folder under which the shell folders lie (SHGetFolderPathW): the host
// profile root. khost::HostProfile::setRoot passes its root on here; an empty root
// falls back to the environment variable KFABRO_HOST_ROOT, then to
// "<GenericDataLocation>/kfabrohost". Not reset by resetSession.
KPLATFORM_API void setFolderRoot(const std::u16string &root);
KPLATFORM_API std::u16string folderRoot();

// UTF-16 helpers for tests and the host program.
KPLATFORM_API std::u16string toUtf16(const std::string &utf8);
KPLATFORM_API std::string toUtf8(const std::u16string &utf16);

} // namespace control
} // namespace kplatform
