// The in-process desktop session: windows, classes, thread message queues and
// the process table. One lock guards all of it; window procedures are never
// called while it is held.
#pragma once

#include <kplatform/control.h>
#include <kplatform/winuser.h>

#include <QPointer>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QObject;

namespace kplatform {

struct WindowClass
{
    std::u16string name;
    std::u16string foldedName;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int classExtra = 0;
    int windowExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    int windowCount = 0;
};

struct Window
{
    HWND hwnd = nullptr;
    std::shared_ptr<WindowClass> windowClass;
    std::u16string title;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr; // HWND_MESSAGE for message-only windows
    HWND owner = nullptr;
    HINSTANCE instance = nullptr;
    LONG_PTR id = 0;
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    std::vector<unsigned char> extra;
    DWORD threadId = 0;
    DWORD processId = 0;
    bool destroying = false;
    bool destroyAnnounced = false; // the destroy hooks have run (or are running)
    std::map<UINT, int> messageFilters;

    bool isMessageOnly() const { return parent == HWND_MESSAGE; }
    bool isTopLevel() const { return parent == nullptr; }
};

struct ThreadQueue;

// A message sent from one thread to a window of another. The receiver fills in
// the result; the sender waits for `done`.
struct SentMessage
{
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    bool failed = false;
    std::shared_ptr<ThreadQueue> sender;
    // WM_COPYDATA: the receiver sees this copy, which lives until the send ends.
    COPYDATASTRUCT copyData{};
    std::vector<unsigned char> copyBytes;
};

struct ThreadQueue
{
    DWORD threadId = 0;
    bool alive = true;
    bool quitPosted = false;
    int quitCode = 0;
    bool pumpScheduled = false;
    std::deque<MSG> posted;
    std::deque<MSG> input; // keyboard input, taken after the posted messages
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::condition_variable wake;
    QPointer<QObject> pump; // delivers through the thread's Qt event loop
    HWND active = nullptr;
    HWND focus = nullptr;
    // The key state as of the last key message this thread took from its queue.
    std::array<BYTE, 256> keyState{};
    // Since when messages for the thread's windows have waited without the thread
    // taking one (SMTO_ABORTIFHUNG); unset while nothing waits.
    bool waiting = false;
    std::chrono::steady_clock::time_point waitingSince;
};

struct Process
{
    DWORD id = 0;
    std::u16string exeName;
    std::u16string exePath;
    // Shared with the process handles of OpenProcess, which are signalled when it is set.
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
};

class Desktop
{
public:
    static Desktop &instance();

    std::mutex mutex;
    std::map<HWND, std::shared_ptr<Window>> windows; // handles grow, so this is creation order
    std::vector<std::shared_ptr<WindowClass>> classes;
    std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    std::map<DWORD, Process> processes;
    std::vector<control::PostedMessage> postedLog;
    uintptr_t nextWindow = 0x10010;
    ATOM nextAtom = 0xC000;
    DWORD nextProcess = 0x10000000;
    std::vector<std::function<void()>> resetHooks;
    std::vector<std::function<void(HWND)>> destroyHooks;

    // All of these expect `mutex` to be held.
    std::shared_ptr<Window> findWindow(HWND hwnd) const;
    std::shared_ptr<WindowClass> findClass(LPCWSTR name, HINSTANCE instance) const;
    std::shared_ptr<ThreadQueue> queueOf(DWORD threadId) const;
    void enqueuePosted(ThreadQueue &queue, const MSG &message);
    void enqueueInput(ThreadQueue &queue, const MSG &message);
};

// The calling thread's queue, created (with its pump) on first use.
std::shared_ptr<ThreadQueue> currentQueue();

// The process id that windows created on this thread are given.
DWORD creatingProcessId();

// Calls the window's procedure on the calling thread, outside the lock.
LRESULT callWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Destroys every window of the calling thread, as Windows does when a thread ends.
void destroyThreadWindows(DWORD threadId, bool callProcedures);

// Other parts of the layer (the clipboard, ...) clear their state with the session.
void addResetHook(std::function<void()> hook);

// Other parts of the layer learn of a window's destruction before it gets
// WM_DESTROY, on the window's thread and outside the lock; the window is still valid.
void addDestroyHook(std::function<void(HWND)> hook);

// Marks a process of the session as ended (its process handles become signalled).
void markProcessEnded(const Process &process);

// Keyboard messages (WM_KEYDOWN ... WM_SYSCHAR).
inline bool isKeyMessage(UINT message)
{
    return message >= WM_KEYDOWN && message <= WM_SYSCHAR;
}

// Brings the thread's key state up to date with a key message it has taken from
// its queue. Expects the desktop lock.
void applyKeyMessage(ThreadQueue &queue, const MSG &message);

// The input locale of the session (CF_LOCALE of clipboard text).
LCID inputLocale();

// The character a key-down message makes with the given key state (0 for none),
// and whether it is a system character (WM_SYSCHAR).
WCHAR characterForKey(const MSG &message, const std::array<BYTE, 256> &keyState, bool *system);

} // namespace kplatform
