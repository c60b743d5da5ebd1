/*
 * Sends paste commands from a simulated page program to the module's listener window and checks
 * which keys and text reach a simulated editor, and what stays on the clipboard. Items are first
 * captured from copies in m_zolq; command 8 then pastes one item and command 34 a queue, with the
 * target window in the message's WPARAM. The keys follow on timers, so the tests process events
 * until the editor has recorded its pastes, or for a fixed time when nothing may come. Key counts
 * at the bystander window reveal strokes that missed their target, and the component log tells why
 * a paste was refused.
 */
#include "kxmulticlipboarddatamgr.h"

#include "moduletestsupport.h"
#include "itemdata.h"
#include "itemfolders.h"
#include "kclpbrdmodule.h"
#include "kfabrolog.h"
#include "kxclipboardformats.h"
#include "kxmulticlipdiskconnecter.h"
#include "kxmultiitemdata.h"
#include "mainwindow.h"
#include "storagetestsupport.h"

#include <jsonhelper.h>
#include <kcoreapplication.h>
#include <kfc/kcomobject.h>
#include <kplatform/control.h>
#include <kplatform/simulation.h>
#include <ksettings.h>

#include <gtest/gtest.h>

#include <ole2.h>
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace clpbrd;
using kplatform::control::ClipboardData;
using kplatform::control::Paste;
using kplatform::control::ReceivedKey;
using kplatform::control::SimulatedApplication;
using testsupport::processEventsFor;
using testsupport::waitUntil;

