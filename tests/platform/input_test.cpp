#include <gtest/gtest.h>

#include "platformtesting.h"
#include "testsupport.h"

#include <kplatform/control.h>
#include <kplatform/simulation.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

using kplatform::control::ClipboardData;
using kplatform::control::ReceivedKey;
using kplatform::control::SimulatedApplication;
using platformtesting::WindowBehaviour;

namespace {

INPUT key(WORD vk, bool up = false)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

UINT send(std::vector<INPUT> inputs)
{
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// A key pressed and released.
std::vector<INPUT> stroke(WORD vk)
{
    return {key(vk), key(vk, true)};
}

bool isDown(SHORT state)
{
    return state < 0;
}

class InputTest : public ::testing::Test
{
protected:
    void SetUp() override { kplatform::control::resetSession(); }
    void TearDown() override { kplatform::control::resetSession(); }
};

TEST_F(InputTest, CtrlVArrivesAtTheFocusWindowOfTheForegroundWindowAndPastes)
{
    SimulatedApplication source(u"zolq.exe", u"C:/Program Files/Zolq/zolq.exe");
    SimulatedApplication target(u"qir.exe", u"C:/Program Files/Zolq/qir.exe");
    SimulatedApplication bystander(u"vyp.exe", u"C:/Program Files/Zolq/vyp.exe");
    ASSERT_TRUE(source.copy({ClipboardData::unicodeText(u"pasted text")}));

    // What a paste panel does from its own thread.
    ASSERT_TRUE(SetForegroundWindow(target.window()));
    EXPECT_EQ(GetForegroundWindow(), target.window());
    EXPECT_EQ(SetFocus(target.window()), nullptr)
        << "another thread's window cannot take this thread's focus";
    ASSERT_EQ(send({key(VK_CONTROL), key('V'), key('V', true), key(VK_CONTROL, true)}), 4u);

    ASSERT_TRUE(testsupport::waitUntil([&] { return target.pastes().size() == 1; }));
    EXPECT_EQ(target.pastes().front().text, u"pasted text");
    EXPECT_EQ(target.pastes().front().format, static_cast<UINT>(CF_UNICODETEXT));

    ASSERT_TRUE(testsupport::waitUntil([&] { return target.receivedKeys().size() == 5; }));
    const std::vector<ReceivedKey> keys = target.receivedKeys();
    const std::vector<std::pair<UINT, WPARAM>> expected{{WM_KEYDOWN, VK_CONTROL},
                                                        {WM_KEYDOWN, 'V'},
                                                        {WM_CHAR, 0x16},
                                                        {WM_KEYUP, 'V'},
                                                        {WM_KEYUP, VK_CONTROL}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(keys[i].message, expected[i].first) << i;
        EXPECT_EQ(keys[i].wParam, expected[i].second) << i;
    }
    EXPECT_EQ((keys[0].lParam >> 16) & 0xFF, 0x1D) << "the scan code of Ctrl";
    EXPECT_EQ((keys[1].lParam >> 16) & 0xFF, 0x2F) << "the scan code of V";
    EXPECT_EQ(keys[1].lParam & 0xFFFF, 1) << "a repeat count of one";
    EXPECT_EQ(static_cast<DWORD>(keys[3].lParam) >> 30, 3u) << "released, and down before";
    EXPECT_EQ(static_cast<DWORD>(keys[1].lParam) >> 30, 0u) << "pressed, and up before";
    EXPECT_TRUE(source.receivedKeys().empty());
    EXPECT_TRUE(bystander.receivedKeys().empty());

    SHORT control = 0;
    target.run([&] { control = GetKeyState(VK_CONTROL); });
    EXPECT_FALSE(isDown(control)) << "the thread has seen Ctrl go up";
    EXPECT_FALSE(isDown(GetAsyncKeyState(VK_CONTROL)));
}

TEST_F(InputTest, TheEditorPastesItsPreferredFormatAndFailsWhileTheClipboardIsHeld)
{
    SimulatedApplication source(u"zolq.exe", u"C:/Program Files/Zolq/zolq.exe");
    SimulatedApplication editor(u"qir.exe", u"C:/Program Files/Zolq/qir.exe");
    const std::string html = "<p>rich</p>";
    const ClipboardData markup =
        ClipboardData::registered(u"HTML Format", std::vector<unsigned char>(html.begin(), html.end()));
    ASSERT_TRUE(source.copy({ClipboardData::unicodeText(u"plain"), markup}));
    editor.setPasteFormats({markup.format, CF_UNICODETEXT});
    ASSERT_TRUE(SetForegroundWindow(editor.window()));
    const std::vector<INPUT> ctrlV{key(VK_CONTROL), key('V'), key('V', true), key(VK_CONTROL, true)};

    send(ctrlV);
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor.pastes().size() == 1; }));
    EXPECT_EQ(editor.pastes().front().format, markup.format);
    EXPECT_EQ(editor.pastes().front().bytes, markup.bytes);

    ASSERT_TRUE(source.holdClipboardOpen(60000));
    send(ctrlV);
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor.failedPastes() == 1; }));
    EXPECT_EQ(editor.pastes().size(), 1u);
}

