/*
 * Drives the clipboard listener through its public calls, with simulated applications that copy
 * text or send it messages, and checks what reaches a recording receiver. A copy posts a message
 * to the listener window on the test's thread; a worker thread then calls the receiver, which
 * notes its thread, the shared capture state and the text it reads. Tests hold the worker inside a
 * change with a gate or a polling loop, so that later copies or a stop meet a capture that is
 * still running. The fixture registers the receiver before starting the listener and takes it off
 * again before it is destroyed. The last tests send page commands and host messages straight to
 * the window instead.
 */
#include <gtest/gtest.h>

#include "moduletestsupport.h"

#include "kfabrolog.h"
#include "kxclipboardstate.h"
#include "kxmulticliplistener.h"

#include <kplatform/control.h>
#include <kplatform/simulation.h>
#include <ksettings.h>
#include <windows.h>

#include <QFile>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using clpbrd::KxClipboardState;
using clpbrd::KxMultiClipListener;
using kplatform::control::ClipboardData;
using kplatform::control::SimulatedApplication;
using testsupport::waitUntil;

namespace {

const char16_t kZolqPath[] = u"C:/Program Files/Zolq/office6/zolq.exe";

// Reads the clipboard through its OLE data object, so the calling thread must have OLE
// initialised. The two placeholder texts tell a clipboard that could not be had from one that
// holds no Unicode text.
std::u16string oleClipboardText()
{
    IDataObject *data = nullptr;
    if (FAILED(OleGetClipboard(&data)))
        return u"<no clipboard>";
    FORMATETC format{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    std::u16string text = u"<no text>";
    if (SUCCEEDED(data->GetData(&format, &medium))) {
        // The assignment copies up to the terminating zero, so the string stays valid after the
        // medium is unlocked and released.
        text = static_cast<const char16_t *>(GlobalLock(medium.hGlobal));
        GlobalUnlock(medium.hGlobal);
        ReleaseStgMedium(&medium);
    }
    data->Release();
    return text;
}

// A receiver that records what each change found and when it was released;
// `during` runs inside each change, on the worker.
class RecordingReceiver : public clpbrd::INotifyMultiClipbrdDataChanged
{
public:
    void notifyClipbrdDataChanged() override
    {
        // OLE counts initialisations per thread: a call on a thread that already has it returns
        // S_FALSE, which shows that the worker was set up before the receiver ran. Even that call
        // needs the matching OleUninitialize below.
        const HRESULT ole = OleInitialize(nullptr);
        KxClipboardState state;
        state.open(false);
        // Members are filled from left to right, so the state is read before the clipboard text,
        // and both before `during` can hold the worker up.
        Seen seen{GetCurrentThreadId(), ole, state.value(), oleClipboardText()};
        OleUninitialize();
        // Runs without the lock, so the test thread can still call count() while the worker is
        // held here. The record is added only afterwards: count() gives the changes that have
        // finished, not those that have begun.
        if (during)
            during();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(seen);
        m_notifyEnded = true;
    }

    void release() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Noted so that tests can compare it with their own thread: the release is expected there,
        // not on the worker.
        m_releaseThread = GetCurrentThreadId();
        m_releasedAfterNotify = m_notifyEnded || m_seen.empty();
        ++m_releases;
    }

    struct Seen
    {
        DWORD thread;
        HRESULT oleInitialize;
        int state;
        std::u16string text;
    };
    // Returns a copy made under the lock, so a test can look through it while the worker adds
    // more.
    std::vector<Seen> seen() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    size_t count() const { return seen().size(); }
    int releases() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_releases;
    }
    DWORD releaseThread() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_releaseThread;
    }
    bool releasedAfterNotify() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_releasedAfterNotify;
    }

    // The worker reads this without the lock, so it has to be set before listening starts.
    std::function<void()> during;

private:
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
    bool m_notifyEnded = false;
    int m_releases = 0;
    DWORD m_releaseThread = 0;
    bool m_releasedAfterNotify = false;
};

// What the listener window hands on besides clipboard changes.
class RecordingCommandReceiver : public clpbrd::IKxPageCommandReceiver
{
public:
    bool isSuspended() const override { return suspended; }
    void onPageCommand(ULONG_PTR command, const clpbrd::PageCommandArgument &argument, HWND window) override
    {
        // Keeps its own copy of the text, so a test can check it after the message has been
        // answered.
        commands.push_back({command, argument.text, window});
    }
    void onHostMessage(int request) override { hostRequests.push_back(request); }

