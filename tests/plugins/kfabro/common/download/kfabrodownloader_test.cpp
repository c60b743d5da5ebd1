/*
 * Runs KFabroDownloader against a local HTTP server and checks its results from outside: the
 * signals, the files on disk, the posted events, the log lines and the programs it starts. The
 * fixture starts the server, clears what the host recorded earlier and fills m_param, which a test
 * adjusts before it constructs its downloader. A Recorder is attached before download() is called,
 * since it sees only what is emitted after it connects. The tests then turn the event loop until
 * an outcome arrives and compare the recorded lists with expected ones. The host's recordings and
 * the clock are shared by the whole process, so they are reset around the tests.
 */
#include <gtest/gtest.h>

#include "kfabroclock.h"
#include "kfabrodownloader.h"

#include "testhttpserver.h"
#include "testsupport.h"
#include "ziptesting.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <ksettings.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

using testsupport::HttpResponse;
using testsupport::TestHttpServer;
using ziptesting::zipOf;
namespace control = khost::control;

namespace {

// The digits come out in lower case, as toHex() writes them; the upper-case row of the md5 test
// converts them itself.
QByteArray md5Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// A missing file and an empty one both give an empty array, so tests that must tell them apart
// also ask QFileInfo::exists().
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    // The parent folders come first because QFile::open() does not create them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT_TRUE returns from this helper only, which is why it must return void; the calling
    // test goes on after a failure here.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Collects the downloader's signals in lists. The lambdas capture this and have no context object,
// so the recorder has to stay at its address for as long as the downloader can emit.
struct Recorder
{
    explicit Recorder(KFabroDownloader *downloader)
    {
        QObject::connect(downloader, &KFabroDownloader::onSuccess, [this](TASKID id, const QString &path) {
            // Each outcome, good or bad, adds one id, so comparing ids with a one-element list
            // checks both the id and that no second outcome came.
            ids.append(id);
            successes.append(path);
        });
        QObject::connect(downloader, &KFabroDownloader::onError,
                         [this](TASKID id, KFabroDownloadErrorInfo info) {
                             ids.append(id);
                             errors.append(info);
                         });
        QObject::connect(downloader, &KFabroDownloader::onProgress,
                         [this](TASKID id, qlonglong, qlonglong received) {
                             // The two progress lists grow together: entry i of one belongs to
                             // entry i of the other.
                             progressIds.append(id);
                             progress.append(received);
                         });
    }
    // Zero means that nothing has ended yet, which makes this the usual wait condition; the tests
    // check separately which kind of outcome it was.
    int outcomes() const { return successes.size() + errors.size(); }

    QList<TASKID> ids;
    QStringList successes;
    QList<KFabroDownloadErrorInfo> errors;
    QList<TASKID> progressIds;
    QList<qlonglong> progress;
};

class KFabroDownloaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here keeps the test body from running, so no test works against a
        // server that is not listening.
        ASSERT_TRUE(m_server.start());
        m_app.reset(new KCoreApplication);
        control::clearPostedEvents();
        control::clearStartedPrograms();
        control::clearLoggedMessages();
        // The installation root lies inside the temporary root, so the path of a started program
        // can be predicted exactly.
        control::setOfficeInstallRoot(m_root.path() + QStringLiteral("/suite"));
        // These values come back in the results: plgName as "app_id", resId as "res_id", and
        // plgName, resType and resId joined as "plg_font_r42" in the tracing arguments.
        m_param.plgName = QStringLiteral("plg");
        m_param.plgVersion = QStringLiteral("1.2");
        m_param.resType = QStringLiteral("font");
        m_param.resId = QStringLiteral("r42");
        // Downloads get a folder of their own, so scratch archives and unzip targets elsewhere
        // under the root do not count as leftovers.
        m_folder = m_root.path() + QStringLiteral("/dl");
        QDir().mkpath(m_folder);
    }
    // A fixed clock would otherwise stay frozen for the tests that run afterwards.
    void TearDown() override { fabro::detail::resetClock(); }

    QString url(const QString &path) const { return m_server.url(path).toString(); }

    // Picks the download events out of everything posted and keeps their order. The downloader
    // posts one for a try that ends, so entry 0 is the first try since the events were last
    // cleared.
    QList<QHash<QString, QString>> reports() const
    {
        QList<QHash<QString, QString>> list;
        for (const auto &event : control::postedEvents()) {
            if (event.name == QLatin1String("fabro_common_res_download"))
                list.append(event.params);
        }
        return list;
    }

    // Files left in the download folder, other than the expected ones.
    QStringList leftovers(const QStringList &expected) const
    {
        // Folders are listed as well as files, so a left-over extraction folder shows up too. An
        // expected name that is missing goes unnoticed, because removeAll() then removes nothing;
        // its presence needs a check of its own.
        QStringList left = QDir(m_folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &name : expected)
            left.removeAll(name);
        return left;
    }

    // Members are destroyed in reverse order: the application goes first, then the server, and the
    // temporary root last, when nothing uses its files any more.
    testsupport::TemporaryRoot m_root;
    TestHttpServer m_server;
    std::unique_ptr<KCoreApplication> m_app;
    KFabroDownloadParam m_param;
    QString m_folder;
};

