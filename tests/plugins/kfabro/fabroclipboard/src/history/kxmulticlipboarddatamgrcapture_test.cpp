// The capture path of the history manager, through the platform's real
// clipboard with simulated programs copying. Most tests run the capture as the
// listener's worker would, on a thread of their own, so that each change is
// handled exactly once; the first and the last go through the started
// module's listener.
#include "kxmulticlipboarddatamgr.h"

#include "moduletestsupport.h"
#include "testsupport.h"

#include "itemdata.h"
#include "itemfolders.h"
#include "kclpbrdmodule.h"
#include "kxcollectitems.h"
#include "kxhistorysize.h"
#include "kxtagdata.h"
#include "kxlocalstorage.h"
#include "kxmulticlipdiskconnecter.h"
#include "kxmultiitemdata.h"

#include <jsonhelper.h>
#include <kcoreapplication.h>
#include <khost/control.h>
#include <kplatform/control.h>
#include <kplatform/simulation.h>
#include <ksettings.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <utime.h>

using clpbrd::KClpBrdModule;
using clpbrd::KxMultiClipboardDataMgr;
using clpbrd::KxMultiItemData;
using kplatform::control::ClipboardData;
using kplatform::control::OleClipboardData;
using kplatform::control::SimulatedApplication;
using testsupport::waitUntil;

namespace {

const char16_t kZolqPath[] = u"C:/Program Files/Zolq/office6/zolq.exe";
const char16_t kPageClass[] = u"DCDF7F48-842B-461A-8728-48A398E28834_kfabropage";
const char16_t kPageTitle[] = u"ThreadRunnerWindow_kfabropage";

QString textOf(const kplatform::control::ReceivedCopyData &received)
{
    return QString::fromLocal8Bit(reinterpret_cast<const char *>(received.bytes.data()),
                                  static_cast<int>(received.bytes.size()));
}

QImage picture(QRgb colour)
{
    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// What the manager's signals said, in order, as receivers on this thread hear it.
struct SignalLog
{
    QStringList added;
    QStringList triggers;
    QList<int> removed;
    QList<bool> full;
    QStringList updates;
};

class CaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("picklevel"), 1);
        m_host = std::make_unique<KCoreApplication>();
        m_pages = std::make_unique<SimulatedApplication>(u"kfabropage.exe", u"C:/Kfabro/kfabropage.exe");
        m_page = m_pages->createWindow(kPageClass, kPageTitle);
        m_zolq = std::make_unique<SimulatedApplication>(u"zolq.exe", kZolqPath);
        m_module = KClpBrdModule::instance();
        m_manager = m_module->multiClipboardDataMgr();
        ASSERT_NE(m_manager, nullptr);
        watch(m_manager);
    }
    void TearDown() override
    {
        KClpBrdModule::destroyInstance();
        m_zolq.reset();
        m_pages.reset();
        m_host.reset();
    }

    void watch(KxMultiClipboardDataMgr *manager)
    {
        QObject::connect(manager, &KxMultiClipboardDataMgr::itemAdded, &m_context,
                         [this](const QString &md5) { m_signals.added << md5; });
        QObject::connect(manager, &KxMultiClipboardDataMgr::copyTrigger, &m_context,
                         [this](const QString &exe) { m_signals.triggers << exe; });
        QObject::connect(manager, &KxMultiClipboardDataMgr::itemRemoved, &m_context,
                         [this](int index) { m_signals.removed << index; });
        QObject::connect(manager, &KxMultiClipboardDataMgr::collectionFull, &m_context,
                         [this](bool full) { m_signals.full << full; });
        QObject::connect(manager, &KxMultiClipboardDataMgr::update, &m_context,
                         [this](const QString &md5, bool) { m_signals.updates << md5; });
    }

    // One change handled as the listener's worker handles it, on a thread of
    // its own; the signals it emitted are delivered afterwards.
    void capture()
    {
        std::thread worker([this] {
            OleInitialize(nullptr);
            m_manager->notifyClipbrdDataChanged();
            OleUninitialize();
        });
        worker.join();
        QCoreApplication::processEvents();
    }

    void copyIn(SimulatedApplication &application, const std::vector<ClipboardData> &formats)
    {
        ASSERT_TRUE(application.copy(formats));
    }

    std::vector<QString> messages(ULONG_PTR number) const
    {
        std::vector<QString> texts;
        for (const auto &received : m_pages->receivedCopyData(m_page)) {
            if (received.dwData == number)
                texts.push_back(textOf(received));
        }
        return texts;
    }
    bool waitForMessages(ULONG_PTR number, size_t count)
    {
        return waitUntil([&] { return messages(number).size() >= count; });
    }
    // The page messages that belong to the changes made so far have all arrived:
    // a last copy from the suite is announced after them.
    void settle()
    {
        copyIn(*m_zolq, {ClipboardData::unicodeText(u"settle " +
                                                    kplatform::control::toUtf16(std::to_string(++m_settles)))});
        capture();
        const QString md5 = m_manager->recentItemMd5s().value(0);
        ASSERT_FALSE(md5.isEmpty());
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<QString> announced = messages(5);
            return !announced.empty() && md5Of(announced.back()) == md5;
        }));
    }

    // The item folders of the history (the storage folder is none).
    static QStringList itemFolders()
    {
        QStringList folders = QDir(getDefaultItemDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        folders.removeAll(QStringLiteral("storage"));
        return folders;
    }

    static QString md5Of(const QString &message5) { return message5.section(QLatin1Char(';'), 0, 0); }

    KxMultiItemData row(const QString &md5)
    {
        KxMultiItemData item;
        m_manager->localStorage()->get(md5, &item);
        return item;
    }

    clipboardtest::SessionRoot m_session;
    std::unique_ptr<KCoreApplication> m_host;
    std::unique_ptr<SimulatedApplication> m_pages;
    HWND m_page = nullptr;
    std::unique_ptr<SimulatedApplication> m_zolq;
    KClpBrdModule *m_module = nullptr;
    KxMultiClipboardDataMgr *m_manager = nullptr;
    QObject m_context;
    SignalLog m_signals;
    int m_settles = 0;
};

