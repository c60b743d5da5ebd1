#include <gtest/gtest.h>

#include "platformtesting.h"
#include "testsupport.h"

#include <kplatform/control.h>
#include <kplatform/simulation.h>
#include <windows.h>

#include <QProcess>
#include <QString>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using kplatform::control::ClipboardData;
using kplatform::control::SimulatedApplication;
using platformtesting::WindowBehaviour;

namespace {

HGLOBAL memoryWith(const void *data, size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
    return block;
}

HGLOBAL unicodeBlock(const std::u16string &text)
{
    return memoryWith(text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

std::u16string unicodeOf(HANDLE block)
{
    const auto *text = static_cast<const char16_t *>(GlobalLock(block));
    std::u16string result = text ? std::u16string(text) : std::u16string();
    GlobalUnlock(block);
    return result;
}

// Reads CF_UNICODETEXT as a program would: open, get, copy, close.
std::u16string clipboardText(HWND opener = nullptr)
{
    if (!OpenClipboard(opener))
        return u"<not opened>";
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    std::u16string text = data ? unicodeOf(data) : u"<none>";
    CloseClipboard();
    return text;
}

bool putText(HWND opener, const std::u16string &text)
{
    if (!OpenClipboard(opener))
        return false;
    EmptyClipboard();
    const bool set = SetClipboardData(CF_UNICODETEXT, unicodeBlock(text)) != nullptr;
    CloseClipboard();
    return set;
}

class ClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override { kplatform::control::resetSession(); }
    void TearDown() override { kplatform::control::resetSession(); }
};

TEST_F(ClipboardTest, ASecondOpenFailsWhileAnotherWindowHoldsTheClipboard)
{
    WindowBehaviour behaviour;
    HWND mine = platformtesting::createWindow(&behaviour);
    SimulatedApplication other(u"zolq.exe", u"C:/Program Files/Zolq/zolq.exe");
    ASSERT_TRUE(other.holdClipboardOpen(200));

    EXPECT_FALSE(OpenClipboard(mine));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_EQ(GetOpenClipboardWindow(), other.window());
    EXPECT_FALSE(CloseClipboard()) << "closing what another window opened";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));

    // Once the other program closes it, it opens; opening again from the same
    // window succeeds, and one close closes it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !other.isHoldingClipboard(); }));
    ASSERT_TRUE(OpenClipboard(mine));
    EXPECT_TRUE(OpenClipboard(mine));
    EXPECT_EQ(GetOpenClipboardWindow(), mine);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
    EXPECT_FALSE(CloseClipboard());
}

// By the time the wait for a thread returns, the clipboard it left open is closed
// and the change it made is complete.
class ClipboardThreadEndTest : public ClipboardTest,
                               public ::testing::WithParamInterface<platformtesting::ThreadKind>
{
};

TEST_P(ClipboardThreadEndTest, AThreadThatEndsWithTheClipboardOpenReleasesIt)
{
    const auto ended = platformtesting::runThreadAndWait(GetParam(), [] {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        SetClipboardData(CF_UNICODETEXT, unicodeBlock(u"left open"));
    });
    EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT)) << "the close completed the change";
    CloseClipboard();
    EXPECT_EQ(clipboardText(), u"left open");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ClipboardThreadEndTest,
                         ::testing::Values(platformtesting::ThreadKind::QtThread,
                                           platformtesting::ThreadKind::BeginThreadEx,
                                           platformtesting::ThreadKind::StdThread),
                         [](const ::testing::TestParamInfo<platformtesting::ThreadKind> &info) {
                             return platformtesting::nameOf(info.param);
                         });

