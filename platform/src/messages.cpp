// Thread message queues: posting, sending across threads, and delivery through
// GetMessageW/PeekMessageW or the owning thread's Qt event loop.
#include "desktop.h"
#include "kernel.h"
#include "strings.h"

#include <windows.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unistd.h>

namespace kplatform {

namespace {

const QEvent::Type kPumpEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

thread_local int t_inSendMessage = 0;

void processSentMessage(const std::shared_ptr<SentMessage> &sent);
bool pumpOnce(ThreadQueue &queue);

const auto kHungAfter = std::chrono::seconds(5);

// Whether messages for the thread's windows wait in its queue. Thread messages
// do not count: a thread that runs a Qt event loop leaves them for GetMessageW.
// Expects the desktop lock.
bool hasWindowMessages(const ThreadQueue &queue)
{
    if (!queue.sent.empty() || !queue.input.empty())
        return true;
    return std::any_of(queue.posted.begin(), queue.posted.end(),
                       [](const MSG &message) { return message.hwnd; });
}

// The thread looked at its queue: whatever still waits, waits from now. Expects the lock.
void noteQueueChecked(ThreadQueue &queue)
{
    queue.waiting = hasWindowMessages(queue);
    queue.waitingSince = std::chrono::steady_clock::now();
}

// A message joined the queue. Expects the lock.
void noteQueued(ThreadQueue &queue)
{
    if (queue.waiting || !hasWindowMessages(queue))
        return;
    queue.waiting = true;
    queue.waitingSince = std::chrono::steady_clock::now();
}

// As Windows judges a thread that does not answer: messages have waited for it
// for 5 seconds without it taking any. Expects the lock.
bool isHung(const ThreadQueue &queue)
{
    return queue.waiting && std::chrono::steady_clock::now() - queue.waitingSince >= kHungAfter;
}

// Delivers the queue's messages when its thread runs a Qt event loop.
class MessagePump : public QObject
{
public:
    explicit MessagePump(std::weak_ptr<ThreadQueue> queue) : m_queue(std::move(queue)) {}

    bool event(QEvent *event) override
    {
        if (event->type() != kPumpEvent)
            return QObject::event(event);
        if (auto queue = m_queue.lock()) {
            {
                std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
                queue->pumpScheduled = false;
            }
            while (pumpOnce(*queue)) {
            }
        }
        return true;
    }

private:
    std::weak_ptr<ThreadQueue> m_queue;
};

// Asks the queue's thread to pump; at most one request is outstanding. Called
// with the desktop lock held.
void schedulePump(ThreadQueue &queue)
{
    queue.wake.notify_all();
    if (queue.pumpScheduled || !queue.pump)
        return;
    queue.pumpScheduled = true;
    QCoreApplication::postEvent(queue.pump.data(), new QEvent(kPumpEvent));
}

// The calling thread's part in the session: its queue and the pump of its Qt
// event loop. It ends where the thread is seen to end (see endThreadSession);
// destroying it is the last resort, for threads nobody waits for otherwise.
struct QueueOwner
{
    std::shared_ptr<ThreadQueue> queue;
    MessagePump *pump = nullptr;

    ~QueueOwner()
    {
        // At process exit the main thread's objects may already be gone: drop its
        // windows without calling their procedures.
        if (queue)
            end(queue->threadId != static_cast<DWORD>(getpid()));
    }

