/*
 * Tests the panel's window traits and its paste path, from a request through the delay to the keys
 * that arrive in another process. The first fixture builds panels and looks at their flags, size
 * and stored delay. The second runs two simulated applications, one as the target and one as a
 * bystander in front, then requests a paste and compares the key messages each received. The delay
 * setting has to be written before a panel is built, since a later change does not reach it.
 */
#include <gtest/gtest.h>

#include "moduletestsupport.h"

#include "kfabrolog.h"
#include "mainwindow.h"

#include <kplatform/simulation.h>
#include <kplatform/widgetwindow.h>
#include <ksettings.h>
#include <kzolqstyle.h>
#include <windows.h>

#include <QFile>
#include <QMetaMethod>
#include <QMetaObject>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

using clpbrd::MainWindow;
using kplatform::control::ReceivedKey;
using kplatform::control::SimulatedApplication;
using testsupport::processEventsFor;
using testsupport::waitUntil;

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
    // WS_EX_NOACTIVATE keeps a click on the panel from making it the foreground window, so the
    // editor the user was typing in stays in front.
    EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE) & (WS_EX_NOACTIVATE | WS_EX_TOPMOST),
              WS_EX_NOACTIVATE | WS_EX_TOPMOST);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(panel.hasMouseTracking());
    EXPECT_FALSE(panel.isVisible()) << "the add-on never shows it";
}

TEST_F(MainWindowTest, ThePostDelayIsReadOnceWithItsDefault)
{
    EXPECT_EQ(clpbrd::MainWindow().postDelay(), 50);
    setPostDelay(0);
    EXPECT_EQ(clpbrd::MainWindow().postDelay(), 0);
    setPostDelay(400);
    // Built while 400 is stored, so the 20 written afterwards must not show up in this panel.
    clpbrd::MainWindow panel;
    setPostDelay(20);
    EXPECT_EQ(panel.postDelay(), 400);
    setPostDelay(QStringLiteral("soon"));
    EXPECT_EQ(clpbrd::MainWindow().postDelay(), 50) << "a value that is no number";
}


// An invalid QVariant removes the key instead of storing an empty value, which lets a test ask for
// the default of 50.
void setPostDelay(const QVariant &value)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("multiclipboard"));
    if (value.isValid())
        settings.setValue(QStringLiteral("postDelay"), value);
    else
        settings.remove(QStringLiteral("postDelay"));
    settings.endGroup();
}

QString componentLog()
{
    // A log that cannot be opened reads as an empty string, so a contains() check on it fails
    // instead of passing unnoticed.
    QFile file(KFabroLog::instance()->logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The key-down and key-up messages an editor received, as (message, key) pairs.
std::vector<std::pair<UINT, WPARAM>> keyStrokes(const SimulatedApplication &application)
{
    std::vector<std::pair<UINT, WPARAM>> strokes;
    for (const ReceivedKey &key : application.receivedKeys()) {
        // Keys pressed while Alt is down arrive as the WM_SYSKEY messages. They are kept so that
        // such a stroke shows as a mismatch; other messages are dropped.
        if (key.message == WM_KEYDOWN || key.message == WM_KEYUP || key.message == WM_SYSKEYDOWN ||
            key.message == WM_SYSKEYUP)
            strokes.emplace_back(key.message, key.wParam);
    }
    return strokes;
}

// Order matters in the comparison: V goes down and up while Ctrl is held. One paste is four
// strokes, which gives the counts of 4, 8 and 10 awaited below.
const std::vector<std::pair<UINT, WPARAM>> kCtrlV = {
    {WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'V'}, {WM_KEYUP, 'V'}, {WM_KEYUP, VK_CONTROL}};

class PastePanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KCommonSettings settings;
        settings.setValue(QStringLiteral("FabroLogEnc"), false);
        m_editor = std::make_unique<SimulatedApplication>(u"vyp.exe", u"C:\\Program Files\\Zolq\\vyp.exe");
        m_bystander = std::make_unique<SimulatedApplication>(u"qir.exe", u"C:\\Program Files\\Zolq\\qir.exe");
        // The bystander is in front: keys that went astray would reach it.
        SetForegroundWindow(m_bystander->window());
    }
    // The panel goes first, before the applications whose windows it may still have as its target.
    void TearDown() override
    {
        m_panel.reset();
        m_editor.reset();
        m_bystander.reset();
    }

    // Stores the delay, then builds the panel that reads it. The fixture owns the result, and the
    // next call destroys it, so a pointer from an earlier call must not be used after that.
    MainWindow *makePanel(const QVariant &postDelay = QVariant())
    {
        setPostDelay(postDelay);
        m_panel = std::make_unique<MainWindow>();
        return m_panel.get();
    }

    clipboardtest::SessionRoot m_session;
    std::unique_ptr<SimulatedApplication> m_editor;
    std::unique_ptr<SimulatedApplication> m_bystander;
    std::unique_ptr<MainWindow> m_panel;
};

