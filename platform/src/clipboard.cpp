// The session's clipboard.
//
// One record under one lock: the entries in the order they were set (synthesised
// ones after), the owner, who has it open, the sequence number, the format
// listeners and the head of the viewer chain. Window procedures are never called
// under the lock: rendering, WM_DESTROYCLIPBOARD and the change notifications are
// sent after it is released. Lock order: the clipboard lock may be held while the
// desktop, global-memory or GDI locks are taken, never the other way round.
#include "clipboard.h"
#include "atoms.h"
#include "desktop.h"
#include "globalmemory.h"
#include "kernel.h"
#include "strings.h"

#include <kplatform/control.h>
#include <windows.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace kplatform {

namespace {

// How long a request for a delayed format, or WM_DESTROYCLIPBOARD, waits for the
// owner: a hung owner makes the request fail instead of hanging the caller.
const UINT kDefaultOwnerTimeout = 30000;
std::atomic<UINT> g_ownerTimeout{kDefaultOwnerTimeout};

struct Entry
{
    UINT format = 0;
    HANDLE data = nullptr;
    bool delayed = false;     // offered by delayed rendering; rendered once data is set
    bool synthesized = false; // made by the clipboard from `source` on first request
    UINT source = 0;
};

struct Clipboard
{
    std::mutex mutex;
    std::vector<Entry> entries;
    HWND owner = nullptr;
    bool open = false;
    DWORD openThread = 0;
    HWND openWindow = nullptr;
    bool changed = false; // EmptyClipboard or SetClipboardData since it was opened
    DWORD sequence = 1;
    uint64_t generation = 0; // steps whenever the entries are thrown away
    std::vector<HWND> listeners;
    HWND viewer = nullptr;
    // Threads answering WM_RENDERFORMAT or WM_RENDERALLFORMATS: their
    // SetClipboardData fills delayed formats without the clipboard being open.
    std::map<DWORD, int> renderingThreads;
};

Clipboard &clipboard()
{
    static Clipboard board;
    return board;
}

struct Released
{
    UINT format;
    HANDLE data;
};

void releaseAll(const std::vector<Released> &released)
{
    for (const auto &item : released)
        releaseClipboardData(item.format, item.data);
}

// Who hears of a change once the clipboard is closed.
struct ChangeNotice
{
    HWND viewer = nullptr;
    std::vector<HWND> listeners;
};

void deliver(const ChangeNotice &notice)
{
    if (notice.viewer)
        SendNotifyMessageW(notice.viewer, WM_DRAWCLIPBOARD, 0, 0);
    for (HWND listener : notice.listeners)
        PostMessageW(listener, WM_CLIPBOARDUPDATE, 0, 0);
}

Entry *findEntry(Clipboard &board, UINT format)
{
    for (auto &entry : board.entries) {
        if (entry.format == format)
            return &entry;
    }
    return nullptr;
}

bool openedByCaller(const Clipboard &board)
{
    return board.open && board.openThread == currentThreadId();
}

// Formats that the clipboard makes from one another.
const UINT kFamilies[][3] = {
    {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT},
    {CF_DIB, CF_BITMAP, CF_DIBV5},
    {CF_ENHMETAFILE, CF_METAFILEPICT, 0},
};

// Offers the synthesised formats again, after the formats set, each made from
// the first format of its family that was set. Expects the lock.
void resynthesize(Clipboard &board, std::vector<Released> &released)
{
    auto synthesized = std::stable_partition(board.entries.begin(), board.entries.end(),
                                             [](const Entry &entry) { return !entry.synthesized; });
    for (auto it = synthesized; it != board.entries.end(); ++it) {
        if (it->data)
            released.push_back({it->format, it->data});
    }
    board.entries.erase(synthesized, board.entries.end());
    std::vector<Entry> added;
    for (const auto &family : kFamilies) {
        UINT source = 0;
        for (const auto &entry : board.entries) {
            if (std::find(std::begin(family), std::end(family), entry.format) != std::end(family)) {
                source = entry.format;
                break;
            }
        }
        if (!source)
            continue;
        for (UINT member : family) {
            if (member && !findEntry(board, member)) {
                Entry entry;
                entry.format = member;
                entry.synthesized = true;
                entry.source = source;
                added.push_back(entry);
            }
        }
    }
    std::sort(added.begin(), added.end(), [](const Entry &a, const Entry &b) { return a.format < b.format; });
    board.entries.insert(board.entries.end(), added.begin(), added.end());
}

// What closing a changed clipboard adds: CF_LOCALE for text that came without
// one, then the synthesised formats. Expects the lock.
void completeChange(Clipboard &board, std::vector<Released> &released)
{
    const bool hasText = std::any_of(board.entries.begin(), board.entries.end(), [](const Entry &entry) {
        return !entry.synthesized &&
               (entry.format == CF_UNICODETEXT || entry.format == CF_TEXT || entry.format == CF_OEMTEXT);
    });
    if (hasText && !findEntry(board, CF_LOCALE)) {
        const DWORD locale = inputLocale();
        Entry entry;
        entry.format = CF_LOCALE;
        entry.data = globalFromBytes(&locale, sizeof(locale));
        if (entry.data)
            board.entries.push_back(entry);
    }
    resynthesize(board, released);
}

// Closes the clipboard opened by the calling thread. Expects the lock.
ChangeNotice closeLocked(Clipboard &board, std::vector<Released> &released)
{
    ChangeNotice notice;
    board.open = false;
    board.openThread = 0;
    board.openWindow = nullptr;
    if (!board.changed)
        return notice;
    board.changed = false;
    completeChange(board, released);
    notice.viewer = board.viewer;
    notice.listeners = board.listeners;
    return notice;
}

// Closes the clipboard when the thread that has it open ends, so that a dead
// opener cannot lock everybody out.
void closeForEndingThread()
{
    Clipboard &board = clipboard();
    std::vector<Released> released;
    ChangeNotice notice;
    {
        std::lock_guard<std::mutex> lock(board.mutex);
        if (!openedByCaller(board))
            return;
        notice = closeLocked(board, released);
    }
    releaseAll(released);
    // At process exit the main thread's windows are gone: nobody to tell.
    if (currentThreadId() != static_cast<DWORD>(getpid()))
        deliver(notice);
}

// Asks the owner for a delayed format (or, with WM_RENDERALLFORMATS, for all).
void requestRendering(HWND owner, UINT message, UINT format)
{
    const DWORD ownerThread = GetWindowThreadProcessId(owner, nullptr);
    if (!ownerThread)
        return;
    Clipboard &board = clipboard();
    {
        std::lock_guard<std::mutex> lock(board.mutex);
        ++board.renderingThreads[ownerThread];
    }
    DWORD_PTR result = 0;
    SendMessageTimeoutW(owner, message, format, 0, SMTO_NORMAL, g_ownerTimeout.load(), &result);
    std::lock_guard<std::mutex> lock(board.mutex);
    auto found = board.renderingThreads.find(ownerThread);
    if (found != board.renderingThreads.end() && --found->second == 0)
        board.renderingThreads.erase(found);
}

void onWindowDestroying(HWND hwnd)
{
    Clipboard &board = clipboard();
    bool renderAll = false;
    {
        std::lock_guard<std::mutex> lock(board.mutex);
        board.listeners.erase(std::remove(board.listeners.begin(), board.listeners.end(), hwnd),
                              board.listeners.end());
        if (board.owner == hwnd) {
            renderAll = std::any_of(board.entries.begin(), board.entries.end(),
                                    [](const Entry &entry) { return entry.delayed && !entry.data; });
        }
    }
    // The owner renders what it still owes before it goes (it opens the clipboard itself).
    if (renderAll)
        requestRendering(hwnd, WM_RENDERALLFORMATS, 0);

    std::vector<Released> released;
    {
        std::lock_guard<std::mutex> lock(board.mutex);
        if (board.owner == hwnd) {
            const auto unrendered = [](const Entry &entry) { return entry.delayed && !entry.data; };
            const auto dropped = std::remove_if(board.entries.begin(), board.entries.end(), unrendered);
            if (dropped != board.entries.end()) {
                board.entries.erase(dropped, board.entries.end());
                resynthesize(board, released);
            }
            board.owner = nullptr;
        }
        if (board.openWindow == hwnd)
            board.openWindow = nullptr; // the thread keeps the clipboard open
    }
    releaseAll(released);
}

void resetClipboard()
{
    Clipboard &board = clipboard();
    std::vector<Released> released;
    {
        std::lock_guard<std::mutex> lock(board.mutex);
        for (const auto &entry : board.entries) {
            if (entry.data)
                released.push_back({entry.format, entry.data});
        }
        board.entries.clear();
        board.owner = nullptr;
        board.open = false;
        board.openThread = 0;
        board.openWindow = nullptr;
        board.changed = false;
        board.listeners.clear();
        board.viewer = nullptr;
        board.renderingThreads.clear();
        ++board.generation;
        ++board.sequence;
    }
    releaseAll(released);
    g_ownerTimeout = kDefaultOwnerTimeout;
}

const bool g_hooksRegistered = [] {
    addResetHook(&resetClipboard);
    addDestroyHook(&onWindowDestroying);
    addThreadEndHook(&closeForEndingThread);
    return true;
}();

std::string toUtf8(const std::u16string &text)
{
    const QByteArray bytes = toQString(text).toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace

ClipboardRenderingScope::ClipboardRenderingScope()
{
    Clipboard &board = clipboard();
    std::lock_guard<std::mutex> lock(board.mutex);
    ++board.renderingThreads[currentThreadId()];
}

ClipboardRenderingScope::~ClipboardRenderingScope()
{
    Clipboard &board = clipboard();
    std::lock_guard<std::mutex> lock(board.mutex);
    auto found = board.renderingThreads.find(currentThreadId());
    if (found != board.renderingThreads.end() && --found->second == 0)
        board.renderingThreads.erase(found);
}

namespace control {

void setClipboardOwnerTimeout(UINT milliseconds)
{
    g_ownerTimeout = milliseconds;
}

UINT clipboardOwnerTimeout()
{
    return g_ownerTimeout;
}

} // namespace control

uint64_t clipboardGeneration()
{
    Clipboard &board = clipboard();
    std::lock_guard<std::mutex> lock(board.mutex);
    return board.generation;
}

} // namespace kplatform

using namespace kplatform;

BOOL WINAPI OpenClipboard(HWND hWndNewOwner)
{
    if (hWndNewOwner && !IsWindow(hWndNewOwner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // As on Windows the caller gets a queue: the end of the thread's part in the
    // session closes the clipboard it leaves open.
    currentQueue();
    Clipboard &board = clipboard();
    std::lock_guard<std::mutex> lock(board.mutex);
    if (board.open) {
        if (board.openThread == currentThreadId() && board.openWindow == hWndNewOwner)
            return TRUE;
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    board.open = true;
    board.openThread = currentThreadId();
    board.openWindow = hWndNewOwner;
    board.changed = false;
    return TRUE;
}

BOOL WINAPI CloseClipboard(void)
{
    Clipboard &board = clipboard();
    std::vector<Released> released;
    ChangeNotice notice;
    {
        std::lock_guard<std::mutex> lock(board.mutex);
        if (!openedByCaller(board)) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return FALSE;
        }
        notice = closeLocked(board, released);
    }
    releaseAll(released);
    deliver(notice);
    return TRUE;
}

BOOL WINAPI EmptyClipboard(void)
{
    Clipboard &board = clipboard();
    std::vector<Released> released;
    HWND previousOwner = nullptr;
    {
        std::lock_guard<std::mutex> lock(board.mutex);
        if (!openedByCaller(board)) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return FALSE;
        }
        for (const auto &entry : board.entries) {
            if (entry.data)
                released.push_back({entry.format, entry.data});
        }
        board.entries.clear();
        previousOwner = board.owner;
        board.owner = board.openWindow;
        board.changed = true;
        ++board.sequence;
        ++board.generation;
    }
    if (previousOwner && IsWindow(previousOwner))
        SendMessageTimeoutW(previousOwner, WM_DESTROYCLIPBOARD, 0, 0, SMTO_NORMAL, g_ownerTimeout.load(), nullptr);
    releaseAll(released);
    return TRUE;
}

HANDLE WINAPI SetClipboardData(UINT uFormat, HANDLE hMem)
{
    if (uFormat == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (hMem && !isClipboardHandleValid(uFormat, hMem)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Clipboard &board = clipboard();
    std::vector<Released> released;
    {
        std::lock_guard<std::mutex> lock(board.mutex);
        Entry *entry = findEntry(board, uFormat);
        if (entry && entry->delayed && !entry->data && hMem &&
            board.renderingThreads.count(currentThreadId())) {
            // The owner renders a format it offered: not a change of the content.
            entry->data = hMem;
            SetLastError(ERROR_SUCCESS);
            return hMem;
        }
        if (!openedByCaller(board)) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return nullptr;
        }
        if (!hMem && !board.owner) {
            // Nobody could render it: an opener without a window cannot offer formats.
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (entry && !entry->synthesized) {
            if (entry->data && entry->data != hMem)
                released.push_back({uFormat, entry->data});
            entry->data = hMem;
            entry->delayed = !hMem;
        } else {
            if (entry) {
                if (entry->data)
                    released.push_back({uFormat, entry->data});
                board.entries.erase(board.entries.begin() + (entry - board.entries.data()));
            }
            Entry added;
            added.format = uFormat;
            added.data = hMem;
            added.delayed = !hMem;
            board.entries.push_back(added);
        }
        board.changed = true;
        ++board.sequence;
    }
    releaseAll(released);
    SetLastError(ERROR_SUCCESS);
    return hMem;
}

HANDLE WINAPI GetClipboardData(UINT uFormat)
{
    Clipboard &board = clipboard();
    HWND owner = nullptr;
    UINT source = 0;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(board.mutex);
        if (!openedByCaller(board)) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return nullptr;
        }
        Entry *entry = findEntry(board, uFormat);
        if (!entry) {
            SetLastError(ERROR_NOT_FOUND);
            return nullptr;
        }
        if (entry->data)
            return entry->data;
        if (entry->synthesized)
            source = entry->source;
        else
            owner = board.owner;
        generation = board.generation;
    }
    if (!source) {
        if (owner)
            requestRendering(owner, WM_RENDERFORMAT, uFormat);
        std::lock_guard<std::mutex> lock(board.mutex);
        Entry *entry = board.generation == generation ? findEntry(board, uFormat) : nullptr;
        if (!entry || !entry->data) {
            SetLastError(ERROR_NOT_FOUND);
            return nullptr;
        }
        return entry->data;
    }

    // The source may itself be a delayed format: this renders it first.
    const HANDLE sourceData = GetClipboardData(source);
    HANDLE made = synthesizeClipboardData(uFormat, source, sourceData);
    HANDLE result = nullptr;
    {
        std::lock_guard<std::mutex> lock(board.mutex);
        Entry *entry = board.generation == generation ? findEntry(board, uFormat) : nullptr;
        if (entry && entry->synthesized && !entry->data && made) {
            entry->data = made;
            made = nullptr;
        }
        result = entry ? entry->data : nullptr;
    }
    if (made)
        releaseClipboardData(uFormat, made);
    if (!result)
        SetLastError(ERROR_INVALID_DATA);
    return result;
}

UINT WINAPI EnumClipboardFormats(UINT format)
{
    Clipboard &board = clipboard();
    std::lock_guard<std::mutex> lock(board.mutex);
    if (!openedByCaller(board)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    if (format == 0)
        return board.entries.empty() ? 0 : board.entries.front().format;
    for (size_t i = 0; i + 1 < board.entries.size(); ++i) {
        if (board.entries[i].format == format)
            return board.entries[i + 1].format;
    }
    return 0;
}

int WINAPI CountClipboardFormats(void)
{
    Clipboard &board = clipboard();
    std::lock_guard<std::mutex> lock(board.mutex);
    return static_cast<int>(board.entries.size());
}

BOOL WINAPI IsClipboardFormatAvailable(UINT format)
{
    Clipboard &board = clipboard();
    std::lock_guard<std::mutex> lock(board.mutex);
    return findEntry(board, format) ? TRUE : FALSE;
}

int WINAPI GetPriorityClipboardFormat(UINT *paFormatPriorityList, int cFormats)
{
    Clipboard &board = clipboard();
    std::lock_guard<std::mutex> lock(board.mutex);
    if (board.entries.empty())
        return 0;
    for (int i = 0; paFormatPriorityList && i < cFormats; ++i) {
        if (findEntry(board, paFormatPriorityList[i]))
            return static_cast<int>(paFormatPriorityList[i]);
    }
    return -1;
}

HWND WINAPI GetClipboardOwner(void)
{
    Clipboard &board = clipboard();
    std::lock_guard<std::mutex> lock(board.mutex);
    return board.owner && IsWindow(board.owner) ? board.owner : nullptr;
}

HWND WINAPI GetOpenClipboardWindow(void)
{
    Clipboard &board = clipboard();
    std::lock_guard<std::mutex> lock(board.mutex);
    return board.open ? board.openWindow : nullptr;
}

DWORD WINAPI GetClipboardSequenceNumber(void)
{
    Clipboard &board = clipboard();
    std::lock_guard<std::mutex> lock(board.mutex);
    return board.sequence;
}

UINT WINAPI RegisterClipboardFormatW(LPCWSTR lpszFormat)
{
    return registerAtomName(fromWide(lpszFormat));
}

UINT WINAPI RegisterClipboardFormatA(LPCSTR lpszFormat)
{
    // The 8-bit code page of this platform is UTF-8.
    return registerAtomName(lpszFormat ? QString::fromUtf8(lpszFormat).toStdU16String() : std::u16string());
}

int WINAPI GetClipboardFormatNameW(UINT format, LPWSTR lpszFormatName, int cchMaxCount)
{
    std::u16string name;
    if (!lpszFormatName || cchMaxCount <= 0 || !atomName(format, name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return static_cast<int>(copyToBuffer(name, lpszFormatName, static_cast<DWORD>(cchMaxCount)));
}

int WINAPI GetClipboardFormatNameA(UINT format, LPSTR lpszFormatName, int cchMaxCount)
{
    std::u16string name;
    if (!lpszFormatName || cchMaxCount <= 0 || !atomName(format, name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string bytes = toUtf8(name);
    size_t count = std::min(bytes.size(), static_cast<size_t>(cchMaxCount - 1));
    // A cut name ends on a whole character.
    while (count > 0 && count < bytes.size() && (static_cast<unsigned char>(bytes[count]) & 0xC0) == 0x80)
        --count;
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count), lpszFormatName);
    lpszFormatName[count] = 0;
    return static_cast<int>(count);
}

BOOL WINAPI AddClipboardFormatListener(HWND hwnd)
{
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Clipboard &board = clipboard();
    std::lock_guard<std::mutex> lock(board.mutex);
    if (std::find(board.listeners.begin(), board.listeners.end(), hwnd) == board.listeners.end())
        board.listeners.push_back(hwnd);
    return TRUE;
}

BOOL WINAPI RemoveClipboardFormatListener(HWND hwnd)
{
    Clipboard &board = clipboard();
    std::lock_guard<std::mutex> lock(board.mutex);
    auto found = std::find(board.listeners.begin(), board.listeners.end(), hwnd);
    if (found == board.listeners.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    board.listeners.erase(found);
    return TRUE;
}

HWND WINAPI SetClipboardViewer(HWND hWndNewViewer)
{
    if (!IsWindow(hWndNewViewer)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    Clipboard &board = clipboard();
    HWND previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(board.mutex);
        previous = board.viewer;
        board.viewer = hWndNewViewer;
    }
    // The new viewer is told at once, before the call returns the next window to it.
    SendMessageW(hWndNewViewer, WM_DRAWCLIPBOARD, 0, 0);
    SetLastError(ERROR_SUCCESS);
    return previous;
}

BOOL WINAPI ChangeClipboardChain(HWND hWndRemove, HWND hWndNewNext)
{
    Clipboard &board = clipboard();
    HWND head = nullptr;
    {
        std::lock_guard<std::mutex> lock(board.mutex);
        head = board.viewer;
        if (head == hWndRemove) {
            // Only the system holds the head of the chain: it moves on by itself.
            board.viewer = hWndNewNext;
            return TRUE;
        }
    }
    if (!head)
        return FALSE;
    return SendMessageW(head, WM_CHANGECBCHAIN, reinterpret_cast<WPARAM>(hWndRemove),
                        reinterpret_cast<LPARAM>(hWndNewNext))
               ? TRUE
               : FALSE;
}

HWND WINAPI GetClipboardViewer(void)
{
    Clipboard &board = clipboard();
    std::lock_guard<std::mutex> lock(board.mutex);
    return board.viewer;
}