// Walks through three addresses in one download: an HTTP 500, a dropped connection and a good
// answer. The caller sees a single success under a single id, while the events show each try.
TEST_F(KFabroDownloaderTest, AddressesAreTriedInTurnUnderOneTaskId)
{
    const QByteArray body(150000, 'b');
    m_server.setResponse(QStringLiteral("/a"), HttpResponse::text("gone", 500));
    HttpResponse dropped;
    dropped.dropConnection = true;
    m_server.setResponse(QStringLiteral("/b"), dropped);
    m_server.setResponse(QStringLiteral("/c"), HttpResponse::text(body));
    const QString savePath = m_folder + QStringLiteral("/file.bin");

    KFabroDownloader downloader(m_param);
    Recorder recorder(&downloader);
    const TASKID id =
        downloader.download({url(QStringLiteral("/a")), url(QStringLiteral("/b")), url(QStringLiteral("/c"))},
                            savePath, QString(), true);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(downloader.taskId(), id);
    // Nothing may be announced inside download() itself, so the caller knows the id before the
    // first signal carries it.
    EXPECT_EQ(recorder.outcomes(), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }));
    // The extra 50 ms give a second, unwanted outcome the time to show itself.
    testsupport::processEventsFor(50);

    ASSERT_EQ(recorder.successes, QStringList{savePath});
    EXPECT_TRUE(recorder.errors.isEmpty());
    EXPECT_EQ(recorder.ids, QList<TASKID>{id});
    for (TASKID progressId : recorder.progressIds)
        EXPECT_EQ(progressId, id);
    // The comparison runs across the tries as well as within one, so a later try may not begin
    // again at a lower count. A list with no entry or one passes, since the loop starts at 1.
    for (int i = 1; i < recorder.progress.size(); ++i)
        EXPECT_GT(recorder.progress[i], recorder.progress[i - 1]) << "only new maxima are announced";
    EXPECT_EQ(readFile(savePath), body);
    EXPECT_EQ(leftovers({QStringLiteral("file.bin")}), QStringList()) << "no partial or temporary file stays";

    const auto events = reports();
    // One event for each address: events[i] belongs to try_count i + 1.
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].value(QStringLiteral("down_result")), QStringLiteral("error"));
    EXPECT_EQ(events[0].value(QStringLiteral("try_count")), QStringLiteral("1"));
    EXPECT_EQ(events[0].value(QStringLiteral("http_status")), QStringLiteral("500"));
    EXPECT_EQ(events[0].value(QStringLiteral("uri")), url(QStringLiteral("/a")));
    EXPECT_FALSE(events[0].contains(QStringLiteral("apply_msg")));
    EXPECT_EQ(events[0].value(QStringLiteral("disk_size")), QStringLiteral("0")) << "the save path is a file";
    EXPECT_EQ(events[1].value(QStringLiteral("try_count")), QStringLiteral("2"));
    EXPECT_EQ(events[2].value(QStringLiteral("down_result")), QStringLiteral("ok"));
    EXPECT_EQ(events[2].value(QStringLiteral("try_count")), QStringLiteral("3"));
    EXPECT_EQ(events[2].value(QStringLiteral("apply_code")), QStringLiteral("0"));
    EXPECT_EQ(events[2].value(QStringLiteral("uri")), url(QStringLiteral("/c")));
    EXPECT_EQ(events[2].value(QStringLiteral("app_id")), QStringLiteral("plg"));
    EXPECT_EQ(events[2].value(QStringLiteral("res_id")), QStringLiteral("r42"));
    EXPECT_EQ(events[2].value(QStringLiteral("samplerate")), QStringLiteral("2.0"));
    EXPECT_EQ(events[2].value(QStringLiteral("version")), QStringLiteral("1.0"));
    // Only the failed try carries "disk_size"; after a success the field is absent, not empty.
    EXPECT_FALSE(events[2].contains(QStringLiteral("disk_size")));
    EXPECT_TRUE(control::startedPrograms().isEmpty()) << "no tracing after a success";

    bool calledLine = false;
    bool errorLine = false;
    // The tag is checked on each message, while the two flags need one matching line somewhere in
    // the log, hence the |=.
    for (const auto &message : control::loggedMessages()) {
        EXPECT_EQ(message.tag, QStringLiteral("KFabroDownloader"));
        calledLine |= message.text == QLatin1String("download() called");
        errorLine |=
            message.text.startsWith(QLatin1String("KFabroDownloader::onDownloadError ==> detail: ")) &&
            message.text.contains(QLatin1String(" samplerate : 2.0 ;"));
    }
    EXPECT_TRUE(calledLine);
    EXPECT_TRUE(errorLine);
}