// ---- The main road ----

TEST_F(CaptureTest, ACopyInTheSuiteBecomesARowAFolderAndMessageFiveAndAgainMessageThirtyFive)
{
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("listenClipbrd"), true);
    m_module->start();
    ASSERT_TRUE(m_zolq->copy({ClipboardData::unicodeText(u"abc")}));
    ASSERT_TRUE(waitForMessages(5, 1));
    const QStringList fields = messages(5).front().split(QLatin1Char(';'));
    ASSERT_EQ(fields.size(), 4);
    const QString md5 = fields[0];
    EXPECT_TRUE(isItemMd5(md5));
    EXPECT_EQ(fields[1], QStringLiteral("zolq.exe"));
    EXPECT_EQ(fields[2], QStringLiteral("0"));
    EXPECT_EQ(fields[3], QString());

    EXPECT_TRUE(QFileInfo::exists(getDefaultItemDir() + md5 + QStringLiteral("/ft.lst")));
    // The view record follows the message, on the worker.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(getDefaultItemDir() + md5 + QStringLiteral("/viewdata")); }));
    const std::unique_ptr<KxMultiItemData> data = loadHistoryItemData(md5);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->type, 0x2);
    EXPECT_EQ(data->content, QStringLiteral("abc"));
    EXPECT_EQ(data->source, QStringLiteral("zolq.exe"));
    const KxMultiItemData stored = row(md5);
    EXPECT_EQ(stored.md5, md5);
    EXPECT_EQ(stored.type, 0x2);
    EXPECT_EQ(stored.realText, QStringLiteral("abc"));
    EXPECT_EQ(stored.showstate, 2);
    EXPECT_TRUE(stored.deletemark);
    EXPECT_TRUE(waitUntil([&] { return m_signals.added == QStringList{md5}; }));
    EXPECT_TRUE(waitUntil([&] { return m_signals.triggers == QStringList{QStringLiteral("zolq.exe")}; }));

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(m_zolq->copy({ClipboardData::unicodeText(u"abc")}));
    ASSERT_TRUE(waitForMessages(35, 1));
    const QVariantMap update = JsonHelper::convertStringToQJson(messages(35).front()).toVariantMap();
    EXPECT_EQ(update.value(QStringLiteral("md5")).toString(), md5);
    EXPECT_GE(update.value(QStringLiteral("timeStamp")).toString().toLongLong(), before);
    EXPECT_EQ(update.value(QStringLiteral("favorite")), QVariant(false));
    EXPECT_EQ(update.value(QStringLiteral("tag")).toString(), QString());
    EXPECT_EQ(update.value(QStringLiteral("folderid")).toString(), QString());
    EXPECT_EQ(update.value(QStringLiteral("showstate")).toInt(), 2);
    EXPECT_EQ(update.value(QStringLiteral("source")).toString(), QStringLiteral("zolq.exe"));
    EXPECT_EQ(row(md5).time, update.value(QStringLiteral("timeStamp")).toString().toLongLong());
    EXPECT_TRUE(waitUntil([&] { return m_signals.triggers.size() == 2; }));
    EXPECT_EQ(m_signals.added, QStringList{md5});
    EXPECT_EQ(messages(5).size(), 1u);
}

TEST_F(CaptureTest, OnlyTheSuitesProgramsAreCapturedBelowLevelTwo)
{
    struct GateCase
    {
        const char *name;
        std::u16string exeName;
        int pickLevel;
        bool captured;
    };
    const GateCase cases[] = {
        {"the word processor", u"zolq.exe", 1, true},
        {"the suite without regard to case", u"ZOLQ.EXE", 1, true},
        {"a name inside a suite name", u"f.exe", 1, false},
        {"another program", u"notepad.exe", 1, false},
        {"another program at level 2", u"notepad.exe", 2, true},
    };
    int round = 0;
    for (const GateCase &gate : cases) {
        SCOPED_TRACE(gate.name);
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("picklevel"), gate.pickLevel);
        SimulatedApplication program(gate.exeName, u"C:/Programs/" + gate.exeName);
        const size_t before = messages(5).size();
        copyIn(program, {ClipboardData::unicodeText(u"gate " + kplatform::control::toUtf16(std::to_string(++round)))});
        capture();
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("picklevel"), 1);
        settle();
        const std::vector<QString> announced = messages(5);
        ASSERT_EQ(announced.size(), before + (gate.captured ? 2 : 1));
        if (gate.captured) {
            const QString exeName = QString::fromStdU16String(gate.exeName);
            EXPECT_EQ(announced[before].section(QLatin1Char(';'), 1, 1), exeName);
            EXPECT_EQ(row(md5Of(announced[before])).source, exeName);
        }
    }
}

