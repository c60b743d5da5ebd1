// Simulated applications of the session, for tests and the host program: another
// program's window that copies to the clipboard as a real program does (through
// the clipboard or through OLE), renders slowly or not at all, stops answering,
// an editor that takes keystrokes and pastes, and windows that speak the
// WM_COPYDATA protocol of the suite's pages. Nothing here has a Windows
// counterpart; module code never calls it. A QCoreApplication must exist.
#pragma once

#include <kplatform/winclipboard.h>

#include <QImage>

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
    // "HTML Format" as browsers and office programs copy it: the header
    // ("Version:0.9", StartHTML, EndHTML, StartFragment, EndFragment as 10-digit
    // byte offsets, then "SourceURL:" when given), the document with the fragment
    // between "<!--StartFragment-->" and "<!--EndFragment-->", a terminating NUL.
    static ClipboardData html(const std::string &fragmentUtf8, const std::string &sourceUrl = std::string(),
                              bool delayed = false);
    // CF_HDROP: a DROPFILES header (pFiles 20, fWide) and the UTF-16 paths, each
    // with its NUL, and the empty name that ends the list.
    static ClipboardData fileList(const std::vector<std::u16string> &paths, bool delayed = false);
    // The registered "PNG" format: the image's PNG file bytes.
    static ClipboardData png(const QImage &image, bool delayed = false);
    // CF_DIB: the image as a packed DIB (BITMAPINFOHEADER, 32 bits BI_RGB, rows
    // bottom up, the alpha channel in the fourth byte).
    static ClipboardData dib(const QImage &image, bool delayed = false);
    // CF_BITMAP made from the same packed DIB as dib().
    static ClipboardData bitmap(const QImage &image, bool delayed = false);
};

// One stream of the root storage of an OLE storage medium.
struct StorageStream
{
    std::u16string name;
    std::vector<unsigned char> bytes;
};

// One format as a data object on the OLE clipboard offers it, in one medium.
struct KPLATFORM_API OleClipboardData
{
    UINT format = 0;
    DWORD tymed = 0; // one TYMED_* value
    // TYMED_HGLOBAL: the bytes of the global memory block; TYMED_ISTREAM: the
    // stream's bytes; TYMED_GDI, TYMED_ENHMF, TYMED_MFPICT: as ClipboardData's
    // bytes of CF_BITMAP, CF_ENHMETAFILE, CF_METAFILEPICT.
    std::vector<unsigned char> bytes;
    // TYMED_ISTREAM: the position at which each stream handed out stands.
    ULONGLONG streamPosition = 0;
    // TYMED_ISTORAGE: the streams of the root storage, in order.
    std::vector<StorageStream> streams;

    static OleClipboardData global(UINT format, std::vector<unsigned char> bytes);
    static OleClipboardData stream(UINT format, std::vector<unsigned char> bytes, ULONGLONG position = 0);
    static OleClipboardData storage(UINT format, std::vector<StorageStream> streams);
};

// A WM_COPYDATA one of the application's windows received.
struct ReceivedCopyData
{
    HWND window = nullptr;
    WPARAM wParam = 0;
    ULONG_PTR dwData = 0;
    std::vector<unsigned char> bytes;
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

    // Copies through OLE: OleSetClipboard of a data object that offers exactly
    // these formats in their media and makes a fresh medium for every GetData (the
    // application's thread initialises OLE on first use and uninitialises it when
    // it ends, which flushes the clipboard, as a program that exits does).
    bool copyWithOle(const std::vector<OleClipboardData> &formats);
    // OleFlushClipboard on the application's thread.
    bool flushOleClipboard();
    // GetData calls the data objects of copyWithOle answered for the format.
    int oleDataRequests(UINT format) const;

    // A slow or hanging clipboard owner: WM_RENDERFORMAT for the format is answered
    // only `milliseconds` later (-1: not until releaseRendering, or the application
    // ends); the application's thread takes no other message meanwhile.
    void delayRendering(UINT format, int milliseconds);
    void releaseRendering();

    // The application's thread stops taking messages for `milliseconds` (-1: until
    // resumeResponding, or the application ends), as a program that hangs does;
    // messages sent to it wait, and after 5 seconds it counts as hung
    // (SMTO_ABORTIFHUNG). Returns at once.
    void stopResponding(int milliseconds);
    void resumeResponding();

    // A window of the application's thread with the given class and title, a
    // message-only window unless `messageOnly` is false, that records every
    // WM_COPYDATA it receives (answering 1): the message window of a page, or a
    // task pane.
    HWND createWindow(const std::u16string &className, const std::u16string &title, bool messageOnly = true);
    // DestroyWindow on the application's thread.
    void destroyWindow(HWND window);
    // Every WM_COPYDATA the windows of createWindow received, in order (with a
    // copy of the data), and those of one window.
    std::vector<ReceivedCopyData> receivedCopyData() const;
    std::vector<ReceivedCopyData> receivedCopyData(HWND window) const;
    void clearReceivedCopyData();
    // Sends WM_COPYDATA as a page does: SendMessageW from the application's
    // thread, `wParam` as the word parameter (a page passes its own window). The
    // result of the send.
    LRESULT sendCopyData(HWND target, ULONG_PTR dwData, const std::vector<unsigned char> &bytes,
                         WPARAM wParam);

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
    // The editor's text, as an edit control keeps it: the characters typed and the
    // text of each paste, in order. The editor window's text (GetWindowTextW) is
    // the same.
    std::u16string editorText() const;

    // Runs `task` on the application's thread (as code of that program) and waits for it.
    void run(const std::function<void()> &task);

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace control
} // namespace kplatform
