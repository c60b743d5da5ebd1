/*
 * Drives the module's code inside the test process from both of its sides: simulated applications
 * own the pages and panes and send numbered commands to the listener window, while host requests
 * come through acceptHostMessage or onHostMessage. Notifications are delivered by a runner and not
 * by the calling code, so the tests wait until the simulated windows have recorded them. There is
 * one module instance at a time; the fixture destroys it after a test, so that the next starts
 * without a listener or panel. Settings, simulated windows and languages have to be in place
 * before the step that reads them.
 */
#include <gtest/gtest.h>

#include "moduletestsupport.h"

#include "hostmessage.h"
#include "kclpbrdmodule.h"
#include "kfabropluginloadhelper.h"
#include "kthreadrunner.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxlocalstorage.h"
#include "kxmulticliplistener.h"
#include "kxmultiitemdata.h"
#include "mainwindow.h"
#include "moduledirectory.h"

#include <jsonhelper.h>
#include <kcoreapplication.h>
#include <khost/control.h>
#include <kpluginmanager.h>
#include <kplatform/control.h>
#include <kplatform/simulation.h>
#include <kplatform/widgetwindow.h>
#include <kthreadtaskposter.h>
#include <windows.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QResource>
#include <QSaveFile>
#include <QVariantHash>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using clpbrd::KClpBrdModule;
using clpbrd::KxMultiClipboardDataMgr;
using kplatform::control::ReceivedCopyData;
using kplatform::control::SimulatedApplication;
using testsupport::waitUntil;

