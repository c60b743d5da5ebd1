#include <gtest/gtest.h>

#include "testsupport.h"

#include <kplatform/control.h>
#include <kplatform/simulation.h>
#include <kplatform/widgetwindow.h>
#include <windows.h>

#include <QWidget>

#include <memory>
#include <string>
#include <thread>

using kplatform::hwndOf;

namespace {

std::u16string classNameOf(HWND hwnd)
{
    WCHAR name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

class WidgetWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override { kplatform::control::resetSession(); }
    void TearDown() override { kplatform::control::resetSession(); }
};

TEST_F(WidgetWindowsTest, ATopLevelWidgetIsAWindowOfThisThreadAndProcess)
{
    QWidget widget;
    widget.setWindowTitle(QStringLiteral("Panel"));
    const HWND hwnd = hwndOf(&widget);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(hwndOf(&widget), hwnd) << "one window for the widget";
    DWORD processId = 0;
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, &processId), GetCurrentThreadId());
    EXPECT_EQ(processId, GetCurrentProcessId());
    EXPECT_EQ(classNameOf(hwnd), u"Qt5QWindowIcon");
    EXPECT_EQ(FindWindowW(u"Qt5QWindowIcon", u"Panel"), hwnd);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    widget.setWindowTitle(QStringLiteral("Renamed"));
    EXPECT_EQ(FindWindowW(nullptr, u"Renamed"), hwnd);
}

struct StyleCase
{
    const char *name;
    Qt::WindowFlags flags;
    std::u16string className;
    LONG_PTR style;
    LONG_PTR exStyle;
};

TEST_F(WidgetWindowsTest, StylesFollowTheWindowTypeAndFlagsAsOnWindows)
{
    const StyleCase cases[] = {
        {"ThePastePanel", Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint,
         u"Qt5QWindowToolSaveBits", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST},
        {"AFramelessWindow", Qt::Window | Qt::FramelessWindowHint, u"Qt5QWindowIcon", WS_POPUP, 0},
        {"ATool", Qt::Tool, u"Qt5QWindowToolSaveBits", WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW},
        {"AWindowThatTakesNoFocus", Qt::Window | Qt::WindowDoesNotAcceptFocus, u"Qt5QWindowIcon",
         WS_OVERLAPPEDWINDOW, WS_EX_NOACTIVATE},
    };
    for (const StyleCase &expected : cases) {
        SCOPED_TRACE(expected.name);
        QWidget widget(nullptr, expected.flags);
        const HWND hwnd = hwndOf(&widget);
        ASSERT_NE(hwnd, nullptr);
        EXPECT_EQ(classNameOf(hwnd), expected.className);
        EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE) & (WS_POPUP | WS_OVERLAPPEDWINDOW), expected.style);
        EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) &
                      (WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE),
                  expected.exStyle);
    }
}

TEST_F(WidgetWindowsTest, StylesTheProgramSetsStay)
{
    QWidget widget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    const HWND hwnd = hwndOf(&widget);
    SetWindowLongA(hwnd, GWL_EXSTYLE, GetWindowLongA(hwnd, GWL_EXSTYLE) | WS_EX_NOACTIVATE | WS_EX_TOPMOST);
    EXPECT_EQ(hwndOf(&widget), hwnd);
    EXPECT_TRUE(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
}

TEST_F(WidgetWindowsTest, AShownWindowTakesTheForegroundAndFocusUnlessItIsATip)
{
    QWidget window;
    const HWND hwnd = hwndOf(&window);
    window.show();
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(GetForegroundWindow(), hwnd);
    EXPECT_EQ(GetFocus(), hwnd);

    QWidget tip(nullptr, Qt::ToolTip);
    const HWND tipWindow = hwndOf(&tip);
    tip.show();
    EXPECT_TRUE(IsWindowVisible(tipWindow));
    EXPECT_EQ(GetForegroundWindow(), hwnd) << "a tool tip shows without activating";

    QWidget quiet;
    quiet.setAttribute(Qt::WA_ShowWithoutActivating);
    const HWND quietWindow = hwndOf(&quiet);
    quiet.show();
    EXPECT_TRUE(IsWindowVisible(quietWindow));
    EXPECT_EQ(GetForegroundWindow(), hwnd);

    window.hide();
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_NE(GetForegroundWindow(), hwnd);
}

TEST_F(WidgetWindowsTest, AWidgetShownBeforeItsHandleIsTakenIsVisible)
{
    QWidget widget;
    widget.show();
    const HWND hwnd = hwndOf(&widget);
    EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(WidgetWindowsTest, NewFlagsRestyleTheSameWindow)
{
    QWidget widget;
    const HWND hwnd = hwndOf(&widget);
    widget.setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    EXPECT_EQ(hwndOf(&widget), hwnd);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST),
              WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    widget.show();
    EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(WidgetWindowsTest, TheWindowGoesWithItsNativeWindowAndANewOneHasANewHandle)
{
    auto widget = std::make_unique<QWidget>();
    const HWND first = hwndOf(widget.get());
    widget->windowHandle()->destroy();
    EXPECT_FALSE(IsWindow(first));
    const HWND second = hwndOf(widget.get());
    EXPECT_TRUE(IsWindow(second));
    EXPECT_NE(second, first);
    widget.reset();
    EXPECT_FALSE(IsWindow(second));
}

TEST_F(WidgetWindowsTest, ANativeChildIsAChildWindowOfItsTopLevel)
{
    QWidget top;
    QWidget child(&top);
    const HWND childWindow = hwndOf(&child);
    ASSERT_NE(childWindow, nullptr);
    EXPECT_EQ(GetParent(childWindow), hwndOf(&top));
    EXPECT_TRUE(GetWindowLongPtrW(childWindow, GWL_STYLE) & WS_CHILD);
}

TEST_F(WidgetWindowsTest, WindowsMadeForAProcessBelongToIt)
{
    const DWORD zolq = kplatform::control::createProcess(u"zolq.exe", u"C:/zolq.exe");
    kplatform::control::ScopedProcess scope(zolq);
    QWidget widget;
    DWORD processId = 0;
    GetWindowThreadProcessId(hwndOf(&widget), &processId);
    EXPECT_EQ(processId, zolq);
}

TEST_F(WidgetWindowsTest, CloseFromTheSessionClosesTheWidget)
{
    QWidget widget;
    widget.show();
    const HWND hwnd = hwndOf(&widget);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !widget.isVisible(); }));
    EXPECT_FALSE(IsWindowVisible(hwnd));
}

TEST_F(WidgetWindowsTest, OnlyTheWindowsThreadMakesItsWindow)
{
    QWidget widget;
    widget.winId();
    HWND fromOther = reinterpret_cast<HWND>(1);
    std::thread other([&] { fromOther = hwndOf(widget.windowHandle()); });
    other.join();
    EXPECT_EQ(fromOther, nullptr);
    EXPECT_EQ(hwndOf(static_cast<QWidget *>(nullptr)), nullptr);
}

} // namespace