TEST_F(CaptureTest, AChangeEmptiesTheLastPastedMd5EvenWhenItIsDropped)
{
    m_manager->setLastPasteMd5(QStringLiteral("0123456789abcdef0123456789abcdef"));
    SimulatedApplication other(u"notepad.exe", u"C:/Windows/notepad.exe");
    copyIn(other, {ClipboardData::unicodeText(u"not ours")});
    capture();
    EXPECT_EQ(m_manager->lastPasteMd5(), QString());
}

TEST_F(CaptureTest, APasswordManagersSecretIsNeverStoredEvenAtLevelTwo)
{
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("picklevel"), 2);
    SimulatedApplication vault(u"keepass.exe", u"C:/Programs/keepass.exe");
    const struct
    {
        std::u16string marker;
        std::vector<unsigned char> bytes;
    } markers[] = {{u"ExcludeClipboardContentFromMonitorProcessing", {1}},
                   {u"Clipboard Viewer Ignore", {}},
                   {u"CanIncludeInClipboardHistory", {0, 0, 0, 0}}};
    for (const auto &marker : markers) {
        copyIn(vault, {ClipboardData::unicodeText(u"hunter2"), ClipboardData::registered(marker.marker, marker.bytes)});
        capture();
    }
    settle();
    EXPECT_EQ(messages(5).size(), 1u);
    EXPECT_EQ(itemFolders().size(), 1) << "the settle copy's";
}

TEST_F(CaptureTest, WhatEachKindOfCopyBecomes)
{
    struct KindCase
    {
        const char *name;
        std::vector<ClipboardData> formats;
        bool item;
        int type;
    };
    const std::vector<KindCase> cases = {
        {"text", {ClipboardData::unicodeText(u"some text")}, true, 0x2},
        {"HTML with a picture", {ClipboardData::html("<p>pic <img src=\"x.png\"></p>"),
                                 ClipboardData::png(picture(qRgb(200, 10, 10)))}, true, 0x10000},
        {"a bitmap with its DIBs", {ClipboardData::bitmap(picture(qRgb(10, 200, 10)))}, true, 0x4},
        {"files only", {ClipboardData::fileList({u"C:\\docs\\a.txt", u"C:\\docs\\b.txt"})}, false, 0},
    };
    for (const KindCase &kind : cases) {
        SCOPED_TRACE(kind.name);
        const size_t before = messages(5).size();
        const int triggers = m_signals.triggers.size();
        copyIn(*m_zolq, kind.formats);
        capture();
        EXPECT_EQ(m_signals.triggers.size(), triggers + 1) << "every capture that yields an md5";
        settle();
        const std::vector<QString> announced = messages(5);
        ASSERT_EQ(announced.size(), before + (kind.item ? 2 : 1));
        if (kind.item) {
            EXPECT_EQ(row(md5Of(announced[before])).type, kind.type);
        }
    }
}

TEST_F(CaptureTest, TheStorageAndStreamMediaOfAnOleCopyAreCaptured)
{
    const UINT storageFormat = RegisterClipboardFormatW(u"Embed Test Object");
    const UINT streamFormat = RegisterClipboardFormatW(u"Test Stream Medium");
    std::vector<unsigned char> streamBytes(4096 * 2);
    for (size_t i = 0; i < streamBytes.size(); ++i)
        streamBytes[i] = static_cast<unsigned char>(i * 7);
    ASSERT_TRUE(m_zolq->copyWithOle({OleClipboardData::global(CF_UNICODETEXT, {'o', 0, 'l', 0, 'e', 0, 0, 0}),
                                     OleClipboardData::storage(storageFormat, {{u"Contents", {9, 8, 7}}}),
                                     OleClipboardData::stream(streamFormat, streamBytes, streamBytes.size())}));
    capture();
    ASSERT_TRUE(waitForMessages(5, 1));
    const QString md5 = md5Of(messages(5).front());
    const QString folder = getDefaultItemDir() + md5 + QLatin1Char('/');
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("%1_%2").arg(storageFormat).arg(TYMED_ISTORAGE)));
    QFile stream(folder + QStringLiteral("%1_%2").arg(streamFormat).arg(TYMED_ISTREAM));
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    EXPECT_EQ(stream.readAll(), QByteArray(reinterpret_cast<const char *>(streamBytes.data()),
                                           static_cast<int>(streamBytes.size())));
    EXPECT_EQ(row(md5).realText, QStringLiteral("ole"));
}

// ---- Copies back to back ----

