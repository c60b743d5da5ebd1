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
using clpbrd::PagePayload;
using kplatform::control::ClipboardData;
using kplatform::control::SimulatedApplication;
using testsupport::waitUntil;

namespace {

const char16_t kZolqPath[] = u"C:/Program Files/Zolq/office6/zolq.exe";

std::u16string oleClipboardText()
{
    IDataObject *data = nullptr;
    if (FAILED(OleGetClipboard(&data)))
        return u"<no clipboard>";
    FORMATETC format{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    std::u16string text = u"<no text>";
    if (SUCCEEDED(data->GetData(&format, &medium))) {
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
        const HRESULT ole = OleInitialize(nullptr);
        KxClipboardState state;
        state.open(false);
        Seen seen{GetCurrentThreadId(), ole, state.value(), oleClipboardText()};
        OleUninitialize();
        if (during)
            during();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(seen);
        m_notifyEnded = true;
    }

    void release() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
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

    std::function<void()> during;

private:
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
    bool m_notifyEnded = false;
    int m_releases = 0;
    DWORD m_releaseThread = 0;
    bool m_releasedAfterNotify = false;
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
        m_condition.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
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
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("listenClipbrd"), true);
    }

    void TearDown() override
    {
        if (m_listening)
            KxMultiClipListener::removeReceiver(&m_receiver);
    }

    void startListening()
    {
        KxMultiClipListener::addReceiver(&m_receiver);
        KxMultiClipListener::start();
        m_listening = true;
        ASSERT_NE(KxMultiClipListener::instance(), nullptr);
    }

    void stopListening()
    {
        KxMultiClipListener::removeReceiver(&m_receiver);
        m_listening = false;
    }

    HWND listenerWindow() const { return KxMultiClipListener::instance()->window(); }

    // Waits until the listener window has taken the clipboard messages posted to it.
    bool changesTaken()
    {
        return waitUntil([this] { return kplatform::control::pendingMessageCount(listenerWindow()) == 0; });
    }

    static int stateNow()
    {
        KxClipboardState state;
        state.open(false);
        return state.value();
    }

    clipboardtest::SessionRoot m_session;
    RecordingReceiver m_receiver;
    bool m_listening = false;
};

TEST_F(ListenerTest, ItsWindowIsATopLevelWindowOfTheUiThreadThatGoesWithIt)
{
    startListening();
    const HWND window = listenerWindow();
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
    ASSERT_TRUE(waitUntil([] { return stateNow() == KxClipboardState::Idle; }));
}

TEST_F(ListenerTest, ABurstOfCopiesLeavesNoBacklog)
{
    Gate gate;
    std::atomic<int> calls{0};
    m_receiver.during = [&] {
        if (calls++ == 0)
            gate.wait();
    };
    startListening();
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"first")}));
    ASSERT_TRUE(waitUntil([&] { return gate.isWaiting(); }));
    for (const char16_t *text : {u"second", u"third", u"fourth", u"fifth"})
        ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(text)}));
    ASSERT_TRUE(changesTaken());
    EXPECT_EQ(stateNow(), KxClipboardState::Overtaken) << "the copies overtook the running capture";
    gate.open();

    // The four waiting changes are handled at once, with what the clipboard holds now.
    ASSERT_TRUE(waitUntil([&] { return m_receiver.count() == 2; }));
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
    testsupport::processEventsFor(200);
    EXPECT_EQ(m_receiver.count(), 0u);
    EXPECT_EQ(stateNow(), KxClipboardState::Idle);
}

TEST_F(ListenerTest, TheCurrentContentIsCapturedOnceOnRequest)
{
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"before the start")}));
    KxMultiClipListener::captureCurrentOnce(); // no listener yet: nothing
    startListening();
    KxMultiClipListener::captureCurrentOnce();
    KxMultiClipListener::captureCurrentOnce();
    ASSERT_TRUE(waitUntil([&] { return m_receiver.count() == 1; }));
    testsupport::processEventsFor(200);
    EXPECT_EQ(m_receiver.count(), 1u);
    EXPECT_EQ(m_receiver.seen().front().text, u"before the start");
}

TEST_F(ListenerTest, AStopTellsTheRunningCaptureAndWaitsForIt)
{
    std::atomic<bool> sawOvertaken{false};
    m_receiver.during = [&] { sawOvertaken = waitForOvertaken(); };
    startListening();
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"long capture")}));
    ASSERT_TRUE(waitUntil([] { return stateNow() == KxClipboardState::Capturing; }));
    stopListening();
    EXPECT_TRUE(sawOvertaken.load()) << "the stop marked the capture overtaken";
    EXPECT_EQ(m_receiver.count(), 1u);
    EXPECT_EQ(m_receiver.releases(), 1);
    EXPECT_TRUE(m_receiver.releasedAfterNotify());
    EXPECT_EQ(m_receiver.releaseThread(), GetCurrentThreadId());
}

// The window the stop's wait handles messages for: a message sent to it from
// another thread is taken only while this thread waits inside the stop.
LRESULT CALLBACK gateWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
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
    ASSERT_TRUE(changesTaken());

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &gateWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = u"StopGate";
    RegisterClassExW(&windowClass);
    const HWND gateWindow = CreateWindowExW(0, u"StopGate", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                            GetModuleHandleW(nullptr), nullptr);
    std::thread opener([&] { SendMessageW(gateWindow, WM_APP + 7, 0, reinterpret_cast<LPARAM>(&gate)); });
    stopListening(); // takes the sent message while it waits for the worker
    opener.join();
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
        settings.setValue(QStringLiteral("FabroLogEnc"), false);
    }
    KFabroLog::releaseInstance(); // the next line goes to this test's folder
    HANDLE foreign = CreateEventW(nullptr, TRUE, FALSE, KxClipboardState::name()); // the name is taken
    startListening();
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"one")}));
    ASSERT_TRUE(waitUntil([&] { return m_receiver.count() == 1; }));
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"two")}));
    ASSERT_TRUE(waitUntil([&] { return m_receiver.count() == 2; }));
    EXPECT_EQ(m_receiver.seen().back().text, u"two");

    QFile log(KFabroLog::instance()->logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral("shared memory unavailable")), 1);
    CloseHandle(foreign);
}