TEST_F(InputTest, TheSessionStateChangesAtOnceAndAThreadsStateWithItsMessages)
{
    WindowBehaviour behaviour;
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> busy{false};
    SHORT shiftSeen = 0;
    SHORT asyncShiftSeen = 0;
    behaviour.onMessage = [&](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT &result) {
        if (message == WM_USER) {
            busy = true;
            WaitForSingleObject(release, 5000);
            return true;
        }
        if (message == WM_KEYDOWN && wParam == 'A') {
            shiftSeen = GetKeyState(VK_SHIFT);
            asyncShiftSeen = GetAsyncKeyState(VK_SHIFT);
        }
        result = 0;
        return false;
    };
    std::atomic<HWND> window{nullptr};
    platformtesting::WindowThread thread(
        [&] { window = platformtesting::createWindow(&behaviour, WS_VISIBLE); });
    thread.startAndWait();
    ASSERT_TRUE(SetForegroundWindow(window));
    PostMessageW(window, WM_USER, 0, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return busy.load(); }));

    send({key(VK_SHIFT)});
    EXPECT_TRUE(isDown(GetAsyncKeyState(VK_SHIFT)));
    EXPECT_TRUE(isDown(GetAsyncKeyState(VK_LSHIFT)));
    EXPECT_FALSE(isDown(GetAsyncKeyState(VK_RSHIFT)));
    send({key('A'), key('A', true), key(VK_SHIFT, true)});
    EXPECT_FALSE(isDown(GetAsyncKeyState(VK_SHIFT)));
    EXPECT_EQ(behaviour.count(WM_KEYDOWN), 0u) << "the thread has not taken them yet";

    SetEvent(release);
    ASSERT_TRUE(testsupport::waitUntil([&] { return behaviour.count(WM_KEYUP) == 2; }));
    EXPECT_TRUE(isDown(shiftSeen)) << "when the thread took A, Shift was down for it";
    EXPECT_FALSE(isDown(asyncShiftSeen)) << "though it was up for the session";
    ASSERT_EQ(behaviour.count(WM_CHAR), 1u);
    EXPECT_EQ(behaviour.received(WM_CHAR).front().wParam, static_cast<WPARAM>('A'));
    CloseHandle(release);
}

TEST_F(InputTest, CapsLockTogglesAndShiftsTheLettersItTypes)
{
    SimulatedApplication editor(u"zolq.exe", u"C:/Program Files/Zolq/zolq.exe");
    ASSERT_TRUE(SetForegroundWindow(editor.window()));
    send(stroke('A'));
    send(stroke(VK_CAPITAL));
    send(stroke('A'));
    send({key(VK_SHIFT), key('A'), key('A', true), key(VK_SHIFT, true)});
    send(stroke('1'));
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor.typedText().size() == 4; }));
    EXPECT_EQ(editor.typedText(), u"aAa1");
    SHORT capsLock = 0;
    editor.run([&] { capsLock = GetKeyState(VK_CAPITAL); });
    EXPECT_EQ(capsLock & 1, 1) << "toggled on";
    send(stroke(VK_CAPITAL));
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor.receivedKeys().size() == 18; }));
    editor.run([&] { capsLock = GetKeyState(VK_CAPITAL); });
    EXPECT_EQ(capsLock & 1, 0) << "and off again";
}