TEST_F(ClipboardTest, EmptyingMakesTheOpenerTheOwnerAndTellsThePreviousOwner)
{
    SimulatedApplication zolq(u"zolq.exe", u"C:/Program Files/Zolq/zolq.exe");
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"from zolq")}));
    EXPECT_EQ(GetClipboardOwner(), zolq.window());
    DWORD processId = 0;
    GetWindowThreadProcessId(GetClipboardOwner(), &processId);
    EXPECT_EQ(processId, zolq.processId());

    WindowBehaviour behaviour;
    HWND mine = platformtesting::createWindow(&behaviour);
    ASSERT_TRUE(OpenClipboard(mine));
    EXPECT_EQ(GetClipboardOwner(), zolq.window()) << "opening alone changes nothing";
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(GetClipboardOwner(), mine);
    EXPECT_EQ(CountClipboardFormats(), 0);
    CloseClipboard();
    EXPECT_EQ(zolq.destroyClipboardMessages(), 1);

    // Emptied by an opener without a window, the clipboard has no owner.
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    EXPECT_EQ(behaviour.count(WM_DESTROYCLIPBOARD), 1u);
    EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr) << "no owner could render it";
    CloseClipboard();
}

TEST_F(ClipboardTest, TheSequenceNumberStepsOncePerChange)
{
    const DWORD start = GetClipboardSequenceNumber();
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(GetClipboardSequenceNumber(), start) << "opening is no change";
    EmptyClipboard();
    EXPECT_EQ(GetClipboardSequenceNumber(), start + 1);
    SetClipboardData(CF_UNICODETEXT, unicodeBlock(u"one"));
    EXPECT_EQ(GetClipboardSequenceNumber(), start + 2);
    SetClipboardData(RegisterClipboardFormatW(u"Test Format"), memoryWith("x", 1));
    EXPECT_EQ(GetClipboardSequenceNumber(), start + 3);
    CloseClipboard();
    EXPECT_EQ(GetClipboardSequenceNumber(), start + 3) << "closing is no change";

    ASSERT_TRUE(OpenClipboard(nullptr));
    GetClipboardData(CF_TEXT); // a synthesised format is made, not set
    CloseClipboard();
    EXPECT_EQ(GetClipboardSequenceNumber(), start + 3);
}

TEST_F(ClipboardTest, ListenersHearOfAChangeOnTheirOwnThreadAfterItIsClosed)
{
    WindowBehaviour listener;
    std::atomic<HWND> listenerWindow{nullptr};
    platformtesting::WindowThread thread([&] {
        listenerWindow = platformtesting::createWindow(&listener, 0, HWND_MESSAGE);
        AddClipboardFormatListener(listenerWindow);
    });
    thread.startAndWait();

    // The change is made on this thread while the listener's thread runs its own loop.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT, unicodeBlock(u"news"));
    testsupport::processEventsFor(50);
    EXPECT_EQ(listener.count(WM_CLIPBOARDUPDATE), 0u) << "nothing is announced while the clipboard is open";
    CloseClipboard();
    const DWORD changed = GetClipboardSequenceNumber();

    ASSERT_TRUE(testsupport::waitUntil([&] { return listener.count(WM_CLIPBOARDUPDATE) == 1; }));
    const auto update = listener.received(WM_CLIPBOARDUPDATE).front();
    EXPECT_EQ(update.threadId, thread.threadId());
    EXPECT_NE(update.threadId, GetCurrentThreadId());
    EXPECT_EQ(update.sequenceNumber, changed);
    EXPECT_EQ(update.wParam, 0u);
    EXPECT_EQ(update.lParam, 0);

    // Opening and closing without a change announces nothing; after removal nothing arrives.
    ASSERT_TRUE(OpenClipboard(nullptr));
    CloseClipboard();
    EXPECT_TRUE(RemoveClipboardFormatListener(listenerWindow));
    EXPECT_FALSE(RemoveClipboardFormatListener(listenerWindow));
    putText(nullptr, u"unheard");
    testsupport::processEventsFor(50);
    EXPECT_EQ(listener.count(WM_CLIPBOARDUPDATE), 1u);
}