namespace {

// startModule() calls this before it creates the module, so the delay is stored however early it
// is read.
void setPostDelay(int delay)
{
    KPluginsSettings settings;
    settings.setValue(QStringLiteral("multiclipboard/postDelay"), delay);
}

// Reads the whole file again on each call, so a check also sees lines from earlier steps of the
// same test. A file that cannot be opened gives an empty string, on which a contains() check for
// an expected line fails.
QString componentLog()
{
    QFile file(KFabroLog::instance()->logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Takes a lock and gives it back at once, which leaves the count as it was. The value returned by
// the second call is used as the number of objects still alive.
long liveComObjects()
{
    lockModule();
    return unlockModule();
}

// Counts each press and each release, with or without Alt, so one Ctrl+V adds 4. Other messages in
// the list, such as characters, add nothing.
int keyStrokeCount(const SimulatedApplication &application)
{
    int count = 0;
    for (const ReceivedKey &key : application.receivedKeys())
        count += key.message == WM_KEYDOWN || key.message == WM_KEYUP || key.message == WM_SYSKEYDOWN ||
                 key.message == WM_SYSKEYUP;
    return count;
}

std::vector<std::u16string> pastedTexts(const SimulatedApplication &application)
{
    std::vector<std::u16string> texts;
    for (const Paste &paste : application.pastes())
        texts.push_back(paste.text);
    return texts;
}

// Adds no closing null: the length travels with the vector.
std::vector<unsigned char> utf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// Copies the whole memory block, including a closing null if the format has one. An empty result
// can mean that the clipboard could not be opened, that the format is missing or that the block
// could not be locked. The handle stays the clipboard's property and is only unlocked.
QByteArray clipboardBytes(UINT format)
{
    if (!OpenClipboard(nullptr))
        return QByteArray();
    QByteArray bytes;
    HANDLE handle = GetClipboardData(format);
    if (const void *data = handle ? GlobalLock(handle) : nullptr) {
        bytes = QByteArray(static_cast<const char *>(data), static_cast<int>(GlobalSize(handle)));
        GlobalUnlock(handle);
    }
    CloseClipboard();
    return bytes;
}

// Includes the closing null, to match what clipboardBytes() returns for text: "one" becomes (3 +
// 1) * 2 = 8 bytes.
QByteArray utf16Bytes(const std::u16string &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.c_str()), static_cast<int>((text.size() + 1) * 2));
}

QString command8(const QString &md5, bool collect = false)
{
    QJsonObject request{{QStringLiteral("md5"), md5}, {QStringLiteral("collect"), collect}};
    return QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

// The order of the array is the order in which the items should be pasted. Each entry has its own
// collect flag, while the program name stands once for the whole request.
QString command34(const std::vector<std::pair<QString, bool>> &items)
{
    QJsonArray data;
    for (const auto &item : items)
        data.append(QJsonObject{{QStringLiteral("itemMd5"), item.first}, {QStringLiteral("collect"), item.second}});
    QJsonObject request{{QStringLiteral("data"), data}, {QStringLiteral("appName"), QStringLiteral("zolq")}};
    return QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

// The module as the host runs it: made, its panel made by a host request, started.
// The page is a window of "zolq.exe"; the editor the user came from is "vyp.exe";
// a bystander program sits in front, where stray keys would land.
class PasteFromHistoryTest : public ::testing::Test
{
protected:
    // Log encryption is turned off before a module exists, because componentLog() reads the file
    // as plain UTF-8.
    void SetUp() override
    {
        KCommonSettings settings;
        settings.setValue(QStringLiteral("FabroLogEnc"), false);
        // The OLE clipboard works only on a thread that has called this. S_OK, and not S_FALSE,
        // also shows that no earlier test left the thread initialised.
        ASSERT_EQ(OleInitialize(nullptr), S_OK);
        m_zolq = std::make_unique<SimulatedApplication>(u"zolq.exe", u"C:\\Program Files\\Zolq\\zolq.exe");
        m_editor = std::make_unique<SimulatedApplication>(u"vyp.exe", u"C:\\Program Files\\Zolq\\vyp.exe");
        m_bystander = std::make_unique<SimulatedApplication>(u"qir.exe", u"C:\\Program Files\\Zolq\\qir.exe");
    }
    // The module is destroyed while OLE still runs and the windows still exist. OleUninitialize()
    // comes last and pairs with the call in SetUp().
    void TearDown() override
    {
        KClpBrdModule::destroyInstance();
        m_zolq.reset();
        m_editor.reset();
        m_bystander.reset();
        OleUninitialize();
    }

    // The listener window can be found only after start(), and send() needs its handle, so tests
    // call this before they send anything. The bystander is put in front last, after anything the
    // start may do to the foreground.
    void startModule(int postDelay = 50)
    {
        setPostDelay(postDelay);
        KClpBrdModule *module = KClpBrdModule::instance();
        module->onHostMessage(0, QString());
        module->start();
        m_listener = FindWindowW(u"FabroClipboardWnd", nullptr);
        ASSERT_TRUE(IsWindow(m_listener));
        SetForegroundWindow(m_bystander->window());
    }
    // Usable only between startModule() and destroyInstance(), since it goes through the existing
    // instance without a check.
    KxMultiClipboardDataMgr *manager() { return KClpBrdModule::existingInstance()->multiClipboardDataMgr(); }

    // A text and HTML copy in "zolq.exe", captured into the history with its item data.
    QString captureItem(const std::u16string &text)
    {
        const std::string utf8Text = kplatform::control::toUtf8(text);
        EXPECT_TRUE(m_zolq->copy({ClipboardData::unicodeText(text), ClipboardData::html("<b>" + utf8Text + "</b>")}));
        // Stores whatever is on the clipboard at this moment, so nothing may come between the copy
        // above and this call. The md5 it returns names the item's folder, into which the item
        // data is then written.
        const QString md5 = KxMultiClipDiskConnecter().clipboard2Disk(nullptr);
        EXPECT_TRUE(isItemMd5(md5));
        KxMultiItemData item;
        item.md5 = md5;
        item.type = 0x3;
        item.content = QString::fromStdString("<b>" + utf8Text + "</b>");
        item.realText = QString::fromStdString(utf8Text);
        item.source = QStringLiteral("zolq.exe");
        item.time = 1700000000000;
        EXPECT_TRUE(writeItemData(&item));
        return md5;
    }

    // Another program's copy: what a paste must not send on.
    void copyElsewhere() { ASSERT_TRUE(m_bystander->copy({ClipboardData::unicodeText(u"someone else's")})); }

    // WM_COPYDATA normally carries the sender's window in WPARAM. Here it holds the window to
    // paste into, and null means that the request names none.
    void send(ULONG_PTR command, const QString &payload, HWND target)
    {
        m_zolq->sendCopyData(m_listener, command, utf8(payload), reinterpret_cast<WPARAM>(target));
    }

    // Waits for `count` keys (down and up) at the editor, then a little more,
    // so that keys which should not come have had their chance.
    void expectNoKeysAnywhere(int waitMs)
    {
        // The wait has to be longer than the post delay given to startModule(), or late keys would
        // be missed: one test uses 700 ms for a delay of 400. The counts cover everything since
        // the programs were created, so this suits only tests in which no paste has happened yet.
        processEventsFor(waitMs);
        EXPECT_EQ(keyStrokeCount(*m_editor), 0);
        EXPECT_EQ(keyStrokeCount(*m_bystander), 0);
        EXPECT_EQ(keyStrokeCount(*m_zolq), 0);
    }

    clipboardtest::SessionRoot m_session;
    std::unique_ptr<SimulatedApplication> m_zolq;
    std::unique_ptr<SimulatedApplication> m_editor;
    std::unique_ptr<SimulatedApplication> m_bystander;
    HWND m_listener = nullptr;
};

// ---- Command 8 ----

TEST_F(PasteFromHistoryTest, Command8PastesTheItemIntoTheEditorOfAnotherProcess)
{
    startModule();
    const QString md5 = captureItem(u"pasted text");
    copyElsewhere();

    send(8, command8(md5), m_editor->window());
    // No events have been processed since send(), so the item was put on the clipboard while the
    // message was handled. Only the keys wait for the delay.
    EXPECT_TRUE(KxMultiClipDiskConnecter::isIgnoreClipboardChange()) << "the item is on the clipboard at once";
    EXPECT_EQ(manager()->lastPasteMd5(), md5);
    ASSERT_TRUE(waitUntil([&] { return m_editor->pastes().size() == 1; }));
    EXPECT_EQ(m_editor->editorText(), u"pasted text");
    // Keeps only key presses and releases, so that other messages recorded for the editor do not
    // disturb the comparison of the order.
    std::vector<std::pair<UINT, WPARAM>> strokes;
    for (const ReceivedKey &key : m_editor->receivedKeys()) {
        if (key.message == WM_KEYDOWN || key.message == WM_KEYUP)
            strokes.emplace_back(key.message, key.wParam);
    }
    EXPECT_EQ(strokes, (std::vector<std::pair<UINT, WPARAM>>{
                           {WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'V'}, {WM_KEYUP, 'V'}, {WM_KEYUP, VK_CONTROL}}));
    EXPECT_EQ(keyStrokeCount(*m_bystander), 0);
    // This marker travels with the item. The round trip test shows the capture dropping the
    // module's own change because of it.
    EXPECT_EQ(clipboardBytes(cfIgnoreThisChange), QByteArray("null", 4));
}

TEST_F(PasteFromHistoryTest, ACollectedCopyIsPreferredWhateverThePageAsked)
{
    const testsupport::SignedInUser user(QStringLiteral("1001"));
    startModule(0);
    const QString md5 = captureItem(u"history copy");
    const QString collected = collectItemFolderPath(QStringLiteral("1001"), md5);
    ASSERT_TRUE(copyDirectory(getDefaultItemDir() + md5, collected));
    // Overwrites the text in the collected folder alone. The history folder still says "history
    // copy", so the pasted text tells which of the two was used.
    QFile text(collected + QStringLiteral("/13_1"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(utf16Bytes(u"collected copy"));
    text.close();

    // The request says collect = false and the collected copy is still expected.
    send(8, command8(md5, false), m_editor->window());
    ASSERT_TRUE(waitUntil([&] { return m_editor->pastes().size() == 1; }));
    EXPECT_EQ(m_editor->editorText(), u"collected copy");
}

TEST_F(PasteFromHistoryTest, TheItemAlreadyOnTheClipboardIsPastedWithoutARebuild)
{
    startModule(0);
    const QString md5 = captureItem(u"again");
    send(8, command8(md5), m_editor->window());
    ASSERT_TRUE(waitUntil([&] { return m_editor->pastes().size() == 1; }));
    // Windows raises this number whenever the clipboard's content changes. If it is the same after
    // the second paste, only the keys were sent again.
    const DWORD sequence = GetClipboardSequenceNumber();

    // "listenClipbrd" is off: the paste's own change does not empty the last md5.
    send(8, command8(md5), m_editor->window());
    ASSERT_TRUE(waitUntil([&] { return m_editor->pastes().size() == 2; }));
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence) << "the clipboard was not rebuilt";
    EXPECT_EQ(m_editor->editorText(), u"againagain");
}

TEST_F(PasteFromHistoryTest, AnotherProgramsCopyInBetweenMakesTheSamePasteRebuild)
{
    startModule(0);
    const QString md5 = captureItem(u"mine");
    send(8, command8(md5), m_editor->window());
    ASSERT_TRUE(waitUntil([&] { return m_editor->pastes().size() == 1; }));

    // Unheard (the listener is off), so the last md5 still names the item.
    copyElsewhere();
    // The remembered md5 equals the requested one although the clipboard now holds foreign text.
    // Comparing md5s alone would send that text to the editor, so the paste has to notice the
    // change in between.
    ASSERT_EQ(manager()->lastPasteMd5(), md5);
    send(8, command8(md5), m_editor->window());
    ASSERT_TRUE(waitUntil([&] { return m_editor->pastes().size() == 2; }));
    EXPECT_EQ(m_editor->editorText(), u"minemine") << "not the other program's copy";
}

TEST_F(PasteFromHistoryTest, ARequestWithoutAWindowPastesIntoTheLastTarget)
{
    startModule(0);
    const QString md5 = captureItem(u"first");
    const QString other = captureItem(u"second");
    send(8, command8(md5), m_editor->window());
    ASSERT_TRUE(waitUntil([&] { return m_editor->pastes().size() == 1; }));
    // With the bystander in front, the second request must find the editor by the stored target
    // and not by the foreground window.
    SetForegroundWindow(m_bystander->window());

    send(8, command8(other), nullptr);
    ASSERT_TRUE(waitUntil([&] { return m_editor->pastes().size() == 2; }));
    EXPECT_EQ(m_editor->editorText(), u"firstsecond");
    EXPECT_EQ(keyStrokeCount(*m_bystander), 0);
}

TEST_F(PasteFromHistoryTest, Command8SendsNoKeysWithoutAnItemOnTheClipboardAndALiveTarget)
{
    startModule(0);
    const QString md5 = captureItem(u"never typed");
    // A handle that was once valid and is now dead, which differs from passing null.
    const HWND gone = m_zolq->createWindow(u"GoneClass", u"gone", false);
    m_zolq->destroyWindow(gone);
    // The order of the cases matters. The first three name the editor but fail on their item, and
    // the fourth still finds no stored target, which shows that a refused request does not store
    // its window.
    struct Case
    {
        const char *shows;
        QString md5;
        HWND target;
        const char *logged;
    } cases[] = {
        {"an empty md5", QString(), m_editor->window(), "no item"},
        {"an item that cannot be restored", QString(32, QLatin1Char('0')), m_editor->window(),
         "the item could not be put on the clipboard"},
        {"an md5 that is no md5", QStringLiteral("../..") + md5, m_editor->window(),
         "the item could not be put on the clipboard"},
        {"no target and none stored", md5, nullptr, "no live target window"},
        {"a target that is gone", md5, gone, "no live target window"},
    };
    copyElsewhere();
    const DWORD sequence = GetClipboardSequenceNumber();
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.shows);
        send(8, command8(entry.md5), entry.target);
        expectNoKeysAnywhere(100);
        // Holds for the last two cases as well, where the item itself is good: the target is
        // checked before the clipboard is touched.
        EXPECT_EQ(GetClipboardSequenceNumber(), sequence) << "the clipboard is left as it was";
        EXPECT_TRUE(componentLog().contains(QStringLiteral("KxMultiClipboardDataMgr::pasteItem no paste: ") +
                                            QLatin1String(entry.logged)));
        // The item's text must not show up in the log, even when its paste is refused.
        EXPECT_FALSE(componentLog().contains(QStringLiteral("never typed")));
    }
    // A refused paste does not count as the last one. Otherwise a later request for the same md5
    // could be taken for an item already on the clipboard.
    EXPECT_TRUE(manager()->lastPasteMd5().isEmpty());
}

TEST_F(PasteFromHistoryTest, ATargetDestroyedDuringTheDelayGetsNothingAndNoOtherWindowDoes)
{
    // The long delay leaves time between the command and the keys. The window is alive when the
    // command is handled and gone when the typing is due, so a check at the start alone would not
    // be enough.
    startModule(400);
    const QString md5 = captureItem(u"too late");
    send(8, command8(md5), m_editor->window());
    m_editor->destroyWindow(m_editor->window());
    expectNoKeysAnywhere(700);
    EXPECT_TRUE(componentLog().contains(QStringLiteral("MainWindow::onPostCtrlV nothing typed: the target window is gone")));
}

// ---- Command 34 ----

class PasteQueueTest : public PasteFromHistoryTest, public ::testing::WithParamInterface<int>
{
};

// The next item may replace the clipboard only after the editor has read the one before it. If the
// queue moved on sooner, a long post delay would make the editor receive a later text twice and
// miss an earlier one.
TEST_P(PasteQueueTest, ThreeQueuedItemsArePastedInOrderWhateverThePostDelay)
{
    startModule(GetParam());
    const QString one = captureItem(u"one");
    const QString two = captureItem(u"two");
    const QString three = captureItem(u"three");
    copyElsewhere();
    const DWORD sequence = GetClipboardSequenceNumber();

    send(34, command34({{one, false}, {two, false}, {three, false}}), m_editor->window());
    // The queue is filled while the message is handled, before any timer has run, so all three
    // items are still in it.
    EXPECT_EQ(manager()->pasteQueue().size(), 3);
    // 40 ms is well below the first wait, so the clipboard must still hold the bystander's copy.
    processEventsFor(40);
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence) << "the first paste waits 100 ms";

    ASSERT_TRUE(waitUntil([&] { return m_editor->pastes().size() == 3; }, 10000));
    EXPECT_EQ(pastedTexts(*m_editor), (std::vector<std::u16string>{u"one", u"two", u"three"}));
    EXPECT_EQ(m_editor->editorText(), u"onetwothree");
    EXPECT_TRUE(manager()->pasteQueue().isEmpty());
    EXPECT_EQ(keyStrokeCount(*m_bystander), 0);
}

// One delay is shorter and one longer than the 100 ms before the first paste, so the order cannot
// depend on which timer is due first.
INSTANTIATE_TEST_SUITE_P(PostDelay, PasteQueueTest, ::testing::Values(50, 400));

// The second request must be added to the running chain. It may not replace the entry still
// waiting, nor start a chain of its own that would paste in between.
TEST_F(PasteFromHistoryTest, AQueueArrivingWhileOneRunsIsPastedAfterIt)
{
    startModule(200);
    const QString one = captureItem(u"one");
    const QString two = captureItem(u"two");
    const QString three = captureItem(u"three");
    send(34, command34({{one, false}, {two, false}}), m_editor->window());
    // After the first Ctrl+V has gone and before the chain has ended.
    ASSERT_TRUE(waitUntil([&] { return m_editor->pastes().size() == 1; }));
    send(34, command34({{three, false}}), m_editor->window());

    ASSERT_TRUE(waitUntil([&] { return m_editor->pastes().size() == 3; }, 10000));
    // Time for a surplus paste to arrive. The comparison after it would show any item that was
    // pasted twice.
    processEventsFor(500);
    EXPECT_EQ(pastedTexts(*m_editor), (std::vector<std::u16string>{u"one", u"two", u"three"}));
}

TEST_F(PasteFromHistoryTest, QueuedEntriesWithoutItemDataAreSkippedAtOnce)
{
    const testsupport::SignedInUser user(QStringLiteral("1001"));
    startModule(0);
    const QString kept = captureItem(u"kept");
    const QString historyOnly = captureItem(u"history only");
    // Only the third entry can be pasted. The first has the form of an md5 but no item, the second
    // asks for a collected copy that user 1001 does not have, and the fourth is a path and not an
    // md5. The second shows that the queue does not fall back to the history copy when collect is
    // true.
    send(34,
         command34({{QString(32, QLatin1Char('0')), false},
                    {historyOnly, true},
                    {kept, false},
                    {QStringLiteral("../") + kept, false}}),
         m_editor->window());
    // Checked before events are processed: the unusable entries never enter the queue, so they
    // cost no waiting time between pastes.
    ASSERT_EQ(manager()->pasteQueue().size(), 1);
    EXPECT_EQ(manager()->pasteQueue().first().itemMd5, kept);
    ASSERT_TRUE(waitUntil([&] { return m_editor->pastes().size() == 1; }));
    processEventsFor(400);
    EXPECT_EQ(pastedTexts(*m_editor), std::vector<std::u16string>{u"kept"});

    send(34, command34({{historyOnly, true}}), m_editor->window());
    EXPECT_TRUE(manager()->pasteQueue().isEmpty()) << "nothing to queue, no timer";
}

TEST_F(PasteFromHistoryTest, AQueueWhoseTargetDiesSendsTheRestNowhere)
{
    startModule(0);
    const QString one = captureItem(u"one");
    const QString two = captureItem(u"two");
    const QString three = captureItem(u"three");
    send(34, command34({{one, false}, {two, false}, {three, false}}), m_editor->window());
    ASSERT_TRUE(waitUntil([&] { return m_editor->pastes().size() == 1; }));
    // The first paste has already sent keys to the editor, so the later check compares with this
    // number and not with zero.
    const int editorKeys = keyStrokeCount(*m_editor);
    m_editor->destroyWindow(m_editor->window());
    SetForegroundWindow(m_bystander->window());

    // The queue must run empty although its target is dead. If it stopped at the first failure,
    // the remaining entries would stay in front of the next request.
    ASSERT_TRUE(waitUntil([&] { return manager()->pasteQueue().isEmpty(); }, 5000));
    processEventsFor(400);
    EXPECT_EQ(keyStrokeCount(*m_editor), editorKeys);
    // The bystander is in front when the remaining two pastes are due, so keys sent to the
    // foreground window would be counted here. The log then has one refusal for each of the two.
    EXPECT_EQ(keyStrokeCount(*m_bystander), 0);
    EXPECT_EQ(componentLog().count(QStringLiteral("KxMultiClipboardDataMgr::onPasteItem no paste: no live target window")),
              2);
}

// ---- The whole way, with the listener on ----

// The module as loaded in "zolq.exe" (its own clipboard changes come from a
// program of the suite), listening, with a page that hears its messages.
class PasteRoundTripTest : public PasteFromHistoryTest
{
protected:
    // The process name and both settings are in place before startModule() creates the module.
    // Only this fixture turns the listener on, so here a paste's own clipboard change comes back
    // to the capture.
    void SetUp() override
    {
        PasteFromHistoryTest::SetUp();
        kplatform::control::setCurrentProcessImage(u"zolq.exe", u"C:\\Program Files\\Zolq\\zolq.exe");
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("listenClipbrd"), true);
        // Every copy of the suite, not only the document library's.
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("picklevel"), 1);
        m_host = std::make_unique<KCoreApplication>();
        m_pages = std::make_unique<SimulatedApplication>(u"kfabropage.exe", u"C:\\Kfabro\\kfabropage.exe");
        m_page = m_pages->createWindow(u"DCDF7F48-842B-461A-8728-48A398E28834_kfabropage",
                                       u"ThreadRunnerWindow_kfabropage");
        m_notepad = std::make_unique<SimulatedApplication>(u"notepad.exe", u"C:\\Windows\\notepad.exe");
    }
    // The module goes before the page and the application object. The base class destroys it
    // again, which then finds nothing to do. Empty names take back the process image, so later
    // tests do not run as "zolq.exe".
    void TearDown() override
    {
        KClpBrdModule::destroyInstance();
        m_notepad.reset();
        m_pages.reset();
        m_host.reset();
        kplatform::control::setCurrentProcessImage(std::u16string(), std::u16string());
        PasteFromHistoryTest::TearDown();
    }

    // Keeps the order of arrival and gives one entry for each message with this number, so the
    // size of the list counts the messages.
    std::vector<QString> pageMessages(ULONG_PTR number) const
    {
        std::vector<QString> texts;
        for (const auto &received : m_pages->receivedCopyData(m_page)) {
            if (received.dwData == number)
                texts.push_back(QString::fromLocal8Bit(reinterpret_cast<const char *>(received.bytes.data()),
                                                       static_cast<int>(received.bytes.size())));
        }
        return texts;
    }

    std::unique_ptr<KCoreApplication> m_host;
    std::unique_ptr<SimulatedApplication> m_pages;
    std::unique_ptr<SimulatedApplication> m_notepad;
    HWND m_page = nullptr;
};