// With one address, its failure is final: the error record carries the HTTP status and the url,
// and a route tracing program is started. A failure that still has a next address starts none, as
// the test above shows.
TEST_F(KFabroDownloaderTest, LastAddressFailingGivesTheNetErrorAndAsksForRouteTracing)
{
    m_server.setResponse(QStringLiteral("/a"), HttpResponse::text("gone", 503));
    KFabroDownloader downloader(m_param);
    Recorder recorder(&downloader);
    const TASKID id =
        downloader.download({url(QStringLiteral("/a"))}, m_folder + QStringLiteral("/f"), QString());
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }));
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_EQ(recorder.ids.value(0), id);
    const KFabroDownloadErrorInfo &info = recorder.errors[0];
    EXPECT_EQ(info.httpStatus, 503);
    EXPECT_EQ(info.url, url(QStringLiteral("/a")));
    // errorText is the general text for the kind of failure; the status and errorCode hold the
    // details.
    EXPECT_EQ(info.errorText, QStringLiteral("net error"));
    EXPECT_FALSE(info.md5Error);
    EXPECT_FALSE(info.unzipError);

    const auto started = control::startedPrograms();
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].program, m_root.path() + QStringLiteral("/suite/office6/zolqcloudsvr"));
    // The arguments are the plugin switch, the joined resource name, the error code from the same
    // record and the address of the server, here the loopback one.
    EXPECT_EQ(started[0].arguments,
              (QStringList{QStringLiteral("--plugin=routetrace"), QStringLiteral("plg_font_r42"),
                           QString::number(info.errorCode), QStringLiteral("127.0.0.1")}));
    EXPECT_EQ(leftovers({}), QStringList());

    // Without an installation root nothing is asked.
    control::clearStartedPrograms();
    control::setOfficeInstallRoot(QString());
    // The same failure is repeated with an empty root. The list of started programs had to be
    // emptied first, or the entry from the first download would still be in it.
    KFabroDownloader second(m_param);
    Recorder secondRecorder(&second);
    second.download({url(QStringLiteral("/a"))}, m_folder + QStringLiteral("/g"), QString());
    ASSERT_TRUE(testsupport::waitUntil([&] { return secondRecorder.outcomes() > 0; }));
    EXPECT_TRUE(control::startedPrograms().isEmpty());
}

