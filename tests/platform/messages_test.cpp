#include <gtest/gtest.h>

#include "testsupport.h"

#include <kplatform/control.h>
#include <windows.h>

#include <QThread>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace {

// Per-window behaviour, looked up through the user data.
struct Behaviour
{
    std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> onMessage;
    std::atomic<DWORD> lastThread{0};
};

LRESULT CALLBACK behaviourProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return TRUE;
    }
    auto *behaviour = reinterpret_cast<Behaviour *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (behaviour && message >= WM_USER) {
        behaviour->lastThread = GetCurrentThreadId();
        if (behaviour->onMessage)
            return behaviour->onMessage(hwnd, message, wParam, lParam);
    }
    if (behaviour && message == WM_COPYDATA && behaviour->onMessage)
        return behaviour->onMessage(hwnd, message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND createWindow(Behaviour *behaviour)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &behaviourProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = u"MessagesTest";
    RegisterClassExW(&windowClass); // one class for every thread; later calls fail harmlessly
    return CreateWindowExW(0, u"MessagesTest", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), behaviour);
}

// A Qt thread that owns one window and runs its event loop.
class WindowThread : public QThread
{
public:
    explicit WindowThread(Behaviour *behaviour) : m_behaviour(behaviour) {}
    ~WindowThread() override
    {
        quit();
        wait();
    }
    HWND window() const { return m_window.load(); }
    DWORD threadId() const { return m_threadId.load(); }

    void startAndWait()
    {
        start();
        ASSERT_TRUE(testsupport::waitUntil([this] { return m_window.load() != nullptr; }));
    }

protected:
    void run() override
    {
        m_threadId = GetCurrentThreadId();
        m_window = createWindow(m_behaviour);
        exec();
    }

private:
    Behaviour *m_behaviour;
    std::atomic<HWND> m_window{nullptr};
    std::atomic<DWORD> m_threadId{0};
};

class MessagesTest : public ::testing::Test
{
protected:
    void SetUp() override { kplatform::control::resetSession(); }
};

TEST_F(MessagesTest, PostedMessageIsDeliveredOnTheOwningThreadThroughItsEventLoop)
{
    Behaviour behaviour;
    std::atomic<WPARAM> received{0};
    behaviour.onMessage = [&](HWND, UINT, WPARAM wParam, LPARAM) {
        received = wParam;
        return 0;
    };
    WindowThread thread(&behaviour);
    thread.startAndWait();
    ASSERT_TRUE(PostMessageW(thread.window(), WM_USER + 1, 77, 0));
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.load() == 77; }));
    EXPECT_EQ(behaviour.lastThread.load(), thread.threadId());
    const auto posted = kplatform::control::postedMessages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(posted[0].senderThreadId, GetCurrentThreadId());
}

TEST_F(MessagesTest, PostedMessagesKeepTheirOrder)
{
    Behaviour behaviour;
    std::vector<WPARAM> order;
    std::mutex orderMutex;
    behaviour.onMessage = [&](HWND, UINT, WPARAM wParam, LPARAM) {
        std::lock_guard<std::mutex> lock(orderMutex);
        order.push_back(wParam);
        return 0;
    };
    WindowThread thread(&behaviour);
    thread.startAndWait();
    for (WPARAM i = 0; i < 50; ++i)
        PostMessageW(thread.window(), WM_USER, i, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        std::lock_guard<std::mutex> lock(orderMutex);
        return order.size() == 50;
    }));
    for (WPARAM i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
}

TEST_F(MessagesTest, CrossThreadSendWaitsForTheResultFromTheOwningThread)
{
    Behaviour behaviour;
    behaviour.onMessage = [](HWND, UINT, WPARAM wParam, LPARAM) { return static_cast<LRESULT>(wParam * 2); };
    WindowThread thread(&behaviour);
    thread.startAndWait();
    EXPECT_EQ(SendMessageW(thread.window(), WM_USER, 21, 0), 42);
    EXPECT_EQ(behaviour.lastThread.load(), thread.threadId());
}

TEST_F(MessagesTest, SameThreadSendCallsTheProcedureDirectly)
{
    Behaviour behaviour;
    behaviour.onMessage = [](HWND, UINT, WPARAM, LPARAM) { return static_cast<LRESULT>(5); };
    HWND hwnd = createWindow(&behaviour);
    EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), 5);
    EXPECT_EQ(behaviour.lastThread.load(), GetCurrentThreadId());
}

