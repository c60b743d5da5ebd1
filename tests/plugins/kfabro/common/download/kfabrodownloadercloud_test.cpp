/*
 * Follows the save-to-cloud option of KFabroDownloader from download() to the last reminder, with
 * one local server acting as the option's services and as the file's host. The chain asks the
 * switch list and then the user's switch, shows a dialog if the user is undecided, and asks for
 * the cloud space once the switch is on. Meanwhile the file's try is held, unless the option is
 * out of play or a stored switch already decides. A table of cases drives one parameterized test,
 * which puts settings, answers and the dialog's reply in place before it calls download(). The
 * tests after it delete or cancel the downloader in the middle of the chain.
 */
#include <gtest/gtest.h>

#include "kfabroclock.h"
#include "kfabrocloudservice.h"
#include "kfabrocommonhelper.h"
#include "kfabrodownloader.h"
#include "remindtestsupport.h"

#include "testhttpserver.h"
#include "testsupport.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <ksettings.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <ostream>

using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;
namespace control = khost::control;

namespace {

// These paths serve twice: the server answers on them, and the recorded requests are compared with
// them.
const QString kSwitchList = QStringLiteral("/lumdoc/switch_pc");
const QString kUserSwitch = QStringLiteral("/api/meta/v1/switch");
const QString kOpenSwitch = QStringLiteral("/api/meta/v1/open_switch");
const QString kCloseSwitch = QStringLiteral("/api/meta/v1/close_switch");
const QString kSpaces = QStringLiteral("/api/v3/spaces");
const QString kFile = QStringLiteral("/file.bin");
// It must stay outside the switch values -2, -1, 0 and 1, or an unset switch could pass for a
// stored one.
const int kNoSwitch = 100; // nothing stored locally

HttpResponse failing()
{
    return HttpResponse::text("down", 500);
}

// The feature sits in the second array element, so it has to be searched for and not read from the
// first. The flag is a QJsonValue to let a case send the number 1 in place of the text "1".
HttpResponse switchList(const QJsonValue &flag)
{
    return HttpResponse::json(
        {{QStringLiteral("data"), QJsonArray{QJsonObject{{QStringLiteral("other"), 1}},
                                             QJsonObject{{QStringLiteral("lumdoc_upload"),
                                                          QJsonObject{{QStringLiteral("flag"), flag}}}}}}});
}

// In the cases below 1 is on, 0 is off, and both -1 and -2 mean that the user has not decided.
HttpResponse userSwitch(int value)
{
    return HttpResponse::json({{QStringLiteral("data"), value}});
}

HttpResponse spaces(qint64 used, qint64 total)
{
    return HttpResponse::json({{QStringLiteral("used"), used}, {QStringLiteral("total"), total}});
}

// One row of the table: the starting state, the server's and the user's answers, and what must
// follow. base() fills the fields by position, so a new or moved field has to be matched there;
// shownBefore comes last and relies on its default.
struct CloudCase
{
    const char *name;
    bool optionAsked;
    QString remoteSetting; // "KFabroCommon"/"resourceToCloud"; empty: none
    int localSwitch;       // kNoSwitch: none stored
    HttpResponse switchListAnswer;
    HttpResponse userSwitchAnswer;
    CloudServiceDialogAnswerer::Answer dialogAnswer; // what the user does when the dialog comes
    qint64 resSize;
    HttpResponse spacesAnswer;
    // Expected:
    bool held;
    QStringList requests; // the option's requests in order
    int dialogs;
    QList<int> switchChanges;
    int storedSwitch; // kNoSwitch: nothing stored
    QList<double> reminds;
    int shownBefore = 0; // how often the user saw the dialog before
};

// GoogleTest finds this by argument lookup and prints the case's name; without it, a failure would
// show the struct as raw bytes.
void PrintTo(const CloudCase &value, std::ostream *out)
{
    *out << value.name;
}

// A case in which all goes well: the option is asked, the feature is on and the user's switch is
// 1. Its expectations for requests, dialogs and stored switch are empty, so each case states its
// own.
CloudCase base(const char *name)
{
    CloudCase c{name,
                true,
                QString(),
                kNoSwitch,
                switchList(QStringLiteral("1")),
                userSwitch(1),
                CloudServiceDialogAnswerer::Close,
                0,
                spaces(0, 0),
                true,
                {},
                0,
                {},
                kNoSwitch,
                {}};
    return c;
}

QList<CloudCase> cloudCases()
{
    QList<CloudCase> cases;
    // The variable starts afresh from base() for each case, so no change leaks into the next one.
    CloudCase c = base("OptionNotAsked");
    c.optionAsked = false;
    c.held = false;
    cases << c;

    c = base("RemoteSettingOff");
    // The remote setting stops the chain before its first request, so the try is not held either.
    c.remoteSetting = QStringLiteral("0");
    c.held = false;
    cases << c;

    c = base("SwitchListFails");
    c.switchListAnswer = failing();
    // When the list fails, the chain ends there and stores nothing, but the held file must still
    // be fetched; held stays true from base().
    c.requests = QStringList{kSwitchList};
    cases << c;

    c = base("SwitchListTimesOut");
    // An answer this late counts like a failed one: the user's switch is not asked for.
    c.switchListAnswer = switchList(QStringLiteral("1")).withDelay(2500);
    c.requests = QStringList{kSwitchList};
    cases << c;

    c = base("SwitchListIsNoJson");
    c.switchListAnswer = HttpResponse::text("<html>");
    c.requests = QStringList{kSwitchList};
    cases << c;

    c = base("SwitchListWithoutTheFeature");
    c.switchListAnswer =
        HttpResponse::json({{QStringLiteral("data"), QJsonArray{QJsonObject{{QStringLiteral("x"), 1}}}}});
    c.requests = QStringList{kSwitchList};
    cases << c;

    c = base("FeatureFlagIsNotText");
    // Only the text "1" switches the feature on; the number 1 is treated like a missing flag.
    c.switchListAnswer = switchList(1);
    c.requests = QStringList{kSwitchList};
    cases << c;

    c = base("UserSwitchFails");
    c.userSwitchAnswer = failing();
    c.requests = QStringList{kSwitchList, kUserSwitch};
    cases << c;

    c = base("UserSwitchIsNoJson");
    // An array is valid JSON, but not the object whose "data" is read, so it ends the chain like a
    // failure.
    c.userSwitchAnswer = HttpResponse::text("[1]");
    c.requests = QStringList{kSwitchList, kUserSwitch};
    cases << c;

    c = base("UserSwitchOff");
    c.userSwitchAnswer = userSwitch(0);
    c.requests = QStringList{kSwitchList, kUserSwitch};
    // An answer of 0 is stored as it is, and the space is not asked for, since nothing will go to
    // the cloud.
    c.storedSwitch = 0;
    cases << c;

    c = base("UserSwitchOnAsksForTheSpace");
    c.requests = QStringList{kSwitchList, kUserSwitch, kSpaces};
    c.storedSwitch = 1;
    // base() reports 0 used of 0 in total, and the ratio expected for that is 1.0.
    c.reminds = QList<double>{1.0};
    cases << c;

    // Closed at its first showing, the question stays open (-2) and nothing is written.
    c = base("UndecidedUserClosesTheDialog");
    c.userSwitchAnswer = userSwitch(-1);
    c.requests = QStringList{kSwitchList, kUserSwitch};
    c.dialogs = 1;
    c.switchChanges = QList<int>{-2};
    c.storedSwitch = -2;
    cases << c;

    // Closed at its second showing, it counts as "only download".
    c = base("UndecidedUserClosesTheSecondDialog");
    c.userSwitchAnswer = userSwitch(-2);
    c.shownBefore = 1;
    c.requests = QStringList{kSwitchList, kUserSwitch, kCloseSwitch};
    c.dialogs = 1;
    c.switchChanges = QList<int>{0};
    c.storedSwitch = 0;
    cases << c;

    c = base("UndecidedUserSwitchesOn");
    c.userSwitchAnswer = userSwitch(-2);
    c.dialogAnswer = CloudServiceDialogAnswerer::Open;
    // With 250 of 1000 used, the free share is 750 / 1000, the 0.75 expected below.
    c.spacesAnswer = spaces(250, 1000);
    c.requests = QStringList{kSwitchList, kUserSwitch, kOpenSwitch, kSpaces};
    c.dialogs = 1;
    c.switchChanges = QList<int>{1};
    c.storedSwitch = 1;
    c.reminds = QList<double>{0.75};
    cases << c;

    c = base("TheWriteFailingChangesNothing");
    c.userSwitchAnswer = userSwitch(-1);
    c.dialogAnswer = CloudServiceDialogAnswerer::OnlyDownload;
    c.requests = QStringList{kSwitchList, kUserSwitch, kCloseSwitch};
    c.dialogs = 1;
    c.switchChanges = QList<int>{0};
    // The choice is announced and stored here as it would be after a successful write; the failed
    // request does not undo it.
    c.storedSwitch = 0;
    cases << c;

    c = base("StoredSwitchStartsAtOnce");
    c.localSwitch = 1;
    // A stored 1 decides at once, so the file starts while the chain still runs beside it to
    // refresh the switch and ask for the space.
    c.held = false;
    c.requests = QStringList{kSwitchList, kUserSwitch, kSpaces};
    c.storedSwitch = 1;
    c.reminds = QList<double>{1.0};
    cases << c;

    c = base("StoredUndecidedSwitchHolds");
    // A stored value alone does not release the try: -1 is undecided, so the server's answer is
    // awaited and replaces it.
    c.localSwitch = -1;
    c.userSwitchAnswer = userSwitch(0);
    c.requests = QStringList{kSwitchList, kUserSwitch};
    c.storedSwitch = 0;
    cases << c;

    c = base("TooLittleSpaceRemindsWithZero");
    c.resSize = 200;
    // 1000 - 900 leaves 100 free, less than the 200 of the resource, so the reminder says 0.0 and
    // not the free share of 0.1.
    c.spacesAnswer = spaces(900, 1000);
    c.requests = QStringList{kSwitchList, kUserSwitch, kSpaces};
    c.storedSwitch = 1;
    c.reminds = QList<double>{0.0};
    cases << c;

    c = base("FullSpaceRemindsNothing");
    // Nothing is free, but resSize is 0, so the resource is not too large for what is left. This
    // case gets no reminder, not one with 0.0.
    c.spacesAnswer = spaces(1000, 1000);
    c.requests = QStringList{kSwitchList, kUserSwitch, kSpaces};
    c.storedSwitch = 1;
    cases << c;
    return cases;
}

class SaveToCloudTest : public ::testing::TestWithParam<CloudCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start());
        m_app.reset(new KCoreApplication);
        // All three domains lead to one server, so its request list shows the order across the
        // services and the file.
        for (const char *domain : {"fabrostatic", "docupload", "clouddocs"})
            control::setDomainUrl(QLatin1String(domain), m_server.url(QString()).toString());
        KZOLQCloudSafeSettings settings;
        settings.beginGroup(QStringLiteral("userinfo"));
        settings.setValue(QStringLiteral("userid"), QStringLiteral("u7"));
        m_param.plgName = QStringLiteral("plg");
        m_param.plgVersion = QStringLiteral("1.0");
        m_folder = m_root.path() + QStringLiteral("/dl");
        QDir().mkpath(m_folder);
    }

    // The option's requests in order of arrival, without the file's own, which comes at a
    // different point in held and unheld cases.
    QStringList optionRequests() const
    {
        QStringList paths;
        for (const HttpRequest &request : m_server.requests()) {
            if (request.path() != kFile)
                paths.append(request.path());
        }
        return paths;
    }
    // Position of the first request with this path. A missing one gives -1 and so compares as
    // earlier than any that came.
    int indexOf(const QString &path) const
    {
        const QList<HttpRequest> requests = m_server.requests();
        for (int i = 0; i < requests.size(); ++i) {
            if (requests[i].path() == path)
                return i;
        }
        return -1;
    }

    testsupport::TemporaryRoot m_root;
    TestHttpServer m_server;
    std::unique_ptr<KCoreApplication> m_app;
    KFabroDownloadParam m_param;
    QString m_folder;
};

