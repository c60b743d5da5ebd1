/*
 * Checks how a newly constructed panel appears to Qt and to the window system, and how it takes
 * its post delay from the settings. The tests work inside a session root, store a delay through
 * the helper where they need one, and compare what panels built before and after the store report.
 */
#include <gtest/gtest.h>

#include "moduletestsupport.h"

#include "mainwindow.h"

#include <kplatform/widgetwindow.h>
#include <ksettings.h>
#include <kzolqstyle.h>
#include <windows.h>

namespace {

class MainWindowTest : public ::testing::Test
{
protected:
    static void setPostDelay(const QVariant &value)
    {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("multiclipboard"));
        settings.setValue(QStringLiteral("postDelay"), value);
        settings.endGroup();
    }

    clipboardtest::SessionRoot m_session;
};

TEST_F(MainWindowTest, APanelThatNeverTakesTheActivation)
{
    clpbrd::MainWindow panel;
    EXPECT_EQ(panel.windowFlags() & (Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
              Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    EXPECT_EQ(panel.size(), KZOLQStyle::dpiScaledSize(QSize(360, 680)));
    EXPECT_EQ(panel.x(), 1);
    const HWND window = kplatform::hwndOf(&panel);
    ASSERT_TRUE(IsWindow(window));
    // Masking first lets other extended style bits be set without failing the check; just these
    // two have to be there.
    EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE) & (WS_EX_NOACTIVATE | WS_EX_TOPMOST),
              WS_EX_NOACTIVATE | WS_EX_TOPMOST);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(panel.hasMouseTracking());
    EXPECT_FALSE(panel.isVisible()) << "the add-on never shows it";
}

TEST_F(MainWindowTest, ThePostDelayIsReadOnceWithItsDefault)
{
    EXPECT_EQ(clpbrd::MainWindow().postDelay(), 50);
    // A stored 0 is a real value and must not be taken for a missing one, which gives 50.
    setPostDelay(0);
    EXPECT_EQ(clpbrd::MainWindow().postDelay(), 0);
    setPostDelay(400);
    clpbrd::MainWindow panel;
    // This panel was built while 400 was stored, so it has to keep 400 after the store changes to
    // 20.
    setPostDelay(20);
    EXPECT_EQ(panel.postDelay(), 400);
    setPostDelay(QStringLiteral("soon"));
    EXPECT_EQ(clpbrd::MainWindow().postDelay(), 50) << "a value that is no number";
}

} // namespace
