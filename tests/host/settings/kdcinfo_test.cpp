/*
 * Checks that events posted through the KDcInfoC singleton can be read back through the control
 * interface, and that device ids stay the same until they are overridden. The record of events is
 * shared by the whole process, so both event tests clear it before they post. The id test works on
 * a temporary root instead.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include <kdcinfo.h>
#include <khost/control.h>

#include <QRegularExpression>

#include <thread>
#include <vector>

namespace control = khost::control;

namespace {

TEST(KDcInfoC, RecordsEveryEventInOrder)
{
    control::clearPostedEvents();
    KDcInfoC::instance()->postGeneralEvent(QStringLiteral("first"),
                                           {{QStringLiteral("k"), QStringLiteral("v")}}, 1, 2,
                                           KDcProbability_100, true);
    KDcInfoC::instance()->postGeneralEvent(QStringLiteral("second"), {}, 0, 0, KDcProbability_1, false);
    const auto events = control::postedEvents();
    // An assertion, not an expectation: the indexing below needs two entries.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].name, QStringLiteral("first"));
    EXPECT_EQ(events[0].params.value(QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_EQ(events[0].first, 1u);
    EXPECT_EQ(events[0].second, 2u);
    EXPECT_EQ(events[0].probability, 100u);
    EXPECT_TRUE(events[0].flag);
    EXPECT_EQ(events[1].name, QStringLiteral("second"));
    EXPECT_FALSE(events[1].flag);
    control::clearPostedEvents();
    EXPECT_TRUE(control::postedEvents().isEmpty());
}

TEST(KDcInfoC, EventsFromManyThreadsAreAllKept)
{
    control::clearPostedEvents();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i)
                KDcInfoC::instance()->postGeneralEvent(QStringLiteral("e"), {}, 0, 0, KDcProbability_1, true);
        });
    }
    // Joining comes before counting, so the total is final: 4 threads times 100 posts is 400. An
    // event lost to a race would make it smaller.
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(control::postedEvents().size(), 400);
}

TEST(KDcInfoCDetail, DeviceIdsAreMadeOnceAndKeptInTheProfile)
{
    testsupport::TemporaryRoot root;
    const QString hdid = KDcInfoCDetail::getHdid();
    // The generated id is exactly 32 hexadecimal digits in upper case.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(hdid).hasMatch())
        << hdid.toStdString();
    // A second read must give the same text, so the id is not made anew on each call.
    EXPECT_EQ(KDcInfoCDetail::getHdid(), hdid);
    EXPECT_NE(KDcInfoCDetail::getMC(), hdid);
    EXPECT_FALSE(KDcInfoCDetail::getVersion().isEmpty());
    control::setDeviceIds(QStringLiteral("H"), QStringLiteral("M"), QStringLiteral("9.9"));
    EXPECT_EQ(KDcInfoCDetail::getHdid(), QStringLiteral("H"));
    EXPECT_EQ(KDcInfoCDetail::getMC(), QStringLiteral("M"));
    EXPECT_EQ(KDcInfoCDetail::getVersion(), QStringLiteral("9.9"));
}

} // namespace