TEST_F(CaptureTest, ACopyMadeWhileTheLastCaptureEndsIsCapturedToo)
{
    // The second copy lands in the first capture's tail, after its content was read.
    bool copied = false;
    QObject::connect(
        m_manager, &KxMultiClipboardDataMgr::copyTrigger, &m_context,
        [this, &copied] {
            if (!copied)
                copied = m_zolq->copy({ClipboardData::unicodeText(u"second")});
        },
        Qt::DirectConnection);
    copyIn(*m_zolq, {ClipboardData::unicodeText(u"first")});
    capture();
    ASSERT_TRUE(copied);
    capture();
    ASSERT_TRUE(waitForMessages(5, 2)) << "the second copy is not taken for the first";
    EXPECT_EQ(row(md5Of(messages(5)[1])).realText, QStringLiteral("second"));
}

TEST_F(CaptureTest, TheLastOfCopiesAtNoGapIsAlwaysInTheHistory)
{
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("listenClipbrd"), true);
    m_module->start();
    // Each round's last copy follows its others at no gap, while they are captured.
    for (int round = 1; round <= 8; ++round) {
        SCOPED_TRACE(round);
        const std::u16string prefix = u"burst " + kplatform::control::toUtf16(std::to_string(round)) + u" ";
        for (int i = 1; i <= 5; ++i) {
            const ClipboardData text = ClipboardData::unicodeText(prefix + kplatform::control::toUtf16(std::to_string(i)));
            // As a program does when the capture has the clipboard open: again at once.
            ASSERT_TRUE(waitUntil([&] { return m_zolq->copy({text}); }));
        }
        const QString last = QString::fromStdU16String(prefix + u"5");
        EXPECT_TRUE(waitUntil([&] {
            const std::vector<QString> announced = messages(5);
            return !announced.empty() && row(md5Of(announced.back())).realText == last;
        })) << "the last copy was captured";
    }
}

// ---- New items ----

TEST_F(CaptureTest, TheDeleteMarkFollowsStartHistory)
{
    struct HistoryCase
    {
        QVariant startHistory;
        bool deletemark;
    };
    int round = 0;
    for (const HistoryCase &history : {HistoryCase{QVariant(), true}, HistoryCase{1, false}, HistoryCase{0, true},
                                       HistoryCase{2, true}}) {
        SCOPED_TRACE(history.startHistory.toString().toStdString());
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("startHistory"), history.startHistory);
        const size_t before = messages(5).size();
        copyIn(*m_zolq, {ClipboardData::unicodeText(u"history " + kplatform::control::toUtf16(std::to_string(++round)))});
        capture();
        ASSERT_TRUE(waitForMessages(5, before + 1));
        const QString md5 = md5Of(messages(5)[before]);
        EXPECT_EQ(row(md5).deletemark, history.deletemark);
        EXPECT_EQ(loadHistoryItemData(md5)->deletemark, history.deletemark);
    }
}

TEST_F(CaptureTest, TheHundredAndFirstItemPushesTheOldestOutOfTheRecentList)
{
    QStringList md5s;
    for (int i = 1; i <= 101; ++i) {
        copyIn(*m_zolq, {ClipboardData::unicodeText(u"item " + kplatform::control::toUtf16(std::to_string(i)))});
        capture();
        ASSERT_TRUE(waitForMessages(5, static_cast<size_t>(i)));
        md5s.prepend(md5Of(messages(5)[static_cast<size_t>(i - 1)]));
        if (i == 100) {
            EXPECT_EQ(m_signals.full, QList<bool>{true});
            EXPECT_TRUE(m_signals.removed.isEmpty());
        }
    }
    EXPECT_EQ(m_signals.removed, QList<int>{99});
    EXPECT_EQ(m_signals.full, (QList<bool>{true, true}));
    EXPECT_EQ(m_signals.added.size(), 101);
    const QStringList recent = m_manager->recentItemMd5s();
    EXPECT_EQ(recent, md5s.mid(0, 100));
    EXPECT_EQ(m_manager->indexOfRecentItem(md5s.first()), 0);
    EXPECT_EQ(m_manager->indexOfRecentItem(md5s.last()), -1);
    // The item left the list, not the history.
    EXPECT_TRUE(m_manager->localStorage()->isItemExist(md5s.last()));
}