// A file at the save path ends the download without a request, yet the answer still comes through
// the event loop. The caller can therefore rely on the same order of id and signal as in a real
// download.
TEST_F(KFabroDownloaderTest, AFileAlreadyThereAnswersOnTheNextTurn)
{
    const QString savePath = m_folder + QStringLiteral("/here.bin");
    writeFile(savePath, "already");
    KFabroDownloader downloader(m_param);
    Recorder recorder(&downloader);
    const TASKID id = downloader.download({url(QStringLiteral("/x"))}, savePath, QString());
    EXPECT_NE(id, 0u);
    EXPECT_EQ(recorder.outcomes(), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }));
    EXPECT_EQ(recorder.successes, QStringList{savePath});
    EXPECT_EQ(recorder.ids, QList<TASKID>{id});
    // No response was set for "/x"; the result has to come from the disk alone.
    EXPECT_EQ(m_server.requestCount(), 0);
    EXPECT_EQ(readFile(savePath), QByteArray("already"));
}

// With checkMd5 on, a file already there counts only if its md5 fits. "stale" does not match the
// md5 of "fresh content", so one request goes out and the new body, checked against the same md5,
// takes the place of the old file.
TEST_F(KFabroDownloaderTest, AFileAlreadyThereWithTheWrongMd5IsReplaced)
{
    const QByteArray body("fresh content");
    m_server.setResponse(QStringLiteral("/x"), HttpResponse::text(body));
    const QString savePath = m_folder + QStringLiteral("/here.bin");
    writeFile(savePath, "stale");
    m_param.checkMd5 = true;
    m_param.md5 = QString::fromLatin1(md5Hex(body));
    KFabroDownloader downloader(m_param);
    Recorder recorder(&downloader);
    downloader.download({url(QStringLiteral("/x"))}, savePath, QString());
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }));
    EXPECT_EQ(recorder.successes, QStringList{savePath});
    EXPECT_EQ(m_server.requestCount(), 1);
    EXPECT_EQ(readFile(savePath), body);
}

// For a plain download the md5 is compared without regard to case, and a mismatch is final. Two
// addresses are given and one request is expected, unlike the md5 of an extracted file, which
// moves on to the next address.
TEST_F(KFabroDownloaderTest, Md5OfAPlainDownload)
{
    const QByteArray body("checked content");
    m_server.setResponse(QStringLiteral("/x"), HttpResponse::text(body));
    struct Case
    {
        const char *name;
        QString md5;
        bool succeeds;
    };
    const Case cases[] = {{"lower case matches", QString::fromLatin1(md5Hex(body)), true},
                          {"upper case matches", QString::fromLatin1(md5Hex(body).toUpper()), true},
                          {"mismatch, no retry", QStringLiteral("0123456789abcdef0123456789abcdef"), false}};
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Requests and events pile up over the loop, so both are cleared to let each row count its
        // own.
        m_server.clearRequests();
        control::clearPostedEvents();
        m_param.checkMd5 = true;
        m_param.md5 = c.md5;
        // Each row needs a new path: with a shared one, the second row would find the first row's
        // matching file and send no request at all.
        const QString savePath = m_folder + QStringLiteral("/md5_%1").arg(index++);
        KFabroDownloader downloader(m_param);
        Recorder recorder(&downloader);
        downloader.download({url(QStringLiteral("/x")), url(QStringLiteral("/x"))}, savePath, QString());
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }));
        testsupport::processEventsFor(50);
        EXPECT_EQ(m_server.requestCount(), 1);
        if (c.succeeds) {
            EXPECT_EQ(recorder.successes, QStringList{savePath});
            // A matching row ends here; what follows describes the mismatch.
            continue;
        }
        ASSERT_EQ(recorder.errors.size(), 1);
        EXPECT_EQ(recorder.errors[0].errorMsg, QStringLiteral("md5 error"));
        // A mismatch in a plain download is told by errorMsg and an apply_code of -1. The md5Error
        // flag stays false here and is set for an extracted file.
        EXPECT_FALSE(recorder.errors[0].md5Error);
        EXPECT_FALSE(QFileInfo::exists(savePath));
        const auto events = reports();
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].value(QStringLiteral("apply_code")), QStringLiteral("-1"));
        EXPECT_EQ(events[0].value(QStringLiteral("apply_msg")), QStringLiteral("md5 error"));
        EXPECT_TRUE(events[0].contains(QStringLiteral("disk_size")));
    }
    // "md5_2" is not in the expected list, so the file of the mismatching row must be gone, along
    // with its temporary file.
    EXPECT_EQ(leftovers({QStringLiteral("md5_0"), QStringLiteral("md5_1")}), QStringList());
}

