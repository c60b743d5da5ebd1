// Simulated applications of the session, for tests and the host program: another
// program's window that copies to the clipboard as a real program does, and an
// editor that takes keystrokes and pastes. Nothing here has a Windows counterpart;
// module code never calls it. A QCoreApplication must exist.
#pragma once

#include <kplatform/winclipboard.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kplatform {
namespace control {

// One clipboard format as a simulated application offers it.
struct KPLATFORM_API ClipboardData
{
    UINT format = 0;
    // The content. For memory formats, the bytes of the global memory block; for
    // CF_BITMAP a packed DIB from which the bitmap is made; for CF_ENHMETAFILE the
    // metafile bits; for CF_METAFILEPICT the mapping mode, x and y extents
    // (little-endian 32-bit integers), 4 zero bytes, then the Windows metafile bits.
    std::vector<unsigned char> bytes;
    // Offered with a null handle and rendered when someone asks for it.
    bool delayed = false;

    // CF_UNICODETEXT with its terminating NUL.
    static ClipboardData unicodeText(const std::u16string &text, bool delayed = false);
    // CF_TEXT (UTF-8, the 8-bit code page of this platform) with its terminating NUL.
    static ClipboardData text(const std::string &utf8, bool delayed = false);
    // A registered format (RegisterClipboardFormatW of the name).
    static ClipboardData registered(const std::u16string &name, std::vector<unsigned char> bytes,
                                    bool delayed = false);
};

// A keyboard message as the editor window received it.
struct ReceivedKey
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What the editor took from the clipboard on one Ctrl+V: the first of its paste
// formats that the clipboard offered, as bytes (converted as for ClipboardData),
// and as text for the text formats.
struct Paste
{
    UINT format = 0;
    std::vector<unsigned char> bytes;
    std::u16string text;
};

// A simulated process ("zolq.exe", ...) with a thread of its own running a Qt event
// loop, which owns a visible top-level window (the one that opens and owns the
// clipboard) and an editor child window with the thread's focus. The process, its
// thread and its windows end with the object (the window is destroyed on its own
// thread, so a clipboard it owns gets WM_RENDERALLFORMATS first).
//
// Thread-safety: every member may be called from any thread. The calls that act
// run on the application's thread and wait for it; while waiting, the caller still
// handles messages sent to its own windows, so the application can render formats
// to, or send to, a window of the caller.
class KPLATFORM_API SimulatedApplication
{
public:
    SimulatedApplication(const std::u16string &exeName, const std::u16string &exePath,
                         const std::u16string &title = std::u16string());
    ~SimulatedApplication();
    SimulatedApplication(const SimulatedApplication &) = delete;
    SimulatedApplication &operator=(const SimulatedApplication &) = delete;

    DWORD processId() const;
    DWORD threadId() const;
    HWND window() const;
    HWND editor() const;

    // Copies as a real application does: OpenClipboard with its window,
    // EmptyClipboard, SetClipboardData for each format in order (a null handle for
    // delayed ones), CloseClipboard. False when the clipboard could not be opened
    // (nothing changed then) or a format could not be set.
    bool copy(const std::vector<ClipboardData> &formats);
    // The next `times` requests to render the format (WM_RENDERFORMAT) go unanswered.
    void refuseFormat(UINT format, int times);
    // Opens the clipboard with its window and closes it `milliseconds` later, from
    // its own event loop. False when the clipboard could not be opened.
    bool holdClipboardOpen(int milliseconds);
    bool isHoldingClipboard() const;

    // What the window received: WM_RENDERFORMAT per format, WM_RENDERALLFORMATS, WM_DESTROYCLIPBOARD.
    int renderRequests(UINT format) const;
    int renderAllRequests() const;
    int destroyClipboardMessages() const;

    // The formats the editor pastes, in order of preference (CF_UNICODETEXT by default).
    void setPasteFormats(const std::vector<UINT> &formats);
    // Every keyboard message the editor received, in order.
    std::vector<ReceivedKey> receivedKeys() const;
    // The printable characters the editor received (WM_CHAR).
    std::u16string typedText() const;
    // Every paste, in order; a Ctrl+V that found the clipboard held open, or none of
    // the paste formats, counts as a failed paste instead.
    std::vector<Paste> pastes() const;
    int failedPastes() const;

    // Runs `task` on the application's thread (as code of that program) and waits for it.
    void run(const std::function<void()> &task);

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace control
} // namespace kplatform