TEST_F(CaptureTest, TheStorageStateReportsAFullHistoryAndALowDisk)
{
    struct StateCase
    {
        const char *name;
        bool exists;
        qint64 folderBytes;
        quint64 freeBytes;
        int state;
    };
    const StateCase cases[] = {
        {"room", true, 1073741823, 1048576, 0},
        {"a full history", true, 1073741824, 1048576, 1},
        {"a low disk", true, 10, 1048575, 2},
        {"both: the disk wins", true, 1073741824, 0, 2},
        {"no history folder", false, 0, 1ull << 40, 2},
    };
    for (const StateCase &state : cases) {
        EXPECT_EQ(KxMultiClipboardDataMgr::storageState(state.exists, state.folderBytes, state.freeBytes), state.state)
            << state.name;
    }

    // A sparse file makes the history 1 GiB without the disk's bytes.
    QFile big(getStorageDir() + QStringLiteral("big.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(1073741824));
    big.close();
    // No capture walks the folder: the walk off the capture path sees the file.
    m_manager->historySize().check();
    ASSERT_TRUE(waitUntil([&] { return m_manager->historySize().bytes() >= 1073741824; }));
    copyIn(*m_zolq, {ClipboardData::unicodeText(u"into a full history")});
    capture();
    ASSERT_TRUE(waitForMessages(5, 1));
    EXPECT_EQ(messages(5).front().section(QLatin1Char(';'), 2, 2), QStringLiteral("1"));
}

TEST_F(CaptureTest, ACaptureAfterAnIdleMinuteOrHourNeverWalksTheHistoryFolder)
{
    // The walks and the posts that would run them, counted; the clock moved
    // by hand.
    clpbrd::KxHistorySize &size = m_manager->historySize();
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::atomic<int> walks{0};
    std::vector<std::function<void()>> posted;
    size.setClock([&] { return now; });
    size.setWalk([&] {
        ++walks;
        return qint64(1073741824) - 100;
    });
    size.setPost([&](std::function<void()> task) { posted.push_back(std::move(task)); });
    size.check();
    ASSERT_EQ(posted.size(), 1u);
    posted.front()();
    ASSERT_EQ(walks, 1);
    ASSERT_EQ(size.bytes(), qint64(1073741824) - 100);

    // A minute without copies, then a copy: the kept figure crosses 1 GiB
    // with the new item's folder, without a walk.
    now += 61000;
    copyIn(*m_zolq, {ClipboardData::unicodeText(u"after a minute")});
    capture();
    ASSERT_TRUE(waitForMessages(5, 1));
    EXPECT_EQ(walks, 1);
    EXPECT_EQ(posted.size(), 1u) << "nothing is asked of the runner either";
    EXPECT_EQ(messages(5).back().section(QLatin1Char(';'), 2, 2), QStringLiteral("1"));
    EXPECT_GE(size.bytes(), qint64(1073741824));

    // An idle hour: the capture asks for a walk off its path and reads the
    // kept figure.
    now += clpbrd::KxHistorySize::kRecheckMs;
    copyIn(*m_zolq, {ClipboardData::unicodeText(u"after an hour")});
    capture();
    ASSERT_TRUE(waitForMessages(5, 2));
    EXPECT_EQ(walks, 1) << "the capture did not walk";
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_EQ(messages(5).back().section(QLatin1Char(';'), 2, 2), QStringLiteral("1"));

    // The walk corrects the figure; the deletion of both items takes their
    // folders off it.
    size.setWalk([&] {
        ++walks;
        return qint64(5000);
    });
    posted.back()();
    EXPECT_EQ(walks, 2);
    EXPECT_EQ(size.bytes(), 5000);
    const qint64 folders = getFolderSize(itemFolderPath(m_manager->recentItemMd5s().value(0), false)) +
                           getFolderSize(itemFolderPath(m_manager->recentItemMd5s().value(1), false));
    ASSERT_GT(folders, 0);
    m_manager->deleteItem(m_manager->recentItemMd5s().value(0), false, false);
    m_manager->deleteItem(m_manager->recentItemMd5s().value(1), false, false);
    EXPECT_EQ(size.bytes(), 5000 - folders);
}

TEST_F(CaptureTest, TheKeptHistorySizeHoldsEachCapturedFolderWholeAndNothingOfAFailedCapture)
{
    clpbrd::KxHistorySize &size = m_manager->historySize();
    std::vector<std::function<void()>> posted;
    size.setWalk([] { return qint64(0); });
    size.setPost([&](std::function<void()> task) { posted.push_back(std::move(task)); });
    size.check();
    ASSERT_EQ(posted.size(), 1u);
    posted.front()();
    ASSERT_EQ(size.bytes(), 0);

    // The figure holds every file of the new folder, the view record
    // included, by the time page message 5 reports it.
    copyIn(*m_zolq, {ClipboardData::unicodeText(u"counted whole")});
    capture();
    ASSERT_TRUE(waitForMessages(5, 1));
    const QString folder = itemFolderPath(md5Of(messages(5).front()), false);
    EXPECT_TRUE(QFileInfo::exists(itemFilePath(folder, QStringLiteral("viewdata"))));
    const qint64 counted = getFolderSize(folder);
    ASSERT_GT(counted, 0);
    EXPECT_EQ(size.bytes(), counted);

    // A row that cannot be written takes the folder away, and with it what
    // the folder added.
    m_manager->localStorage()->close();
    copyIn(*m_zolq, {ClipboardData::unicodeText(u"never stored")});
    capture();
    EXPECT_EQ(itemFolders().size(), 1);
    EXPECT_EQ(size.bytes(), counted);
    EXPECT_EQ(messages(5).size(), 1u);
}

TEST_F(CaptureTest, TheHistoryIsTrimmedWhileTheSuiteRunsOnceItOutgrowsItsSizeByATenth)
{
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("clipbrdCacheDataNum"), 5);
    khost::control::signIn({QStringLiteral("2002"), QString(), QString(), QString()});
    ASSERT_TRUE(waitUntil([&] {
        QVariantMap answer;
        return m_manager->collectItems()->queryItems(QString(), answer);
    }));
    // A folder's entry is no history item: it neither counts nor goes. The
    // favourites have the folder too, as the history's folders follow theirs.
    m_manager->addFolderRequest(QStringLiteral(R"({"requestKey":"k","folder":"Stays"})"));
    QVariantMap folders;
    ASSERT_TRUE(m_manager->localStorage()->queryFolders(QString(), folders));
    const QString folderId =
        folders.value(QStringLiteral("data")).toList().value(0).toMap().value(QStringLiteral("folderid")).toString();
    ASSERT_TRUE(m_manager->localStorage()->isItemExist(folderId));
    const auto items = [this] {
        int count = -1;
        m_manager->localStorage()->countHistoryItems(count);
        return count;
    };
    QString favourite;
    for (int i = 1; i <= 15; ++i) {
        copyIn(*m_zolq, {ClipboardData::unicodeText(u"day " + kplatform::control::toUtf16(std::to_string(i)))});
        capture();
        if (i == 1) {
            ASSERT_TRUE(waitForMessages(5, 1));
            favourite = md5Of(messages(5).front());
            ASSERT_TRUE(m_manager->collectItems()->collectItem(favourite, true));
        }
    }
    testsupport::processEventsFor(300);
    EXPECT_EQ(items(), 15) << "ten more than its size is not yet too many";

    copyIn(*m_zolq, {ClipboardData::unicodeText(u"day 16")});
    capture();
    // The trim runs on a runner of its own: its end is its last folder gone.
    EXPECT_TRUE(waitUntil([&] { return itemFolders().size() == 6; })) << "the newest five and the favourite";
    EXPECT_EQ(items(), 6);
    EXPECT_TRUE(m_manager->localStorage()->isItemExist(favourite));
    EXPECT_TRUE(m_manager->localStorage()->isItemExist(folderId));
    khost::control::signOut();
}

// ---- Item folders a crash left ----

TEST_F(CaptureTest, AnItemFolderThatLacksAFileOfItsItemIsNoItemAndTheNextCopyWritesItAfresh)
{
    for (const char *lost : {"ft.lst", "itemdata"}) {
        SCOPED_TRACE(lost);
        const std::u16string text = u"half written " + kplatform::control::toUtf16(lost);
        const size_t before = messages(5).size();
        copyIn(*m_zolq, {ClipboardData::unicodeText(text)});
        capture();
        ASSERT_TRUE(waitForMessages(5, before + 1));
        const QString md5 = md5Of(messages(5)[before]);
        // As the process left it when it was killed mid-copy: no row, a file short.
        ASSERT_TRUE(m_manager->localStorage()->removeItem(md5));
        ASSERT_TRUE(QFile::remove(getDefaultItemDir() + md5 + QLatin1Char('/') + QLatin1String(lost)));

        copyIn(*m_zolq, {ClipboardData::unicodeText(text)});
        capture();
        ASSERT_TRUE(waitForMessages(5, before + 2)) << "announced as the new item it is";
        EXPECT_EQ(md5Of(messages(5)[before + 1]), md5);
        for (const char *file : {"ft.lst", "itemdata", "13_1"})
            EXPECT_TRUE(QFileInfo::exists(getDefaultItemDir() + md5 + QLatin1Char('/') + QLatin1String(file))) << file;
        EXPECT_TRUE(m_manager->localStorage()->isItemExist(md5));
        EXPECT_TRUE(clpbrd::KxMultiClipDiskConnecter().disk2Clipboard(md5, false)) << "it pastes";
    }
}

TEST_F(CaptureTest, TheStartLeavesTheHistoryFolderHoldingWhatTheHistoryNames)
{
    const QString history = getDefaultItemDir();
    const auto plant = [&history](const QString &name, const QByteArray &file) {
        ASSERT_TRUE(QDir().mkpath(history + name));
        QFile data(history + name + QStringLiteral("/13_1"));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        data.write(file);
    };
    // An item of the history whose view record the crash cut off.
    copyIn(*m_zolq, {ClipboardData::unicodeText(u"kept")});
    capture();
    ASSERT_TRUE(waitForMessages(5, 1));
    const QString kept = md5Of(messages(5).front());
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(history + kept + QStringLiteral("/viewdata")); }));
    ASSERT_TRUE(QFile::remove(history + kept + QStringLiteral("/viewdata")));
    // A capture's own folder, an item folder no row names, and what is no item.
    const QString capture = QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");
    plant(capture, QByteArray(4096, 'c'));
    const QString orphan = QStringLiteral("00112233445566778899aabbccddeeff");
    plant(orphan, "o");
    const QString other = QStringLiteral("not an item");
    plant(other, "n");
    QFile storageCopy(getStorageDir() + QStringLiteral("copy.stg"));
    ASSERT_TRUE(storageCopy.open(QIODevice::WriteOnly));
    storageCopy.close();

    m_module->start();
    ASSERT_TRUE(waitUntil([&] { return !m_manager->sweepingHistoryFolder(); }));
    EXPECT_FALSE(QFileInfo::exists(history + capture));
    EXPECT_FALSE(QFileInfo::exists(history + orphan));
    EXPECT_TRUE(QFileInfo::exists(history + other)) << "only the md5 rule names item folders";
    EXPECT_TRUE(storageCopy.exists()) << "the storage folder is no item's";
    EXPECT_TRUE(m_manager->localStorage()->isItemExist(kept));
    QFile view(history + kept + QStringLiteral("/viewdata"));
    ASSERT_TRUE(view.open(QIODevice::ReadOnly)) << "the view record is back";
    QDataStream stream(&view);
    stream.setVersion(QDataStream::Qt_5_0);
    QString md5;
    qint32 type = 0;
    QString content;
    stream >> md5 >> type >> content;
    EXPECT_EQ(md5, kept);
    EXPECT_EQ(type, 0x2);
    EXPECT_EQ(content, QStringLiteral("kept"));
}

