/*
 * Checks how processes are listed, opened, named and waited for, using simulated processes created
 * through kplatform::control beside the real test process. The tests look at them through toolhelp
 * snapshots, process handles and the clipboard owner's window, with snapshotProcesses and
 * imagePath turning the raw calls into comparable values. The simulated session is shared state,
 * so the fixture resets it around each test. Facts about the real process are compared with /proc
 * or with its module path.
 */
#include <gtest/gtest.h>

#include <kplatform/control.h>
#include <kplatform/simulation.h>
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Listed
{
    DWORD id;
    std::u16string exeName;
    DWORD parent;
};

// Walks a wide snapshot to its end and keeps the order of the entries, which the tests rely on
// when they index the result.
std::vector<Listed> snapshotProcesses()
{
    std::vector<Listed> listed;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry{};
    // The size has to be set before the first call; the eight-bit test below shows that a wrong
    // one is refused with ERROR_BAD_LENGTH.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        listed.push_back({entry.th32ProcessID, entry.szExeFile, entry.th32ParentProcessID});
    // Tells a walk that ran out of entries from one that broke off. It is read before CloseHandle,
    // which could change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    CloseHandle(snapshot);
    return listed;
}

// Returns a marker text instead of a path on failure, so a failed comparison shows that the query
// itself went wrong.
std::u16string imagePath(HANDLE process)
{
    WCHAR buffer[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (!QueryFullProcessImageNameW(process, 0, buffer, &size))
        return u"<failed>";
    // On return size no longer holds the capacity but the length without the final NUL.
    return std::u16string(buffer, size);
}

class ProcessesTest : public ::testing::Test
{
protected:
    // Resetting on both sides keeps a test from seeing processes left by an earlier one and from
    // leaving its own to the next.
    void SetUp() override { kplatform::control::resetSession(); }
    void TearDown() override { kplatform::control::resetSession(); }
};

TEST_F(ProcessesTest, TheSnapshotListsThisProcessFirstThenTheSimulatedOnes)
{
    const DWORD zolq = kplatform::control::createProcess(u"zolq.exe", u"C:/Program Files/Zolq/zolq.exe");
    const DWORD qir = kplatform::control::createProcess(u"qir.exe", u"C:/Program Files/Zolq/qir.exe");
    const auto listed = snapshotProcesses();
    // This process and the two created above make three, so no other process of the host may
    // appear in the list.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].id, GetCurrentProcessId());
    EXPECT_EQ(listed[0].exeName, u"platform_test");
    EXPECT_EQ(listed[1].id, zolq);
    EXPECT_EQ(listed[1].exeName, u"zolq.exe");
    EXPECT_EQ(listed[1].parent, GetCurrentProcessId());
    EXPECT_EQ(listed[2].id, qir);
    EXPECT_EQ(listed[2].exeName, u"qir.exe");
}

// This process's entry counts its threads, as the kernel lists them.
TEST_F(ProcessesTest, ThisProcesssEntryCountsItsThreads)
{
    // Looks its entry up by id rather than by position; the result stays 0 when there is no entry,
    // which the first check below would catch.
    const auto ownThreads = [] {
        DWORD threads = 0;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof(entry);
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
            if (entry.th32ProcessID == GetCurrentProcessId())
                threads = entry.cntThreads;
        }
        CloseHandle(snapshot);
        return threads;
    };
    // Each directory in /proc/self/task is one thread of this process, which gives a count that
    // does not come from the snapshot.
    const auto listedThreads = [] {
        return static_cast<DWORD>(
            QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    };
    EXPECT_GE(ownThreads(), 1u);
    EXPECT_EQ(ownThreads(), listedThreads());

    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool release = false;
    // The extra thread reports that it has started and then sleeps until release is set, so it is
    // certain to be alive while the threads are counted.
    std::thread extra([&] {
        std::unique_lock<std::mutex> lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a notification sent before this wait began: started is then already
        // true and the wait returns at once.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return started; }));
    }
    // A lower bound, because the process may have threads besides the main one and this one; the
    // exact number is left to the comparison with /proc.
    EXPECT_GE(ownThreads(), 2u);
    EXPECT_EQ(ownThreads(), listedThreads());
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    extra.join();
    EXPECT_EQ(ownThreads(), listedThreads());
}

TEST_F(ProcessesTest, TheEightBitWalkGivesTheSameNames)
{
    kplatform::control::createProcess(u"zolqpdf.exe", u"C:/Program Files/Zolq/zolqpdf.exe");
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    // One byte too few must be refused, and the same snapshot must still be usable once the size
    // is right.
    entry.dwSize = sizeof(entry) - 1;
    EXPECT_FALSE(Process32First(snapshot, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
    entry.dwSize = sizeof(entry);
    ASSERT_TRUE(Process32First(snapshot, &entry));
    // The walk has two entries, this process and then the simulated one, so the next step after
    // this must fail.
    ASSERT_TRUE(Process32Next(snapshot, &entry));
    EXPECT_STREQ(entry.szExeFile, "zolqpdf.exe");
    EXPECT_FALSE(Process32Next(snapshot, &entry));
    // Starting again starts from the first.
    ASSERT_TRUE(Process32First(snapshot, &entry));
    EXPECT_EQ(entry.th32ProcessID, GetCurrentProcessId());
    CloseHandle(snapshot);
    EXPECT_FALSE(Process32First(snapshot, &entry)) << "a closed snapshot";
}

// Goes from the clipboard's owner window to its thread and process ids, and from the process id to
// the snapshot entry. If no entry matches, owner stays empty and the last check fails.
TEST_F(ProcessesTest, TheClipboardOwnersExecutableIsFoundThroughItsWindow)
{
    kplatform::control::SimulatedApplication vyp(u"vyp.exe", u"C:/Program Files/Zolq/vyp.exe");
    ASSERT_TRUE(vyp.copy({kplatform::control::ClipboardData::unicodeText(u"slide")}));
    DWORD processId = 0;
    const DWORD threadId = GetWindowThreadProcessId(GetClipboardOwner(), &processId);
    EXPECT_EQ(threadId, vyp.threadId());
    std::u16string owner;
    for (const auto &entry : snapshotProcesses()) {
        if (entry.id == processId)
            owner = entry.exeName;
    }
    EXPECT_EQ(owner, u"vyp.exe");
}

TEST_F(ProcessesTest, AnOpenedProcessNamesItsImageAndIsSignalledWhenItEnds)
{
    const DWORD id = kplatform::control::createProcess(u"zolq.exe", u"C:/Program Files/Zolq/zolq.exe");
    // SYNCHRONIZE is the right needed for the waits further down; the query right alone covers
    // only the image name.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(imagePath(process), u"C:/Program Files/Zolq/zolq.exe");
    WCHAR buffer[MAX_PATH] = {};
    // The length excludes the NUL: 3 for the drive and slash, 13 for the first folder, 1, 4 and 1
    // for the next folder with its slashes, and 8 for the file name make 30.
    EXPECT_EQ(GetModuleFileNameExW(process, nullptr, buffer, MAX_PATH), 30u);
    EXPECT_EQ(std::u16string(buffer), u"C:/Program Files/Zolq/zolq.exe");

    // The two calls treat a short buffer differently. Ten units cannot hold 30 and a NUL, so this
    // query fails outright, while GetModuleFileNameExW with 4 units stores 3 and a NUL.
    DWORD small = 10;
    EXPECT_FALSE(QueryFullProcessImageNameW(process, 0, buffer, &small));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetModuleFileNameExW(process, nullptr, buffer, 4), 3u) << "cut to the buffer";
    EXPECT_EQ(std::u16string(buffer), u"C:/");

    // A timeout of zero only asks for the state, which shows that the handle is not signalled
    // before the process ends.
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    kplatform::control::endProcess(id);
    EXPECT_EQ(WaitForSingleObject(process, 1000), WAIT_OBJECT_0);
    EXPECT_EQ(imagePath(process), u"C:/Program Files/Zolq/zolq.exe") << "the handle outlives the process";
    CloseHandle(process);
    // The open handle still answered for the ended process, but its id can no longer be used to
    // get a new one.
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id), nullptr);
}

TEST_F(ProcessesTest, AResetEndsTheSimulatedProcesses)
{
    const DWORD id = kplatform::control::createProcess(u"qir.exe", u"C:/Program Files/Zolq/qir.exe");
    // Opened before the reset, so the wait below shows that a reset signals handles already held
    // instead of leaving their waiters asleep.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    kplatform::control::resetSession();
    EXPECT_EQ(WaitForSingleObject(process, 1000), WAIT_OBJECT_0);
    CloseHandle(process);
}

TEST_F(ProcessesTest, ThisProcessIsNamedByItsIdAndByItsPseudoHandle)
{
    WCHAR module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    EXPECT_EQ(imagePath(GetCurrentProcess()), std::u16string(module));
    HANDLE self = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(imagePath(self), std::u16string(module));
    WCHAR library[MAX_PATH] = {};
    // The platform answers for user32.dll from its own shared library, so the file name found is
    // that library's.
    HMODULE platform = GetModuleHandleW(u"user32.dll");
    ASSERT_GT(GetModuleFileNameExW(self, platform, library, MAX_PATH), 0u);
    EXPECT_EQ(QFileInfo(QString::fromStdU16String(library)).fileName(), QStringLiteral("libkplatform.so"));
    CloseHandle(self);
}

TEST_F(ProcessesTest, ThisProcessCanStandForAProgramOfTheSuite)
{
    // Taken before the image is changed, as the yardstick for the module path both during the
    // change and after it.
    WCHAR module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    kplatform::control::setCurrentProcessImage(u"zolq.exe", u"C:/Program Files/Zolq/office6/zolq.exe");
    EXPECT_EQ(snapshotProcesses().at(0).exeName, u"zolq.exe");
    EXPECT_EQ(imagePath(GetCurrentProcess()), u"C:/Program Files/Zolq/office6/zolq.exe");
    EXPECT_EQ(kplatform::control::processImageName(GetCurrentProcessId()), u"zolq.exe");
    // A copy from this process now comes from "zolq.exe" for whoever looks.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    ASSERT_TRUE(Process32First(snapshot, &entry));
    EXPECT_STREQ(entry.szExeFile, "zolq.exe");
    CloseHandle(snapshot);
    // The module files stay the real ones.
    WCHAR after[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, after, MAX_PATH);
    EXPECT_EQ(std::u16string(after), std::u16string(module));

    // After this call the snapshot and the handle must show the real name and path again.
    kplatform::control::setCurrentProcessImage(u"", u"");
    EXPECT_EQ(snapshotProcesses().at(0).exeName, u"platform_test");
    EXPECT_EQ(imagePath(GetCurrentProcess()), std::u16string(module));
}

TEST_F(ProcessesTest, AnUnknownProcessCannotBeOpened)
{
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // An id that this test has given to no process, as opposed to the reserved id 0 above.
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0x7FFFFFF0), nullptr);
    WCHAR buffer[8];
    DWORD size = 8;
    // Not a handle that any call here returned, so the query must fail on the handle before the
    // size of the buffer matters.
    EXPECT_FALSE(QueryFullProcessImageNameW(reinterpret_cast<HANDLE>(0x999), 0, buffer, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

} // namespace
