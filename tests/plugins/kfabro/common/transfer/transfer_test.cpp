/*
 * Runs the download, upload, signed-upload and plug-in loading helpers against local HTTP and
 * HTTPS test servers and a temporary directory. A typical transfer test sets an answer or a
 * setting, starts the transfer, runs the event loop until a callback has fired, then checks both
 * what the callback got and what the server recorded. Transfers are expected to report from the
 * event loop and exactly once, so many tests look for zero calls right after the start and keep
 * the loop running a little after the first result. The fixtures own the servers, the application
 * object and the directory, while the callbacks write into locals of the test, so a test has to
 * wait for its transfers before those locals go out of scope.
 */
#include <gtest/gtest.h>

#include "kdownloadhost.h"
#include "kfabrocommonhelper.h"
#include "kfabrodownloadhost.h"
#include "kpluginloadhost.h"
#include "ktransfertask.h"
#include "kuploadhost.h"

#include "testcrypto.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <kpluginmanager.h>
#include <krt/krt.h>
#include <ksettings.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;
namespace control = khost::control;

namespace {

// Writes one value into the settings group the transfer code reads. Tests change a value between
// two uploads of one fixture and expect the next upload to follow it, so these settings have to be
// read per transfer and not cached at start-up.
void setCommonSetting(const QString &key, const QString &value)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("kfabrocommon"));
    settings.setValue(key, value);
}

// Lower-case hex, as QByteArray::toHex gives it; the expected signatures below are compared in
// this exact form.
QString md5Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// Base for the tests that need a server and an application object. The server is started first,
// and a failed start ends SetUp, so the test body does not run without it.
class TransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start());
        m_app.reset(new KCoreApplication);
    }
    QUrl url(const QString &path) const { return m_server.url(path); }

    // The order of these members matters: they are destroyed from last to first, so the
    // application object goes while the server and the directory still exist.
    testsupport::TemporaryRoot m_root;
    TestHttpServer m_server;
    std::unique_ptr<KCoreApplication> m_app;
};

// Checks the pure arithmetic on its own, without server or event loop, because the transfer tests
// below can only check that the values stay in range.
TEST(TransferProgress, IsClampedToPercent)
{
    struct Case
    {
        qint64 total;
        qint64 received;
        int percent;
    };
    // A total of 0 or -1 gives no basis for a share and yields 0 whatever was received. One of
    // three bytes is 33, while 250 of 100 and -5 of 100 are pulled back to 100 and 0. The last row
    // would be 100000000000000 percent, which does not fit an int, so the clamp has to come before
    // the value is narrowed.
    const Case cases[] = {{0, 5, 0},
                          {-1, 5, 0},
                          {100, 50, 50},
                          {3, 1, 33},
                          {100, 250, 100},
                          {100, -5, 0},
                          {1, 1000000000000LL, 100}};
    for (const Case &c : cases)
        EXPECT_EQ(fabro::detail::progressPercent(c.total, c.received), c.percent)
            << c.total << " " << c.received;
}

TEST_F(TransferTest, DownloadHostGivesDataHeadersAndProgressOnce)
{
    const QByteArray body(100000, 'd');
    m_server.setResponse(QStringLiteral("/d"), HttpResponse::text(body).withHeader("X-Answer", "second"));
    // Success and error share this counter, so the later check for 1 also rules out an error that
    // follows a success.
    int calls = 0;
    QByteArray data;
    QVariantMap headers;
    QList<int> progress;
    // With an empty save path the body is handed to the success callback as bytes; the tests that
    // pass a path look at the file instead.
    fabro::KDownloadHost::download(
        url(QStringLiteral("/d")), {{QStringLiteral("X-Ask"), QStringLiteral("1")}}, QString(),
        [&](const QString &, const QByteArray &d, const QVariantMap &h) {
            ++calls;
            data = d;
            headers = h;
        },
        [&](KDownloadErrorInfo, const QVariantMap &) { ++calls; }, [&](int p) { progress.append(p); });
    EXPECT_EQ(calls, 0) << "never inside the call";
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls > 0; }));
    // waitUntil returns at the first callback. Without this extra time in the loop a second one
    // would go unseen and the count of 1 would prove little.
    testsupport::processEventsFor(50);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(data, body);
    EXPECT_EQ(headers.value(QStringLiteral("X-Answer")).toString(), QStringLiteral("second"));
    ASSERT_FALSE(progress.isEmpty());
    for (int p : progress) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 100);
    }
    // The last value has to be 100 and not just some value in range, so a caller showing a
    // progress bar sees it filled.
    EXPECT_EQ(progress.last(), 100);
    ASSERT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(m_server.requests()[0].header("X-Ask"), QByteArray("1"));
    EXPECT_FALSE(m_server.requests()[0].hasHeader("Cookie")) << "downloads carry no account cookie";
}