    struct Command
    {
        ULONG_PTR number;
        QString text;
        HWND window;
    };
    // These members need no lock: a window's messages are handled on the thread that owns it,
    // which for the listener window is the test's own.
    bool suspended = false;
    std::vector<Command> commands;
    std::vector<int> hostRequests;
};

// A gate the worker waits at inside a change until the test opens it.
class Gate
{
public:
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_waiting = true;
        m_condition.notify_all();
        // The predicate lets a wait that comes after open() return at once. The 20 s limit lets
        // the worker go on if a failing test never opens the gate.
        m_condition.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Never reset, so once opened the gate holds up no later change either.
        m_open = true;
        m_condition.notify_all();
    }
    bool isWaiting()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_waiting = false;
    bool m_open = false;
};

// Waits (on the worker) until the capture state says overtaken, 20 s at most.
bool waitForOvertaken()
{
    KxClipboardState state;
    state.open(false);
    // 4000 rounds with a 5 ms sleep make up the 20 s; the bound keeps a stop that waits for this
    // worker from hanging if the mark never comes.
    for (int i = 0; i < 4000; ++i) {
        if (state.isOvertaken())
            return true;
        Sleep(5);
    }
    return false;
}

class ListenerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before a test starts the listener; a test that wants listening off overwrites it
        // first.
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("listenClipbrd"), true);
    }

    void TearDown() override
    {
        // Covers tests that leave the listener running or end early at a failed assertion. The
        // flag prevents a second removal after stopListening().
        if (m_listening)
            KxMultiClipListener::removeReceiver(&m_receiver);
    }

    void startListening()
    {
        KxMultiClipListener::addReceiver(&m_receiver);
        KxMultiClipListener::start();
        // Set before the assertion, which on failure leaves only this helper, so TearDown still
        // removes the receiver.
        m_listening = true;
        ASSERT_NE(KxMultiClipListener::instance(), nullptr);
    }

    // Removing the only receiver is what ends the listener: its window goes and instance() becomes
    // null.
    void stopListening()
    {
        KxMultiClipListener::removeReceiver(&m_receiver);
        m_listening = false;
    }

    // Valid only while listening, as it goes through instance(); a test that needs the handle
    // after a stop must fetch it beforehand.
    HWND listenerWindow() const { return KxMultiClipListener::instance()->window(); }

    // Waits until the listener window has taken the clipboard messages posted to it.
    bool changesTaken()
    {
        // An empty queue means only that the window has taken the messages. The worker may still
        // be busy with an earlier change, as in the tests that hold it at a gate.
        return waitUntil([this] { return kplatform::control::pendingMessageCount(listenerWindow()) == 0; });
    }

    // Opens the shared state afresh for each reading. Being static, it can be called from the
    // waiting lambdas that capture nothing.
    static int stateNow()
    {
        KxClipboardState state;
        state.open(false);
        return state.value();
    }

    // Declared first, so it is built before the receiver and destroyed after it.
    clipboardtest::SessionRoot m_session;
    RecordingReceiver m_receiver;
    bool m_listening = false;
};

TEST_F(ListenerTest, ItsWindowIsATopLevelWindowOfTheUiThreadThatGoesWithIt)
{
    startListening();
    const HWND window = listenerWindow();
    // FindWindowW looks at top-level windows and does not find message-only ones, so a hit here
    // proves the kind of window. The two calls search by class name and by title.
    EXPECT_EQ(FindWindowW(u"FabroClipboardWnd", nullptr), window);
    EXPECT_EQ(FindWindowW(nullptr, u"FabroClipboardWnd"), window);
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
    EXPECT_EQ(kplatform::control::messageFilterAction(window, WM_COPYDATA), MSGFLT_ALLOW);
    EXPECT_TRUE(KxMultiClipListener::usesFormatListener());

    stopListening();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(KxMultiClipListener::instance(), nullptr);
    WNDCLASSEXW info{};
    EXPECT_FALSE(GetClassInfoExW(GetModuleHandleA(nullptr), u"FabroClipboardWnd", &info))
        << "the class, whose procedure is the module's, goes too";
    EXPECT_EQ(m_receiver.releases(), 1);
    EXPECT_EQ(m_receiver.releaseThread(), GetCurrentThreadId());
}