namespace {

const char16_t kZolqPath[] = u"C:/Program Files/Zolq/office6/zolq.exe";
// Windows of this class become pages by registering themselves with command 3, through
// addPageWindow, or when the first host request finds them.
const char16_t kTaskPaneClass[] = u"{4EC4DC5E-BE4E-4ACC-8E3F-6470555700E5}";
const char16_t kTaskPaneTitle[] = u"__KONLINETASKPANE_WINDOW__";
// The module finds windows of this class and title by a search, so they get notifications without
// having registered.
const char16_t kPageClass[] = u"DCDF7F48-842B-461A-8728-48A398E28834_konlinetaskpane";
const char16_t kPageTitle[] = u"ThreadRunnerWindow_konlinetaskpane";

std::vector<unsigned char> bytesOf(const QByteArray &bytes)
{
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// Keeps the full received length, so a terminating NUL sent along would show: four bytes "abc\0"
// don't equal "abc".
std::string textOf(const ReceivedCopyData &received)
{
    return std::string(received.bytes.begin(), received.bytes.end());
}

// The messages a window received under one number.
std::vector<ReceivedCopyData> messagesTo(const SimulatedApplication &app, HWND window, ULONG_PTR number)
{
    // Keeps the order of arrival, so front() is the earliest message under that number.
    std::vector<ReceivedCopyData> matching;
    for (const auto &received : app.receivedCopyData(window)) {
        if (received.dwData == number)
            matching.push_back(received);
    }
    return matching;
}

// A gate a task waits at until the test opens it.
class Gate
{
public:
    // Returns at once if the gate is already open, since the condition is checked before sleeping.
    // The 20 second limit frees the waiting runner even if a test never gets to open the gate.
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_condition.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
    }
    void open()
    {
        // The flag changes under the lock, so a waiter can't check it, miss the notification and
        // then sleep on.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_condition.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = false;
};

class ModuleTest : public ::testing::Test
{
protected:
    // Runs after tests that made no instance or have already destroyed it as well, so
    // destroyInstance has to accept that there is none.
    void TearDown() override { KClpBrdModule::destroyInstance(); }

    // Looked up afresh at each call, because the window exists only from the module's start to its
    // end; before the start this is null.
    HWND listenerWindow() const { return FindWindowW(u"FabroClipboardWnd", nullptr); }

    // A page command as a page sends it, its own window as the word parameter.
    LRESULT command(SimulatedApplication &page, HWND from, ULONG_PTR number, const QByteArray &payload = {})
    {
        // The module must have been started, or there is no listener to send to. The send returns
        // after the command is handled, which is why tests check the module's state directly
        // afterwards. The sender may be null or a dead handle, as some tests intend.
        return page.sendCopyData(listenerWindow(), number, bytesOf(payload), reinterpret_cast<WPARAM>(from));
    }

    clipboardtest::SessionRoot m_session;
};

TEST_F(ModuleTest, TheFirstStartStartsTheListenerAndTellsThePagesOnce)
{
    SimulatedApplication suite(u"zolq.exe", kZolqPath);
    const HWND page = suite.createWindow(kPageClass, kPageTitle);
    KClpBrdModule *module = KClpBrdModule::instance();
    EXPECT_EQ(KClpBrdModule::instance(), module);
    EXPECT_NE(module->multiClipboardDataMgr(), nullptr);
    EXPECT_NE(module->cloudFileProxy(), nullptr);
    EXPECT_EQ(listenerWindow(), nullptr) << "the listener starts with the module's start";
    module->start();
    EXPECT_TRUE(module->isStarted());
    EXPECT_NE(listenerWindow(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return messagesTo(suite, page, 54).size() == 1; }));
    EXPECT_EQ(textOf(messagesTo(suite, page, 54).front()), R"({"multiClipEnable":true})");
    module->start();
    // An unwanted second message can't be waited for, so the test lets time pass and then checks
    // that the count is still 1.
    testsupport::processEventsFor(300);
    EXPECT_EQ(messagesTo(suite, page, 54).size(), 1u);
}

TEST_F(ModuleTest, TheFirstRequestMakesThePanelAndAHungPaneCostsAtMostTheBound)
{
    SimulatedApplication answering(u"zolq.exe", kZolqPath);
    // A second program, so that one can hang while the other goes on answering.
    SimulatedApplication hung(u"qir.exe", u"C:/Program Files/Zolq/office6/qir.exe");
    const HWND livePane = answering.createWindow(kTaskPaneClass, kTaskPaneTitle);
    const HWND hungPane = hung.createWindow(kTaskPaneClass, kTaskPaneTitle);
    // The pane hangs until resumeResponding below, so the first request's send to it runs into its
    // time limit.
    hung.stopResponding(-1);
    KClpBrdModule *module = KClpBrdModule::instance();
    module->start();

    const DWORD start = GetTickCount();
    module->onHostMessage(0, QString());
    // The 6000 ms leave one second of slack above the limit. The unsigned difference holds even if
    // the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives 32.
    EXPECT_LT(GetTickCount() - start, 6000u) << "the hung pane is given 5 seconds, not more";
    hung.resumeResponding();

    ASSERT_NE(module->panel(), nullptr);
    const HWND panel = kplatform::hwndOf(module->panel());
    EXPECT_TRUE(IsWindow(panel));
    EXPECT_EQ(GetWindowLongA(panel, GWL_EXSTYLE) & (WS_EX_NOACTIVATE | WS_EX_TOPMOST),
              WS_EX_NOACTIVATE | WS_EX_TOPMOST);
    const auto startUp = messagesTo(answering, livePane, 2);
    ASSERT_EQ(startUp.size(), 1u);
    EXPECT_EQ(startUp.front().wParam, reinterpret_cast<WPARAM>(panel)) << "the panel's window goes with it";
    // The payload is a QVariant serialized by QDataStream, not text, so it is read back through a
    // stream.
    QByteArray bytes(reinterpret_cast<const char *>(startUp.front().bytes.data()),
                     static_cast<int>(startUp.front().bytes.size()));
    QDataStream stream(bytes);
    QVariant sent;
    stream >> sent;
    EXPECT_EQ(sent.toHash(), (QVariantHash{{QStringLiteral("action"), QStringLiteral("startUp")}}));
    // The hung pane is registered although it took no message in time: a slow window isn't treated
    // as a gone one.
    EXPECT_EQ(module->pageWindows(), (QList<HWND>{livePane, hungPane})) << "both panes are pages now";
    EXPECT_FALSE(module->isSuspended());

    // The panel is made once.
    module->onHostMessage(7, QString());
    testsupport::processEventsFor(100);
    // A second start-up message would mean that the later request had built the panel again.
    EXPECT_EQ(messagesTo(answering, livePane, 2).size(), 1u);
    EXPECT_EQ(module->lastRequest(), 7);
}

TEST_F(ModuleTest, ACommandFourThatEmptiesTheListSuspendsAndCommandThreeResumes)
{
    SimulatedApplication suite(u"zolq.exe", kZolqPath);
    const HWND pane = suite.createWindow(kTaskPaneClass, kTaskPaneTitle);
    // Destroyed at once, to get a handle that once named a window and no longer does.
    const HWND gone = suite.createWindow(u"GoneClass", u"gone");
    suite.destroyWindow(gone);
    KClpBrdModule *module = KClpBrdModule::instance();
    module->start();

    command(suite, pane, 3);
    command(suite, pane, 3);
    EXPECT_EQ(module->pageWindows(), QList<HWND>{pane}) << "a window is registered once";
    command(suite, nullptr, 3);
    command(suite, gone, 3);
    EXPECT_EQ(module->pageWindows(), QList<HWND>{pane}) << "no window, no registration";
    // Command 4 suspends when the list is empty after it. Here the live pane is still listed, so
    // the dead handle changes nothing.
    command(suite, gone, 4);
    EXPECT_FALSE(module->isSuspended()) << "a dead window leaves nothing";

    // This removes the last listed window, and with that the module suspends.
    command(suite, pane, 4);
    EXPECT_TRUE(module->pageWindows().isEmpty());
    EXPECT_TRUE(module->isSuspended());

    // Suspended: page commands other than 3 and 4, and the host's message 6, go unheard.
    const HWND page = suite.createWindow(kPageClass, kPageTitle);
    command(suite, pane, 17, "abc");
    // Request 7 is used nowhere else in this test, so finding it in lastRequest would show that
    // the suspended module had handled the post.
    PostMessageW(listenerWindow(), 6, 7, 0);
    testsupport::processEventsFor(300);
    EXPECT_TRUE(messagesTo(suite, page, 17).empty());
    EXPECT_NE(module->lastRequest(), 7);

    command(suite, pane, 3);
    EXPECT_FALSE(module->isSuspended());
    // The same command that went unheard above now reaches the page, which shows that command 3
    // brought back the relaying and not just the state.
    command(suite, pane, 17, "abc");
    ASSERT_TRUE(waitUntil([&] { return messagesTo(suite, page, 17).size() == 1; }));
}

TEST_F(ModuleTest, ALeavingWindowThatWasNeverAddedStillSuspendsAnEmptyList)
{
    SimulatedApplication suite(u"zolq.exe", kZolqPath);
    const HWND stranger = suite.createWindow(u"StrangerClass", u"stranger");
    KClpBrdModule *module = KClpBrdModule::instance();
    module->start();
    // The list is empty both before and after this command. What counts is that it is empty at the
    // end, not that a window was removed from it.
    command(suite, stranger, 4);
    EXPECT_TRUE(module->isSuspended());
}

TEST_F(ModuleTest, HandlesThatNameNoWindowStillSuspendAnEmptyListAndResumeIt)
{
    SimulatedApplication suite(u"zolq.exe", kZolqPath);
    const HWND gone = suite.createWindow(u"GoneClass", u"gone");
    suite.destroyWindow(gone);
    // A history size of 1 makes the trim visible in the row count; it is set before the instance
    // is made.
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("clipbrdCacheDataNum"), 1);
    KClpBrdModule *module = KClpBrdModule::instance();
    module->start();
    clpbrd::KxLocalStorage *store = module->multiClipboardDataMgr()->localStorage();
    // Asks the store for its total at each call, so that the wait below can follow a trim that
    // finishes later.
    const auto rows = [store] {
        QVariantMap answer;
        store->query(QStringLiteral(R"({"nolimit":1,"userFilter":false})"), answer);
        return answer.value(QStringLiteral("totalCnt")).toInt();
    };