// What the module keeps in memory of a transfer is bounded by "maxInflatedSize",
// as every body it reads; a download to a file is not.
TEST_F(TransferTest, AnswersKeptInMemoryAreBoundedByTheSetting)
{
    setCommonSetting(QStringLiteral("maxInflatedSize"), QStringLiteral("4096"));
    // One byte more than the limit of 4096, so the test fails if the bound is off by one in the
    // lenient direction.
    m_server.setResponse(QStringLiteral("/big"), HttpResponse::text(QByteArray(4097, 'b')));
    KDownloadErrorInfo downloadError;
    KDownloadErrorInfo uploadError;
    // Shared by three transfers that run at the same time. Each adds one whether it succeeds or
    // fails, so the wait for 3 means that all have ended.
    int calls = 0;
    fabro::KDownloadHost::download(
        url(QStringLiteral("/big")), {}, QString(), [&](const QString &, const QByteArray &, const QVariantMap &) { ++calls; },
        [&](KDownloadErrorInfo e, const QVariantMap &) {
            ++calls;
            downloadError = e;
        },
        nullptr);
    // An upload's body is tiny here; it is the server's answer to it that breaks the limit.
    fabro::KUploadHost::uploadData(
        url(QStringLiteral("/big")), {}, "x", [&](const QString &) { ++calls; },
        [&](KDownloadErrorInfo e) {
            ++calls;
            uploadError = e;
        },
        -1, 3);
    // Stays empty if the download to a file fails, in which case the size check at the end finds 0
    // instead of 4097.
    QString saved;
    fabro::KDownloadHost::download(
        url(QStringLiteral("/big")), {}, m_root.path() + QStringLiteral("/big.bin"),
        [&](const QString &path, const QByteArray &, const QVariantMap &) {
            ++calls;
            saved = path;
        },
        [&](KDownloadErrorInfo, const QVariantMap &) { ++calls; }, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls == 3; }));
    EXPECT_EQ(downloadError.errorMsg, QStringLiteral("answer larger than 4096 bytes"));
    EXPECT_EQ(uploadError.errorMsg, QStringLiteral("answer larger than 4096 bytes"));
    EXPECT_EQ(QFileInfo(saved).size(), 4097);
}

TEST_F(TransferTest, DownloadHostErrorCarriesTheAnswerHeaders)
{
    // The answer has a body and a header besides its status, and a save path is given, so the test
    // shows that the headers reach the error callback for a file download too.
    m_server.setResponse(QStringLiteral("/e"), HttpResponse::text("no", 404).withHeader("X-Why", "gone"));
    int calls = 0;
    KDownloadErrorInfo error;
    QVariantMap headers;
    fabro::KDownloadHost::download(
        url(QStringLiteral("/e")), {}, m_root.path() + QStringLiteral("/e.bin"),
        [&](const QString &, const QByteArray &, const QVariantMap &) { ++calls; },
        [&](KDownloadErrorInfo e, const QVariantMap &h) {
            ++calls;
            error = e;
            headers = h;
        },
        nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls > 0; }));
    testsupport::processEventsFor(50);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(error.httpStatus, 404);
    EXPECT_EQ(headers.value(QStringLiteral("X-Why")).toString(), QStringLiteral("gone"));
}

TEST_F(TransferTest, UploadOfBytesAndOfAFile)
{
    // The echo answer is a JSON object with the method and body the server saw, which lets the
    // test check the upload through the success callback alone.
    m_server.setHandler([](const HttpRequest &request) { return HttpResponse::echo(request); });
    // Somebody has to be signed in for the missing cookie at the end of this test to mean
    // anything; without an account there would be none to send.
    control::signIn(
        {QStringLiteral("u1"), QStringLiteral("wps_sid=secret"), QStringLiteral("sid1"), QString()});
    const QString filePath = m_root.path() + QStringLiteral("/up.bin");
    {
        // The inner block closes the file, and so flushes it, before the upload opens it by path.
        // Otherwise part of the 300000 bytes could still sit in the buffer.
        QFile file(filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(300000, 'f'));
    }

    QString bytesAnswer;
    int bytesCalls = 0;
    fabro::KUploadHost::uploadData(
        url(QStringLiteral("/bytes")), {{QStringLiteral("X-Kind"), QStringLiteral("bytes")}}, "the bytes",
        [&](const QString &answer) {
            ++bytesCalls;
            bytesAnswer = answer;
        },
        [&](KDownloadErrorInfo) { ++bytesCalls; }, -1, 3);

    // The file upload has its own answer and counter because it runs alongside the bytes upload,
    // and the two may end in either order.
    QString fileAnswer;
    int fileCalls = 0;
    QList<int> progress;
    fabro::KUploadFileParam param;
    param.url = url(QStringLiteral("/file"));
    param.uploadFilePath = filePath;
    param.onSuccess = [&](const QString &answer) {
        ++fileCalls;
        fileAnswer = answer;
    };
    param.onError = [&](KDownloadErrorInfo) { ++fileCalls; };
    param.onProgress = [&](int p) { progress.append(p); };
    // With 4 the server is expected to see a PUT; the bytes upload above passes 3 as its last
    // argument and is expected to arrive as a POST.
    param.operation = 4;
    fabro::KUploadHost::uploadFile(param);
    // A sum is enough here: the counters only grow, so 0 means that neither upload has called back
    // yet.
    EXPECT_EQ(bytesCalls + fileCalls, 0);

    ASSERT_TRUE(testsupport::waitUntil([&] { return bytesCalls > 0 && fileCalls > 0; }));
    testsupport::processEventsFor(50);
    EXPECT_EQ(bytesCalls, 1);
    EXPECT_EQ(fileCalls, 1);
    const QJsonObject bytesEcho = QJsonDocument::fromJson(bytesAnswer.toUtf8()).object();
    EXPECT_EQ(bytesEcho.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    EXPECT_EQ(bytesEcho.value(QStringLiteral("body")).toString(), QStringLiteral("the bytes"));
    const QJsonObject fileEcho = QJsonDocument::fromJson(fileAnswer.toUtf8()).object();
    EXPECT_EQ(fileEcho.value(QStringLiteral("method")).toString(), QStringLiteral("PUT"));
    // The body is plain ASCII, so the number of characters in the decoded string equals the number
    // of bytes sent.
    EXPECT_EQ(fileEcho.value(QStringLiteral("body")).toString().size(), 300000);
    // Checks the range only. The list may be empty, as this test does not require that any
    // progress is reported.
    for (int p : progress) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 100);
    }
    ASSERT_EQ(m_server.requests(QStringLiteral("/bytes")).size(), 1);
    EXPECT_EQ(m_server.requests(QStringLiteral("/bytes"))[0].header("X-Kind"), QByteArray("bytes"));
    // 127.0.0.1 is not one of the service's hosts: the account's cookie stays home.
    EXPECT_FALSE(m_server.requests(QStringLiteral("/bytes"))[0].hasHeader("Cookie"));
}