    // The thread-end hooks run, the thread's windows are destroyed and pending sends
    // to it fail, as on Windows; then the queue and the pump go.
    void end(bool callProcedures)
    {
        if (!queue)
            return;
        std::vector<std::function<void()>> hooks;
        {
            std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
            hooks = Desktop::instance().threadEndHooks;
        }
        for (const auto &hook : hooks)
            hook();
        destroyThreadWindows(queue->threadId, callProcedures);
        std::deque<std::shared_ptr<SentMessage>> pending;
        {
            std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
            queue->alive = false;
            pending.swap(queue->sent);
            queue->posted.clear();
            queue->input.clear();
            for (const auto &sent : pending) {
                sent->done = true;
                sent->failed = true;
                if (sent->sender)
                    sent->sender->wake.notify_all();
            }
            Desktop::instance().queues.erase(queue->threadId);
        }
        queue.reset();
        delete pump; // may be running the QThread::finished slot that called us
        pump = nullptr;
    }
};

thread_local QueueOwner t_queueOwner;
// Set once the thread has a queue. Its end asks this plain pointer, never
// t_queueOwner itself: the first touch of a thread-local with a destructor
// registers that destructor under the dynamic loader's lock, which a thread
// that never had a queue may meet held by a dlclose that waits for it to end.
thread_local QueueOwner *t_queueOwnerOfThread = nullptr;

bool matchesFilter(const MSG &message, HWND hwnd, UINT first, UINT last)
{
    if (hwnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
        if (message.hwnd)
            return false;
    } else if (hwnd && message.hwnd != hwnd) {
        return false;
    }
    if (first == 0 && last == 0)
        return true;
    return message.message >= first && message.message <= last;
}

void processSentMessage(const std::shared_ptr<SentMessage> &sent)
{
    ++t_inSendMessage;
    const LRESULT result = callWindowProc(sent->hwnd, sent->message, sent->wParam, sent->lParam);
    --t_inSendMessage;
    std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
    sent->result = result;
    sent->done = true;
    if (sent->sender) // a notification has nobody waiting for it
        sent->sender->wake.notify_all();
}

// Handles one sent message, or else one posted window message, or else one
// input message. Thread messages (no window) stay queued for GetMessageW/PeekMessageW.
// This is the thread's message loop when it runs a Qt event loop, so it translates
// each message before dispatching it, as a Windows message loop does.
bool pumpOnce(ThreadQueue &queue)
{
    std::shared_ptr<SentMessage> sent;
    MSG posted{};
    bool havePosted = false;
    {
        std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
        if (!queue.sent.empty()) {
            sent = queue.sent.front();
            queue.sent.pop_front();
        } else {
            for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
                if (it->hwnd) {
                    posted = *it;
                    queue.posted.erase(it);
                    havePosted = true;
                    break;
                }
            }
            if (!havePosted && !queue.input.empty()) {
                posted = queue.input.front();
                queue.input.pop_front();
                applyKeyMessage(queue, posted);
                havePosted = true;
            }
        }
        noteQueueChecked(queue);
    }
    if (sent) {
        processSentMessage(sent);
        return true;
    }
    if (havePosted) {
        TranslateMessage(&posted);
        DispatchMessageW(&posted);
        return true;
    }
    return false;
}

// Handles every message sent to this thread's windows; returns whether there was one.
bool processIncomingSends(ThreadQueue &queue)
{
    bool any = false;
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
            noteQueueChecked(queue);
            if (queue.sent.empty())
                return any;
            sent = queue.sent.front();
            queue.sent.pop_front();
            noteQueueChecked(queue);
        }
        processSentMessage(sent);
        any = true;
    }
}

// Takes the first posted message that matches the filter, under the lock.
bool takePosted(ThreadQueue &queue, LPMSG message, HWND hwnd, UINT first, UINT last, bool remove)
{
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (!matchesFilter(*it, hwnd, first, last))
            continue;
        *message = *it;
        if (remove)
            queue.posted.erase(it);
        return true;
    }
    for (auto it = queue.input.begin(); it != queue.input.end(); ++it) {
        if (!matchesFilter(*it, hwnd, first, last))
            continue;
        *message = *it;
        if (remove) {
            queue.input.erase(it);
            applyKeyMessage(queue, *message);
        }
        return true;
    }
    if (queue.quitPosted && (first == 0 || (WM_QUIT >= first && WM_QUIT <= last))) {
        std::memset(message, 0, sizeof(*message));
        message->message = WM_QUIT;
        message->wParam = static_cast<WPARAM>(queue.quitCode);
        if (remove)
            queue.quitPosted = false;
        return true;
    }
    return false;
}

// A posted message as its queue keeps it, stamped with the time it was posted.
MSG postedMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG posted{};
    posted.hwnd = hwnd;
    posted.message = message;
    posted.wParam = wParam;
    posted.lParam = lParam;
    posted.time = GetTickCount();
    return posted;
}

bool postToWindow(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    Desktop &desktop = Desktop::instance();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    auto window = desktop.findWindow(hWnd);
    if (!window || window->destroying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    auto queue = desktop.queueOf(window->threadId);
    if (!queue || !queue->alive) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    desktop.enqueuePosted(*queue, postedMessage(hWnd, Msg, wParam, lParam));
    return true;
}

} // namespace

void Desktop::enqueuePosted(ThreadQueue &queue, const MSG &message)
{
    queue.posted.push_back(message);
    noteQueued(queue);
    postedLog.push_back({message.hwnd, message.message, message.wParam, message.lParam, currentThreadId()});
    schedulePump(queue);
}