TEST_F(PasteRoundTripTest, ACopyInZolqIsCapturedPastedIntoTheEditorAndTheOwnPasteIsNotCapturedAgain)
{
    startModule(50);
    ASSERT_TRUE(m_zolq->copy({ClipboardData::unicodeText(u"the whole way"), ClipboardData::html("<i>the whole way</i>")}));
    ASSERT_TRUE(waitUntil([&] { return pageMessages(5).size() == 1; }));
    // The message text is a list separated by semicolons, and its first field is the md5 of the
    // captured item.
    const QString md5 = pageMessages(5).front().section(QLatin1Char(';'), 0, 0);
    ASSERT_TRUE(isItemMd5(md5));
    // Has two uses: it puts foreign text on the clipboard, so the paste has to rebuild the item,
    // and it must not be captured itself, which the count of command 5 confirms later.
    ASSERT_TRUE(m_notepad->copy({ClipboardData::unicodeText(u"not the suite's")}));

    const DWORD before = GetClipboardSequenceNumber();
    send(8, command8(md5), m_editor->window());
    // The number changes within send(), before events are processed, as the item is put on the
    // clipboard at once.
    EXPECT_NE(GetClipboardSequenceNumber(), before);
    ASSERT_TRUE(waitUntil([&] { return m_editor->pastes().size() == 1; }));
    EXPECT_EQ(m_editor->editorText(), u"the whole way");

    // The paste's own change reaches the capture, which empties the last md5
    // and drops the change by its marker: no new item, no refreshed one.
    ASSERT_TRUE(waitUntil([&] { return manager()->lastPasteMd5().isEmpty(); }));
    testsupport::processEventsFor(300);
    EXPECT_EQ(pageMessages(5).size(), 1u);
    EXPECT_TRUE(pageMessages(35).empty());
    EXPECT_TRUE(componentLog().contains(QStringLiteral("isFilter fasle by KxClipboardSelfPastFilter")));

    // So the same item again is rebuilt, not taken for what is on the clipboard.
    const DWORD second = GetClipboardSequenceNumber();
    send(8, command8(md5), m_editor->window());
    // The opposite of the test with the listener off, where the number stays the same. Here the
    // capture has emptied the last md5, so the same request builds the item again.
    EXPECT_NE(GetClipboardSequenceNumber(), second);
    ASSERT_TRUE(waitUntil([&] { return m_editor->pastes().size() == 2; }));
    EXPECT_EQ(m_editor->editorText(), u"the whole waythe whole way");
    testsupport::processEventsFor(300);
    // The second paste brought its own clipboard change, and that one is dropped as well: still
    // one captured item and no refresh.
    EXPECT_EQ(pageMessages(5).size(), 1u);
    EXPECT_TRUE(pageMessages(35).empty());
}