TEST_F(TransferTest, UploadCarriesTheAccountCookieOnlyToServiceHostsOverHttps)
{
    testsupport::trustTestAuthority();
    TestHttpServer secure(TestHttpServer::Tls::Trusted);
    ASSERT_TRUE(secure.start());
    control::signIn(
        {QStringLiteral("u1"), QStringLiteral("wps_sid=secret"), QStringLiteral("sid1"), QString()});
    // Makes the address of both servers a service host, so the scheme is the only thing left that
    // can decide about the cookie.
    setCommonSetting(QStringLiteral("accountCookieHosts"), QStringLiteral("127.0.0.1"));
    for (TestHttpServer *server : {&secure, &m_server}) {
        // Counts either result, since the test is about what the server received and not about how
        // the upload ended.
        int calls = 0;
        fabro::KUploadHost::uploadData(
            server->url(QStringLiteral("/svc")), {}, "x", [&](const QString &) { ++calls; },
            [&](KDownloadErrorInfo) { ++calls; }, -1, 3);
        ASSERT_TRUE(testsupport::waitUntil([&] { return calls > 0; }));
        // The requests are indexed with [0] after the loop, so a missing one has to stop the test
        // here.
        ASSERT_EQ(server->requests().size(), 1);
    }
    EXPECT_EQ(secure.requests()[0].cookies().value(QStringLiteral("wps_sid")), QStringLiteral("secret"));
    EXPECT_FALSE(m_server.requests()[0].hasHeader("Cookie")); // the same host over plain http
}

// Both ways of having no file go through the same error callback as a network failure, and like it
// they arrive later from the event loop, so a caller needs only one path for errors.
TEST_F(TransferTest, AnUploadWithoutAReadableFileFailsAndSendsNothing)
{
    struct Case
    {
        const char *name;
        QString path;
        QString message;
    };
    // The two messages differ so that a caller can tell a path that was never set from one that
    // leads nowhere.
    const Case cases[] = {
        {"no path", QString(), QStringLiteral("no file to upload")},
        {"a path where no file is", m_root.path() + QStringLiteral("/none.bin"), QStringLiteral("cannot read file")},
    };
    for (const Case &c : cases) {
        int successes = 0;
        QList<KDownloadErrorInfo> errors;
        fabro::KUploadFileParam param;
        param.url = url(QStringLiteral("/file"));
        param.uploadFilePath = c.path;
        param.onSuccess = [&](const QString &) { ++successes; };
        param.onError = [&](KDownloadErrorInfo e) { errors.append(e); };
        fabro::KUploadHost::uploadFile(param);
        EXPECT_TRUE(errors.isEmpty()) << c.name << ": never inside the call";
        // The callbacks refer to locals of this loop round, so the round may not end before the
        // error has been delivered.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !errors.isEmpty(); })) << c.name;
        testsupport::processEventsFor(30);
        EXPECT_EQ(successes, 0) << c.name;
        ASSERT_EQ(errors.size(), 1) << c.name;
        EXPECT_EQ(errors[0].errorMsg, c.message) << c.name;
    }
    // Covers both cases together, as nothing clears the recorded requests in between.
    EXPECT_EQ(m_server.requestCount(), 0);
}