    const struct
    {
        const char *name;
        HWND handle;
    } cases[] = {{"no window", nullptr}, {"a window that is gone", gone}};
    // Counts on across both cases, so that the second inserts items 4 to 6 and no key is used
    // twice.
    int item = 0;
    for (const auto &handle : cases) {
        SCOPED_TRACE(handle.name);
        for (int i = 0; i < 3; ++i) {
            clpbrd::KxMultiItemData data;
            // Pads the number with zeros to the 32 characters of an md5: item 1 becomes 31 zeros
            // and a 1.
            data.md5 = QStringLiteral("%1").arg(++item, 32, 10, QLatin1Char('0'));
            data.type = clpbrd::itemtype::kText;
            data.time = 1000 + item;
            data.showstate = clpbrd::showstate::kOrdinary;
            ASSERT_TRUE(store->insert(data.md5, &data));
        }
        // The first case starts empty and has 3 rows. The second finds the one row the first trim
        // left, and 1 + 3 gives 4.
        ASSERT_EQ(rows(), 3 + (item > 3 ? 1 : 0));
        command(suite, handle.handle, 4);
        EXPECT_TRUE(module->isSuspended());
        // The trim may end after the command has returned, so its result is waited for.
        EXPECT_TRUE(waitUntil([&] { return rows() == 1; })) << "the history was trimmed";
        // Command 3 resumes even when its handle can't be registered, so the list is still empty
        // afterwards.
        command(suite, handle.handle, 3);
        EXPECT_FALSE(module->isSuspended());
        EXPECT_TRUE(module->pageWindows().isEmpty());
    }
}