// A folder at the save path is not taken for a file already there: the request goes out, and the
// failure comes at the final move. It is a local failure, so the second address is not tried and
// the request count stays at 1.
TEST_F(KFabroDownloaderTest, ARenameThatFailsEndsWithTheRenameError)
{
    m_server.setResponse(QStringLiteral("/x"), HttpResponse::text("data"));
    const QString savePath = m_folder + QStringLiteral("/taken");
    ASSERT_TRUE(QDir().mkpath(savePath + QStringLiteral("/inside"))); // a folder blocks the move
    KFabroDownloader downloader(m_param);
    Recorder recorder(&downloader);
    downloader.download({url(QStringLiteral("/x")), url(QStringLiteral("/x"))}, savePath, QString());
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }));
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_EQ(recorder.errors[0].errorMsg, QStringLiteral("rename error"));
    EXPECT_EQ(recorder.errors[0].errorText, QStringLiteral("rename error"));
    EXPECT_EQ(m_server.requestCount(), 1);
    const auto events = reports();
    ASSERT_EQ(events.size(), 1);
    // The event tells the two local failures apart by number: -3 for the rename, -1 for the md5.
    EXPECT_EQ(events[0].value(QStringLiteral("apply_code")), QStringLiteral("-3"));
    EXPECT_EQ(leftovers({QStringLiteral("taken")}), QStringList()) << "the downloaded file is removed";
}

// The time-out needs two things: real timer ticks, which make the downloader look, and the fixed
// clock, which says how long nothing has arrived. Moving the clock by hand tests the limit to the
// millisecond without waiting for it.
TEST_F(KFabroDownloaderTest, IdleTimeOutActsAfterFourteenSecondsWithoutProgress)
{
    // The delay is real time, unlike the clock, and long enough that no answer comes while the
    // test moves the clock.
    m_server.setResponse(QStringLiteral("/slow"), HttpResponse::text("late").withDelay(4000));
    const qint64 t0 = 1700000000000;
    // The clock has to be fixed before download(), so that the first try starts at exactly t0.
    fabro::detail::setFixedClock(t0);
    m_param.timeout = 20; // ticks every 20 ms; the clock decides
    KFabroDownloader downloader(m_param);
    Recorder recorder(&downloader);
    downloader.download({url(QStringLiteral("/slow")), url(QStringLiteral("/slow"))},
                        m_folder + QStringLiteral("/f"), QString());

    fabro::detail::setFixedClock(t0 + 13999);
    // About five ticks of 20 ms pass here, each finding 13999 ms of idle time, one short of the
    // limit.
    testsupport::processEventsFor(100);
    EXPECT_TRUE(reports().isEmpty()) << "ticks before the idle limit do nothing";

    fabro::detail::setFixedClock(t0 + 14000);
    ASSERT_TRUE(testsupport::waitUntil([&] { return reports().size() == 1; }));
    // The first time-out ends a try, not the download, so an event is posted but no signal comes.
    EXPECT_EQ(recorder.outcomes(), 0) << "the second address is tried";
    const auto first = reports().at(0);
    EXPECT_EQ(first.value(QStringLiteral("time_out")), QStringLiteral("yes"));
    // value() gives an empty string for an absent key too, so these three checks hold whether the
    // field is empty or left out.
    EXPECT_EQ(first.value(QStringLiteral("down_error_code")), QString());
    EXPECT_EQ(first.value(QStringLiteral("apply_code")), QString());
    EXPECT_EQ(first.value(QStringLiteral("apply_msg")), QString());
    EXPECT_EQ(first.value(QStringLiteral("duration")), QStringLiteral("14000"));

    // The second try began at t0 + 14000, so its own limit is reached at t0 + 28000.
    fabro::detail::setFixedClock(t0 + 28000);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }));
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_EQ(recorder.errors[0].errorMsg, QStringLiteral("time_out"));
    EXPECT_EQ(recorder.errors[0].errorText, QStringLiteral("time out"));
    EXPECT_EQ(reports().size(), 2);
    const auto started = control::startedPrograms();
    ASSERT_EQ(started.size(), 1);
    // A time-out has no network error and no peer address to pass on: the code is 0 and the
    // address is empty, where the HTTP failure gave 127.0.0.1.
    EXPECT_EQ(started[0].arguments.value(2), QStringLiteral("0"));
    EXPECT_EQ(started[0].arguments.value(3), QString());
    EXPECT_EQ(leftovers({}), QStringList()) << "partial files of stalled tries go";
    // Written after the event, the time-out line carries its last two fields too.
    int timeoutLines = 0;
    for (const auto &message : control::loggedMessages()) {
        if (!message.text.startsWith(QLatin1String("KFabroDownloader::onTimeout()")))
            continue;
        ++timeoutLines;
        EXPECT_TRUE(message.text.contains(QLatin1String(" samplerate : 2.0 ;"))) << message.text.toStdString();
        EXPECT_TRUE(message.text.contains(QLatin1String(" version : 1.0 ;"))) << message.text.toStdString();
    }
    // One line for each of the two tries that stalled.
    EXPECT_EQ(timeoutLines, 2);
}