TEST_F(ListenerTest, ACopyReachesTheReceiverOnTheWorkerWithOleReady)
{
    startListening();
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"copied in zolq")}));
    ASSERT_TRUE(waitUntil([&] { return m_receiver.count() == 1; }));
    const auto seen = m_receiver.seen().front();
    EXPECT_NE(seen.thread, GetCurrentThreadId());
    EXPECT_EQ(seen.oleInitialize, S_FALSE) << "the worker initialised OLE itself";
    EXPECT_EQ(seen.text, u"copied in zolq");
    EXPECT_EQ(seen.state, KxClipboardState::Capturing);
    // The count goes up while the worker is still inside the receiver, so the return to Idle may
    // come a little later and has to be waited for.
    ASSERT_TRUE(waitUntil([] { return stateNow() == KxClipboardState::Idle; }));
}

TEST_F(ListenerTest, ABurstOfCopiesLeavesNoBacklog)
{
    Gate gate;
    std::atomic<int> calls{0};
    m_receiver.during = [&] {
        // Only the first call sees 0 and waits; the capture that follows the burst runs straight
        // through.
        if (calls++ == 0)
            gate.wait();
    };
    startListening();
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"first")}));
    // By now the worker has already read "first", since the receiver reads the clipboard before it
    // runs `during`. The copies below cannot change that record.
    ASSERT_TRUE(waitUntil([&] { return gate.isWaiting(); }));
    for (const char16_t *text : {u"second", u"third", u"fourth", u"fifth"})
        ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(text)}));
    // The state can turn to Overtaken only once the window has taken the messages of the new
    // copies, so this must come before the check.
    ASSERT_TRUE(changesTaken());
    EXPECT_EQ(stateNow(), KxClipboardState::Overtaken) << "the copies overtook the running capture";
    gate.open();

    // The four waiting changes are handled at once, with what the clipboard holds now.
    ASSERT_TRUE(waitUntil([&] { return m_receiver.count() == 2; }));
    // Reaching 2 does not rule out more calls to come; the extra time lets a backlog show itself
    // as a third record.
    testsupport::processEventsFor(200);
    const auto seen = m_receiver.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, u"first");
    EXPECT_EQ(seen[1].text, u"fifth") << "a receiver reads the clipboard as it is when it runs";
    EXPECT_EQ(seen[1].state, KxClipboardState::Capturing);
    ASSERT_TRUE(waitUntil([] { return stateNow() == KxClipboardState::Idle; }));
}

TEST_F(ListenerTest, NothingIsQueuedWhileListeningIsOff)
{
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("listenClipbrd"), false);
    startListening();
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"not heard")}));
    ASSERT_TRUE(changesTaken());
    // Something that must not happen cannot be waited for, so the worker gets 200 ms in which a
    // wrong notification would show.
    testsupport::processEventsFor(200);
    EXPECT_EQ(m_receiver.count(), 0u);
    EXPECT_EQ(stateNow(), KxClipboardState::Idle);
}

TEST_F(ListenerTest, TheCurrentContentIsCapturedOnceOnRequest)
{
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    // Copied before the listener exists, so the one capture expected below must come from the
    // request and not from a change message.
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"before the start")}));
    KxMultiClipListener::captureCurrentOnce(); // no listener yet: nothing
    startListening();
    KxMultiClipListener::captureCurrentOnce();
    // The same listener answers only the first request, so the count has to stay at 1.
    KxMultiClipListener::captureCurrentOnce();
    ASSERT_TRUE(waitUntil([&] { return m_receiver.count() == 1; }));
    testsupport::processEventsFor(200);
    EXPECT_EQ(m_receiver.count(), 1u);
    EXPECT_EQ(m_receiver.seen().front().text, u"before the start");
}

