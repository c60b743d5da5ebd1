/*
 * Exercises the cloud file proxy on three levels: single asynchronous calls to the cloud client,
 * the check that makes the user's cloud database ready, and the module's own proxy reacting to a
 * cleared history. The call tests steer the host's client into answering, failing, refusing or
 * staying silent, and expect one answer per call, delivered through the event loop. The readiness
 * tests replace the request behind a check with a stored callback, so the test decides when and
 * how a check ends. Callbacks append to vectors in the fixture, which show order and duplicates as
 * well as values.
 */
#include "cloudproxytestsupport.h"
#include "pagesessiontestsupport.h"

#include "kclpbrdmodule.h"
#include "kxmulticlipboarddatamgr.h"

#include "kxcloudfilesync.h"
#include "kxfavoritestorage.h"

#include <kdeferredcalls.h>
#include <khoovresults.h>

#include <QFileInfo>

#include <string>
#include <vector>

using clipboardtest::CloudProxyTest;
using khost::control::HoovReply;
using testsupport::processEventsFor;
using testsupport::waitUntil;

namespace {

namespace hoov = zolq::hoov;

struct CallAnswer
{
    bool ok = false;
    bool hasResult = false;
    // Stays at -1 when the callback got no result record, a value none of the expected records
    // has.
    int state = -1;
};

class CloudProxyCallTest : public CloudProxyTest
{
protected:
    void SetUp() override
    {
        signIn(QStringLiteral("u1"));
        specialGroup();
        makeProxy();
        khost::control::resetHoov();
    }

    // One group list call; its answers land in m_answers.
    void callGroupList()
    {
        // QGenericArgument keeps only the address of this local, so the argument is valid only
        // until this function returns; a proxy that read it later would touch a dead object.
        std::string userId = "u1";
        m_proxy->asyncCall<hoov::GetGroupInfoListResult>(
            QStringLiteral("getGroupInfoList"), QGenericArgument("std::string", &userId),
            [this](bool ok, void *result) {
                // The state is copied out inside the callback, so no pointer to the result record
                // is kept beyond it. The record may be null, and its type must be the one named in
                // the template argument for the cast to hold.
                CallAnswer answer;
                answer.ok = ok;
                answer.hasResult = result != nullptr;
                if (result)
                    answer.state = static_cast<hoov::GetGroupInfoListResult *>(result)->state;
                m_answers.push_back(answer);
            });
    }

