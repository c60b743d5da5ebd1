/*
 * Checks the back-off gate that holds back an operation after repeated failures, first directly
 * through KAdapterFlowControl and then through the two wrappers, which put a gate in front of an
 * asynchronous call. The fixture freezes the shared clock, so a wait passes only when a test
 * advances it and limits can be checked to the millisecond. A call asks the gate, runs if it may,
 * hands its result to the caller and only then feeds that result back into the gate's level. The
 * wrapper tests count the runs that got through, since a refused call reaches the caller only as a
 * failure.
 */
#include <gtest/gtest.h>

#include "storagetestsupport.h"
#include "testsupport.h"

#include "kadapterflowcontrol.h"
#include "kfabroclock.h"

#include <kcoreapplication.h>
#include <khost/control.h>

#include <memory>

using clpbrd::KAdapterFlowControl;
using clpbrd::KAdapterFlowControlBool;
using clpbrd::KAdapterFlowControlRunCloudFiles;
using clpbrd::UploadCloudFilesCode;

namespace {

const qint64 kStart = 1700000000000;
const qint64 kMinute = 60000;

class FlowControlTest : public ::testing::Test
{
protected:
    // The clock override is shared by the whole process: it is set before a gate is asked
    // anything, and TearDown must undo it or later tests would run at a frozen time.
    void SetUp() override
    {
        testsupport::storageRoot();
        fabro::detail::setFixedClock(kStart);
    }
    void TearDown() override { fabro::detail::resetClock(); }

