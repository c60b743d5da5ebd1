/*
 * Tests the app manager and its runner against apps registered through khost::control. The manager
 * looks apps up by id, and the runner records each launch and reports the outcome later through a
 * callback. Apps and availability switches are shared by the tests, so the fixture resets them
 * after each one.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include <kappmgr.h>
#include <khost/control.h>

#include <memory>

namespace control = khost::control;

namespace {

// Keeps the answers in order of arrival; ids[i] and results[i] belong to the same answer.
struct RunRecord : IKAppRunCallback
{
    void onAppRun(const QString &appId, bool ok) override
    {
        ids.append(appId);
        results.append(ok);
    }
    QStringList ids;
    QList<bool> results;
};

class KAppMgrTest : public ::testing::Test
{
protected:
    // Runs after a failed assertion too, so a manager or runner switched off by one test is
    // available again in the next.
    void TearDown() override
    {
        control::clearApps();
        control::setAppMgrAvailable(true);
        control::setAppRunnerAvailable(true);
    }
};

TEST_F(KAppMgrTest, AppsCarryTheirAttributesAndUsability)
{
    control::addApp(QStringLiteral("translate"), true,
                    {{QStringLiteral("pluginName"), QStringLiteral("ktr")}});
    KAppMgr *manager = KAppMgr::getInstance();
    ASSERT_NE(manager, nullptr);
    KApp *app = manager->getApp(QStringLiteral("translate"));
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(app->isUsable());
    EXPECT_EQ(app->getAttribute(QStringLiteral("pluginName")).toString(), QStringLiteral("ktr"));
    // An attribute that was not given reads as an invalid QVariant.
    EXPECT_FALSE(app->getAttribute(QStringLiteral("other")).isValid());
    EXPECT_EQ(manager->getApp(QStringLiteral("Translate")), nullptr) << "ids compare exactly";

    control::setAppMgrAvailable(false);
    EXPECT_EQ(KAppMgr::getInstance(), nullptr);
}

TEST_F(KAppMgrTest, TheRunnerRecordsLaunchesAndAnswersFromTheEventLoop)
{
    control::addApp(QStringLiteral("usable"), true);
    control::addApp(QStringLiteral("off"), false);
    KAppRunner *runner = KAppMgr::getInstance()->getAppRunner();
    ASSERT_NE(runner, nullptr);
    // Shared, because the answers come after runApp has returned and the test reads the same
    // record.
    auto record = std::make_shared<RunRecord>();
    runner->runApp({QStringLiteral("usable"), {{QStringLiteral("from"), QStringLiteral("test")}}}, record);
    runner->runApp({QStringLiteral("off"), {}}, record);
    runner->runApp({QStringLiteral("unknown"), {}}, record);
    EXPECT_TRUE(record->ids.isEmpty()) << "never inside the call";
    ASSERT_TRUE(testsupport::waitUntil([&] { return record->ids.size() == 3; }));
    // Answers keep the order of the launches: the usable app succeeds, while the unusable and the
    // unknown one are both answered with false rather than left unanswered.
    EXPECT_EQ(record->results, (QList<bool>{true, false, false}));
    const auto requests = control::appRunRequests();
    // Launches that failed are recorded as well, hence 3.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].params.value(QStringLiteral("from")).toString(), QStringLiteral("test"));

    // The manager stays available; only its runner becomes null.
    control::setAppRunnerAvailable(false);
    EXPECT_EQ(KAppMgr::getInstance()->getAppRunner(), nullptr);
}

} // namespace