TEST_F(ModuleTest, NotificationsReachTaskPanesFirstThenThePagesInTheirEncodings)
{
    // One program, so that what its windows received is in one order.
    SimulatedApplication suite(u"zolq.exe", kZolqPath);
    const HWND first = suite.createWindow(kTaskPaneClass, u"pane one");
    const HWND second = suite.createWindow(kTaskPaneClass, u"pane two");
    const HWND page = suite.createWindow(kPageClass, kPageTitle);
    // The class lacks the suffix of the page class, but the title matches; such a window has to be
    // found by the search too.
    const HWND plainFamily =
        suite.createWindow(u"DCDF7F48-842B-461A-8728-48A398E28834", u"ThreadRunnerWindow_konlinetaskpane");
    KClpBrdModule *module = KClpBrdModule::instance();
    // The panes register before the first notification finds the pages.
    module->addPageWindow(first);
    module->addPageWindow(second);
    // Adding the same window again must not give it a second copy of each notification; the count
    // of 12 below would show it.
    module->addPageWindow(first);
    module->start();
    // The last window in the order has had the first notification too.
    ASSERT_TRUE(waitUntil([&] { return messagesTo(suite, plainFamily, 54).size() == 1; }));
    // Removes the start's own notification, so that what follows is 3 notifications to 4 windows,
    // 12 messages.
    suite.clearReceivedCopyData();

    // The accented letter and the euro sign lie outside ASCII, so a wrong conversion changes the
    // bytes; plain "abc" would hide it.
    const QString text = QStringLiteral("caf\u00e9 \u20ac");
    KxMultiClipboardDataMgr::notify(5, QStringLiteral("abc"));
    KxMultiClipboardDataMgr::notify(6, text);
    KxMultiClipboardDataMgr::notifyBase64(21, text);
    ASSERT_TRUE(waitUntil([&] { return suite.receivedCopyData().size() == 12; }));
    // Leaves time for surplus messages, which the exact count after it would then catch.
    testsupport::processEventsFor(100);
    const auto received = suite.receivedCopyData();
    ASSERT_EQ(received.size(), 12u) << "each window once per notification";
    const HWND order[] = {first, second, page, plainFamily};
    for (size_t i = 0; i < received.size(); ++i) {
        SCOPED_TRACE(i);
        // Each notification goes to all four windows before the next one starts. Message 5 is the
        // second window's copy of the second notification, since 5 % 4 is 1, so the notifications
        // begin at 0, 4 and 8.
        EXPECT_EQ(received[i].window, order[i % 4]);
        EXPECT_EQ(received[i].wParam, 0u);
    }
    EXPECT_EQ(received[0].dwData, 5u);
    EXPECT_EQ(textOf(received[0]), "abc") << "no terminating NUL";
    EXPECT_EQ(received[4].dwData, 6u);
    EXPECT_EQ(textOf(received[4]), text.toLocal8Bit().toStdString()) << "the local 8-bit encoding";
    EXPECT_EQ(received[8].dwData, 21u);
    EXPECT_EQ(textOf(received[8]), text.toUtf8().toBase64().toStdString());
}