TEST_F(ClipboardTest, AListenerThatIsDestroyedIsForgotten)
{
    WindowBehaviour behaviour;
    HWND listener = platformtesting::createWindow(&behaviour);
    ASSERT_TRUE(AddClipboardFormatListener(listener));
    ASSERT_TRUE(DestroyWindow(listener));
    EXPECT_FALSE(RemoveClipboardFormatListener(listener));
    EXPECT_TRUE(putText(nullptr, u"after"));
    EXPECT_FALSE(AddClipboardFormatListener(listener));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(ClipboardTest, TheViewerChainPassesDrawAndChainMessagesOn)
{
    // Each viewer keeps its next window and passes the messages on, as viewers must.
    struct Viewer
    {
        WindowBehaviour behaviour;
        HWND hwnd = nullptr;
        HWND next = nullptr;
    };
    Viewer first;
    Viewer second;
    for (Viewer *viewer : {&first, &second}) {
        viewer->behaviour.onMessage = [viewer](HWND, UINT message, WPARAM wParam, LPARAM lParam,
                                               LRESULT &result) {
            if (message == WM_DRAWCLIPBOARD) {
                if (viewer->next)
                    SendMessageW(viewer->next, message, wParam, lParam);
                result = 0;
                return true;
            }
            if (message == WM_CHANGECBCHAIN) {
                if (reinterpret_cast<HWND>(wParam) == viewer->next)
                    viewer->next = reinterpret_cast<HWND>(lParam);
                else if (viewer->next)
                    SendMessageW(viewer->next, message, wParam, lParam);
                result = 0;
                return true;
            }
            return false;
        };
        viewer->hwnd = platformtesting::createWindow(&viewer->behaviour);
    }

    first.next = SetClipboardViewer(first.hwnd);
    EXPECT_EQ(first.next, nullptr);
    EXPECT_EQ(first.behaviour.count(WM_DRAWCLIPBOARD), 1u) << "a new viewer is told at once";
    second.next = SetClipboardViewer(second.hwnd);
    EXPECT_EQ(second.next, first.hwnd);
    EXPECT_EQ(GetClipboardViewer(), second.hwnd);
    EXPECT_EQ(second.behaviour.count(WM_DRAWCLIPBOARD), 1u);
    EXPECT_EQ(first.behaviour.count(WM_DRAWCLIPBOARD), 1u)
        << "the new viewer is told before it knows its next window, so nothing is passed on";

    putText(nullptr, u"drawn");
    EXPECT_EQ(second.behaviour.count(WM_DRAWCLIPBOARD), 2u);
    EXPECT_EQ(first.behaviour.count(WM_DRAWCLIPBOARD), 2u) << "passed on by the second";

    // The first leaves: the head hears of it and drops it from its link.
    ChangeClipboardChain(first.hwnd, first.next);
    ASSERT_EQ(second.behaviour.count(WM_CHANGECBCHAIN), 1u);
    EXPECT_EQ(second.behaviour.received(WM_CHANGECBCHAIN).front().wParam,
              reinterpret_cast<WPARAM>(first.hwnd));
    EXPECT_EQ(second.next, nullptr);
    putText(nullptr, u"only the second");
    EXPECT_EQ(second.behaviour.count(WM_DRAWCLIPBOARD), 3u);
    EXPECT_EQ(first.behaviour.count(WM_DRAWCLIPBOARD), 2u);

    // The head leaves: the chain is empty.
    EXPECT_TRUE(ChangeClipboardChain(second.hwnd, second.next));
    EXPECT_EQ(GetClipboardViewer(), nullptr);
}

TEST_F(ClipboardTest, DelayedFormatsAreRenderedByTheOwnerWhenAskedFor)
{
    SimulatedApplication zolq(u"zolq.exe", u"C:/Program Files/Zolq/zolq.exe");
    const UINT html = RegisterClipboardFormatW(u"HTML Format");
    const std::string fragment = "<b>late</b>";
    ASSERT_TRUE(
        zolq.copy({ClipboardData::unicodeText(u"late", true),
                   ClipboardData::registered(
                       u"HTML Format", std::vector<unsigned char>(fragment.begin(), fragment.end()), true)}));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(html));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT))
        << "synthesised formats are offered for delayed ones too";
    EXPECT_EQ(zolq.renderRequests(CF_UNICODETEXT), 0) << "nothing is rendered before it is asked for";

    const DWORD sequence = GetClipboardSequenceNumber();
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE text = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(unicodeOf(text), u"late");
    EXPECT_EQ(zolq.renderRequests(CF_UNICODETEXT), 1);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), text) << "rendered once, kept";
    HANDLE narrow = GetClipboardData(CF_TEXT);
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(static_cast<const char *>(GlobalLock(narrow)), "late");
    GlobalUnlock(narrow);
    EXPECT_EQ(zolq.renderRequests(CF_UNICODETEXT), 1);
    HANDLE markup = GetClipboardData(html);
    ASSERT_NE(markup, nullptr);
    EXPECT_EQ(GlobalSize(markup), fragment.size());
    EXPECT_EQ(std::memcmp(GlobalLock(markup), fragment.data(), fragment.size()), 0);
    GlobalUnlock(markup);
    CloseClipboard();
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence) << "rendering is no change";
}