TEST_F(CaptureTest, TheStartsSweepLeavesWhatCapturesAndArrivalsMakeBesideIt)
{
    const QString history = getDefaultItemDir();
    const auto plant = [&history](const QString &name, const QDateTime &changed) {
        ASSERT_TRUE(QDir().mkpath(history + name));
        QFile data(history + name + QStringLiteral("/13_1"));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        data.write("d");
        data.close();
        const utimbuf times{changed.toSecsSinceEpoch(), changed.toSecsSinceEpoch()};
        ASSERT_EQ(::utime(QFile::encodeName(history + name).constData(), &times), 0);
    };
    // The sweep runs beside the captures: a folder changed after the start is
    // one a capture or an arriving item is making while the sweep looks.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString leftOver = QStringLiteral("00112233445566778899aabbccddeeff");
    plant(leftOver, now.addSecs(-60));
    const QString captureFolder = QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");
    plant(captureFolder, now.addSecs(60));
    const QString arriving = QStringLiteral("ffeeddccbbaa99887766554433221100");
    plant(arriving, now.addSecs(60));
    m_module->start();
    // A capture beside the sweep, whose folder the rows name only at its end.
    copyIn(*m_zolq, {ClipboardData::unicodeText(u"beside the sweep")});
    capture();
    ASSERT_TRUE(waitForMessages(5, 1));
    const QString captured = md5Of(messages(5).front());
    ASSERT_TRUE(waitUntil([&] { return !m_manager->sweepingHistoryFolder(); }));
    EXPECT_FALSE(QFileInfo::exists(history + leftOver)) << "what no row named before the start goes";
    EXPECT_TRUE(QFileInfo::exists(history + captureFolder)) << "a capture's folder changed after the start stays";
    EXPECT_TRUE(QFileInfo::exists(history + arriving)) << "an item folder changed after the start stays";
    EXPECT_TRUE(m_manager->localStorage()->isItemExist(captured));
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(history + captured + QStringLiteral("/viewdata")); }));
    EXPECT_TRUE(QFileInfo::exists(history + captured + QStringLiteral("/itemdata")));
}