TEST_F(ModuleTest, RelayCommandsAnswerEveryPage)
{
    SimulatedApplication suite(u"zolq.exe", kZolqPath);
    const HWND page = suite.createWindow(kPageClass, kPageTitle);
    KClpBrdModule *module = KClpBrdModule::instance();
    module->start();
    command(suite, page, 17, "abc");
    // The length 9 is given because the text holds a NUL: 4 + 1 + 4 bytes. The relay stops at that
    // NUL, so the page gets "text" alone.
    command(suite, page, 52, QByteArray("text\0tail", 9));
    // Command 37 carries a message inside its JSON: dataType becomes the number it is sent under,
    // here 29, and dataValue its text.
    command(suite, page, 37, R"({"dataType":29,"dataValue":"relayed"})");
    // The answer keeps the requestKey, by which a page can match it to its question, but returns a
    // map of switches in place of the 5 sent as result.
    command(suite, page, 47, R"({"requestKey":"k1","result":5})");
    // Only the last command's answer is waited for; those of the earlier commands are expected to
    // be there by then.
    ASSERT_TRUE(waitUntil([&] { return !messagesTo(suite, page, 47).empty(); }));
    ASSERT_EQ(messagesTo(suite, page, 17).size(), 1u);
    EXPECT_EQ(textOf(messagesTo(suite, page, 17).front()), "abc");
    EXPECT_EQ(textOf(messagesTo(suite, page, 52).front()), "text");
    EXPECT_EQ(textOf(messagesTo(suite, page, 29).front()), "relayed");
    const QVariantMap answer =
        JsonHelper::convertStringToQJson(QString::fromStdString(textOf(messagesTo(suite, page, 47).front())))
            .toVariantMap();
    EXPECT_EQ(answer.value(QStringLiteral("requestKey")).toString(), QStringLiteral("k1"));
    const QVariantMap switches = answer.value(QStringLiteral("result")).toMap();
    EXPECT_EQ(switches.size(), 3);
    for (const char *key : {"pick_xkw", "pick_tag_clipbrd", "pick_paper_lite_editor"})
        EXPECT_TRUE(switches.value(QLatin1String(key)).toBool()) << key;
}

TEST_F(ModuleTest, WindowsThatAreGoneLeaveTheList)
{
    SimulatedApplication suite(u"zolq.exe", kZolqPath);
    const HWND pane = suite.createWindow(kTaskPaneClass, kTaskPaneTitle);
    const HWND page = suite.createWindow(kPageClass, kPageTitle);
    KClpBrdModule *module = KClpBrdModule::instance();
    module->start();
    module->addPageWindow(pane);
    // Lets the start's notification finish first, so that it isn't still being sent when the pane
    // is destroyed.
    ASSERT_TRUE(waitUntil([&] { return messagesTo(suite, page, 54).size() == 1; }));
    suite.destroyWindow(pane);
    // Collecting does two things to the list: it drops the destroyed pane and adds the page that
    // the search finds.
    EXPECT_EQ(module->collectThreadRunnerWindows(), QList<HWND>{page});
    EXPECT_EQ(module->pageWindows(), QList<HWND>{page});

    // A window that goes after the list was taken is dropped when the send finds it gone.
    const HWND late = suite.createWindow(kTaskPaneClass, u"late");
    module->addPageWindow(late);
    Gate gate;
    // Holds up the message runner, so that the notification below takes its window list at once
    // but is sent later. Without the gate, the send could reach the window before it is destroyed.
    // The task refers to the gate by reference, so it has to be opened before the test returns.
    fabro::KTaskSchduler::postTask(
        fabro::kRunnerMessage, [&gate](const volatile bool &) { gate.wait(); }, KTEST_HERE);
    KxMultiClipboardDataMgr::notify(17, QStringLiteral("x"));
    suite.destroyWindow(late);
    gate.open();
    // The send itself has to remove the window, as nothing here collects the list again.
    ASSERT_TRUE(waitUntil([&] { return !module->pageWindows().contains(late); }));
    EXPECT_TRUE(module->pageWindows().contains(page));
    ASSERT_TRUE(waitUntil([&] { return messagesTo(suite, page, 17).size() == 1; }));
}