TEST_F(TransferTest, EmptyHeaderValuesAreSentAndLineBreaksRefused)
{
    m_server.setHandler([](const HttpRequest &request) { return HttpResponse::echo(request); });
    int calls = 0;
    fabro::KUploadHost::uploadData(
        url(QStringLiteral("/empty")), {{QStringLiteral("Content-Type"), QString()}}, "x",
        [&](const QString &) { ++calls; }, [&](KDownloadErrorInfo) { ++calls; }, -1, 4);
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls > 0; }));
    ASSERT_EQ(m_server.requests(QStringLiteral("/empty")).size(), 1);
    // Presence has to be checked separately: comparing the value with an empty byte array could
    // not tell an empty header from an absent one.
    EXPECT_TRUE(m_server.requests(QStringLiteral("/empty"))[0].hasHeader("Content-Type"));
    EXPECT_EQ(m_server.requests(QStringLiteral("/empty"))[0].header("Content-Type"), QByteArray());

    QList<KDownloadErrorInfo> errors;
    // Sent as it stands, the value would end the X-Page line after the 1 and turn the rest into a
    // header of its own, X-Injected.
    const QVariantMap injected{{QStringLiteral("X-Page"), QStringLiteral("1\r\nX-Injected: 1")}};
    fabro::KUploadHost::uploadData(
        url(QStringLiteral("/injected")), injected, "x", [&](const QString &) {},
        [&](KDownloadErrorInfo e) { errors.append(e); }, -1, 3);
    fabro::KDownloadHost::download(
        url(QStringLiteral("/injected")), injected, QString(), [](const QString &, const QByteArray &, const QVariantMap &) {},
        [&](KDownloadErrorInfo e, const QVariantMap &) { errors.append(e); }, [](int) {});
    // The success callbacks do nothing, so a request that went through would leave the list short
    // of 2 and fail this wait.
    ASSERT_TRUE(testsupport::waitUntil([&] { return errors.size() == 2; }));
    for (const KDownloadErrorInfo &e : errors)
        EXPECT_EQ(e.errorMsg, QStringLiteral("header holds a line break"));
    // The refusal has to happen before the request is sent; an error reported after sending would
    // also fill the list above but fail here.
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/injected")), 0);
}

TEST_F(TransferTest, UploadErrorArrivesOnce)
{
    m_server.setResponse(QStringLiteral("/fail"), HttpResponse::text("bad", 500));
    int successes = 0;
    // Kept as a list and not as a single value, so that a repeated error shows up as a second
    // entry instead of overwriting the first.
    QList<KDownloadErrorInfo> errors;
    fabro::KUploadHost::uploadData(
        url(QStringLiteral("/fail")), {}, "x", [&](const QString &) { ++successes; },
        [&](KDownloadErrorInfo e) { errors.append(e); }, -1, 3);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !errors.isEmpty(); }));
    testsupport::processEventsFor(50);
    EXPECT_EQ(successes, 0);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].httpStatus, 500);
}

TEST_F(TransferTest, FabroDownloadHostRunsTheDownloader)
{
    // The first address fails and the second works, so the download can only succeed by moving on
    // to the next address in the list.
    m_server.setResponse(QStringLiteral("/a"), HttpResponse::text("x", 500));
    m_server.setResponse(QStringLiteral("/b"), HttpResponse::text("content"));
    const QString savePath = m_root.path() + QStringLiteral("/got.bin");
    int successes = 0;
    QList<KFabroDownloadErrorInfo> errors;
    KFabroDownloadParam param;
    fabro::KFabroDownloadHost::download(
        {url(QStringLiteral("/a")).toString(), url(QStringLiteral("/b")).toString()}, param, savePath,
        [&](const QByteArray &) { ++successes; }, [&](KFabroDownloadErrorInfo e) { errors.append(e); });
    EXPECT_EQ(successes, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return successes > 0; }));
    // A failing address is not reported as long as a later one delivers. Only when the whole list
    // has failed, as in the second download below, does the error callback run.
    EXPECT_TRUE(errors.isEmpty());
    QFile file(savePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("content"));

    fabro::KFabroDownloadHost::download(
        {url(QStringLiteral("/a")).toString()}, param, m_root.path() + QStringLiteral("/none.bin"),
        [&](const QByteArray &) { ++successes; }, [&](KFabroDownloadErrorInfo e) { errors.append(e); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return !errors.isEmpty(); }));
    testsupport::processEventsFor(50);
    // Still 1 from the first download, since both downloads share the counter; 2 would mean the
    // failed one had reported success as well.
    EXPECT_EQ(successes, 1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].httpStatus, 500);
    EXPECT_EQ(errors[0].errorText, QStringLiteral("net error"));
}