// The archive is saved at savePath, its entry is extracted, checked and moved to the target, and
// the success names the target, not the archive. The entry's own name plays no part in the result:
// "payload.txt" ends up as "final.txt".
TEST_F(KFabroDownloaderTest, UnzipPutsTheFirstEntryInPlace)
{
    const QByteArray payload("the payload");
    m_server.setResponse(
        QStringLiteral("/z"),
        HttpResponse::text(zipOf({{"payload.txt", payload}}, m_root.path() + QStringLiteral("/s.zip"))));
    m_param.unzip = true;
    m_param.checkMd5 = true;
    // With unzip on, the md5 is that of the extracted content, not of the archive.
    m_param.md5 = QString::fromLatin1(md5Hex(payload));
    const QString savePath = m_folder + QStringLiteral("/pack.zip");
    // The "out" folder does not exist yet, so the downloader has to create it.
    const QString target = m_root.path() + QStringLiteral("/out/final.txt");
    KFabroDownloader downloader(m_param);
    Recorder recorder(&downloader);
    downloader.download({url(QStringLiteral("/z"))}, savePath, target);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }));
    ASSERT_EQ(recorder.successes, QStringList{target});
    EXPECT_EQ(readFile(target), payload);
    EXPECT_EQ(leftovers({}), QStringList()) << "archive and extracted entry are removed";
}

// Here a wrong md5 is worth another try, since the next address may hold the right archive. The
// second half gives only the bad address, to see the record that the last failure leaves.
TEST_F(KFabroDownloaderTest, Md5OfTheExtractedFileRetriesTheNextAddress)
{
    const QByteArray wrong("wrong payload");
    const QByteArray right("right payload");
    // Both archives go through the same scratch file, one after the other; only the bytes that
    // zipOf() gives back are served.
    const QString scratch = m_root.path() + QStringLiteral("/s.zip");
    m_server.setResponse(QStringLiteral("/bad"), HttpResponse::text(zipOf({{"p.txt", wrong}}, scratch)));
    m_server.setResponse(QStringLiteral("/good"), HttpResponse::text(zipOf({{"p.txt", right}}, scratch)));
    m_param.unzip = true;
    m_param.checkMd5 = true;
    m_param.md5 = QString::fromLatin1(md5Hex(right));
    const QString target = m_root.path() + QStringLiteral("/out/p.txt");

    KFabroDownloader downloader(m_param);
    Recorder recorder(&downloader);
    downloader.download({url(QStringLiteral("/bad")), url(QStringLiteral("/good"))},
                        m_folder + QStringLiteral("/pack.zip"), target);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }));
    EXPECT_EQ(recorder.successes, QStringList{target});
    EXPECT_EQ(readFile(target), right);
    const auto events = reports();
    ASSERT_EQ(events.size(), 2);
    // The event keeps both digests, the wanted one first, even though the download as a whole
    // succeeds.
    EXPECT_EQ(events[0].value(QStringLiteral("apply_msg")),
              QStringLiteral("md5 error md5: %1 wanted but has %2")
                  .arg(m_param.md5, QString::fromLatin1(md5Hex(wrong))));

    // Only the wrong archive: the last try ends with the md5 record.
    QFile::remove(target);
    // The target had to be removed beforehand. An existing target makes the unzip fail, as the
    // table in the next test shows, and that would hide the md5 record looked for here.
    KFabroDownloader only(m_param);
    Recorder onlyRecorder(&only);
    only.download({url(QStringLiteral("/bad"))}, m_folder + QStringLiteral("/pack2.zip"), target);
    ASSERT_TRUE(testsupport::waitUntil([&] { return onlyRecorder.outcomes() > 0; }));
    ASSERT_EQ(onlyRecorder.errors.size(), 1);
    EXPECT_TRUE(onlyRecorder.errors[0].md5Error);
    EXPECT_FALSE(onlyRecorder.errors[0].unzipError);
    EXPECT_TRUE(onlyRecorder.errors[0].errorMsg.startsWith(QLatin1String("md5 error md5: ")));
    EXPECT_FALSE(QFileInfo::exists(target));
}