TEST_F(ModuleTest, TheEntryStartsOnceAndASecondCallPostsItsRequest)
{
    EXPECT_EQ(clpbrd::acceptHostMessage(u"zolq.exe /tr=0"), 100);
    // existingInstance makes nothing, so a result that isn't null shows that the entry created the
    // module.
    KClpBrdModule *module = KClpBrdModule::existingInstance();
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(module->isStarted());
    EXPECT_NE(module->panel(), nullptr);
    EXPECT_EQ(module->lastRequest(), 0);
    EXPECT_FALSE(module->isAutoStartup()) << "request 0 sets the mark a minute later, through this slot";
    // Invoking the slot by name spares the test the minute's wait.
    QMetaObject::invokeMethod(module, "onSendAutoStartup");
    EXPECT_TRUE(module->isAutoStartup());

    // Forgets what the start posted, so that exactly one recorded post can be tied to the second
    // call.
    kplatform::control::clearPostedMessages();
    EXPECT_EQ(clpbrd::acceptHostMessage(u"zolq.exe /tr=8 /qc=e30="), 100);
    EXPECT_EQ(KClpBrdModule::existingInstance(), module);
    EXPECT_EQ(FindWindowExW(nullptr, listenerWindow(), u"FabroClipboardWnd", nullptr), nullptr)
        << "nothing new is made";
    const auto posted = kplatform::control::postedMessages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].hwnd, listenerWindow());
    EXPECT_EQ(posted[0].message, 6u);
    EXPECT_EQ(posted[0].wParam, 8u);
    // The post carries the request number alone; nothing of the other argument travels in lParam.
    EXPECT_EQ(posted[0].lParam, 0);
    // The entry returns after posting, so request 8 takes effect only when the event loop delivers
    // the message.
    ASSERT_TRUE(waitUntil([&] { return module->lastRequest() == 8; }));
}

TEST_F(ModuleTest, AnyRequestButZeroSetsTheAutoStartMarkAtOnce)
{
    // A dash and upper case work as well as the slash and lower case used elsewhere.
    EXPECT_EQ(clpbrd::acceptHostMessage(u"zolq.exe -TR=3"), 100);
    ASSERT_NE(KClpBrdModule::existingInstance(), nullptr);
    EXPECT_TRUE(KClpBrdModule::existingInstance()->isAutoStartup());
    EXPECT_EQ(KClpBrdModule::existingInstance()->lastRequest(), 3);
    EXPECT_EQ(clpbrd::acceptHostMessage(nullptr), 100) << "no command line is request 0, posted";
}

TEST_F(ModuleTest, AListenerWindowOfAnotherProcessTakesTheRequestInstead)
{
    SimulatedApplication other(u"zolq.exe", kZolqPath);
    // The entry looks for a listener by its window class, so a window of that class in another
    // process is enough to stand for a running add-on.
    const HWND running = other.createWindow(u"FabroClipboardWnd", u"FabroClipboardWnd", false);
    kplatform::control::clearPostedMessages();
    EXPECT_EQ(clpbrd::acceptHostMessage(u"zolq.exe /tr=2 /qc=aGk="), 100);
    EXPECT_EQ(KClpBrdModule::existingInstance(), nullptr) << "only one add-on runs on a desktop";
    const auto posted = kplatform::control::postedMessages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].hwnd, running);
    EXPECT_EQ(posted[0].wParam, 2u);
}