    std::vector<CallAnswer> m_answers;
};

TEST_F(CloudProxyCallTest, EveryCallAnswersOnceAndNeverInsideTheCall)
{
    // The flag ok says whether the call came through, not whether it did its work: state 9 arrives
    // with ok true. A failure on the way gives false but still a record, while a refusal, a
    // missing client and a timeout give false and no record.
    struct Case
    {
        const char *name;
        std::function<void()> steer;
        int limitMs;
        bool ok;
        bool hasResult;
        int state;
    };
    const std::vector<Case> cases = {
        {"answered", [] {}, 60000, true, true, hoov::IpcResultCode::Succeeded},
        {"failed on the way", [] { khost::control::setHoovReply("getGroupInfoList", HoovReply::Fail); }, 60000,
         false, true, hoov::IpcResultCode::FailedOnIpc},
        {"other state", [] { khost::control::setHoovResultState("getGroupInfoList", 9); }, 60000, true, true, 9},
        {"late within the limit", [] { khost::control::setHoovReplyDelay("getGroupInfoList", 150); }, 2000, true,
         true, hoov::IpcResultCode::Succeeded},
        {"refused", [] { khost::control::setHoovReply("getGroupInfoList", HoovReply::Refuse); }, 60000, false,
         false, -1},
        {"no client", [] { khost::control::setCloudSvrProxyAvailable(false); }, 60000, false, false, -1},
        {"never answered", [] { khost::control::setHoovReply("getGroupInfoList", HoovReply::Never); }, 150,
         false, false, -1},
        {"later than the limit", [] { khost::control::setHoovReplyDelay("getGroupInfoList", 400); }, 150, false,
         false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before steer, whose settings it would otherwise undo; it also removes those
        // of the previous case.
        khost::control::resetHoov();
        setProxySetting(QStringLiteral("cloudCallTimeout"), c.limitMs);
        m_answers.clear();
        c.steer();
        callGroupList();
        // Holds for a refused call and a missing client as well: their failure is known early but
        // still reported after asyncCall has returned, so a caller can finish its own setup first.
        EXPECT_TRUE(m_answers.empty());
        ASSERT_TRUE(waitUntil([&] { return !m_answers.empty(); }));
        EXPECT_EQ(m_answers.front().ok, c.ok);
        EXPECT_EQ(m_answers.front().hasResult, c.hasResult);
        EXPECT_EQ(m_answers.front().state, c.state);
        // A reply after the limit finds nothing to answer.
        processEventsFor(400);
        // In the last case the answer came at the 150 ms limit and the real reply is due at 400
        // ms, so the extra 400 ms of event processing cover it. It must not produce a second
        // answer.
        EXPECT_EQ(m_answers.size(), 1u);
    }
}

TEST_F(CloudProxyCallTest, AReplyAfterTheUserChangedFailsTheCall)
{
    khost::control::setHoovReplyDelay("getGroupInfoList", 100);
    callGroupList();
    // The reply is still 100 ms away when the user changes. The call must fail without a record,
    // or data fetched for u1 would be handed over in u2's session; the test leaves open whether it
    // fails at the change or when the reply comes.
    khost::control::switchUser({QStringLiteral("u2"), QString(), QString(), QString()});
    ASSERT_TRUE(waitUntil([&] { return !m_answers.empty(); }));
    EXPECT_FALSE(m_answers.front().ok);
    EXPECT_FALSE(m_answers.front().hasResult);
}

TEST_F(CloudProxyCallTest, NothingRunsOnceTheProxyIsGone)
{
    struct Case
    {
        const char *name;
        HoovReply reply;
        int delay;
    };
    for (const Case &c : {Case{"late", HoovReply::Answer, 100}, Case{"never", HoovReply::Never, 0},
                          Case{"refused", HoovReply::Refuse, 0}}) {
        SCOPED_TRACE(c.name);
        // The previous round destroyed its proxy, so each round needs a new one.
        makeProxy();
        khost::control::resetHoov();
        setProxySetting(QStringLiteral("cloudCallTimeout"), 100);
        khost::control::setHoovReply("getGroupInfoList", c.reply);
        khost::control::setHoovReplyDelay("getGroupInfoList", c.delay);
        m_answers.clear();
        callGroupList();
        // Destroyed with the call still open. The 300 ms afterwards outlast both the 100 ms reply
        // delay and the 100 ms limit, so a leftover timer or queued answer would show up as an
        // entry in m_answers.
        m_proxy.reset();
        processEventsFor(300);
        EXPECT_TRUE(m_answers.empty());
    }
}

TEST_F(CloudProxyCallTest, AReplyReachesItsCallbackWithTheClientsRecord)
{
    // The client stays silent so that the test can deliver the reply itself. The proxy has to pass
    // on both the flag and the record unchanged: ok is true although the state names a failure.
    khost::control::setHoovReply("getGroupInfoList", HoovReply::Never);
    callGroupList();
    hoov::GetGroupInfoListResult result;
    result.state = hoov::IpcResultCode::FailedOnNotLogined;
    ASSERT_TRUE(replyToLastCall("onGetGroupInfoListResult", true, result));
    ASSERT_EQ(m_answers.size(), 1u);
    EXPECT_TRUE(m_answers.front().ok);
    EXPECT_EQ(m_answers.front().state, hoov::IpcResultCode::FailedOnNotLogined);
    // A second reply with the same id finds nothing.
    ASSERT_TRUE(replyToLastCall("onGetGroupInfoListResult", true, result));
    EXPECT_EQ(m_answers.size(), 1u);
}

// ---- The readiness check ----

class CloudProxyReadinessTest : public CloudProxyTest
{
protected:
    void SetUp() override
    {
        signIn(QStringLiteral("u1"));
        makeProxy();
        // Takes the place of the real request: nothing is answered until a test calls the stored
        // callback, possibly late or after the check has already ended.
        m_proxy->setResourceListRequest([this](clpbrd::KxCloudFileProxy::ReadyCallback answer) {
            m_requests.push_back(std::move(answer));
        });
        QObject::connect(m_proxy.get(), &clpbrd::KxCloudFileProxy::dbUpdateFinished, m_proxy.get(),
                         [this](bool ok) { m_finished.push_back(ok); });
    }

    // A check whose answer is appended to m_answers under its label.
    void check(bool force, const QString &label)
    {
        // The label is captured by value because the answer may come long after check has
        // returned.
        m_proxy->checkCloudDatabase(force, [this, label](bool ok) { m_answers.push_back({label, ok}); });
    }

    struct Answer
    {
        QString label;
        bool ok;
        bool operator==(const Answer &other) const { return label == other.label && ok == other.ok; }
    };

    // In the order the requests were made; its size tells whether a check started a request,
    // joined a running one or was answered without one.
    std::vector<clpbrd::KxCloudFileProxy::ReadyCallback> m_requests;
    std::vector<Answer> m_answers;
    // One entry per dbUpdateFinished signal, which goes out once per finished check and not once
    // per waiter.
    std::vector<bool> m_finished;
};

TEST_F(CloudProxyReadinessTest, ChecksRunningTogetherShareOneRequestAndItsAnswer)
{
    for (const bool result : {true, false}) {
        SCOPED_TRACE(result);
        m_requests.clear();
        m_answers.clear();
        m_finished.clear();
        // Forced because the first round leaves the store ready; an unforced check would then be
        // answered at once in the second round. The unforced b still joins the running check, and
        // so does the forced c, which starts no request of its own.
        check(true, "a");
        check(false, "b");
        check(true, "c");
        ASSERT_EQ(m_requests.size(), 1u);
        EXPECT_TRUE(m_answers.empty());
        EXPECT_FALSE(m_proxy->isCloudDatabaseReady());
        m_requests.front()(result);
        // Waiters are answered in the order they asked, within the call that delivers the result.
        EXPECT_EQ(m_answers, (std::vector<Answer>{{"a", result}, {"b", result}, {"c", result}}));
        EXPECT_EQ(m_finished, std::vector<bool>{result});
        EXPECT_EQ(m_proxy->isCloudDatabaseReady(), result);
    }
}

TEST_F(CloudProxyReadinessTest, AMatchingStoreAnswersAtOnceUnlessForced)
{
    check(false, "first");
    ASSERT_EQ(m_requests.size(), 1u);
    m_requests.front()(true);
    check(false, "known");
    EXPECT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_answers.back(), (Answer{"known", true}));
    check(true, "forced");
    EXPECT_EQ(m_requests.size(), 2u);
    // A forced check withdraws the ready state as soon as it starts, so a caller does not rely on
    // the old result while the new one is pending.
    EXPECT_FALSE(m_proxy->isCloudDatabaseReady());
    EXPECT_EQ(m_answers.size(), 2u);
    m_requests.back()(true);
    EXPECT_EQ(m_answers.back(), (Answer{"forced", true}));
}

TEST_F(CloudProxyReadinessTest, NoCheckWhileSignedOutOrSyncOff)
{
    struct Case
    {
        const char *name;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"signed out", [] { khost::control::signOut(); }},
        {"resource to cloud off",
         [] { clipboardtest::SessionRoot::setShopSetting(QStringLiteral("resourceToCloud"), false); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous round switched off. The sign-in also clears the ready flag,
        // without which the check below would be answered at once and make no request.
        signIn(QStringLiteral("u1"));
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("resourceToCloud"), true);
        m_requests.clear();
        m_answers.clear();
        check(false, "ready");
        ASSERT_EQ(m_requests.size(), 1u);
        m_requests.front()(true);
        ASSERT_TRUE(m_proxy->isCloudDatabaseReady());
        c.make();
        // The store was ready a moment ago, yet the answer is false, given at once and without a
        // request: the conditions are examined before the known result is used.
        check(false, "refused");
        EXPECT_EQ(m_answers.back(), (Answer{"refused", false}));
        EXPECT_EQ(m_requests.size(), 1u);
        EXPECT_FALSE(m_proxy->isCloudDatabaseReady());
    }
}

TEST_F(CloudProxyReadinessTest, AUserChangeEndsTheCheckAndDropsItsLateResult)
{
    check(false, "u1");
    ASSERT_EQ(m_requests.size(), 1u);
    khost::control::switchUser({QStringLiteral("u2"), QString(), QString(), QString()});
    // The waiter is answered within the switch itself, without waiting for the request, and the
    // finished signal goes out with it.
    EXPECT_EQ(m_answers, (std::vector<Answer>{{"u1", false}}));
    EXPECT_EQ(m_finished, std::vector<bool>{false});
    // The late answer was for u1: it neither marks the store ready for u2 nor
    // answers anyone.
    m_requests.front()(true);
    EXPECT_FALSE(m_proxy->isCloudDatabaseReady());
    EXPECT_EQ(m_answers.size(), 1u);
    EXPECT_EQ(m_finished.size(), 1u);
    // Gets a request of its own, so the abandoned one for u1 neither blocks nor feeds the new
    // user's check.
    check(false, "u2");
    ASSERT_EQ(m_requests.size(), 2u);
    m_requests.back()(true);
    EXPECT_EQ(m_answers.back(), (Answer{"u2", true}));
}

TEST_F(CloudProxyReadinessTest, ASignOutEndsTheCheck)
{
    check(false, "u1");
    khost::control::signOut();
    EXPECT_EQ(m_answers, (std::vector<Answer>{{"u1", false}}));
    // The request knows nothing of the sign-out and still reports success; the proxy must ignore
    // it, as the check it belonged to has ended.
    m_requests.front()(true);
    EXPECT_FALSE(m_proxy->isCloudDatabaseReady());
}

TEST_F(CloudProxyReadinessTest, AStoreReadyForOneUserIsNotReadyForAnother)
{
    check(false, "u1");
    m_requests.front()(true);
    ASSERT_TRUE(m_proxy->isCloudDatabaseReady());
    // No check is running at this point, unlike in the tests above, so only the remembered result
    // is at stake. The unforced check for u2 must make a second request, and its waiter stays
    // unanswered until that one reports.
    khost::control::switchUser({QStringLiteral("u2"), QString(), QString(), QString()});
    check(false, "u2");
    EXPECT_EQ(m_requests.size(), 2u);
    EXPECT_EQ(m_answers.size(), 1u);
}

TEST_F(CloudProxyReadinessTest, ALoginChangeOfTheSameUserKeepsTheRunningCheck)
{
    check(false, "first");
    m_requests.front()(true);
    check(true, "running");
    // The host announces a change without another user.
    signIn(QStringLiteral("u1"));
    // False because the check is still open. The waiter got no answer from the announcement
    // either: for the same user the request stays valid, and its later success both answers the
    // waiter and marks the store ready.
    EXPECT_FALSE(m_proxy->isCloudDatabaseReady());
    EXPECT_EQ(m_answers.size(), 1u);
    m_requests.back()(true);
    EXPECT_EQ(m_answers.back(), (Answer{"running", true}));
    EXPECT_TRUE(m_proxy->isCloudDatabaseReady());
}

TEST_F(CloudProxyReadinessTest, ACheckWithoutAnAnswerEndsAtItsLimit)
{
    // Set before the check starts, as the limit applies to the running check. Both waiters fail
    // together with a single finished signal, and a success that comes after the limit changes
    // nothing.
    setProxySetting(QStringLiteral("cloudDatabaseTimeout"), 150);
    check(false, "waiting");
    check(false, "joined");
    ASSERT_TRUE(waitUntil([&] { return m_answers.size() == 2; }));
    EXPECT_EQ(m_answers, (std::vector<Answer>{{"waiting", false}, {"joined", false}}));
    EXPECT_EQ(m_finished, std::vector<bool>{false});
    m_requests.front()(true);
    EXPECT_FALSE(m_proxy->isCloudDatabaseReady());
    EXPECT_EQ(m_answers.size(), 2u);
}

TEST_F(CloudProxyReadinessTest, AWaiterMayStartTheNextCheck)
{
    // Starts a new check from inside the answer to the old one. The old check must already count
    // as ended and its waiters be set apart by then; otherwise next would join it and be given its
    // false. The new request's true goes to next alone.
    m_proxy->checkCloudDatabase(false, [this](bool) { check(true, "next"); });
    check(false, "second");
    m_requests.front()(false);
    // The next check started inside the first waiter is its own request; the
    // second waiter still got the first check's answer.
    ASSERT_EQ(m_requests.size(), 2u);
    EXPECT_EQ(m_answers, (std::vector<Answer>{{"second", false}}));
    m_requests.back()(true);
    EXPECT_EQ(m_answers.back(), (Answer{"next", true}));
}

TEST_F(CloudProxyReadinessTest, TheBackOffGateRefusesAfterFiveFailedChecks)
{
    // Each failure is reported before the next check starts, so the five checks make five requests
    // instead of sharing one. The gate closes only after the fifth.
    for (int i = 0; i < 5; ++i) {
        check(false, QStringLiteral("failed"));
        ASSERT_EQ(m_requests.size(), static_cast<size_t>(i + 1));
        m_requests.back()(false);
    }
    // Drops the five earlier failures, so that what follows shows the refused check alone.
    m_answers.clear();
    m_finished.clear();
    // Refused inside the call: no request, false for the waiter and the signal.
    check(false, "refused");
    EXPECT_EQ(m_requests.size(), 5u);
    EXPECT_EQ(m_answers, (std::vector<Answer>{{"refused", false}}));
    EXPECT_EQ(m_finished, std::vector<bool>{false});
    // A sign-in opens the gate again.
    signIn(QStringLiteral("u1"));
    check(false, "after sign-in");
    EXPECT_EQ(m_requests.size(), 6u);
}

TEST_F(CloudProxyReadinessTest, ALoginChangeClearsTheReadyFlag)
{
    check(false, "first");
    m_requests.front()(true);
    ASSERT_TRUE(m_proxy->isCloudDatabaseReady());
    // Even the same user's sign-in drops a finished result, whereas a check still running survives
    // it.
    signIn(QStringLiteral("u1"));
    EXPECT_FALSE(m_proxy->isCloudDatabaseReady());
}

TEST_F(CloudProxyReadinessTest, TheStoreStaysClosedUntilACheckOpensIt)
{
    ASSERT_NE(m_proxy->favouriteStore(), nullptr);
    // The store object exists from the start, so a non-null pointer does not mean it can be read;
    // callers have to look at isOpened.
    EXPECT_FALSE(m_proxy->favouriteStore()->isOpened());
    EXPECT_NE(m_proxy->cloudFileSync(), nullptr);
    // With the proxy as its QObject parent the sync object is deleted along with it, so a pointer
    // to it must not outlive the proxy.
    EXPECT_EQ(m_proxy->cloudFileSync()->parent(), m_proxy.get());
}

// ---- The module's proxy and the history manager ----

class CloudProxyModuleTest : public pagetest::PageSessionTest
{
protected:
    void SetUp() override
    {
        // The base class sets up the session first; proxy() goes through its module.
        PageSessionTest::SetUp();
        signIn(QStringLiteral("1001"));
        proxy()->setResourceListRequest([this](clpbrd::KxCloudFileProxy::ReadyCallback answer) {
            ++m_checks;
            // Answers from the event loop, after the request has returned, and captures the
            // callback by value because the parameter is gone by then. The answer is always false,
            // so no check here makes the store ready.
            fabro::setTimeout(0, [answer] { answer(false); });
        });
    }

    clpbrd::KxCloudFileProxy *proxy() const { return module()->cloudFileProxy(); }

    int m_checks = 0;
};

TEST_F(CloudProxyModuleTest, DeletingTheWholeHistoryAsksForASyncHalfASecondLater)
{
    for (const bool resourceToCloud : {true, false}) {
        SCOPED_TRACE(resourceToCloud);
        // Each check here fails; a sign-in keeps the back-off gate open.
        signIn(QStringLiteral("1001"));
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("resourceToCloud"), resourceToCloud);
        m_checks = 0;
        emit manager()->clearAll();
        // Shorter than the delay, so a check started directly by clearAll would already be counted
        // here.
        testsupport::processEventsFor(300);
        EXPECT_EQ(m_checks, 0);
        if (resourceToCloud) {
            EXPECT_TRUE(waitUntil([&] { return m_checks == 1; }));
        } else {
            // There is no event to wait for when nothing should happen. Together with the 300 ms
            // above this makes 800 ms, past the half second after which a sync would have been
            // asked for.
            processEventsFor(500);
            EXPECT_EQ(m_checks, 0);
        }
    }
}

} // namespace
