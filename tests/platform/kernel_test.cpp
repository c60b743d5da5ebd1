#include <gtest/gtest.h>

#include <kplatform/control.h>
#include <windows.h>

#include <atomic>
#include <thread>

namespace {

struct HandleCloser
{
    HANDLE handle;
    ~HandleCloser()
    {
        if (handle)
            CloseHandle(handle);
    }
};

TEST(KernelEvents, AutoResetReleasesOneWaitThenResets)
{
    HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    HandleCloser closer{event};
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST(KernelEvents, ManualResetStaysSignalledUntilReset)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HandleCloser closer{event};
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST(KernelEvents, WaitTimesOutAfterRoughlyTheTimeGiven)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HandleCloser closer{event};
    const DWORD start = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(event, 50), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount() - start, 45u);
}

TEST(KernelEvents, SetFromAnotherThreadWakesTheWaiter)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HandleCloser closer{event};
    std::thread setter([event] {
        Sleep(20);
        SetEvent(event);
    });
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    setter.join();
}

TEST(KernelEvents, WaitForMultipleReportsTheLowestSignalledIndex)
{
    HANDLE events[3] = {CreateEventW(nullptr, TRUE, FALSE, nullptr),
                        CreateEventW(nullptr, TRUE, TRUE, nullptr),
                        CreateEventW(nullptr, TRUE, TRUE, nullptr)};
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(events[0]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_OBJECT_0);
    for (HANDLE event : events)
        CloseHandle(event);
}

TEST(KernelEvents, AnAlertableWaitIsAPlainWait)
{
    // The listener's wait: two automatic-reset events, any one, alertable.
    HANDLE events[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr),
                        CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    EXPECT_EQ(WaitForMultipleObjectsEx(2, events, FALSE, 10, TRUE), WAIT_TIMEOUT);
    std::thread setter([&] { SetEvent(events[1]); });
    EXPECT_EQ(WaitForMultipleObjectsEx(2, events, FALSE, INFINITE, TRUE), WAIT_OBJECT_0 + 1);
    setter.join();
    // The wait took the automatic-reset event.
    EXPECT_EQ(WaitForMultipleObjectsEx(2, events, FALSE, 0, TRUE), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForMultipleObjectsEx(0, events, FALSE, 0, TRUE), WAIT_FAILED);
    for (HANDLE event : events)
        CloseHandle(event);
}

TEST(KernelEvents, NamedEventsAreSharedAndReportAlreadyExists)
{
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"kplatform-test-event");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateEventW(nullptr, TRUE, FALSE, u"kplatform-test-event");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_NE(first, second);
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    CloseHandle(first);
    CloseHandle(second);
}

TEST(KernelHandles, InvalidHandlesFail)
{
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x7777)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x7777), 0), WAIT_FAILED);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    EXPECT_FALSE(SetEvent(event));
}

TEST(KernelMutex, OwnerMayReenterOthersWaitUntilReleased)
{
    HANDLE mutex = CreateMutexW(nullptr, TRUE, u"kplatform-test-mutex");
    HandleCloser closer{mutex};
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // recursion count 2
    std::atomic<DWORD> otherResult{0};
    std::thread other([&] { otherResult = WaitForSingleObject(mutex, 0); });
    other.join();
    EXPECT_EQ(otherResult.load(), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    std::thread taker([&] {
        otherResult = WaitForSingleObject(mutex, 1000);
        ReleaseMutex(mutex);
    });
    taker.join();
    EXPECT_EQ(otherResult.load(), WAIT_OBJECT_0);
}

TEST(KernelErrors, LastErrorIsPerThread)
{
    SetLastError(1234);
    std::thread other([] { SetLastError(99); });
    other.join();
    EXPECT_EQ(GetLastError(), 1234u);
}

unsigned WINAPI threadBody(void *argument)
{
    auto *seen = static_cast<std::atomic<DWORD> *>(argument);
    *seen = GetCurrentThreadId();
    return 42;
}

TEST(KernelThreads, BeginThreadExRunsAndSignalsItsHandleWithTheExitCode)
{
    std::atomic<DWORD> seen{0};
    unsigned id = 0;
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &threadBody, &seen, 0, &id));
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(seen.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    CloseHandle(thread);
}

TEST(KernelThreads, SuspendedThreadWaitsForResume)
{
    std::atomic<DWORD> seen{0};
    HANDLE thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &threadBody, &seen, CREATE_SUSPENDED, nullptr));
    EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, STILL_ACTIVE);
    ResumeThread(thread);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    CloseHandle(thread);
}

TEST(KernelSemaphore, CountsDownAndRefusesToExceedItsMaximum)
{
    HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 2, nullptr);
    HandleCloser closer{semaphore};
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
}

TEST(KernelTime, TickCountAdvances)
{
    const ULONGLONG start = GetTickCount64();
    Sleep(15);
    EXPECT_GE(GetTickCount64() - start, 10u);
}

} // namespace

namespace {

TEST(Network, ConnectedStateFollowsTheSessionSwitch)
{
    DWORD flags = 0;
    EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
    EXPECT_EQ(flags, INTERNET_CONNECTION_LAN);
    kplatform::control::setNetworkConnected(false);
    EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
    EXPECT_EQ(flags, INTERNET_CONNECTION_OFFLINE);
    kplatform::control::setNetworkConnected(true);
    EXPECT_TRUE(InternetGetConnectedState(nullptr, 0));
}

} // namespace

namespace {

TEST(KernelInterlocked, CompareExchangeSwapsOnlyTheExpectedValue)
{
    LONG value = 41;
    EXPECT_EQ(InterlockedCompareExchange(&value, 42, 41), 41);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(InterlockedCompareExchange(&value, 7, 41), 42);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(InterlockedExchange(&value, 3), 42);
    EXPECT_EQ(value, 3);
}

} // namespace