TEST_F(ListenerTest, AListenerMadeAgainCapturesOnRequestAgain)
{
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"each life")}));
    // `life` is also the total expected so far: the two requests of the first listener bring the
    // count to 1, those of the second to 2. Nothing is copied in between, so the second capture
    // shows that a new listener starts with its request unused.
    for (size_t life = 1; life <= 2; ++life) {
        SCOPED_TRACE(life);
        startListening();
        KxMultiClipListener::captureCurrentOnce();
        KxMultiClipListener::captureCurrentOnce();
        ASSERT_TRUE(waitUntil([&] { return m_receiver.count() == life; }));
        stopListening();
    }
    EXPECT_EQ(m_receiver.count(), 2u);
}

TEST_F(ListenerTest, AStopTellsTheRunningCaptureAndWaitsForIt)
{
    std::atomic<bool> sawOvertaken{false};
    // Holds the worker inside the change until the state says overtaken. No second copy is made,
    // so only the stop can bring that about.
    m_receiver.during = [&] { sawOvertaken = waitForOvertaken(); };
    startListening();
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"long capture")}));
    // The stop must meet a capture under way; a change still waiting in the queue would be dropped
    // instead.
    ASSERT_TRUE(waitUntil([] { return stateNow() == KxClipboardState::Capturing; }));
    stopListening();
    EXPECT_TRUE(sawOvertaken.load()) << "the stop marked the capture overtaken";
    // Checked without waiting: the record is added at the end of the change, so it is there only
    // if the stop waited for the worker.
    EXPECT_EQ(m_receiver.count(), 1u);
    EXPECT_EQ(m_receiver.releases(), 1);
    EXPECT_TRUE(m_receiver.releasedAfterNotify());
    EXPECT_EQ(m_receiver.releaseThread(), GetCurrentThreadId());
}

// The window the stop's wait handles messages for: a message sent to it from
// another thread is taken only while this thread waits inside the stop.
LRESULT CALLBACK gateWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // lParam carries the address of the test's gate, which stays valid because the test joins the
    // sending thread before the gate goes out of scope.
    if (message == WM_APP + 7) {
        reinterpret_cast<Gate *>(lParam)->open();
        return 1;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(ListenerTest, AStopDropsTheChangesStillQueuedAndReleasesOnTheUiThread)
{
    Gate gate;
    m_receiver.during = [&] { gate.wait(); };
    startListening();
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"running")}));
    ASSERT_TRUE(waitUntil([&] { return gate.isWaiting(); }));
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"queued")}));
    // Makes sure the second change has gone through the window and is waiting for the worker when
    // the stop begins.
    ASSERT_TRUE(changesTaken());

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &gateWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = u"StopGate";
    RegisterClassExW(&windowClass);
    // Created on the test thread, so its procedure runs there, and only when that thread handles
    // sent messages.
    const HWND gateWindow = CreateWindowExW(0, u"StopGate", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                            GetModuleHandleW(nullptr), nullptr);
    // SendMessageW blocks the opener until the test thread takes the message, which happens inside
    // the stop. A stop that waited without handling messages would leave the gate shut until its
    // 20 s limit.
    std::thread opener([&] { SendMessageW(gateWindow, WM_APP + 7, 0, reinterpret_cast<LPARAM>(&gate)); });
    stopListening(); // takes the sent message while it waits for the worker
    opener.join();
    // The gate stays open once opened, so a queued change that was not dropped would have run
    // through and made the count 2.
    EXPECT_EQ(m_receiver.count(), 1u) << "the queued change was dropped";
    EXPECT_EQ(m_receiver.releases(), 1);
    EXPECT_TRUE(m_receiver.releasedAfterNotify());
    EXPECT_EQ(m_receiver.releaseThread(), GetCurrentThreadId());
    DestroyWindow(gateWindow);
}

TEST_F(ListenerTest, WithoutTheSharedStateCapturesStillRunAndTheLossIsLoggedOnce)
{
    {
        KCommonSettings settings;
        // The log is searched as plain text at the end, so its encoding is switched off before the
        // log is opened again.
        settings.setValue(QStringLiteral("FabroLogEnc"), false);
    }
    KFabroLog::releaseInstance(); // the next line goes to this test's folder
    {
        KxClipboardState had; // the memory is there, whatever an earlier test did to it
        ASSERT_TRUE(had.open(false));
    }
    // Named events and file mappings share one namespace in Windows, so while this event holds the
    // name no shared memory can be opened under it. The handle is kept until the captures are
    // over.
    HANDLE foreign = CreateEventW(nullptr, TRUE, FALSE, KxClipboardState::name()); // the name is taken
    startListening();
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"one")}));
    // Waiting for each copy separately gives two captures, and so two occasions to log the loss;
    // the single match below shows that only one was used.
    ASSERT_TRUE(waitUntil([&] { return m_receiver.count() == 1; }));
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"two")}));
    ASSERT_TRUE(waitUntil([&] { return m_receiver.count() == 2; }));
    EXPECT_EQ(m_receiver.seen().back().text, u"two");

    QFile log(KFabroLog::instance()->logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral("shared memory unavailable")), 1);
    CloseHandle(foreign);
}