TEST_F(ClipboardTest, AFormatTheOwnerRefusesComesBackEmptyAndIsAskedForAgain)
{
    SimulatedApplication qir(u"qir.exe", u"C:/Program Files/Zolq/qir.exe");
    ASSERT_TRUE(qir.copy({ClipboardData::unicodeText(u"stubborn", true)}));
    qir.refuseFormat(CF_UNICODETEXT, 2);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    HANDLE third = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(unicodeOf(third), u"stubborn");
    EXPECT_EQ(qir.renderRequests(CF_UNICODETEXT), 3);
    CloseClipboard();
}

TEST_F(ClipboardTest, AnOwnerRendersWhatItOwesBeforeItsWindowIsDestroyed)
{
    const UINT rendered = RegisterClipboardFormatW(u"Rendered At Exit");
    const UINT forgotten = RegisterClipboardFormatW(u"Forgotten At Exit");
    WindowBehaviour behaviour;
    behaviour.onMessage = [&](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT &result) {
        if (message != WM_RENDERALLFORMATS)
            return false;
        // As an owner must: open with its window, check it still owns it, render, close.
        if (OpenClipboard(hwnd)) {
            if (GetClipboardOwner() == hwnd)
                SetClipboardData(rendered, memoryWith("kept", 4));
            CloseClipboard();
        }
        result = 0;
        return true;
    };
    HWND owner = platformtesting::createWindow(&behaviour);
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    SetClipboardData(rendered, nullptr);
    SetClipboardData(forgotten, nullptr);
    CloseClipboard();

    ASSERT_TRUE(DestroyWindow(owner));
    const auto received = behaviour.received();
    const auto position = [&](UINT message) {
        return std::find_if(
                   received.begin(), received.end(),
                   [message](const platformtesting::Received &entry) { return entry.message == message; }) -
               received.begin();
    };
    EXPECT_LT(position(WM_RENDERALLFORMATS), position(WM_DESTROY));
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    EXPECT_TRUE(IsClipboardFormatAvailable(rendered));
    EXPECT_FALSE(IsClipboardFormatAvailable(forgotten)) << "what was not rendered is gone";
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(rendered);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(GlobalLock(data), "kept", 4), 0);
    GlobalUnlock(data);
    CloseClipboard();
}

TEST_F(ClipboardTest, ASimulatedApplicationRendersItsDelayedFormatsWhenItEnds)
{
    {
        SimulatedApplication vyp(u"vyp.exe", u"C:/Program Files/Zolq/vyp.exe");
        ASSERT_TRUE(vyp.copy({ClipboardData::unicodeText(u"outlives vyp", true)}));
    }
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    EXPECT_EQ(clipboardText(), u"outlives vyp");
}