TEST_F(InputTest, AUnicodeCharacterIsTypedAsAPacket)
{
    SimulatedApplication editor(u"zolq.exe", u"C:/Program Files/Zolq/zolq.exe");
    ASSERT_TRUE(SetForegroundWindow(editor.window()));
    INPUT euro[2] = {};
    for (INPUT &input : euro) {
        input.type = INPUT_KEYBOARD;
        input.ki.wScan = 0x20AC;
        input.ki.dwFlags = KEYEVENTF_UNICODE;
    }
    euro[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(2, euro, sizeof(INPUT)), 2u);
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor.typedText() == u"€"; }));
    EXPECT_EQ(editor.receivedKeys().front().wParam, static_cast<WPARAM>(VK_PACKET));
    EXPECT_EQ(SendInput(2, euro, sizeof(INPUT) - 1), 0u) << "the size must be that of INPUT";
}

TEST_F(InputTest, WithoutAFocusWindowKeysGoToTheActiveWindowAsSystemKeys)
{
    WindowBehaviour behaviour;
    std::atomic<HWND> window{nullptr};
    platformtesting::WindowThread thread(
        [&] { window = platformtesting::createWindow(&behaviour, WS_VISIBLE); });
    thread.startAndWait();
    ASSERT_TRUE(SetForegroundWindow(window));
    testsupport::runOnThread(&thread, [] { SetFocus(nullptr); });
    keybd_event('A', 0, 0, 0);
    keybd_event('A', 0, KEYEVENTF_KEYUP, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return behaviour.count(WM_SYSKEYUP) == 1; }));
    EXPECT_EQ(behaviour.count(WM_SYSKEYDOWN), 1u);
    EXPECT_EQ(behaviour.count(WM_KEYDOWN), 0u);
}

TEST_F(InputTest, WithoutAForegroundWindowKeysAreDropped)
{
    WindowBehaviour behaviour;
    platformtesting::createWindow(&behaviour); // never activated
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    EXPECT_EQ(send(stroke('X')), 2u);
    testsupport::processEventsFor(50);
    EXPECT_EQ(behaviour.count(WM_KEYDOWN) + behaviour.count(WM_SYSKEYDOWN), 0u);
}