TEST_F(ModuleTest, TheEndTakesDownTheListenerAndThePanel)
{
    KClpBrdModule *module = KClpBrdModule::instance();
    module->start();
    // The request is needed because the start alone makes no panel. Both handles are read before
    // the end, after which the module can't be asked for them.
    module->onHostMessage(0, QString());
    const HWND panel = kplatform::hwndOf(module->panel());
    const HWND listener = listenerWindow();
    KClpBrdModule::destroyInstance();
    EXPECT_EQ(KClpBrdModule::existingInstance(), nullptr);
    EXPECT_FALSE(IsWindow(listener));
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_EQ(clpbrd::KxMultiClipListener::instance(), nullptr);
}

// Looks the preloader up by name, as its siblings do; null means that none is registered.
QObject *registeredPreloader()
{
    return KPluginManager::getPluginInstanceObject(QStringLiteral("FabroPluginLoader"));
}

// No KCoreApplication is made here, unlike in the tests below, and that is what keeps the start
// from making a preloader.
TEST_F(ModuleTest, WithoutAHostApplicationTheStartMakesNoPreloader)
{
    KClpBrdModule *module = KClpBrdModule::instance();
    module->start();
    EXPECT_TRUE(module->isStarted()) << "the start goes on without it";
    EXPECT_NE(listenerWindow(), nullptr);
}

TEST_F(ModuleTest, TheStartMakesThePreloaderWhereSiblingsFindItAndTheEndTakesItAway)
{
    KCoreApplication core;
    KClpBrdModule *module = KClpBrdModule::instance();
    EXPECT_EQ(registeredPreloader(), nullptr) << "made by the start, not by the module object";
    module->start();
    // A QPointer turns null when its object is deleted, so the check after the module's end can
    // see the deletion without touching freed memory.
    QPointer<QObject> preloader = registeredPreloader();
    ASSERT_NE(preloader, nullptr);
    EXPECT_NE(KFabroPluginLoadHelper::staticMetaObject.cast(preloader), nullptr);
    // The application is its parent and would keep it alive after the module's end, so the module
    // has to delete it itself.
    EXPECT_EQ(preloader->parent(), QCoreApplication::instance());
    // Siblings call its slots by name.
    EXPECT_TRUE(
        QMetaObject::invokeMethod(preloader, "onPluginTrigger", Q_ARG(QString, QStringLiteral("none"))));
    // A repeated start must keep the registered object, which siblings may already be using.
    module->start();
    EXPECT_EQ(registeredPreloader(), preloader.data()) << "one preloader";

    KClpBrdModule::destroyInstance();
    EXPECT_TRUE(preloader.isNull()) << "nothing of the module's code outlives it";
    EXPECT_EQ(registeredPreloader(), nullptr);

    // A new module start makes a new one.
    KClpBrdModule::instance()->start();
    EXPECT_NE(registeredPreloader(), nullptr);
}

TEST_F(ModuleTest, ALoaderOfAnotherClassUnderTheNameIsKeptAndLeftAlone)
{
    KCoreApplication core;
    QObject other;
    // Registered before the start, so that the start finds the name taken by an object that isn't
    // a KFabroPluginLoadHelper.
    KPluginManager::registerPluginInstanceObject(QStringLiteral("FabroPluginLoader"), &other);
    KClpBrdModule::instance()->start();
    EXPECT_EQ(registeredPreloader(), &other);
    KClpBrdModule::destroyInstance();
    EXPECT_EQ(registeredPreloader(), &other) << "not the module's to delete";
    // Has to come before the end of the test: the object lies on the stack, and the registry would
    // keep a pointer to it.
    KPluginManager::unRegisterPluginInstanceObject(QStringLiteral("FabroPluginLoader"));
}

