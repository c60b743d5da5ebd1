/*
 * Feeds page stages to the performance helper under a clock that stands still until a test moves
 * it, then reads back the events it posted, so each duration can be checked to the millisecond.
 * Stage 0 or a mark opens a page's record, later stages stamp it and may send an event, and stage
 * 5 or the page's destruction removes it. The helper is one shared instance, so its records and
 * page type carry over between tests, while posted events, clock and log are reset for each.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include "kfabroclock.h"
#include "kfabrowebpageperfhelper.h"

#include <kfabrolog.h>
#include <khost/control.h>
#include <ksettings.h>

#include <QCoreApplication>
#include <QFile>

#include <memory>

namespace control = khost::control;

namespace {

class WebPagePerfTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        control::clearPostedEvents();
        // Every test starts at 1000 ms, so a stage 0 recorded before the clock is moved stamps an
        // entrance time of 1000.
        fabro::detail::setFixedClock(1000);
        QCoreApplication::setApplicationName("Vyp");
        // Plain lines, for the log's test.
        KCommonSettings settings;
        settings.setValue("FabroLogEnc", false);
        settings.sync();
        // The log object is dropped so that the next one picks up the plain-text setting; TearDown
        // drops it again to keep that choice from later tests.
        KFabroLog::releaseInstance();
    }
    void TearDown() override
    {
        fabro::detail::resetClock();
        QCoreApplication::setApplicationName(QString());
        KFabroLog::releaseInstance();
    }

    static KFabroWebPagePerfHelper *perf() { return KFabroWebPagePerfHelper::instance(); }
    // Keeps only the performance events, in the order they were posted, so that index 0 is the
    // first report and other events do not disturb the counts.
    static QList<QHash<QString, QString>> sent()
    {
        QList<QHash<QString, QString>> fields;
        for (const auto &event : control::postedEvents()) {
            if (event.name == "fabro_common_webpage_perf")
                fields.append(event.params);
        }
        return fields;
    }
    static void at(qint64 ms) { fabro::detail::setFixedClock(ms); }

    testsupport::TemporaryRoot root;
};

// The stages fall at 1000, 1100, 1350 and 1500. Creation took 1100 - 1000 = 100, the load 1350 -
// 1100 = 250, the script 1500 - 1100 = 400 and the whole 1500 - 1000 = 500. The script's time runs
// from the browser's creation, so it includes the load.
TEST_F(WebPagePerfTest, TheStagesOfAPageGiveTheirDurations)
{
    QObject page;
    perf()->recordStage(&page, 0, "shop");
    at(1100);
    perf()->recordStage(&page, 1, "shop");
    EXPECT_TRUE(sent().isEmpty()) << "stages 0 and 1 only stamp";
    at(1350);
    perf()->recordStage(&page, 2, "shop");
    at(1500);
    perf()->recordStage(&page, 4, "shop");
    ASSERT_EQ(sent().size(), 2);
    const auto loaded = sent().at(0);
    EXPECT_EQ(loaded.value("load_type"), "webloadsuc");
    EXPECT_EQ(loaded.value("cef_time"), "100");
    EXPECT_EQ(loaded.value("webload_time"), "250");
    EXPECT_EQ(loaded.value("pagetype"), "shop");
    EXPECT_EQ(loaded.value("version"), "5.0");
    EXPECT_EQ(loaded.value("apptype"), "vyp");
    const auto script = sent().at(1);
    EXPECT_EQ(script.value("load_type"), "jsinit");
    EXPECT_EQ(script.value("cef_time"), "100");
    EXPECT_EQ(script.value("jsinit_time"), "400");
    EXPECT_EQ(script.value("total_time"), "500");
    EXPECT_FALSE(script.contains("webload_time"));

    QFile log(KFabroLog::instance()->logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("KFabroWebPagePerfHelper shop:load_type:jsinit;cef_time:100;jsinit_time:400;total_time:500;"));
}

TEST_F(WebPagePerfTest, AFailureAfterALoadMeasuresUpToTheFailureAndTellsTheNetworkState)
{
    QObject page;
    perf()->recordStage(&page, 0, "shop");
    perf()->recordStage(&page, 1, "shop");
    at(1200);
    perf()->recordStage(&page, 2, "shop");
    at(1700);
    perf()->recordStage(&page, 3, "shop");
    ASSERT_EQ(sent().size(), 2);
    EXPECT_EQ(sent().at(1).value("load_type"), "webloadfai");
    // The failure at 1700 is measured from the creation at 1000, giving 700. Measured from the
    // successful load at 1200 it would be 500.
    EXPECT_EQ(sent().at(1).value("webload_time"), "700");
    // The machine running the test may be online or not, so only the form of the value is checked.
    EXPECT_TRUE(sent().at(1).value("is_online") == "1" || sent().at(1).value("is_online") == "0");
}

TEST_F(WebPagePerfTest, APageWithoutRecordIsNeitherStampedNorReported)
{
    QObject page;
    perf()->recordStage(&page, 2, "shop");
    perf()->recordStage(&page, 4, "shop");
    // A null page is ignored even at stage 0, which would open a record for a real one.
    perf()->recordStage(nullptr, 0, "shop");
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(perf()->stampsOf(&page), nullptr);
}

TEST_F(WebPagePerfTest, AMarkedPageWithoutStageZeroMeasuresFromTheEpoch)
{
    QObject page;
    // Marking opens a record by itself, with the entrance time still 0. Creation at 5000 therefore
    // reports 5000 - 0 = 5000.
    perf()->markPage(&page, true);
    at(5000);
    perf()->recordStage(&page, 1, "shop");
    perf()->recordStage(&page, 2, "shop");
    ASSERT_EQ(sent().size(), 1);
    EXPECT_EQ(sent().at(0).value("cef_time"), "5000");
}

TEST_F(WebPagePerfTest, AMarkedPageIsFinishedByItsScriptWhileAnUnmarkedOneReportsAgain)
{
    QObject marked;
    QObject unmarked;
    for (QObject *page : {&marked, &unmarked})
        perf()->recordStage(page, 0, "shop");
    perf()->markPage(&marked, true);
    for (QObject *page : {&marked, &unmarked})
        perf()->recordStage(page, 4, "shop");
    ASSERT_EQ(sent().size(), 2);
    at(3000);
    perf()->recordStage(&marked, 2, "shop");
    // Stage 0 at 3000 does not restart a finished page either: its entrance time stays 1000, as
    // checked below.
    perf()->recordStage(&marked, 0, "shop");
    EXPECT_EQ(sent().size(), 2) << "a marked page sends nothing more";
    EXPECT_EQ(perf()->stampsOf(&marked)->entranceTime, 1000);
    perf()->recordStage(&unmarked, 2, "shop");
    EXPECT_EQ(sent().size(), 3);
    EXPECT_EQ(perf()->stampsOf(&unmarked)->webLoadTime, 3000);
}

TEST_F(WebPagePerfTest, AStageOutsideTheTableStampsNothingButSetsThePageType)
{
    QObject page;
    perf()->recordStage(&page, 0, "shop");
    // The page type is shared by the whole helper and is set before the stage is judged, so even
    // an unknown stage changes it.
    perf()->recordStage(&page, 9, "other");
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(perf()->pageType(), "other");
    EXPECT_EQ(perf()->stampsOf(&page)->webLoadTime, 0);
}

TEST_F(WebPagePerfTest, ARecordGoesWithItsPageMarkedOrNot)
{
    // Counts are compared with this starting value, since the shared instance may still hold
    // records of other pages.
    const int before = perf()->recordCount();
    {
        auto page = std::make_unique<QObject>();
        perf()->recordStage(page.get(), 0, "shop");
        perf()->markPage(page.get(), true);
        perf()->recordStage(page.get(), 4, "shop");
        perf()->recordStage(page.get(), 5, "shop");
        EXPECT_EQ(perf()->recordCount(), before) << "stage 5 ends even a finished page's record";
    }
    {
        auto page = std::make_unique<QObject>();
        perf()->recordStage(page.get(), 0, "shop");
        EXPECT_EQ(perf()->recordCount(), before + 1);
    }
    EXPECT_EQ(perf()->recordCount(), before) << "a page destroyed without stage 5 leaves no record";
    // A new page, wherever it lives, starts without record.
    QObject fresh;
    // A new object can get the address of a destroyed one. Had the old record stayed under that
    // address, this stage would be counted for the wrong page.
    perf()->recordStage(&fresh, 2, "shop");
    EXPECT_EQ(perf()->stampsOf(&fresh), nullptr);
}

TEST_F(WebPagePerfTest, TheHangReportNamesThePageTypeAndTouchesNoRecord)
{
    QObject page;
    perf()->recordStage(&page, 0, "shop");
    // Called without an instance or a page object, so it has no record to look up and takes the
    // page type from its argument.
    KFabroWebPagePerfHelper::reportPageHung("app-7");
    ASSERT_EQ(sent().size(), 1);
    EXPECT_EQ(sent().at(0).value("load_type"), "pagehung");
    EXPECT_EQ(sent().at(0).value("pagetype"), "app-7");
    EXPECT_EQ(sent().at(0).value("apptype"), "vyp");
    EXPECT_EQ(perf()->stampsOf(&page)->entranceTime, 1000);
}

} // namespace