TEST(Jy3Request, NamesSignatureAndBodyForFixedInputs)
{
    const QByteArray data("database bytes");
    const QString secret = QStringLiteral("abcdefghijklmno");
    // The folder is empty here, and the path must not gain a second slash from it: bucket bkt/dir
    // and file db.zip give /bkt/dir/db.zip.
    const auto request =
        fabro::detail::buildJy3Request(data, QStringLiteral("bkt/dir"), QString(), QStringLiteral("zip"),
                                       QStringLiteral("db"), QStringLiteral("sid"), 1700000000000, secret);
    EXPECT_EQ(request.fileName, QStringLiteral("db.zip"));
    EXPECT_EQ(request.resourcePath, QStringLiteral("/bkt/dir/db.zip"));
    // The signed text is the fields in alphabetical order as name=value with nothing between them,
    // followed by the secret. Empty fields such as content_md5 keep their name, so leaving one out
    // changes the signature.
    const QByteArray toSign = "app_id=mb_websitecontent_md5=content_type=headers=x-jys-acl:public-read"
                              "method=PUTresource=/bkt/dir/db.zipabcdefghijklmno";
    EXPECT_EQ(request.signature, md5Hex(toSign));
    // The body carries the same fields in the same order, but joined with ampersands and with the
    // signature in place of the secret.
    EXPECT_EQ(request.body,
              "app_id=mb_website&content_md5=&content_type=&headers=x-jys-acl:public-read&method=PUT&"
              "resource=/bkt/dir/db.zip&sig=" +
                  md5Hex(toSign).toLatin1());

    // Without a name: the SHA-1 of session id, time and content digest.
    const auto unnamed =
        fabro::detail::buildJy3Request(data, QStringLiteral("b"), QStringLiteral("f"), QString(), QString(),
                                       QStringLiteral("sid"), 1700000000000, secret);
    // Session id, decimal time and the hex MD5 of the data are joined without separators before
    // hashing. As the suffix is empty too, the resulting name has no dot at its end.
    const QString unique = QStringLiteral("sid1700000000000") + md5Hex(data);
    const QString sha1 =
        QString::fromLatin1(QCryptographicHash::hash(unique.toUtf8(), QCryptographicHash::Sha1).toHex());
    EXPECT_EQ(unnamed.fileName, sha1);
    EXPECT_EQ(unnamed.resourcePath, QStringLiteral("/b/f/") + sha1);
    EXPECT_NE(unnamed.signature, request.signature) << "another resource, another signature";
}

TEST(Jy3Request, AmpersandsAndEqualSignsArriveIntact)
{
    // Each odd character has a meaning of its own on the way: the ampersand and equal sign split
    // form fields, a plus decodes to a space, and %1 is both a placeholder for QString::arg and an
    // incomplete escape.
    const auto request = fabro::detail::buildJy3Request("x", QStringLiteral("b"), QStringLiteral("a&b=c"),
                                                        QStringLiteral("t+x"), QStringLiteral("n%1"),
                                                        QStringLiteral("s"), 1, QStringLiteral("secret"));
    EXPECT_EQ(request.resourcePath, QStringLiteral("/b/a&b=c/n%1.t+x"));
    HttpRequest parsed;
    parsed.body = request.body;
    const QMap<QString, QString> fields = parsed.formFields();
    EXPECT_EQ(fields.value(QStringLiteral("resource")), request.resourcePath);
    EXPECT_EQ(fields.value(QStringLiteral("sig")), request.signature);
    // Six signed fields and the signature. An unescaped ampersand in the folder would cut the
    // resource at /b/a and add an eighth field named b.
    EXPECT_EQ(fields.size(), 7);
}

// Adds a TLS server that plays both the token service and the storage. The plain server of the
// base class stays running, so tests can show that nothing reaches it.
class Jy3UploadTest : public TransferTest
{
protected:
    // The token and the storage over TLS, as they are only ever asked.
    void SetUp() override
    {
        TransferTest::SetUp();
        testsupport::trustTestAuthority();
        ASSERT_TRUE(m_secure.start());
        testsupport::processEventsFor(0);
        // The address ends in a slash and the tests expect paths that begin with one, so joining
        // the two must not leave a double slash.
        setCommonSetting(QStringLiteral("jy3ApiHost"), secureUrl(QStringLiteral("/")).toString());
        setCommonSetting(QStringLiteral("jy3Endpoint"), secureUrl(QStringLiteral("/")).toString());
        setCommonSetting(QStringLiteral("jy3SignSecret"), QStringLiteral("abcdefghijklmno"));
    }
    QUrl secureUrl(const QString &path) const { return m_secure.url(path); }

    // Collects every callback of one upload. Keeping lists lets a test notice a second result, and
    // count() tells whether any result has come yet.
    struct Outcome
    {
        QStringList successes;
        QList<fabro::Jy3UploadErrorInfo> errors;
        int count() const { return successes.size() + errors.size(); }
    };

    // The callbacks keep a reference to the outcome, so it has to live until the upload has ended.
    // The name db and suffix zip are fixed, which is why the tests look for db.zip.
    void upload(Outcome &outcome, const QString &bucket, const QString &folder)
    {
        fabro::KUploadHost::uploadToJy3(
            "object bytes", bucket, folder,
            [&outcome](const QString &name) { outcome.successes.append(name); },
            [&outcome](fabro::Jy3UploadErrorInfo e) { outcome.errors.append(e); }, 60000,
            QStringLiteral("zip"), QStringLiteral("db"));
    }

    // Builds the token service's answer, with authorization and date nested under data. Tests pass
    // empty strings to get an answer that is well formed but unusable.
    static HttpResponse tokenAnswer(const QString &result, const QString &authorization, const QString &date)
    {
        return HttpResponse::json(
            QJsonObject{{QStringLiteral("result"), result},
                        {QStringLiteral("data"), QJsonObject{{QStringLiteral("authorization"), authorization},
                                                             {QStringLiteral("date"), date}}}});
    }