TEST_F(MessagesTest, SendMessageTimeoutGivesUpWhenTheReceiverIsBusy)
{
    Behaviour behaviour;
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> busy{false};
    behaviour.onMessage = [release, &busy](HWND, UINT message, WPARAM, LPARAM) {
        if (message == WM_USER + 1) {
            busy = true;
            WaitForSingleObject(release, 5000);
        }
        return static_cast<LRESULT>(1);
    };
    WindowThread thread(&behaviour);
    thread.startAndWait();
    PostMessageW(thread.window(), WM_USER + 1, 0, 0); // keeps the receiver busy
    ASSERT_TRUE(testsupport::waitUntil([&] { return busy.load(); }));
    DWORD_PTR result = 123;
    const DWORD start = GetTickCount();
    EXPECT_EQ(SendMessageTimeoutW(thread.window(), WM_USER + 2, 0, 0, SMTO_NORMAL, 100, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_GE(GetTickCount() - start, 90u);
    SetEvent(release);
    // Once free, the receiver answers again.
    EXPECT_NE(SendMessageTimeoutW(thread.window(), WM_USER + 3, 0, 0, SMTO_NORMAL, 5000, &result), 0);
    EXPECT_EQ(result, 1u);
    CloseHandle(release);
}

TEST_F(MessagesTest, AThreadThatLeavesItsMessagesForFiveSecondsIsHung)
{
    Behaviour behaviour;
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> busy{false};
    behaviour.onMessage = [release, &busy](HWND, UINT message, WPARAM, LPARAM) {
        if (message == WM_USER + 1) {
            busy = true;
            WaitForSingleObject(release, 20000);
        }
        return static_cast<LRESULT>(1);
    };
    WindowThread thread(&behaviour);
    thread.startAndWait();
    PostMessageW(thread.window(), WM_USER + 1, 0, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return busy.load(); }));
    DWORD_PTR result = 0;
    // Not hung yet: the first send waits its whole time and its message stays queued.
    EXPECT_EQ(SendMessageTimeoutW(thread.window(), WM_USER + 2, 0, 0, SMTO_ABORTIFHUNG, 5200, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    // Its message has waited for more than 5 seconds: now the send gives up at once...
    DWORD start = GetTickCount();
    EXPECT_EQ(SendMessageTimeoutW(thread.window(), WM_USER + 2, 0, 0, SMTO_ABORTIFHUNG, 5000, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_LT(GetTickCount() - start, 1000u);
    // ...while a send without the flag still waits.
    start = GetTickCount();
    EXPECT_EQ(SendMessageTimeoutW(thread.window(), WM_USER + 2, 0, 0, SMTO_NORMAL, 100, &result), 0);
    EXPECT_GE(GetTickCount() - start, 90u);
    // Once it has taken its messages again it is not hung.
    SetEvent(release);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return kplatform::control::pendingMessageCount(thread.window()) == 0; }));
    EXPECT_NE(SendMessageTimeout(thread.window(), WM_USER + 3, 0, 0, SMTO_ABORTIFHUNG, 5000, &result), 0);
    EXPECT_EQ(result, 1u);
    CloseHandle(release);
}

TEST_F(MessagesTest, TwoThreadsSendingToEachOtherDoNotDeadlock)
{
    // A sends to B; B, while handling it, sends back to A. A is blocked in its
    // send, yet handles B's message, as Windows does.
    Behaviour behaviourA;
    Behaviour behaviourB;
    std::atomic<HWND> windowA{nullptr};
    std::atomic<HWND> windowB{nullptr};
    std::atomic<LRESULT> answer{0};
    behaviourA.onMessage = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        if (message == WM_USER + 5) {
            answer = SendMessageW(windowB.load(), WM_USER, 4, 0);
            return 0;
        }
        return static_cast<LRESULT>(wParam + 1);
    };
    behaviourB.onMessage = [&](HWND, UINT, WPARAM wParam, LPARAM) {
        return SendMessageW(windowA.load(), WM_USER, wParam * 10, 0);
    };
    WindowThread threadA(&behaviourA);
    WindowThread threadB(&behaviourB);
    threadA.startAndWait();
    threadB.startAndWait();
    windowA = threadA.window();
    windowB = threadB.window();

    PostMessageW(threadA.window(), WM_USER + 5, 0, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return answer.load() == 41; }));
}