// ---- Store failures ----

TEST_F(CaptureTest, ARowThatCannotBeWrittenFailsTheCaptureAndTheNextCopyCapturesAfresh)
{
    m_manager->localStorage()->close();
    copyIn(*m_zolq, {ClipboardData::unicodeText(u"lost?")});
    capture();
    EXPECT_TRUE(m_signals.triggers.isEmpty());
    EXPECT_TRUE(m_signals.added.isEmpty());
    testsupport::processEventsFor(200);
    EXPECT_TRUE(messages(5).empty());
    EXPECT_TRUE(itemFolders().isEmpty());

    m_manager->localStorage()->open(getClipboardHomeDir() + QStringLiteral("clipbrd.db"));
    copyIn(*m_zolq, {ClipboardData::unicodeText(u"lost?")});
    capture();
    ASSERT_TRUE(waitForMessages(5, 1));
    const QString md5 = md5Of(messages(5).front());
    EXPECT_TRUE(m_manager->localStorage()->isItemExist(md5));
    EXPECT_EQ(m_signals.added, QStringList{md5});
    EXPECT_TRUE(messages(35).empty());
}

TEST_F(CaptureTest, AKnownItemWhoseRowIsGoneGetsItBackAsANewItem)
{
    copyIn(*m_zolq, {ClipboardData::unicodeText(u"row goes")});
    capture();
    ASSERT_TRUE(waitForMessages(5, 1));
    const QString md5 = md5Of(messages(5).front());
    ASSERT_TRUE(m_manager->localStorage()->removeItem(md5));

    copyIn(*m_zolq, {ClipboardData::unicodeText(u"row goes")});
    capture();
    ASSERT_TRUE(waitForMessages(5, 2));
    EXPECT_EQ(md5Of(messages(5)[1]), md5);
    const KxMultiItemData restored = row(md5);
    EXPECT_EQ(restored.md5, md5);
    EXPECT_EQ(restored.type, 0x2);
    EXPECT_EQ(restored.realText, QStringLiteral("row goes"));
    EXPECT_EQ(restored.showstate, 2);
    EXPECT_EQ(m_signals.added, (QStringList{md5, md5}));
    EXPECT_TRUE(messages(35).empty());
}