TEST_F(ListenerTest, TheReceiverGetsTheTablesCommandsDecodedAndWhileSuspendedOnlyTheRegistrations)
{
    startListening();
    RecordingCommandReceiver receiver;
    KxMultiClipListener::setCommandReceiver(&receiver);
    SimulatedApplication page(u"zolq.exe", kZolqPath);
    // A made-up handle, used only to see that the message's wParam arrives unchanged as the
    // command's window.
    const HWND sender = reinterpret_cast<HWND>(0x1234);
    // The data has a zero after "abc", and the text expected below ends there: the 'd' is not
    // handed on.
    EXPECT_EQ(page.sendCopyData(listenerWindow(), 17, {'a', 'b', 'c', 0, 'd'}, reinterpret_cast<WPARAM>(sender)),
              0);
    EXPECT_EQ(page.sendCopyData(listenerWindow(), 99, {'x'}, 0), 0) << "not in the table: not handed on";
    // Starts at 1 so that the 0 checked afterwards must have come from the window. In the call,
    // message 6 carries the request number in wParam, here 2.
    DWORD_PTR result = 1;
    EXPECT_TRUE(SendMessageTimeoutW(listenerWindow(), 6, 2, 0, SMTO_NORMAL, 1000, &result));
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(receiver.commands.size(), 1u);
    EXPECT_EQ(receiver.commands[0].number, 17u);
    EXPECT_EQ(receiver.commands[0].text, QStringLiteral("abc"));
    EXPECT_EQ(receiver.commands[0].window, sender);
    EXPECT_EQ(receiver.hostRequests, std::vector<int>{2});

    // From here command 25 and host request 3 must leave no trace, while command 3 is recorded:
    // the commands go from 1 to 2 and the host requests stay at {2}.
    receiver.suspended = true;
    EXPECT_EQ(page.sendCopyData(listenerWindow(), 25, {'x'}, 0), 0);
    EXPECT_TRUE(SendMessageTimeoutW(listenerWindow(), 6, 3, 0, SMTO_NORMAL, 1000, &result));
    EXPECT_EQ(page.sendCopyData(listenerWindow(), 3, {}, reinterpret_cast<WPARAM>(sender)), 0);
    ASSERT_EQ(receiver.commands.size(), 2u) << "suspended: only commands 3 and 4 get through";
    EXPECT_EQ(receiver.commands[1].number, 3u);
    EXPECT_EQ(receiver.hostRequests, std::vector<int>{2});

    // The receiver is a local object and the listener runs on until TearDown, so it has to be
    // taken away before this test returns.
    KxMultiClipListener::setCommandReceiver(nullptr);
    EXPECT_EQ(page.sendCopyData(listenerWindow(), 17, {'a'}, 0), 0);
    EXPECT_EQ(receiver.commands.size(), 2u) << "a receiver taken away hears nothing more";
}

TEST_F(ListenerTest, PageCommandsWithoutTheModuleAndUnknownOnesAnswerZero)
{
    startListening();
    SimulatedApplication page(u"zolq.exe", kZolqPath);
    EXPECT_EQ(page.sendCopyData(listenerWindow(), 99, {'x'}, 0), 0);
    // Command 17 is handed on when a command receiver is set; with none set it gets the same 0 as
    // the unknown 99.
    EXPECT_EQ(page.sendCopyData(listenerWindow(), 17, {'a', 'b', 'c'}, 0), 0);
    DWORD_PTR result = 1;
    EXPECT_TRUE(SendMessageTimeoutW(listenerWindow(), 6, 2, 0, SMTO_NORMAL, 1000, &result));
    EXPECT_EQ(result, 0u);
}

} // namespace