TEST_P(SaveToCloudTest, TheChainDecidesTheSwitchAndAlwaysReleasesTheTry)
{
    const CloudCase &c = GetParam();
    if (!c.remoteSetting.isEmpty())
        control::setFabroAppConfigValue(QStringLiteral("KFabroCommon"), QStringLiteral("resourceToCloud"),
                                        c.remoteSetting);
    if (c.localSwitch != kNoSwitch)
        setCloudServiceSwitch(c.localSwitch);
    m_server.setResponse(kSwitchList, c.switchListAnswer);
    m_server.setResponse(kUserSwitch, c.userSwitchAnswer);
    // The write that switches the option on fails in each case, and the case that uses it still
    // expects the switch to be stored.
    m_server.setResponse(kOpenSwitch, failing());
    // The failing write is chosen by the case's name, so renaming that case would quietly turn it
    // into a successful one.
    m_server.setResponse(kCloseSwitch, c.name == QLatin1String("TheWriteFailingChangesNothing")
                                           ? failing()
                                           : HttpResponse::text("{}"));
    m_server.setResponse(kSpaces, c.spacesAnswer);
    // Late enough for every answer of the chain to be in.
    m_server.setResponse(kFile, HttpResponse::text("payload").withDelay(600));
    if (c.shownBefore > 0) {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        writePerUserSetting(settings, QStringLiteral("cloudServiceDlgShowTime"), c.shownBefore);
    }
    // The answerer has to be in place before download() and stay until the end, since the dialog
    // comes up while the event loop turns.
    CloudServiceDialogAnswerer answerer([&] { return c.dialogAnswer; });

    QWidget parent;
    m_param.saveToCloud = c.optionAsked;
    m_param.resSize = c.resSize;
    auto *downloader = new KFabroDownloader(m_param, &parent);
    QList<int> switchChanges;
    QList<double> reminds;
    QStringList successes;
    // It starts as true so that cases without a reminder pass; a reminder after the success turns
    // it false.
    bool remindBeforeSuccess = true;
    QObject::connect(downloader, &KFabroDownloader::sigResourceToCloudSwitchChanged,
                     [&](int state) { switchChanges.append(state); });
    QObject::connect(downloader, &KFabroDownloader::sigRemainCloudSpaceRemind, [&](double ratio) {
        reminds.append(ratio);
        remindBeforeSuccess = successes.isEmpty();
    });
    QObject::connect(downloader, &KFabroDownloader::onSuccess,
                     [&](TASKID, const QString &path) { successes.append(path); });
    const QString savePath = m_folder + QStringLiteral("/file.bin");
    downloader->download({m_server.url(kFile).toString()}, savePath, QString());
    // Checked before any event is processed: a held try has not started, while one that is not
    // held is already running.
    EXPECT_EQ(downloader->status(), c.held ? DownloadStatusNone : DownloadStatusRunning);

    ASSERT_TRUE(testsupport::waitUntil([&] { return !successes.isEmpty(); }, 8000));
    testsupport::processEventsFor(150);
    EXPECT_EQ(successes, QStringList{savePath});
    // The write and the space question go out together: their order is the network's.
    QStringList sent = optionRequests();
    QStringList expected = c.requests;
    // The first two requests always follow each other, so they are compared unsorted. mid() copes
    // with shorter lists, and the full comparison after it sorts both sides.
    EXPECT_EQ(sent.mid(0, 2), expected.mid(0, 2)) << "the switch list, then the user's switch";
    std::sort(sent.begin(), sent.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sent.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
    // If the user's switch was asked for, that answer releases the try; if the chain stopped
    // earlier, the switch list did.
    if (c.held && !c.requests.isEmpty()) {
        // The try ran only after the answer that decided it.
        const QString decider = c.requests.contains(kUserSwitch) ? kUserSwitch : kSwitchList;
        EXPECT_GT(indexOf(kFile), indexOf(decider));
    }
    if (c.requests.contains(kUserSwitch)) {
        // The value is decoded fully, because buildRmspParam() gives the plain text and not its
        // form in the url.
        const QString rmsp = m_server.requests(kUserSwitch)
                                 .first()
                                 .query()
                                 .queryItemValue(QStringLiteral("rmsp"), QUrl::FullyDecoded);
        EXPECT_EQ(rmsp, buildRmspParam(QStringLiteral("plg")));
    }
    if (c.requests.contains(kOpenSwitch)) {
        EXPECT_EQ(m_server.requests(kOpenSwitch).first().method, QByteArray("PUT"));
    }
    EXPECT_EQ(answerer.shown.size(), c.dialogs);
    if (c.dialogs > 0) {
        EXPECT_EQ(answerer.shown.first().parent, &parent) << "the downloader's parent widget";
        EXPECT_EQ(answerer.shown.first().appId, QStringLiteral("plg"));
        // The count includes the present showing: with one earlier showing, the dialog is told 2.
        EXPECT_EQ(answerer.shown.first().showCount, c.shownBefore + 1);
    }
    EXPECT_EQ(switchChanges, c.switchChanges);
    EXPECT_EQ(reminds, c.reminds);
    EXPECT_TRUE(remindBeforeSuccess);
    int stored = 0;
    // The return value says whether a switch is stored, and the switch itself comes back in the
    // argument. A stored 0 or -2 therefore returns true as well.
    const bool found = isCloudServiceSwitchOn(stored);
    EXPECT_EQ(found ? stored : kNoSwitch, c.storedSwitch);
    // Deleted while the captured lists still exist. The parent is declared before them and would
    // destroy the downloader only after they are gone.
    delete downloader;
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, SaveToCloudTest, ::testing::ValuesIn(cloudCases()),
                         [](const ::testing::TestParamInfo<CloudCase> &info) { return info.param.name; });

// Reuses the set-up without the table. GetParam() has no value in a TEST_F and must not be called
// in these tests.
class SaveToCloudLifetimeTest : public SaveToCloudTest
{
};

TEST_F(SaveToCloudLifetimeTest, ADownloaderDeletedWhileTheDialogIsUpIsLeftAlone)
{
    m_server.setResponse(kSwitchList, switchList(QStringLiteral("1")));
    m_server.setResponse(kUserSwitch, userSwitch(-1));
    m_server.setResponse(kFile, HttpResponse::text("payload"));
    m_param.saveToCloud = true;
    QPointer<KFabroDownloader> downloader = new KFabroDownloader(m_param);
    CloudServiceDialogAnswerer answerer([&] {
        // The delete happens inside the dialog's answer, so the chain comes back to a downloader
        // that no longer exists. The QPointer turns null at that moment, which ends the wait
        // below.
        delete downloader.data();
        return CloudServiceDialogAnswerer::Open;
    });
    downloader->download({m_server.url(kFile).toString()}, m_folder + QStringLiteral("/f.bin"), QString());
    ASSERT_TRUE(testsupport::waitUntil([&] { return downloader.isNull(); }));
    testsupport::processEventsFor(200);
    // Neither the file nor the write may be asked for on behalf of a deleted downloader, though
    // the choice "open" was made.
    EXPECT_EQ(m_server.requestCount(kFile), 0);
    EXPECT_EQ(m_server.requestCount(kOpenSwitch), 0);
    int stored = 0;
    EXPECT_TRUE(isCloudServiceSwitchOn(stored)) << "the user's choice is kept";
    EXPECT_EQ(stored, 1);
}

TEST_F(SaveToCloudLifetimeTest, ADownloaderDeletedByTheRemindHasReportedItsSuccess)
{
    m_server.setResponse(kSwitchList, switchList(QStringLiteral("1")));
    m_server.setResponse(kUserSwitch, userSwitch(1));
    m_server.setResponse(kSpaces, spaces(900, 1000));
    // The file comes well after the space answer, so the reminder is already known when the
    // download ends.
    m_server.setResponse(kFile, HttpResponse::text("payload").withDelay(600));
    control::clearPostedEvents();
    m_param.saveToCloud = true;
    m_param.resSize = 200;
    QPointer<KFabroDownloader> downloader = new KFabroDownloader(m_param);
    QList<double> reminds;
    bool succeeded = false;
    QObject::connect(downloader.data(), &KFabroDownloader::sigRemainCloudSpaceRemind, [&](double ratio) {
        reminds.append(ratio);
        // This deletes the sender during its own signal, so the emitting code may not touch its
        // members afterwards. The order seen here is event, reminder, success: the event is out,
        // and onSuccess is never reached.
        delete downloader.data();
    });
    QObject::connect(downloader.data(), &KFabroDownloader::onSuccess, [&] { succeeded = true; });
    downloader->download({m_server.url(kFile).toString()}, m_folder + QStringLiteral("/f.bin"), QString());
    ASSERT_TRUE(testsupport::waitUntil([&] { return downloader.isNull(); }, 8000));
    testsupport::processEventsFor(100);
    EXPECT_EQ(reminds, QList<double>{0.0});
    EXPECT_FALSE(succeeded) << "nothing is emitted by a downloader that is gone";
    QStringList results;
    for (const auto &event : control::postedEvents()) {
        if (event.name == QLatin1String("fabro_common_res_download"))
            results.append(event.params.value(QStringLiteral("down_result")));
    }
    EXPECT_EQ(results, QStringList{QStringLiteral("ok")});
}

TEST_F(SaveToCloudLifetimeTest, ACancelledHeldTryNeverRuns)
{
    m_server.setResponse(kSwitchList, switchList(QStringLiteral("0")).withDelay(100));
    m_server.setResponse(kFile, HttpResponse::text("payload"));
    m_param.saveToCloud = true;
    KFabroDownloader downloader(m_param);
    bool ended = false;
    QObject::connect(&downloader, &KFabroDownloader::onSuccess, [&] { ended = true; });
    QObject::connect(&downloader, &KFabroDownloader::onError, [&] { ended = true; });
    downloader.download({m_server.url(kFile).toString()}, m_folder + QStringLiteral("/f.bin"), QString());
    downloader.cancel();
    // The switch list was already asked for when cancel() came, so its answer still arrives. The
    // 400 ms that follow outlast its delay of 100 ms and show that it releases nothing.
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_server.requestCount(kSwitchList) == 1; }));
    testsupport::processEventsFor(400);
    EXPECT_EQ(m_server.requestCount(kFile), 0);
    EXPECT_FALSE(ended);
    // Forcing a resume must not bring back a cancelled try.
    downloader.resumeTask(true);
    testsupport::processEventsFor(100);
    EXPECT_EQ(m_server.requestCount(kFile), 0) << "not even by force";
}

} // namespace