void Desktop::enqueueInput(ThreadQueue &queue, const MSG &message)
{
    queue.input.push_back(message);
    noteQueued(queue);
    schedulePump(queue);
}

std::shared_ptr<ThreadQueue> currentQueue()
{
    if (t_queueOwner.queue)
        return t_queueOwner.queue;
    auto queue = std::make_shared<ThreadQueue>();
    queue->threadId = currentThreadId();
    // The pump lives in this thread; with no Qt event loop running here the
    // messages wait for GetMessageW or PeekMessageW.
    auto *pump = new MessagePump(queue);
    queue->pump = pump;
    {
        std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
        Desktop::instance().queues[queue->threadId] = queue;
    }
    t_queueOwner.queue = queue;
    t_queueOwner.pump = pump;
    t_queueOwnerOfThread = &t_queueOwner;
    // A QThread's owner may wait() for it and then free what its windows use (or
    // leave main and destroy the session), and wait() returns before thread-local
    // objects are destroyed: the thread's part ends when it finishes, still on the
    // thread, before wait() returns.
    if (queue->threadId != static_cast<DWORD>(getpid()))
        QObject::connect(QThread::currentThread(), &QThread::finished, pump, &endThreadSession,
                         Qt::DirectConnection);
    return queue;
}

void endThreadSession()
{
    if (QueueOwner *owner = t_queueOwnerOfThread)
        owner->end(true);
}

LRESULT callWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
        auto window = Desktop::instance().findWindow(hwnd);
        if (!window)
            return 0;
        proc = window->proc;
    }
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

void destroyThreadWindows(DWORD threadId, bool callProcedures)
{
    Desktop &desktop = Desktop::instance();
    std::vector<HWND> owned;
    {
        std::lock_guard<std::mutex> lock(desktop.mutex);
        for (const auto &entry : desktop.windows) {
            if (entry.second->threadId == threadId)
                owned.push_back(entry.first);
        }
        if (!callProcedures) {
            for (HWND hwnd : owned) {
                auto found = desktop.windows.find(hwnd);
                --found->second->windowClass->windowCount;
                desktop.windows.erase(found);
            }
            return;
        }
    }
    for (HWND hwnd : owned)
        DestroyWindow(hwnd); // children go with their parents; the rest are gone by then
}

} // namespace kplatform

using namespace kplatform;

BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (Msg == WM_COPYDATA) {
        // Its data lives only as long as a send: Windows refuses to post it.
        SetLastError(1159L); // ERROR_MESSAGE_SYNC_ONLY
        return FALSE;
    }
    if (!hWnd)
        return PostThreadMessageW(currentThreadId(), Msg, wParam, lParam);
    if (hWnd == HWND_BROADCAST) {
        std::vector<HWND> targets;
        {
            std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
            for (const auto &entry : Desktop::instance().windows) {
                if (entry.second->isTopLevel() && !entry.second->destroying)
                    targets.push_back(entry.first);
            }
        }
        for (HWND target : targets)
            postToWindow(target, Msg, wParam, lParam);
        return TRUE;
    }
    return postToWindow(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (idThread == currentThreadId())
        currentQueue();
    Desktop &desktop = Desktop::instance();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    auto queue = desktop.queueOf(idThread);
    if (!queue || !queue->alive) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    desktop.enqueuePosted(*queue, postedMessage(nullptr, Msg, wParam, lParam));
    return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode)
{
    auto queue = currentQueue();
    std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
    queue->quitPosted = true;
    queue->quitCode = nExitCode;
    queue->wake.notify_all();
}