TEST_F(CaptureTest, AKnownItemWhoseRowCannotBeUpdatedSendsNothing)
{
    copyIn(*m_zolq, {ClipboardData::unicodeText(u"update fails")});
    capture();
    ASSERT_TRUE(waitForMessages(5, 1));
    m_manager->localStorage()->close();
    copyIn(*m_zolq, {ClipboardData::unicodeText(u"update fails")});
    capture();
    testsupport::processEventsFor(200);
    EXPECT_TRUE(messages(35).empty());
    EXPECT_EQ(m_signals.triggers.size(), 1);
}

// ---- Known items and favourites ----

TEST_F(CaptureTest, ARepeatedCopyOfACollectedItemSaysSoAndUpdatesTheFavourite)
{
    khost::control::signIn({QStringLiteral("2002"), QString(), QString(), QString()});
    ASSERT_TRUE(waitUntil([&] {
        QVariantMap answer;
        return m_manager->collectItems()->queryItems(QString(), answer);
    }));
    copyIn(*m_zolq, {ClipboardData::unicodeText(u"favourite")});
    capture();
    ASSERT_TRUE(waitForMessages(5, 1));
    const QString md5 = md5Of(messages(5).front());
    ASSERT_TRUE(m_manager->localStorage()->addTag(QStringLiteral("work"), clpbrd::KxTagData{QStringLiteral("work"), 1}));
    ASSERT_TRUE(m_manager->localStorage()->setItemTag(md5, QStringLiteral("work")));
    ASSERT_TRUE(m_manager->collectItems()->collectItem(md5, true));

    copyIn(*m_zolq, {ClipboardData::unicodeText(u"favourite")});
    capture();
    ASSERT_TRUE(waitForMessages(35, 1));
    const QVariantMap update = JsonHelper::convertStringToQJson(messages(35).front()).toVariantMap();
    EXPECT_EQ(update.value(QStringLiteral("favorite")), QVariant(true));
    EXPECT_EQ(update.value(QStringLiteral("tag")).toString(), QStringLiteral("d29yaw==")); // "work"
    EXPECT_TRUE(waitUntil([&] { return m_signals.updates == QStringList{md5}; }));
    khost::control::signOut();
}

// ---- Threads ----

TEST_F(CaptureTest, StoppingTheModuleWhileACaptureRunsWaitsForItAndEndsTheManagerOnThisThread)
{
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("listenClipbrd"), true);
    m_module->start();
    std::atomic<QThread *> destroyedOn{nullptr};
    QObject::connect(m_manager, &QObject::destroyed, [&destroyedOn] { destroyedOn = QThread::currentThread(); });

    SimulatedApplication slow(u"qir.exe", u"C:/Program Files/Zolq/office6/qir.exe");
    const UINT format = RegisterClipboardFormatW(u"Slow Test Cells");
    slow.delayRendering(format, 1500);
    ASSERT_TRUE(slow.copy({ClipboardData::unicodeText(u"cells"), ClipboardData::registered(u"Slow Test Cells", {'c'}, true)}));
    // The worker is inside the capture, waiting for the cells to render.
    ASSERT_TRUE(waitUntil([&] { return slow.renderRequests(format) >= 1; }));

    KClpBrdModule::destroyInstance();
    EXPECT_EQ(destroyedOn.load(), QThread::currentThread());
    EXPECT_EQ(FindWindowW(u"FabroClipboardWnd", nullptr), nullptr);
    m_manager = nullptr;
    testsupport::processEventsFor(200);
    EXPECT_TRUE(messages(5).empty());
}

TEST_F(CaptureTest, TheEndWithAnOwnerThatNeverRendersAsksItOnceAndReturns)
{
    // The clipboard's wait for an owner, shortened from Windows's 30 seconds.
    kplatform::control::setClipboardOwnerTimeout(300);
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("listenClipbrd"), true);
    m_module->start();
    SimulatedApplication hung(u"qir.exe", u"C:/Program Files/Zolq/office6/qir.exe");
    const UINT format = RegisterClipboardFormatW(u"Hung Test Cells");
    const UINT later = RegisterClipboardFormatW(u"Later Test Cells");
    hung.delayRendering(format, -1);
    ASSERT_TRUE(hung.copy({ClipboardData::unicodeText(u"cells"), ClipboardData::registered(u"Hung Test Cells", {'c'}, true),
                           ClipboardData::registered(u"Later Test Cells", {'d'}, true)}));
    ASSERT_TRUE(waitUntil([&] { return hung.renderRequests(format) >= 1; }));

    KClpBrdModule::destroyInstance();
    m_manager = nullptr;
    EXPECT_EQ(FindWindowW(u"FabroClipboardWnd", nullptr), nullptr);
    // The owner answers again: what it was sent meanwhile reaches it before this.
    hung.releaseRendering();
    hung.run([] {});
    EXPECT_EQ(hung.renderRequests(format), 1) << "the capture asked the hung owner no more";
    EXPECT_EQ(hung.renderRequests(later), 0) << "nor for a later format";
}

} // namespace