    // As a member of the derived class it is destroyed before the base's application object and
    // plain server.
    TestHttpServer m_secure{TestHttpServer::Tls::Trusted};
};

TEST_F(Jy3UploadTest, TokenThenPutWithTheAnswersHeaders)
{
    const QString tokenPath = QStringLiteral("/v3.php/api/pelvo/jy3/token/");
    m_secure.setResponse(tokenPath, tokenAnswer(QStringLiteral("ok"), QStringLiteral("JYS key:sig"),
                                                QStringLiteral("Mon, 01 Jan 2024 00:00:00 GMT")));
    // The expected path begins with the default bucket, because the upload below passes an empty
    // one.
    m_secure.setResponse(QStringLiteral("/zolq-cdn-fabro/zolq_cdn_fabro/fo&l=der/db.zip"),
                         HttpResponse::text(""));
    Outcome outcome;
    upload(outcome, QString(), QStringLiteral("fo&l=der"));
    EXPECT_EQ(outcome.count(), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.count() > 0; }));
    testsupport::processEventsFor(50);
    ASSERT_EQ(outcome.successes, QStringList{QStringLiteral("db.zip")});

    // The upload is one token request followed by one PUT, and the server's record of each is
    // checked in turn.
    const auto tokens = m_secure.requests(tokenPath);
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_EQ(tokens[0].method, QByteArray("POST"));
    const QMap<QString, QString> form = tokens[0].formFields();
    const QString resource = QStringLiteral("/zolq-cdn-fabro/zolq_cdn_fabro/fo&l=der/db.zip");
    EXPECT_EQ(form.value(QStringLiteral("resource")), resource);
    // The signature covers the resource as it reads after decoding, with the ampersand and equal
    // sign unescaped, since that is the text the receiver has when it checks.
    EXPECT_EQ(
        form.value(QStringLiteral("sig")),
        md5Hex("app_id=mb_websitecontent_md5=content_type=headers=x-jys-acl:public-readmethod=PUTresource=" +
               resource.toUtf8() + "abcdefghijklmno"));
    EXPECT_FALSE(tokens[0].body.contains("abcdefghijklmno")) << "the secret is never sent";

    const auto puts = m_secure.requests(QStringLiteral("/zolq-cdn-fabro/zolq_cdn_fabro/fo&l=der/db.zip"));
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].method, QByteArray("PUT"));
    EXPECT_EQ(puts[0].body, QByteArray("object bytes"));
    // Authorization and Date are passed on to the storage exactly as the token service gave them.
    EXPECT_EQ(puts[0].header("Authorization"), QByteArray("JYS key:sig"));
    EXPECT_EQ(puts[0].header("Date"), QByteArray("Mon, 01 Jan 2024 00:00:00 GMT"));
    EXPECT_EQ(puts[0].header("x-jys-acl"), QByteArray("public-read"));
    // Signed as empty: the storage checks the header it received against it.
    EXPECT_TRUE(puts[0].hasHeader("Content-Type"));
    EXPECT_EQ(puts[0].header("Content-Type"), QByteArray());
}

TEST_F(Jy3UploadTest, BadTokenAnswersEndWithoutAPut)
{
    const QString tokenPath = QStringLiteral("/v3.php/api/pelvo/jy3/token/");
    struct Case
    {
        HttpResponse answer;
        QString message;
    };
    // The first answer has both values and fails on its result alone. The other two say ok but
    // lack one value each, and either gap is enough to stop the upload.
    const QList<Case> cases = {
        {tokenAnswer(QStringLiteral("error"), QStringLiteral("a"), QStringLiteral("d")),
         QStringLiteral("token Error")},
        {tokenAnswer(QStringLiteral("ok"), QStringLiteral("a"), QString()),
         QStringLiteral("authData or DateData Error")},
        {tokenAnswer(QStringLiteral("ok"), QString(), QStringLiteral("d")),
         QStringLiteral("authData or DateData Error")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Drops the requests of the previous round, so the count of 1 at the end covers just this
        // round's token request.
        m_secure.clearRequests();
        m_secure.setResponse(tokenPath, c.answer);
        Outcome outcome;
        upload(outcome, QStringLiteral("b"), QString());
        ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.count() > 0; }));
        testsupport::processEventsFor(50);
        ASSERT_EQ(outcome.errors.size(), 1);
        EXPECT_TRUE(outcome.successes.isEmpty());
        EXPECT_EQ(outcome.errors[0].errorMsg, c.message);
        EXPECT_EQ(m_secure.requestCount(), 1) << "no PUT";
    }
}