    // A gate at `level` whose last pass was at the clock's time now.
    static void bringTo(KAdapterFlowControl &gate, int level)
    {
        // Asking is not a plain query: a pass stores the current time as the last pass, and that
        // is the starting point of the wait measured later. A fresh gate passes here whatever the
        // level.
        ASSERT_FALSE(gate.isBarriered());
        for (int i = 0; i < level; ++i)
            gate.recordResult(true);
    }
};

struct LevelCase
{
    // Doubles as the suffix of the generated test name, so it must be unique and hold only
    // letters, digits and underscores.
    const char *name;
    int level;
    // Milliseconds between the pass made in bringTo and the question under test.
    qint64 sinceLastPass;
    bool refused;
};

// GoogleTest finds this overload by argument lookup when it prints a parameter; without it a
// failure would show the raw bytes of the row.
void PrintTo(const LevelCase &row, std::ostream *out)
{
    *out << row.name;
}

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class FlowControlLevelTest : public FlowControlTest, public ::testing::WithParamInterface<LevelCase>
{
};

TEST_P(FlowControlLevelTest, WaitsTheLevelsTimeFromTheLastPass)
{
    const LevelCase &row = GetParam();
    KAdapterFlowControl gate;
    bringTo(gate, row.level);
    fabro::detail::advanceClock(row.sinceLastPass);
    // Must come before the check of lastPassTime, because this question itself moves the last pass
    // when the gate lets it through.
    EXPECT_EQ(gate.isBarriered(), row.refused);
    EXPECT_EQ(gate.level(), qMin(row.level, 10)) << "the level is limited to 10 and stored";
    EXPECT_EQ(gate.lastPassTime(), row.refused ? kStart : kStart + row.sinceLastPass)
        << "only a pass moves the last pass";
}

// Rows come in pairs around a limit, which is inclusive: at level 7 a wait of 599999 ms is refused
// and one of 600000 ms passes. Level 6 after one minute is refused because it already needs five.
// The rows for 14 behave like level 10, as the stored level stops there.
INSTANTIATE_TEST_SUITE_P(
    Levels, FlowControlLevelTest,
    ::testing::Values(LevelCase{"level0_at_once", 0, 0, false}, LevelCase{"level4_at_once", 4, 0, false},
                      LevelCase{"level5_before_a_minute", 5, kMinute - 1, true},
                      LevelCase{"level5_after_a_minute", 5, kMinute, false},
                      LevelCase{"level6_after_a_minute", 6, kMinute, true},
                      LevelCase{"level6_after_five_minutes", 6, 5 * kMinute, false},
                      LevelCase{"level7_before_ten_minutes", 7, 10 * kMinute - 1, true},
                      LevelCase{"level7_after_ten_minutes", 7, 10 * kMinute, false},
                      LevelCase{"level8_before_twenty_minutes", 8, 20 * kMinute - 1, true},
                      LevelCase{"level8_after_twenty_minutes", 8, 20 * kMinute, false},
                      LevelCase{"level9_before_thirty_minutes", 9, 30 * kMinute - 1, true},
                      LevelCase{"level9_after_thirty_minutes", 9, 30 * kMinute, false},
                      LevelCase{"level10_after_59_minutes", 10, 59 * kMinute, true},
                      LevelCase{"level10_after_an_hour", 10, 60 * kMinute, false},
                      LevelCase{"level14_counts_as_10", 14, 59 * kMinute, true},
                      LevelCase{"level14_passes_after_an_hour", 14, 60 * kMinute, false}),
    [](const ::testing::TestParamInfo<LevelCase> &info) { return std::string(info.param.name); });

TEST_F(FlowControlTest, WaitingTimesFollowTheTable)
{
    // Indexed by level: nothing to wait up to level 4, then 1, 5, 10, 20, 30 and 60 minutes.
    // Levels outside 0 to 10 take the value of the nearest end.
    const int minutes[] = {0, 0, 0, 0, 0, 1, 5, 10, 20, 30, 60};
    for (int level = 0; level <= 10; ++level)
        EXPECT_EQ(KAdapterFlowControl::waitMinutes(level), minutes[level]) << level;
    EXPECT_EQ(KAdapterFlowControl::waitMinutes(-3), 0);
    EXPECT_EQ(KAdapterFlowControl::waitMinutes(25), 60);
}

TEST_F(FlowControlTest, AFreshGatePassesWhateverTheLevel)
{
    KAdapterFlowControl gate;
    for (int i = 0; i < 10; ++i)
        gate.recordResult(true);
    EXPECT_FALSE(gate.isBarriered()) << "the last pass is 0: more than an hour ago";
}

TEST_F(FlowControlTest, ALoginChangeResetsTheGate)
{
    KCoreApplication host; // the login state's source, before the gate connects to it
    int calls = 0;
    auto gated = KAdapterFlowControlRunCloudFiles::wrap([&](std::function<void(UploadCloudFilesCode)> done) {
        ++calls;
        done(UploadCloudFilesCode::Failed);
    });
    for (int i = 0; i < 10; ++i) {
        // 61 minutes exceed the longest wait of 60, so each attempt runs whatever the level, and
        // its failure raises the level by one until it reaches 10.
        fabro::detail::advanceClock(61 * kMinute);
        gated([](UploadCloudFilesCode) {});
    }
    ASSERT_EQ(calls, 10) << "each attempt came more than an hour after the last";
    gated([](UploadCloudFilesCode) {});
    ASSERT_EQ(calls, 10) << "level 10, last pass just now: refused";

    khost::control::signIn({QStringLiteral("2001"), QString(), QString(), QString()});
    // The clock has not moved since the refusal, so only the reset can let this call through. It
    // fails as well, which leaves level 1, and that level has no wait for the next call.
    gated([](UploadCloudFilesCode) {});
    EXPECT_EQ(calls, 11) << "the sign-in cleared level and last pass";
    gated([](UploadCloudFilesCode) {});
    EXPECT_EQ(calls, 12) << "level 1 after the reset";
    khost::control::signOut();
}

TEST_F(FlowControlTest, RunGateCountsCodeOneAsFailureAndAnythingElseAsSuccess)
{
    UploadCloudFilesCode answer = UploadCloudFilesCode::Failed;
    int calls = 0;
    auto gated = KAdapterFlowControlRunCloudFiles::wrap([&](std::function<void(UploadCloudFilesCode)> done) {
        ++calls;
        done(answer);
    });
    QList<UploadCloudFilesCode> seen;
    auto record = [&](UploadCloudFilesCode code) { seen.append(code); };
    // The calls run at levels 0, 1, 2, 3 and 4, which have no wait. The fifth failure brings the
    // level to 5, so the sixth call is refused without reaching the wrapped function.
    for (int i = 0; i < 5; ++i)
        gated(record);
    EXPECT_EQ(calls, 5) << "levels 0 to 4 let every call through";
    gated(record);
    EXPECT_EQ(calls, 5) << "level 5: refused within the minute";
    EXPECT_EQ(seen.last(), UploadCloudFilesCode::Failed) << "a refusal answers code 1";
    gated(record);
    EXPECT_EQ(calls, 5) << "a refusal does not raise the level nor move the last pass";

    // Exactly one minute after the last real run. Had the two refusals counted as failures, the
    // level would be 7 and this step would be far too short.
    fabro::detail::advanceClock(kMinute);
    answer = UploadCloudFilesCode::Unfinished;
    gated(record);
    EXPECT_EQ(calls, 6);
    EXPECT_EQ(seen.last(), UploadCloudFilesCode::Unfinished) << "the run's own code reaches the caller";
    answer = UploadCloudFilesCode::Failed;
    // Passes although no time went by since the previous run, which level 5 would not allow.
    gated(record);
    EXPECT_EQ(calls, 7) << "code 2 set the level back to 0";
}

TEST_F(FlowControlTest, BoolGateCountsFalseAsFailure)
{
    bool answer = false;
    int calls = 0;
    auto gated = KAdapterFlowControlBool::wrap([&](std::function<void(bool)> done) {
        ++calls;
        done(answer);
    });
    QList<bool> seen;
    // Five runs fail and the sixth call is refused; the refusal also answers false, so the caller
    // sees six equal answers for five runs.
    for (int i = 0; i < 6; ++i)
        gated([&](bool ok) { seen.append(ok); });
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(seen, (QList<bool>{false, false, false, false, false, false}));
    fabro::detail::advanceClock(kMinute);
    answer = true;
    gated([&](bool ok) { seen.append(ok); });
    EXPECT_TRUE(seen.last());
    answer = false;
    // Runs 7 to 11 follow at once at levels 0 to 4. Had the success left the level at 5, these
    // would be refused and the count would stay at 6.
    for (int i = 0; i < 5; ++i)
        gated([](bool) {});
    EXPECT_EQ(calls, 11) << "a success set the level back to 0";
}

TEST_F(FlowControlTest, TheResultIsCountedAfterTheCallersCompletion)
{
    int calls = 0;
    // Holds the completion of the latest run, so the test decides when that run ends.
    std::function<void(UploadCloudFilesCode)> pending;
    auto gated = KAdapterFlowControlRunCloudFiles::wrap([&](std::function<void(UploadCloudFilesCode)> done) {
        ++calls;
        pending = done;
    });
    for (int i = 0; i < 4; ++i) {
        gated([](UploadCloudFilesCode) {});
        pending(UploadCloudFilesCode::Failed);
    }
    // The fifth failure's completion tries again at once: that failure is not
    // counted yet, so level 4 still lets the attempt through.
    gated([&](UploadCloudFilesCode) { gated([](UploadCloudFilesCode) {}); });
    // Copied because the retry inside this completion assigns a new function to pending while the
    // old one is still running.
    const auto fifth = pending;
    fifth(UploadCloudFilesCode::Failed);
    EXPECT_EQ(calls, 6);
    // Ends the sixth attempt, the one started from within the fifth's completion. Its failure
    // brings the level to 6, and the clock has not moved since.
    pending(UploadCloudFilesCode::Failed);
    gated([](UploadCloudFilesCode) {});
    EXPECT_EQ(calls, 6) << "six failures counted by now: refused within the minute";
}

} // namespace