// Each row breaks the unzip step in another way, and the number in the message tells which: -1 for
// data that is no archive, -2 for an archive without entries, -3 for an entry name that leads
// outside the folder, -4 for too much inflated data. An existing target is named by its path
// instead.
TEST_F(KFabroDownloaderTest, UnzipFailuresEndWithTheUnzipRecord)
{
    const QString scratch = m_root.path() + QStringLiteral("/s.zip");
    struct Case
    {
        const char *name;
        QByteArray archive;
        bool targetExists;
        QString detail; // empty: check the escape only
    };
    const QString target = m_root.path() + QStringLiteral("/out/t.txt");
    // "a/../../evil.txt" shows why looking at the start of a name is not enough: "a" goes down one
    // level, the first ".." comes back and the second leaves the folder. The last row holds
    // 2097152 bytes, twice the bound set below.
    const QList<Case> cases = {
        {"parent folder", zipOf({{"../evil.txt", "x"}}, scratch), false, QStringLiteral("unzip failed: -3")},
        {"nested parent", zipOf({{"a/../../evil.txt", "x"}}, scratch), false,
         QStringLiteral("unzip failed: -3")},
        {"absolute path", zipOf({{"/tmp/evil.txt", "x"}}, scratch), false,
         QStringLiteral("unzip failed: -3")},
        {"no entries", zipOf({}, scratch), false, QStringLiteral("unzip failed: -2")},
        {"not an archive", QByteArray("plain text"), false, QStringLiteral("unzip failed: -1")},
        {"target exists", zipOf({{"ok.txt", "x"}}, scratch), true,
         QStringLiteral("unzip failed: %1 exist").arg(target)},
        {"an entry inflating beyond the bound", zipOf({{"big.bin", QByteArray(2 * 1024 * 1024, '\0')}}, scratch),
         false, QStringLiteral("unzip failed: -4")},
    };
    {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        // The bound of 1048576 bytes applies to the inflated data and must be stored before the
        // loop starts its downloads.
        settings.setValue(QStringLiteral("maxInflatedSize"), 1024 * 1024);
    }
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The target is removed in each round because the row before the last leaves "mine" there,
        // and the last row would then fail for the wrong reason.
        QFile::remove(target);
        if (c.targetExists)
            writeFile(target, "mine");
        const QString path = QStringLiteral("/z%1").arg(index);
        m_server.setResponse(path, HttpResponse::text(c.archive));
        m_param.unzip = true;
        KFabroDownloader downloader(m_param);
        Recorder recorder(&downloader);
        // The index goes up only here, after the url path has used it, so "/z3" and "pack3.zip"
        // belong to the same row.
        const QString savePath = m_folder + QStringLiteral("/pack%1.zip").arg(index++);
        downloader.download({url(path), url(path)}, savePath, target);
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }));
        ASSERT_EQ(recorder.errors.size(), 1);
        EXPECT_TRUE(recorder.errors[0].unzipError);
        EXPECT_EQ(recorder.errors[0].errorMsg, QStringLiteral("unzip error ") + c.detail);
        EXPECT_EQ(recorder.errors[0].errorText, QStringLiteral("unzip error"));
        EXPECT_FALSE(QFileInfo::exists(savePath)) << "the archive is removed";
        // An existing target keeps its content; in the other rows the empty array stands for a
        // target that was never made.
        EXPECT_EQ(readFile(target), c.targetExists ? QByteArray("mine") : QByteArray());
    }
    // Unpacked in the "dl" folder, "../evil.txt" would land right here, one level up.
    EXPECT_FALSE(QFileInfo::exists(m_root.path() + QStringLiteral("/evil.txt")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil.txt")));
    EXPECT_EQ(leftovers({}), QStringList());
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/big.bin"))) << "the cut entry is removed";
}

// After cancel() there is no signal, no event and no file.
TEST_F(KFabroDownloaderTest, CancelLeavesTheDownloaderSilent)
{
    m_server.setResponse(QStringLiteral("/slow"), HttpResponse::text("late").withDelay(500));
    KFabroDownloader downloader(m_param);
    Recorder recorder(&downloader);
    downloader.download({url(QStringLiteral("/slow"))}, m_folder + QStringLiteral("/f"), QString());
    // The partial file exists as soon as download() returns. Without this check, the empty folder
    // found later would prove nothing.
    ASSERT_FALSE(leftovers({}).isEmpty()) << "the try's partial file";
    downloader.cancel();
    EXPECT_EQ(leftovers({}), QStringList()) << "a cancelled try leaves no file";
    // The wait of 700 ms outlasts the server's delay of 500 ms, so an answer that still got
    // through would be noticed.
    testsupport::processEventsFor(700);
    EXPECT_EQ(recorder.outcomes(), 0);
    EXPECT_TRUE(reports().isEmpty());
}

TEST_F(KFabroDownloaderTest, ADestroyedDownloaderLeavesNoFile)
{
    m_server.setResponse(QStringLiteral("/slow"), HttpResponse::text("late").withDelay(500));
    auto downloader = std::make_unique<KFabroDownloader>(m_param);
    downloader->download({url(QStringLiteral("/slow"))}, m_folder + QStringLiteral("/f"), QString());
    ASSERT_FALSE(leftovers({}).isEmpty());
    // No events are processed between the reset and the check, so the file must be removed during
    // destruction and not by some later event.
    downloader.reset();
    EXPECT_EQ(leftovers({}), QStringList());
}

// Two downloads to one path in the same millisecond: each try has its own
// temporary file, and both end with the file.
TEST_F(KFabroDownloaderTest, TwoDownloadsToOnePathBothSucceed)
{
    // A frozen clock gives both tries the same time, so a temporary name built from the time alone
    // would collide.
    fabro::detail::setFixedClock(1700000000000);
    const QByteArray body(300000, 'b');
    // The delay keeps both downloads under way together while the partial files are counted.
    m_server.setResponse(QStringLiteral("/same"), HttpResponse::text(body).withDelay(100));
    const QString savePath = m_folder + QStringLiteral("/same.bin");
    KFabroDownloader first(m_param);
    KFabroDownloader second(m_param);
    Recorder firstRecorder(&first);
    Recorder secondRecorder(&second);
    first.download({url(QStringLiteral("/same"))}, savePath, QString());
    second.download({url(QStringLiteral("/same"))}, savePath, QString());
    EXPECT_EQ(leftovers({}).size(), 2) << "one partial file each";
    // Whichever download ends second finds the other's file at the save path and must still report
    // success.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return firstRecorder.outcomes() > 0 && secondRecorder.outcomes() > 0; }));
    EXPECT_EQ(firstRecorder.successes, QStringList{savePath});
    EXPECT_EQ(secondRecorder.successes, QStringList{savePath});
    EXPECT_EQ(readFile(savePath), body);
    EXPECT_EQ(leftovers({QStringLiteral("same.bin")}), QStringList());
}

} // namespace