TEST_F(Jy3UploadTest, FailuresOfTokenAndPutAndConfiguration)
{
    const QString tokenPath = QStringLiteral("/v3.php/api/pelvo/jy3/token/");
    m_secure.setResponse(tokenPath, HttpResponse::text("down", 502));
    Outcome tokenFailed;
    upload(tokenFailed, QStringLiteral("b"), QString());
    ASSERT_TRUE(testsupport::waitUntil([&] { return tokenFailed.count() > 0; }, 10000));
    ASSERT_EQ(tokenFailed.errors.size(), 1);
    // The detail names the token address, which tells this failure apart from one of the storage.
    EXPECT_EQ(tokenFailed.errors[0].detail, secureUrl(tokenPath).toString());

    m_secure.setResponse(tokenPath,
                         tokenAnswer(QStringLiteral("ok"), QStringLiteral("a"), QStringLiteral("d")));
    // Now the token request succeeds and the storage refuses, so the status in the error has to be
    // the one of the PUT.
    m_secure.setResponse(QStringLiteral("/b/db.zip"), HttpResponse::text("denied", 403));
    Outcome putFailed;
    upload(putFailed, QStringLiteral("b"), QString());
    ASSERT_TRUE(testsupport::waitUntil([&] { return putFailed.count() > 0; }));
    ASSERT_EQ(putFailed.errors.size(), 1);
    EXPECT_EQ(putFailed.errors[0].httpStatus, 403);

    // Emptying the secret alone counts as not configured, although both addresses are still set.
    setCommonSetting(QStringLiteral("jy3SignSecret"), QString());
    m_secure.clearRequests();
    Outcome unconfigured;
    upload(unconfigured, QStringLiteral("b"), QString());
    EXPECT_EQ(unconfigured.count(), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return unconfigured.count() > 0; }));
    // value(0) gives a default error if the list is empty, where an index would not be allowed.
    EXPECT_EQ(unconfigured.errors.value(0).errorMsg, QStringLiteral("jy3 not configured"));
    EXPECT_EQ(m_secure.requestCount(), 0);
}

// The signed token request and the signed PUT travel over TLS only: an address
// of another scheme ends the upload before anything is sent anywhere.
TEST_F(Jy3UploadTest, AddressesOtherThanHttpsSendNothing)
{
    const QString tokenPath = QStringLiteral("/v3.php/api/pelvo/jy3/token/");
    m_secure.setResponse(tokenPath, tokenAnswer(QStringLiteral("ok"), QStringLiteral("JYS key:SIGNED"),
                                                QStringLiteral("d")));
    // Both servers are ready to answer a token request, so a count of 0 on each comes from the
    // upload stopping early and not from a missing answer.
    m_server.setResponse(tokenPath, tokenAnswer(QStringLiteral("ok"), QStringLiteral("JYS key:SIGNED"),
                                                QStringLiteral("d")));
    struct Case
    {
        const char *name;
        QString apiHost;
        QString endpoint;
        QString detail;
    };
    const QString secure = secureUrl(QStringLiteral("/")).toString();
    const QString plain = url(QStringLiteral("/")).toString();
    // Every row has one good and one bad address, and the detail must name the setting with the
    // bad one. A bad storage address has to be found before the token is asked for, or the TLS
    // server would record a request. The last row has the right scheme but an empty host, so
    // checking the scheme alone is not enough.
    const Case cases[] = {
        {"plain storage", secure, plain, QStringLiteral("jy3Endpoint")},
        {"plain token service", plain, secure, QStringLiteral("jy3ApiHost")},
        {"storage of another scheme", secure, QStringLiteral("ftp://127.0.0.1/"), QStringLiteral("jy3Endpoint")},
        {"storage without a host", secure, QStringLiteral("https:///bucket"), QStringLiteral("jy3Endpoint")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setCommonSetting(QStringLiteral("jy3ApiHost"), c.apiHost);
        setCommonSetting(QStringLiteral("jy3Endpoint"), c.endpoint);
        m_server.clearRequests();
        m_secure.clearRequests();
        Outcome outcome;
        upload(outcome, QStringLiteral("b"), QString());
        EXPECT_EQ(outcome.count(), 0);
        ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.count() > 0; }));
        // Gives a request that was sent in spite of the error time to arrive before the servers'
        // counts are read.
        testsupport::processEventsFor(100);
        ASSERT_EQ(outcome.errors.size(), 1);
        EXPECT_TRUE(outcome.successes.isEmpty());
        EXPECT_EQ(outcome.errors[0].errorMsg, QStringLiteral("jy3 address not https"));
        EXPECT_EQ(outcome.errors[0].detail, c.detail);
        EXPECT_EQ(m_server.requestCount(), 0);
        EXPECT_EQ(m_secure.requestCount(), 0);
    }
}

// The storage is never the account's, even on a host that is one of the
// service's: the PUT carries no cookie, the token request does.
TEST_F(Jy3UploadTest, ThePutCarriesNoAccountCookieWhateverTheStoragesHost)
{
    control::signIn(
        {QStringLiteral("u1"), QStringLiteral("wps_sid=secret"), QStringLiteral("sid1"), QString()});
    setCommonSetting(QStringLiteral("accountCookieHosts"), QStringLiteral("127.0.0.1"));
    // Makes sure the setting took effect. If the storage's host did not count as a service host,
    // the missing cookie below would prove nothing about the PUT.
    ASSERT_TRUE(isServiceHost(secureUrl(QStringLiteral("/b/db.zip"))));
    const QString tokenPath = QStringLiteral("/v3.php/api/pelvo/jy3/token/");
    m_secure.setResponse(tokenPath, tokenAnswer(QStringLiteral("ok"), QStringLiteral("a"), QStringLiteral("d")));
    m_secure.setResponse(QStringLiteral("/b/db.zip"), HttpResponse::text(""));
    Outcome outcome;
    upload(outcome, QStringLiteral("b"), QString());
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.count() > 0; }));
    ASSERT_EQ(outcome.successes, QStringList{QStringLiteral("db.zip")});
    ASSERT_EQ(m_secure.requests(tokenPath).size(), 1);
    // Shows that the account is signed in and its cookie does travel to this very host, so its
    // absence from the PUT is a choice made for that request.
    EXPECT_EQ(m_secure.requests(tokenPath)[0].cookies().value(QStringLiteral("wps_sid")), QStringLiteral("secret"));
    const auto puts = m_secure.requests(QStringLiteral("/b/db.zip"));
    ASSERT_EQ(puts.size(), 1);
    EXPECT_FALSE(puts[0].hasHeader("Cookie")) << puts[0].header("Cookie").toStdString();
}