TEST_F(ClipboardTest, TheDataSetIsTheDataGotAndTheClipboardFreesIt)
{
    HGLOBAL block = unicodeBlock(u"owned by the clipboard");
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), block);
    CloseClipboard();
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "freed by EmptyClipboard";
}

TEST_F(ClipboardTest, AResetEmptiesTheClipboardAndFreesItsData)
{
    SimulatedApplication zolq(u"zolq.exe", u"C:/Program Files/Zolq/zolq.exe");
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"old session")}));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    CloseClipboard();
    ASSERT_NE(data, nullptr);
    const DWORD sequence = GetClipboardSequenceNumber();

    kplatform::control::resetSession();
    EXPECT_EQ(CountClipboardFormats(), 0);
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    EXPECT_NE(GetClipboardSequenceNumber(), sequence) << "an emptied clipboard is a new one";
    EXPECT_EQ(GlobalSize(data), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ClipboardTest, HandlesOfTheWrongKindAreRefused)
{
    int notMemory = 0;
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, &notMemory), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HGLOBAL block = memoryWith("x", 1);
    EXPECT_EQ(SetClipboardData(CF_BITMAP, block), nullptr) << "CF_BITMAP takes a bitmap";
    EXPECT_EQ(SetClipboardData(0, block), nullptr);
    EXPECT_EQ(CountClipboardFormats(), 0);
    CloseClipboard();
    GlobalFree(block);
}