LRESULT WINAPI SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                                   UINT uTimeout, PDWORD_PTR lpdwResult)
{
    Desktop &desktop = Desktop::instance();
    auto self = currentQueue();
    std::shared_ptr<SentMessage> sent;
    {
        std::lock_guard<std::mutex> lock(desktop.mutex);
        auto window = desktop.findWindow(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (window->threadId != self->threadId) {
            auto target = desktop.queueOf(window->threadId);
            if (!target || !target->alive) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            if ((fuFlags & SMTO_ABORTIFHUNG) && isHung(*target)) {
                SetLastError(ERROR_TIMEOUT);
                return 0;
            }
            sent = std::make_shared<SentMessage>();
            sent->hwnd = hWnd;
            sent->message = Msg;
            sent->wParam = wParam;
            sent->lParam = lParam;
            sent->sender = self;
            if (Msg == WM_COPYDATA && lParam) {
                const auto *source = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
                sent->copyData.dwData = source->dwData;
                sent->copyData.cbData = source->cbData;
                if (source->cbData && source->lpData) {
                    const auto *bytes = static_cast<const unsigned char *>(source->lpData);
                    sent->copyBytes.assign(bytes, bytes + source->cbData);
                    sent->copyData.lpData = sent->copyBytes.data();
                } else {
                    sent->copyData.lpData = nullptr;
                }
                sent->lParam = reinterpret_cast<LPARAM>(&sent->copyData);
            }
            target->sent.push_back(sent);
            noteQueued(*target);
            schedulePump(*target);
        }
    }
    if (!sent) {
        // Same thread: a plain call of the window procedure.
        const LRESULT result = callWindowProc(hWnd, Msg, wParam, lParam);
        if (lpdwResult)
            *lpdwResult = static_cast<DWORD_PTR>(result);
        return TRUE;
    }

    const bool bounded = uTimeout != INFINITE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(uTimeout);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(desktop.mutex);
            const auto ready = [&] { return sent->done || (!(fuFlags & SMTO_BLOCK) && !self->sent.empty()); };
            if (bounded)
                self->wake.wait_until(lock, deadline, ready);
            else
                self->wake.wait(lock, ready);
            if (sent->done) {
                if (sent->failed) {
                    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                    return 0;
                }
                if (lpdwResult)
                    *lpdwResult = static_cast<DWORD_PTR>(sent->result);
                return TRUE;
            }
            if (bounded && std::chrono::steady_clock::now() >= deadline) {
                // The message stays queued and may still be handled; its result is lost.
                SetLastError(ERROR_TIMEOUT);
                return 0;
            }
        }
        // Someone is sending to us while we wait: handle it, as Windows does.
        processIncomingSends(*self);
    }
}

LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(hWnd, Msg, wParam, lParam, SMTO_NORMAL, INFINITE, &result);
    return static_cast<LRESULT>(result);
}

BOOL WINAPI InSendMessage(void)
{
    return t_inSendMessage > 0;
}

BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto queue = currentQueue();
    processIncomingSends(*queue);
    std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
    const BOOL found =
        takePosted(*queue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0);
    noteQueueChecked(*queue);
    return found;
}

BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto queue = currentQueue();
    for (;;) {
        processIncomingSends(*queue);
        std::unique_lock<std::mutex> lock(Desktop::instance().mutex);
        const bool found = takePosted(*queue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true);
        noteQueueChecked(*queue);
        if (found)
            return lpMsg->message != WM_QUIT;
        queue->wake.wait(lock, [&] {
            MSG probe{};
            return !queue->sent.empty() ||
                   takePosted(*queue, &probe, hWnd, wMsgFilterMin, wMsgFilterMax, false);
        });
    }
}

BOOL WINAPI SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    Desktop &desktop = Desktop::instance();
    {
        std::lock_guard<std::mutex> lock(desktop.mutex);
        auto window = desktop.findWindow(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (window->threadId != currentThreadId()) {
            auto target = desktop.queueOf(window->threadId);
            if (!target || !target->alive) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            auto sent = std::make_shared<SentMessage>();
            sent->hwnd = hWnd;
            sent->message = Msg;
            sent->wParam = wParam;
            sent->lParam = lParam;
            target->sent.push_back(sent);
            noteQueued(*target);
            schedulePump(*target);
            return TRUE;
        }
    }
    callWindowProc(hWnd, Msg, wParam, lParam);
    return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG *lpMsg)
{
    if (!lpMsg || lpMsg->message < WM_KEYDOWN || lpMsg->message > WM_SYSKEYUP)
        return FALSE;
    if (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN)
        return TRUE;
    auto self = currentQueue(); // whose key state the character follows
    Desktop &desktop = Desktop::instance();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    bool system = false;
    const WCHAR character = characterForKey(*lpMsg, self->keyState, &system);
    auto window = desktop.findWindow(lpMsg->hwnd);
    auto queue = window ? desktop.queueOf(window->threadId) : nullptr;
    if (!character || !queue || !queue->alive)
        return TRUE;
    MSG translated = *lpMsg;
    translated.message = system ? WM_SYSCHAR : WM_CHAR;
    translated.wParam = character;
    // The character comes right after its key: ahead of whatever else was posted.
    queue->posted.push_front(translated);
    desktop.postedLog.push_back(
        {translated.hwnd, translated.message, translated.wParam, translated.lParam, currentThreadId()});
    schedulePump(*queue);
    return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG *lpMsg)
{
    if (!lpMsg || !lpMsg->hwnd)
        return 0;
    return callWindowProc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}