TEST_F(PastePanelTest, ItsTwoSlotsAreTheOnesReachedByName)
{
    const QMetaObject *meta = makePanel()->metaObject();
    // methodOffset() skips the inherited methods, leaving those MainWindow itself declares. A
    // further signal, slot or invokable method would break this count.
    ASSERT_EQ(meta->methodCount() - meta->methodOffset(), 2);
    EXPECT_EQ(meta->method(meta->methodOffset()).methodSignature(), QByteArray("onPostCtrlV()"));
    EXPECT_EQ(meta->method(meta->methodOffset() + 1).methodSignature(), QByteArray("onPostEsc()"));
}

TEST_F(PastePanelTest, ANumberAsTextCountsAndANegativeDelayGivesTheDefault)
{
    EXPECT_EQ(makePanel(QStringLiteral("120"))->postDelay(), 120);
    // A negative delay would arm no timer at all.
    EXPECT_EQ(makePanel(-5)->postDelay(), 50);
}

TEST_F(PastePanelTest, CtrlVReachesTheTargetInAnotherProcessAfterTheDelay)
{
    MainWindow *panel = makePanel(300);
    panel->postCtrlV(m_editor->window());
    processEventsFor(100);
    EXPECT_TRUE(keyStrokes(*m_editor).empty()) << "not before the delay";

    ASSERT_TRUE(waitUntil([&] { return keyStrokes(*m_editor).size() == kCtrlV.size(); }));
    EXPECT_EQ(keyStrokes(*m_editor), kCtrlV);
    // The bystander was in front since SetUp(), so the panel itself must have brought the target
    // forward.
    EXPECT_EQ(GetForegroundWindow(), m_editor->window());
    // The test puts nothing on the clipboard, so the editor may count the paste as done or as
    // failed; only the sum has to be one.
    EXPECT_EQ(m_editor->pastes().size() + static_cast<size_t>(m_editor->failedPastes()), 1u)
        << "the editor took it as one paste";
    EXPECT_TRUE(keyStrokes(*m_bystander).empty());
    EXPECT_EQ(panel->targetWindow(), m_editor->window());
}

TEST_F(PastePanelTest, ADelayOfZeroTypesAtTheNextTurnOfTheEventLoopNotInsideTheCall)
{
    MainWindow *panel = makePanel(0);
    bool sent = false;
    panel->postCtrlV(m_editor->window(), [&] { sent = true; });
    // No events have been processed since the request, so a callback or key seen here would have
    // come from inside the call.
    EXPECT_FALSE(sent);
    EXPECT_TRUE(keyStrokes(*m_editor).empty());
    ASSERT_TRUE(waitUntil([&] { return sent; }));
    ASSERT_TRUE(waitUntil([&] { return keyStrokes(*m_editor).size() == kCtrlV.size(); }));
}

TEST_F(PastePanelTest, ARequestWithoutATargetPastesIntoTheEarlierOne)
{
    MainWindow *panel = makePanel(0);
    panel->postCtrlV(m_editor->window());
    ASSERT_TRUE(waitUntil([&] { return keyStrokes(*m_editor).size() == 4; }));
    // With the bystander in front again, a paste that merely went to the foreground window would
    // land there and be noticed.
    SetForegroundWindow(m_bystander->window());

    panel->postCtrlV(nullptr);
    ASSERT_TRUE(waitUntil([&] { return keyStrokes(*m_editor).size() == 8; }));
    EXPECT_TRUE(keyStrokes(*m_bystander).empty());
}