TEST_F(InputTest, FocusMovesWithinAThreadWithItsMessages)
{
    WindowBehaviour parentBehaviour;
    WindowBehaviour childBehaviour;
    WindowBehaviour otherBehaviour;
    HWND parent = platformtesting::createWindow(&parentBehaviour, WS_VISIBLE);
    HWND child = platformtesting::createWindow(&childBehaviour, WS_CHILD | WS_VISIBLE, parent);
    HWND other = platformtesting::createWindow(&otherBehaviour, WS_VISIBLE);

    EXPECT_EQ(SetFocus(child), nullptr);
    EXPECT_EQ(GetFocus(), child);
    EXPECT_EQ(GetActiveWindow(), parent) << "its top-level window is activated";
    EXPECT_EQ(GetForegroundWindow(), parent);
    ASSERT_EQ(childBehaviour.count(WM_SETFOCUS), 1u);

    EXPECT_EQ(SetFocus(other), child);
    ASSERT_EQ(childBehaviour.count(WM_KILLFOCUS), 1u);
    EXPECT_EQ(childBehaviour.received(WM_KILLFOCUS).front().wParam, reinterpret_cast<WPARAM>(other));
    EXPECT_EQ(GetForegroundWindow(), other);

    // Activating a window whose thread's focus lies elsewhere moves the focus into it.
    ASSERT_TRUE(SetForegroundWindow(parent));
    EXPECT_EQ(GetFocus(), parent);
    const auto activations = otherBehaviour.received(WM_ACTIVATE);
    ASSERT_FALSE(activations.empty());
    EXPECT_EQ(LOWORD(activations.back().wParam), WA_INACTIVE);
    EXPECT_EQ(activations.back().lParam, reinterpret_cast<LPARAM>(parent));
    EXPECT_EQ(LOWORD(parentBehaviour.received(WM_ACTIVATE).back().wParam), WA_ACTIVE);

    // When the active window goes, the next visible one comes forward with the focus.
    ASSERT_TRUE(DestroyWindow(parent));
    EXPECT_EQ(GetForegroundWindow(), other);
    EXPECT_EQ(GetFocus(), other);
    ASSERT_TRUE(DestroyWindow(other));
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(InputTest, ShowWindowChangesVisibilityAndMinimisedStateAndActivation)
{
    WindowBehaviour behaviour;
    WindowBehaviour behindBehaviour;
    HWND behind = platformtesting::createWindow(&behindBehaviour, WS_VISIBLE);
    HWND window = platformtesting::createWindow(&behaviour);
    ASSERT_TRUE(SetForegroundWindow(behind));

    EXPECT_FALSE(ShowWindow(window, SW_SHOWNORMAL)) << "it was hidden";
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetForegroundWindow(), window);
    ASSERT_EQ(behaviour.count(WM_SHOWWINDOW), 1u);
    EXPECT_EQ(behaviour.received(WM_SHOWWINDOW).front().wParam, static_cast<WPARAM>(TRUE));

    EXPECT_TRUE(ShowWindow(window, SW_MINIMIZE));
    EXPECT_TRUE(IsIconic(window));
    EXPECT_EQ(GetForegroundWindow(), behind) << "a minimised window gives up the foreground";
    EXPECT_TRUE(ShowWindow(window, SW_RESTORE));
    EXPECT_FALSE(IsIconic(window));
    EXPECT_EQ(GetForegroundWindow(), window);
    EXPECT_TRUE(ShowWindow(window, SW_SHOWMAXIMIZED));
    EXPECT_TRUE(IsZoomed(window));

    EXPECT_TRUE(BringWindowToTop(behind));
    EXPECT_EQ(GetForegroundWindow(), behind);
    EXPECT_TRUE(ShowWindow(behind, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(behind));
    EXPECT_EQ(GetForegroundWindow(), window);
    EXPECT_FALSE(ShowWindow(window, 99));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // A child is visible only when its parent is.
    HWND child = platformtesting::createWindow(&behaviour, WS_CHILD | WS_VISIBLE, behind);
    EXPECT_FALSE(IsWindowVisible(child));
}

TEST_F(InputTest, ScanCodesAndVirtualKeysMapToEachOther)
{
    EXPECT_EQ(MapVirtualKeyW('V', MAPVK_VK_TO_VSC), 0x2Fu);
    EXPECT_EQ(MapVirtualKeyW(0x2F, MAPVK_VSC_TO_VK), static_cast<UINT>('V'));
    EXPECT_EQ(MapVirtualKeyW(0x36, MAPVK_VSC_TO_VK_EX), static_cast<UINT>(VK_RSHIFT));
    EXPECT_EQ(MapVirtualKeyW(0x36, MAPVK_VSC_TO_VK), static_cast<UINT>(VK_SHIFT));
    EXPECT_EQ(MapVirtualKeyW(VK_OEM_2, MAPVK_VK_TO_CHAR), static_cast<UINT>('/'));

    // A scan code alone names the key.
    SimulatedApplication editor(u"zolq.exe", u"C:/Program Files/Zolq/zolq.exe");
    ASSERT_TRUE(SetForegroundWindow(editor.window()));
    INPUT byScan[2] = {};
    for (INPUT &input : byScan) {
        input.type = INPUT_KEYBOARD;
        input.ki.wScan = 0x2D; // X
        input.ki.dwFlags = KEYEVENTF_SCANCODE;
    }
    byScan[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    SendInput(2, byScan, sizeof(INPUT));
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor.typedText() == u"x"; }));
}

} // namespace