TEST_F(ListenerTest, PageCommandsWithoutTheModuleAndUnknownOnesAnswerZero)
{
    startListening();
    SimulatedApplication page(u"zolq.exe", kZolqPath);
    EXPECT_EQ(page.sendCopyData(listenerWindow(), 99, {'x'}, 0), 0);
    EXPECT_EQ(page.sendCopyData(listenerWindow(), 17, {'a', 'b', 'c'}, 0), 0);
    DWORD_PTR result = 1;
    EXPECT_TRUE(SendMessageTimeoutW(listenerWindow(), 6, 2, 0, SMTO_NORMAL, 1000, &result));
    EXPECT_EQ(result, 0u);
}

struct DecodeCase
{
    const char *name;
    ULONG_PTR command;
    QByteArray payload;
    PagePayload decoding;
    QString text;
    QVariantMap map;
};

TEST(PageCommandDecoding, EachCommandReadsItsPayloadItsOwnWay)
{
    QVariantMap relay;
    relay.insert(QStringLiteral("dataType"), 17);
    relay.insert(QStringLiteral("dataValue"), QStringLiteral("v"));
    const QString accent = QStringLiteral("\u00e9t\u00e9");
    const DecodeCase cases[] = {
        {"RegisterReadsNothing", 3, QByteArray("ignored"), PagePayload::None, QString(), {}},
        {"DeleteAllReadsNothing", 7, QByteArray("x"), PagePayload::None, QString(), {}},
        {"TextStopsAtTheFirstNul",
         17,
         QByteArray("abc\0def", 7),
         PagePayload::Text,
         QStringLiteral("abc"),
         {}},
        {"TextIsUtf8", 6, accent.toUtf8(), PagePayload::Text, accent, {}},
        // Qt 5 reads a byte array as UTF-8 up to its first NUL too.
        {"Utf8IsQtsReadingOfTheBytes",
         34,
         QByteArray("a\xc3\xa9\0b", 5),
         PagePayload::Utf8,
         QStringLiteral("a\u00e9"),
         {}},
        {"Base64IsDecodedThenUtf8", 9, accent.toUtf8().toBase64(), PagePayload::Base64, accent, {}},
        {"Base64SkipsWhatIsNoBase64",
         25,
         QByteArray("YW*Jj"),
         PagePayload::Base64,
         QStringLiteral("abc"),
         {}},
        {"LocalIsTheEightBitEncoding",
         47,
         QByteArray("{\"a\":1}"),
         PagePayload::Local,
         QStringLiteral("{\"a\":1}"),
         {}},
        {"JsonIsReadIntoAMap", 37, QByteArray(R"({"dataType":17,"dataValue":"v"})"), PagePayload::Json,
         QString(), relay},
        {"JsonThatIsNoObjectIsAnEmptyMap", 37, QByteArray("[1,2]"), PagePayload::Json, QString(), {}},
        {"AnEmptyPayloadIsEmptyText", 52, QByteArray(), PagePayload::Text, QString(), {}},
    };
    for (const DecodeCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        const clpbrd::PageCommandArgument argument = clpbrd::decodePageCommand(entry.command, entry.payload);
        EXPECT_TRUE(argument.known);
        EXPECT_EQ(argument.decoding, entry.decoding);
        EXPECT_EQ(argument.text, entry.text);
        EXPECT_EQ(argument.map, entry.map);
    }
}

TEST(PageCommandDecoding, APasteTakesItsItemAndCollectMarkOutOfItsJson)
{
    const QByteArray payload = QStringLiteral(R"({"md5":"0123abcd","collect":true,"x":1})").toUtf8();
    const clpbrd::PageCommandArgument argument = clpbrd::decodePageCommand(8, payload);
    EXPECT_EQ(argument.decoding, PagePayload::Utf8Json);
    EXPECT_EQ(argument.md5, QStringLiteral("0123abcd"));
    EXPECT_TRUE(argument.collect);
    EXPECT_EQ(argument.map.value(QStringLiteral("x")).toInt(), 1);

    const clpbrd::PageCommandArgument broken = clpbrd::decodePageCommand(8, QByteArray("not json"));
    EXPECT_TRUE(broken.md5.isEmpty());
    EXPECT_FALSE(broken.collect);
}

TEST(PageCommandDecoding, CommandsOutsideTheTableAreUnknown)
{
    for (ULONG_PTR command : {0u, 1u, 2u, 5u, 12u, 13u, 14u, 18u, 23u, 29u, 35u, 54u, 99u}) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(clpbrd::decodePageCommand(command, QByteArray("x")).known);
    }
    for (ULONG_PTR command :
         {3u,  4u,  6u,  7u,  8u,  9u,  10u, 11u, 15u, 16u, 17u, 19u, 20u, 21u, 22u, 24u, 25u,
          26u, 27u, 28u, 33u, 34u, 37u, 42u, 43u, 44u, 45u, 46u, 47u, 48u, 51u, 52u, 53u}) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(clpbrd::decodePageCommand(command, QByteArray()).known);
    }
}

} // namespace
