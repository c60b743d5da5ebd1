/*
 * Gives platform tests windows whose messages are recorded and threads whose final moments can be
 * observed. createWindow hands a WindowBehaviour over as the creation parameter, behaviourProc
 * keeps it in the window's user data, and later messages are recorded there before onMessage or
 * the default procedure answers. runThreadAndWait runs a body, waits for its thread and returns an
 * EndedThread; for QThread and _beginthreadex threads a thread-local gate then blocks until that
 * object's destructor fulfils the promise.
 */
#include "platformtesting.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QString>

#include <chrono>
#include <memory>
#include <thread>

namespace platformtesting {

namespace {

// Made on the ending thread after the platform's own thread-local objects, so it
// is destroyed before them and keeps them until it is released.
struct ThreadExitGate
{
    std::shared_future<void> released;

    ~ThreadExitGate()
    {
        // A thread that was given no future, such as a std::thread from runThreadAndWait, passes
        // straight through.
        if (released.valid())
            released.wait_for(std::chrono::seconds(5));
    }
};

thread_local ThreadExitGate t_exitGate;

unsigned WINAPI runFunction(void *function)
{
    (*static_cast<std::function<void()> *>(function))();
    return 0;
}

} // namespace

LRESULT CALLBACK behaviourProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        // WM_NCCREATE is neither recorded nor offered to onMessage; returning FALSE here would
        // make the creation fail.
        return TRUE;
    }
    auto *behaviour = reinterpret_cast<WindowBehaviour *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages that arrive before WM_NCCREATE has stored the pointer, or for a window created with
    // a null behaviour, go unrecorded.
    if (!behaviour)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    // Recording comes before onMessage, so a message stands ahead of those its handler causes, and
    // the sequence number is the one from before the handler touches the clipboard.
    behaviour->record({hwnd, message, wParam, lParam, GetCurrentThreadId(), GetClipboardSequenceNumber()});
    LRESULT result = 0;
    if (behaviour->onMessage && behaviour->onMessage(hwnd, message, wParam, lParam, result))
        return result;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The window keeps only the raw pointer, so the behaviour must outlive it.
HWND createWindow(WindowBehaviour *behaviour, DWORD style, HWND parent)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &behaviourProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = u"PlatformTestWindow";
    RegisterClassExW(&windowClass); // once per session; later calls fail harmlessly
    return CreateWindowExW(0, u"PlatformTestWindow", u"", style, 0, 0, 100, 100, parent, nullptr,
                           GetModuleHandleW(nullptr), behaviour);
}

const char *nameOf(ThreadKind kind)
{
    switch (kind) {
    case ThreadKind::QtThread:
        return "QtThread";
    case ThreadKind::BeginThreadEx:
        return "BeginThreadEx";
    case ThreadKind::StdThread:
        return "StdThread";
    }
    return "";
}

EndedThread::EndedThread(std::promise<void> release, DWORD threadId)
    : m_release(std::move(release)), m_threadId(threadId)
{}

EndedThread::~EndedThread()
{
    // Releasing must come first, or the wait below would be for a thread that is itself waiting
    // for this promise.
    m_release.set_value();
    // Nobody can join a _beginthreadex thread: its entry in /proc goes when it has exited.
    const QString task = QStringLiteral("/proc/self/task/%1").arg(m_threadId);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !QFileInfo::exists(task); }));
}

EndedThread runThreadAndWait(ThreadKind kind, const std::function<void()> &body)
{
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<DWORD> threadId{0};
    std::function<void()> heldBody = [&] {
        threadId = GetCurrentThreadId();
        body();
        // Touched only after body(), because thread-local objects are destroyed in reverse order
        // of construction. The future is copied into the gate, since this function's frame is gone
        // while the thread is still held.
        t_exitGate.released = released;
    };
    switch (kind) {
    case ThreadKind::QtThread: {
        std::unique_ptr<QThread> thread(QThread::create(heldBody));
        thread->start();
        EXPECT_TRUE(thread->wait(5000));
        break;
    }
    case ThreadKind::BeginThreadEx: {
        auto thread =
            reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &runFunction, &heldBody, 0, nullptr));
        EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
        CloseHandle(thread);
        break;
    }
    case ThreadKind::StdThread:
        // Setting the gate here would make join() wait for a release that can only come after this
        // function has returned.
        std::thread([&] {
            threadId = GetCurrentThreadId();
            body();
        }).join();
        break;
    }
    return EndedThread(std::move(release), threadId.load());
}

} // namespace platformtesting
