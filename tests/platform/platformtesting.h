// Windows for the platform tests: a window whose messages go to a function, a
// record of the messages a window received, and a thread that owns windows and
// runs an event loop.
#pragma once

#include "testsupport.h"

#include <windows.h>

#include <QThread>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

namespace platformtesting {

struct Received
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD threadId;
    DWORD sequenceNumber; // the clipboard's when the message arrived
};

// What a test window does: record every message, and answer some of them.
class WindowBehaviour
{
public:
    // Returns true when it handled the message (with `result`); otherwise the
    // default window procedure answers.
    std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT &)> onMessage;

    std::vector<Received> received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    std::vector<Received> received(UINT message) const
    {
        std::vector<Received> matching;
        for (const auto &entry : received()) {
            if (entry.message == message)
                matching.push_back(entry);
        }
        return matching;
    }
    size_t count(UINT message) const { return received(message).size(); }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.clear();
    }
    void record(const Received &entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.push_back(entry);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Received> m_received;
};

LRESULT CALLBACK behaviourProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A window of the calling thread. Top-level unless `parent` is given with WS_CHILD
// in `style`; HWND_MESSAGE makes a message-only window.
HWND createWindow(WindowBehaviour *behaviour, DWORD style = 0, HWND parent = nullptr);

// A Qt thread that creates windows in `setUp` and runs its event loop.
class WindowThread : public QThread
{
public:
    explicit WindowThread(std::function<void()> setUp) : m_setUp(std::move(setUp)) {}
    ~WindowThread() override
    {
        quit();
        wait();
    }
    DWORD threadId() const { return m_threadId.load(); }
    void startAndWait()
    {
        start();
        testsupport::waitUntil([this] { return m_ready.load(); });
    }

protected:
    void run() override
    {
        m_threadId = GetCurrentThreadId();
        m_setUp();
        m_ready = true;
        exec();
    }

private:
    std::function<void()> m_setUp;
    std::atomic<DWORD> m_threadId{0};
    std::atomic<bool> m_ready{false};
};

// The ways a program runs a thread and waits for its end.
enum class ThreadKind
{
    QtThread,      // QThread, QThread::wait()
    BeginThreadEx, // _beginthreadex, WaitForSingleObject on its handle
    StdThread,     // std::thread, join()
};

// The kind's name, for the names of test cases.
const char *nameOf(ThreadKind kind);

// A thread that runThreadAndWait has waited for. Destroying it lets the thread go
// on and waits until it has exited, so that none of it is left behind.
class EndedThread
{
public:
    EndedThread(std::promise<void> release, DWORD threadId);
    ~EndedThread();
    EndedThread(const EndedThread &) = delete;
    EndedThread &operator=(const EndedThread &) = delete;

private:
    std::promise<void> m_release;
    DWORD m_threadId;
};

// Runs `body` on a new thread of `kind` and returns once the wait for it has
// returned. A QThread or _beginthreadex thread is then still held back in the
// destruction of its thread-local objects (what the platform made for it during
// `body` is still there) while the result lives, so a test sees only what the
// thread's end did before its waiter returned. A std::thread is not held:
// join() waits for its thread-local objects as well.
EndedThread runThreadAndWait(ThreadKind kind, const std::function<void()> &body);

} // namespace platformtesting