TEST_F(ClipboardTest, EnumeratingNeedsTheClipboardOpen)
{
    putText(nullptr, u"listed");
    EXPECT_EQ(EnumClipboardFormats(0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(EnumClipboardFormats(0), static_cast<UINT>(CF_UNICODETEXT));
    EXPECT_EQ(EnumClipboardFormats(CF_HDROP), 0u) << "a format that is not there has no successor";
    UINT priority[] = {CF_HDROP, CF_TEXT, CF_UNICODETEXT};
    EXPECT_EQ(GetPriorityClipboardFormat(priority, 3), CF_TEXT);
    UINT absent[] = {CF_HDROP};
    EXPECT_EQ(GetPriorityClipboardFormat(absent, 1), -1);
    CloseClipboard();
}

TEST_F(ClipboardTest, RegisteredFormatsShareOneTableWithoutRegardToCase)
{
    const UINT html = RegisterClipboardFormatW(u"HTML Format");
    EXPECT_GE(html, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatW(u"html format"), html);
    EXPECT_EQ(RegisterClipboardFormatA("HTML FORMAT"), html);
    EXPECT_EQ(RegisterWindowMessageW(u"HTML Format"), html) << "window messages share the table";
    EXPECT_NE(RegisterClipboardFormatW(u"Rich Text Format"), html);

    WCHAR name[64] = {};
    EXPECT_EQ(GetClipboardFormatNameW(RegisterClipboardFormatW(u"hTmL fOrMaT"), name, 64), 11);
    EXPECT_EQ(std::u16string(name), u"HTML Format") << "the name as first registered";
    char narrow[5] = {};
    EXPECT_EQ(GetClipboardFormatNameA(html, narrow, 5), 4) << "cut to the buffer";
    EXPECT_STREQ(narrow, "HTML");

    const UINT accented = RegisterClipboardFormatW(u"Größe");
    char utf8[16] = {};
    EXPECT_EQ(GetClipboardFormatNameA(accented, utf8, 16), 7);
    EXPECT_STREQ(utf8, "Gr\xC3\xB6\xC3\x9F"
                       "e");
    char cut[4] = {};
    EXPECT_EQ(GetClipboardFormatNameA(accented, cut, 4), 2) << "never half a character";

    EXPECT_EQ(GetClipboardFormatNameW(CF_TEXT, name, 64), 0) << "standard formats have no registered name";
    EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
    EXPECT_EQ(RegisterClipboardFormatW(std::u16string(256, u'x').c_str()), 0u);
    EXPECT_NE(RegisterClipboardFormatW(std::u16string(255, u'x').c_str()), 0u);
}

TEST_F(ClipboardTest, RegisteredIdsSurviveAResetOfTheSession)
{
    const UINT marker = RegisterClipboardFormatW(u"IgnoreThisChange");
    const UINT png = RegisterClipboardFormatW(u"PNG");
    kplatform::control::resetSession();
    EXPECT_EQ(RegisterClipboardFormatW(u"IgnoreThisChange"), marker);
    EXPECT_EQ(RegisterClipboardFormatW(u"PNG"), png);
    WCHAR name[32] = {};
    EXPECT_GT(GetClipboardFormatNameW(marker, name, 32), 0);
    EXPECT_EQ(std::u16string(name), u"IgnoreThisChange");
}

// The probe registers its arguments in a fresh process and prints the ids.
QStringList registeredIdsInAFreshProcess(const QStringList &names)
{
    QProcess probe;
    probe.start(QStringLiteral(KPLATFORM_ATOMS_PROBE), names);
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return {QStringLiteral("probe failed")};
    return QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST_F(ClipboardTest, AFreshProcessGivenTheSameRegistrationsGetsTheSameIds)
{
    const QStringList names{QStringLiteral("HTML Format"), QStringLiteral("PNG"),
                            QStringLiteral("IgnoreThisChange"), QStringLiteral("png"),
                            QStringLiteral("Varnex Data Descriptor")};
    const QStringList first = registeredIdsInAFreshProcess(names);
    const QStringList second = registeredIdsInAFreshProcess(names);
    ASSERT_EQ(first.size(), names.size());
    EXPECT_EQ(first, second);
    EXPECT_EQ(first[0], QStringLiteral("49152")) << "0xC000 for the first registration";
    EXPECT_EQ(first[3], first[1]) << "names compare without case";
}

TEST_F(ClipboardTest, TwoThreadsUseTheClipboardAtOnceWithoutLosingAChange)
{
    const DWORD start = GetClipboardSequenceNumber();
    const int rounds = 200;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    const auto writer = [&](char16_t tag) {
        for (int round = 0; round < rounds; ++round) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!OpenClipboard(nullptr)) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ++failures;
                    return;
                }
                std::this_thread::yield();
            }
            EmptyClipboard();
            const std::u16string text =
                std::u16string(1, tag) + u":" + std::u16string(static_cast<size_t>(round % 7 + 1), tag);
            SetClipboardData(CF_UNICODETEXT, unicodeBlock(text));
            // Read back while still open: nobody else can have changed it.
            if (unicodeOf(GetClipboardData(CF_UNICODETEXT)) != text)
                ++failures;
            CloseClipboard();
            // And through a synthesised format once closed, racing the other writer.
            if (OpenClipboard(nullptr)) {
                HANDLE narrow = GetClipboardData(CF_TEXT);
                const char *bytes = narrow ? static_cast<const char *>(GlobalLock(narrow)) : nullptr;
                if (bytes && bytes[0] != 'a' && bytes[0] != 'b')
                    ++failures;
                if (narrow)
                    GlobalUnlock(narrow);
                CloseClipboard();
            }
        }
    };
    std::thread observer([&] {
        DWORD last = 0;
        while (!stop) {
            const DWORD now = GetClipboardSequenceNumber();
            if (now < last)
                ++failures;
            last = now;
            CountClipboardFormats();
            IsClipboardFormatAvailable(CF_TEXT);
        }
    });
    std::thread a(writer, u'a');
    std::thread b(writer, u'b');
    a.join();
    b.join();
    stop = true;
    observer.join();
    EXPECT_EQ(failures.load(), 0);
    // Every EmptyClipboard and every SetClipboardData is one step.
    EXPECT_EQ(GetClipboardSequenceNumber() - start, static_cast<DWORD>(2 * 2 * rounds));
    const std::u16string last = clipboardText();
    EXPECT_TRUE(last.rfind(u"a:", 0) == 0 || last.rfind(u"b:", 0) == 0) << kplatform::control::toUtf8(last);
}

} // namespace