TEST_F(PastePanelTest, EachRequestPastesIntoTheTargetItNamed)
{
    MainWindow *panel = makePanel(200);
    panel->postCtrlV(m_editor->window());
    // Made while the first request is still within its 200 ms, so it must not replace the target
    // that one named.
    panel->postCtrlV(m_bystander->window());
    ASSERT_TRUE(waitUntil([&] { return keyStrokes(*m_editor).size() == 4 && keyStrokes(*m_bystander).size() == 4; }));
    // Leaves time for surplus strokes to arrive before the exact comparison.
    processEventsFor(100);
    EXPECT_EQ(keyStrokes(*m_editor), kCtrlV);
    EXPECT_EQ(keyStrokes(*m_bystander), kCtrlV);
}

TEST_F(PastePanelTest, NoKeysGoAnywhereWithoutALiveTargetThatComesToTheFront)
{
    const HWND pageWindow = m_editor->createWindow(u"PageWindowClass", u"page", true);
    // The target is fetched just before the request, and duringDelay runs right after it, before
    // any event is processed. The window in the second case is therefore alive when named and gone
    // when the delay ends.
    struct Case
    {
        const char *shows;
        std::function<HWND()> target; // run before the request
        std::function<void()> duringDelay;
        const char *logged;
    } cases[] = {
        {"no target yet", [] { return HWND(nullptr); }, [] {}, "no target window"},
        {"a target destroyed during the delay", [this] { return m_editor->window(); },
         [this] { m_editor->destroyWindow(m_editor->window()); }, "the target window is gone"},
        {"a window that cannot come to the front", [pageWindow] { return pageWindow; }, [] {},
         "the target window did not come to the front"},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.shows);
        // A new panel for each case: a null target falls back to an earlier one, so "no target
        // yet" needs a panel without a past.
        MainWindow *panel = makePanel(150);
        bool sent = false;
        panel->postCtrlV(entry.target(), [&] { sent = true; });
        entry.duringDelay();
        // The callback runs even when nothing is typed, so it marks the end of the attempt, not
        // its success.
        ASSERT_TRUE(waitUntil([&] { return sent; }));
        processEventsFor(100);
        EXPECT_TRUE(keyStrokes(*m_editor).empty());
        EXPECT_TRUE(keyStrokes(*m_bystander).empty());
        // The high bit means the key is down now; a refused paste must not leave Ctrl held.
        EXPECT_EQ(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0);
        EXPECT_TRUE(componentLog().contains(QStringLiteral("MainWindow::onPostCtrlV nothing typed: ") +
                                            QLatin1String(entry.logged)));
    }
}

TEST_F(PastePanelTest, EscIsTypedIntoTheTargetThroughTheMetaObject)
{
    MainWindow *panel = makePanel(0);
    panel->postCtrlV(m_editor->window());
    ASSERT_TRUE(waitUntil([&] { return keyStrokes(*m_editor).size() == 4; }));
    // Esc takes no target of its own and goes to the one kept from the paste: 4 strokes plus 2
    // make 6. The paste invoked by name below adds 4 more, making 10.
    ASSERT_TRUE(QMetaObject::invokeMethod(panel, "onPostEsc"));
    ASSERT_TRUE(waitUntil([&] { return keyStrokes(*m_editor).size() == 6; }));
    const auto strokes = keyStrokes(*m_editor);
    EXPECT_EQ(strokes[4], std::make_pair(UINT(WM_KEYDOWN), WPARAM(VK_ESCAPE)));
    EXPECT_EQ(strokes[5], std::make_pair(UINT(WM_KEYUP), WPARAM(VK_ESCAPE)));

    ASSERT_TRUE(QMetaObject::invokeMethod(panel, "onPostCtrlV"));
    ASSERT_TRUE(waitUntil([&] { return keyStrokes(*m_editor).size() == 10; }));
}

} // namespace