TEST_F(MessagesTest, CopyDataReachesTheReceiverAsACopyThatLivesForTheCall)
{
    Behaviour behaviour;
    std::string seen;
    const void *seenPointer = nullptr;
    ULONG_PTR seenType = 0;
    behaviour.onMessage = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message != WM_COPYDATA)
            return 0;
        const auto *copy = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
        seen.assign(static_cast<const char *>(copy->lpData), copy->cbData);
        seenPointer = copy->lpData;
        seenType = copy->dwData;
        return TRUE;
    };
    WindowThread thread(&behaviour);
    thread.startAndWait();
    char payload[] = "hello";
    COPYDATASTRUCT data{35, 5, payload};
    EXPECT_EQ(SendMessageW(thread.window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), TRUE);
    EXPECT_EQ(seen, "hello");
    EXPECT_EQ(seenType, 35u);
    EXPECT_NE(seenPointer, static_cast<const void *>(payload));
}

TEST_F(MessagesTest, CopyDataCannotBePosted)
{
    Behaviour behaviour;
    HWND hwnd = createWindow(&behaviour);
    COPYDATASTRUCT data{1, 0, nullptr};
    EXPECT_FALSE(PostMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
}

TEST_F(MessagesTest, SendToAWindowWhoseThreadHasEndedFails)
{
    Behaviour behaviour;
    HWND window = nullptr;
    {
        WindowThread thread(&behaviour);
        thread.startAndWait();
        window = thread.window();
    }
    // The thread's windows went with it, as on Windows.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !IsWindow(window); }));
    DWORD_PTR result = 0;
    EXPECT_EQ(SendMessageTimeoutW(window, WM_USER, 0, 0, SMTO_NORMAL, 1000, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
}

TEST_F(MessagesTest, PendingSendFailsWhenTheReceiverThreadEnds)
{
    // The receiver runs no event loop and never pumps: it just waits, then exits.
    HANDLE windowReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE exitNow = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Behaviour behaviour;
    std::atomic<HWND> window{nullptr};
    std::thread receiver([&] {
        window = createWindow(&behaviour);
        SetEvent(windowReady);
        WaitForSingleObject(exitNow, 5000);
    });
    WaitForSingleObject(windowReady, 5000);
    std::thread stopper([&] {
        Sleep(50);
        SetEvent(exitNow);
    });
    DWORD_PTR result = 0;
    EXPECT_EQ(SendMessageTimeoutW(window.load(), WM_USER, 0, 0, SMTO_NORMAL, 5000, &result), 0);
    receiver.join();
    stopper.join();
    CloseHandle(windowReady);
    CloseHandle(exitNow);
}

TEST_F(MessagesTest, GetMessageLoopDeliversPostedMessagesAndEndsOnQuit)
{
    std::atomic<int> handled{0};
    Behaviour behaviour;
    behaviour.onMessage = [&](HWND, UINT, WPARAM, LPARAM) {
        ++handled;
        if (handled == 3)
            PostQuitMessage(9);
        return 0;
    };
    std::atomic<HWND> window{nullptr};
    std::atomic<WPARAM> quitCode{0};
    std::thread loop([&] {
        window = createWindow(&behaviour);
        MSG message{};
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        quitCode = message.wParam;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.load() != nullptr; }));
    for (int i = 0; i < 3; ++i)
        PostMessageW(window.load(), WM_USER, 0, 0);
    loop.join();
    EXPECT_EQ(handled.load(), 3);
    EXPECT_EQ(quitCode.load(), 9u);
}

TEST_F(MessagesTest, PeekMessageFiltersAndLeavesOrRemoves)
{
    Behaviour behaviour;
    HWND hwnd = createWindow(&behaviour);
    PostMessageW(hwnd, WM_USER + 1, 1, 0);
    PostMessageW(hwnd, WM_USER + 2, 2, 0);
    MSG message{};
    ASSERT_TRUE(PeekMessageW(&message, hwnd, WM_USER + 2, WM_USER + 2, PM_NOREMOVE));
    EXPECT_EQ(message.wParam, 2u);
    ASSERT_TRUE(PeekMessageW(&message, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.wParam, 1u);
    ASSERT_TRUE(PeekMessageW(&message, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.wParam, 2u);
    EXPECT_FALSE(PeekMessageW(&message, hwnd, 0, 0, PM_REMOVE));
}

TEST_F(MessagesTest, ResetDropsWindowsAndTheRecordOfPosts)
{
    Behaviour behaviour;
    HWND hwnd = createWindow(&behaviour);
    PostMessageW(hwnd, WM_USER, 0, 0);
    kplatform::control::resetSession();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(kplatform::control::postedMessages().empty());
}

} // namespace