// A translation file with one message, in the format QTranslator reads.
QByteArray translationFile(const QByteArray &context, const QByteArray &source, const QString &translation)
{
    // Writes the highest byte first, as the format wants it: 32 becomes 00 00 00 20 in
    // hexadecimal.
    const auto be32 = [](QByteArray &out, quint32 value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(static_cast<char>((value >> shift) & 0xFF));
    };
    // The hash must equal the one QTranslator computes from the source text, or the message isn't
    // found. Each step shifts by four bits and adds a character, so "Hi" gives 0x48 and then 0x480
    // + 0x69 = 0x4E9. Bits that reach the top four are folded back into bits 4 to 7 and cleared.
    quint32 hash = 0;
    for (const char c : source) {
        hash = (hash << 4) + static_cast<uchar>(c);
        const quint32 high = hash & 0xF0000000u;
        if (high)
            hash ^= high >> 24;
        hash &= ~high;
    }
    // QTranslator also replaces a hash of 0 with 1, so the file has to do the same.
    if (!hash)
        hash = 1;
    QByteArray message;
    message.append(char(3)); // the translation, UTF-16 big-endian
    // The length counts bytes, not characters: "History of aa_AA" has 16 characters and gives 32.
    be32(message, static_cast<quint32>(translation.size() * 2));
    for (const QChar c : translation) {
        message.append(static_cast<char>(c.unicode() >> 8));
        message.append(static_cast<char>(c.unicode() & 0xFF));
    }
    message.append(char(6)); // the source text
    be32(message, static_cast<quint32>(source.size()));
    message.append(source);
    message.append(char(7)); // the context
    be32(message, static_cast<quint32>(context.size()));
    message.append(context);
    // Marks the end of the message; without it the reader wouldn't know where its parts stop.
    message.append(char(1));
    QByteArray hashes;
    // One table entry of 8 bytes: the hash, then the message's offset in the message block, which
    // is 0 for the only message.
    be32(hashes, hash);
    be32(hashes, 0);
    // QTranslator refuses a file that doesn't begin with these 16 bytes.
    static const unsigned char magic[16] = {0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95,
                                            0xcd, 0x21, 0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd};
    QByteArray file(reinterpret_cast<const char *>(magic), 16);
    // A section is a tag byte, its length and its content. This one holds the hash table, the one
    // after it the message.
    file.append(char(0x42));
    be32(file, static_cast<quint32>(hashes.size()));
    file.append(hashes);
    file.append(char(0x69));
    be32(file, static_cast<quint32>(message.size()));
    file.append(message);
    return file;
}

TEST_F(ModuleTest, TheFirstLanguageWinsItsTranslationAndItsResources)
{
    // The packs lie beside the module's file (here, the test's), made by the build.
    const QString mui = clpbrd::moduleDirectory() + QStringLiteral("/mui/");
    for (const QString &language : {QStringLiteral("aa_AA"), QStringLiteral("bb_BB")}) {
        ASSERT_TRUE(QFile::exists(mui + language + QStringLiteral("/res.rcc")));
        // Written whole and renamed into place: copies of this test may run at once.
        QSaveFile qm(mui + language + QStringLiteral("/multiclipboard.qm"));
        ASSERT_TRUE(qm.open(QIODevice::WriteOnly));
        // The translation names its language, so the text that comes back tells which of the two
        // files answered.
        qm.write(translationFile("clpbrd", "History", QStringLiteral("History of ") + language));
        ASSERT_TRUE(qm.commit());
    }
    // Has to come before the instance is made, since making it loads the translators and packs; no
    // start is needed for that.
    khost::control::setUiLanguages({QStringLiteral("aa_AA"), QStringLiteral("bb_BB")});
    KClpBrdModule::instance();
    EXPECT_EQ(QCoreApplication::translate("clpbrd", "History"), QStringLiteral("History of aa_AA"))
        << "the first language's translator was installed last, so it is asked first";
    // The pack's text names its language, so its content shows which pack serves the path.
    QFile pack(QStringLiteral(":/fabroclipboard/language.txt"));
    ASSERT_TRUE(pack.open(QIODevice::ReadOnly));
    EXPECT_EQ(pack.readAll(), QByteArray("aa_AA")) << "the first language's pack was registered first";

    KClpBrdModule::destroyInstance();
    // With no translator left, translate returns the source text unchanged.
    EXPECT_EQ(QCoreApplication::translate("clpbrd", "History"), QStringLiteral("History"))
        << "the translators go with the module";
}

} // namespace