TEST(PluginLoadHost, FastPathsAnswerInsideTheCall)
{
    testsupport::TemporaryRoot root;
    QList<bool> results;
    auto record = [&results](bool ok) { results.append(ok); };
    // Called before an application object exists, which must give false and not a crash.
    fabro::KPluginLoadHost::loadPlugin(QStringLiteral("kany"), record, nullptr);
    EXPECT_EQ(results, QList<bool>{false}) << "no plug-in manager";

    KCoreApplication app;
    control::setFrameworksDir(root.path() + QStringLiteral("/fw"));
    QDir().mkpath(root.path() + QStringLiteral("/fw"));
    // An empty file is enough, and kondisk is not registered as a plug-in: the true expected for
    // it rests on the library being present in the frameworks directory.
    QFile lib(root.path() + QStringLiteral("/fw/kondisk.so"));
    ASSERT_TRUE(lib.open(QIODevice::WriteOnly));
    lib.close();
    control::addPlugin(QStringLiteral("kloaded"), root.path(), KPlugin::StateLoaded);
    control::addPlugin(QStringLiteral("kquick"), root.path());
    // Registered so that loading it fails, in contrast to kquick, which is not loaded yet either
    // but loads at once.
    control::addPlugin(QStringLiteral("kbroken"), root.path(), KPlugin::StateNotLoaded, false);

    results.clear();
    fabro::KPluginLoadHost::loadPlugin(QStringLiteral("kondisk"), record, nullptr);
    fabro::KPluginLoadHost::loadPlugin(QStringLiteral("kmissing"), record, nullptr);
    fabro::KPluginLoadHost::loadPlugin(QStringLiteral("kloaded"), record, nullptr);
    fabro::KPluginLoadHost::loadPlugin(QStringLiteral("kquick"), record, nullptr);
    fabro::KPluginLoadHost::loadPlugin(QStringLiteral("kbroken"), record, nullptr);
    // No event loop runs in this test, so five results in the order of the calls mean that each
    // was given inside its own call.
    EXPECT_EQ(results, (QList<bool>{true, false, true, true, false}));
    fabro::KPluginLoadHost::loadPlugin(QStringLiteral("kloaded"), nullptr, nullptr); // no callback: skipped
}

TEST(PluginLoadHost, DeferredLoadsReportProgressThenTheResult)
{
    testsupport::TemporaryRoot root;
    KCoreApplication app;
    control::addPlugin(QStringLiteral("kslow"), root.path());
    control::addPlugin(QStringLiteral("kslowbroken"), root.path(), KPlugin::StateNotLoaded, false);
    // Deferring moves the result out of the call and into the event loop. The 400 is the total
    // that progress is measured against.
    control::setPluginLoadDeferred(QStringLiteral("kslow"), true, 400);
    control::setPluginLoadDeferred(QStringLiteral("kslowbroken"), true, 0);
    QList<bool> slow;
    QList<double> progress;
    QList<bool> broken;
    QList<double> brokenProgress;
    fabro::KPluginLoadHost::loadPlugin(
        QStringLiteral("kslow"), [&](bool ok) { slow.append(ok); },
        [&](const double &p) { progress.append(p); });
    fabro::KPluginLoadHost::loadPlugin(
        QStringLiteral("kslowbroken"), [&](bool ok) { broken.append(ok); },
        [&](const double &p) { brokenProgress.append(p); });
    EXPECT_TRUE(slow.isEmpty());
    EXPECT_TRUE(broken.isEmpty());
    // Both loads have to end before the test does, as their callbacks write into its locals.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !slow.isEmpty() && !broken.isEmpty(); }));
    testsupport::processEventsFor(20);
    EXPECT_EQ(slow, QList<bool>{true});
    // Progress is a fraction from 0 to 1 here, unlike the whole percent of the downloads. Both
    // values are exact in binary, so comparing doubles directly works.
    EXPECT_EQ(progress, (QList<double>{0.5, 1.0}));
    EXPECT_EQ(broken, QList<bool>{false});
    // With a total of 0 no fraction can be formed, so the progress callback is left out altogether
    // while the result still arrives.
    EXPECT_TRUE(brokenProgress.isEmpty()) << "a total of 0 reports nothing";
}

} // namespace