// ---- The module's end ----

TEST_F(PasteFromHistoryTest, ThePastedItemStaysOnTheClipboardWhenTheModuleIsUnloaded)
{
    startModule(0);
    const QString md5 = captureItem(u"outlives the module");
    copyElsewhere();
    send(8, command8(md5), m_editor->window());
    ASSERT_TRUE(waitUntil([&] { return m_editor->pastes().size() == 1; }));

    KClpBrdModule::destroyInstance();
    // Objects left on the clipboard would point into a module that is gone. Zero means that the
    // content was turned into plain memory before the end, and the reads below get it from there.
    EXPECT_EQ(liveComObjects(), 0) << "the clipboard holds no object of the module";
    EXPECT_EQ(clipboardBytes(CF_UNICODETEXT), utf16Bytes(u"outlives the module"));
    EXPECT_EQ(QString::fromUtf8(clipboardBytes(cfHtmlFormat)).contains(QStringLiteral("<b>outlives the module</b>")),
              true);
    // The marker outlives the module too, along with the text and the HTML.
    EXPECT_EQ(clipboardBytes(cfIgnoreThisChange), QByteArray("null", 4));

    // Another program pastes it once more, after the module is gone.
    SimulatedApplication later(u"zolq.exe", u"C:\\Program Files\\Zolq\\zolq.exe");
    later.run([&] {
        SetForegroundWindow(later.window());
        INPUT inputs[4] = {};
        const WORD keys[4] = {VK_CONTROL, 'V', 'V', VK_CONTROL};
        // Indexes 0 and 1 are presses, 2 and 3 releases: Ctrl down, V down, V up, Ctrl up. Ctrl
        // has to be held for as long as V is down, or the program would see a plain letter.
        for (int i = 0; i < 4; ++i) {
            inputs[i].type = INPUT_KEYBOARD;
            inputs[i].ki.wVk = keys[i];
            inputs[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
        }
        // One call sends all four, so no other input can fall between them.
        SendInput(4, inputs, sizeof(INPUT));
    });
    ASSERT_TRUE(waitUntil([&] { return later.pastes().size() == 1; }));
    EXPECT_EQ(later.editorText(), u"outlives the module");
}

} // namespace
