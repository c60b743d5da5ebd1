#include <gtest/gtest.h>

#include "testcrypto.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include "kfabrocommonhttpaccess.h"

#include <zlib.h>

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

using testsupport::HttpResponse;
using testsupport::TestHttpServer;

namespace {

QByteArray deflated(const QByteArray &plain, bool zlibHeader)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, zlibHeader ? 15 : -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<int>(deflateBound(&stream, static_cast<uLong>(plain.size()))) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(static_cast<int>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// Counts the done signals of one access and keeps what it saw at the first.
struct DoneWatch
{
    int count = 0;
    KFabroCommonHttpAccess *sender = nullptr;

    void watch(KFabroCommonHttpAccess *access)
    {
        QObject::connect(access, &KFabroCommonHttpAccess::done, [this](KFabroCommonHttpAccess *self) {
            ++count;
            sender = self;
        });
    }
    bool wait() { return testsupport::waitUntil([this] { return count > 0; }); }
};

class HttpAccessTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_server.start()); }

    // A GET that asks for deflate itself, so that Qt leaves the body to the access.
    std::unique_ptr<KFabroCommonHttpAccess> get(const QUrl &url, int timeoutMs = 5000)
    {
        QNetworkRequest request(url);
        request.setRawHeader("Accept-Encoding", "deflate");
        auto access = std::make_unique<KFabroCommonHttpAccess>(m_network.get(request), QStringLiteral("cb"),
                                                               QStringLiteral("json"), timeoutMs);
        m_watch.watch(access.get());
        access->start();
        return access;
    }

    TestHttpServer m_server;
    QNetworkAccessManager m_network;
    DoneWatch m_watch;
};

TEST_F(HttpAccessTest, AFinishedReplyEndsOnceWithItsBody)
{
    m_server.setResponse(QStringLiteral("/ok"), HttpResponse::text("hello"));
    auto access = get(m_server.url(QStringLiteral("/ok?q=1")));
    EXPECT_EQ(m_watch.count, 0);
    ASSERT_TRUE(m_watch.wait());
    testsupport::processEventsFor(30);
    EXPECT_EQ(m_watch.count, 1);
    EXPECT_EQ(m_watch.sender, access.get());
    EXPECT_EQ(access->rawResult(), QByteArray("hello"));
    EXPECT_FALSE(access->hasError());
    EXPECT_FALSE(access->isTimeout());
    EXPECT_EQ(access->errorCode(), 0);
    EXPECT_EQ(access->httpStatusCode(), 200);
    EXPECT_EQ(access->reasonPhrase(), QStringLiteral("OK"));
    EXPECT_EQ(access->url(), m_server.url(QStringLiteral("/ok?q=1")).toString());
    EXPECT_EQ(access->method(), QStringLiteral("get"));
    EXPECT_EQ(access->callback(), QStringLiteral("cb"));
    EXPECT_EQ(access->type(), QStringLiteral("json"));
    EXPECT_GE(access->duration(), 0);
    EXPECT_GT(access->startTime(), 0);
}

TEST_F(HttpAccessTest, AnErrorStatusEndsOnceThroughTheErrorWithTheBody)
{
    m_server.setResponse(QStringLiteral("/missing"), HttpResponse::text("not here", 404));
    auto access = get(m_server.url(QStringLiteral("/missing")));
    ASSERT_TRUE(m_watch.wait());
    testsupport::processEventsFor(50); // Qt's finished() follows the error
    EXPECT_EQ(m_watch.count, 1);
    EXPECT_TRUE(access->hasError());
    EXPECT_EQ(access->errorCode(), static_cast<int>(QNetworkReply::ContentNotFoundError));
    EXPECT_EQ(access->httpStatusCode(), 404);
    EXPECT_EQ(access->rawResult(), QByteArray("not here"));
}

TEST_F(HttpAccessTest, ATimeOutEndsOnceAndTheLateFinishIsIgnored)
{
    m_server.setResponse(QStringLiteral("/slow"), HttpResponse::text("late").withDelay(300));
    auto access = get(m_server.url(QStringLiteral("/slow")), 50);
    ASSERT_TRUE(m_watch.wait());
    EXPECT_TRUE(access->isTimeout());
    EXPECT_FALSE(access->hasError());
    EXPECT_EQ(access->errorCode(), 4);
    EXPECT_TRUE(access->rawResult().isEmpty());
    QPointer<QNetworkReply> reply = access->reply();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isRunning()); // not aborted by the time-out
    ASSERT_TRUE(testsupport::waitUntil([&] { return reply->isFinished(); }));
    testsupport::processEventsFor(30);
    EXPECT_EQ(m_watch.count, 1);
    EXPECT_TRUE(access->rawResult().isEmpty());
}

TEST_F(HttpAccessTest, DestroyingARunningAccessAbortsItsReply)
{
    m_server.setResponse(QStringLiteral("/slow"), HttpResponse::text("late").withDelay(2000));
    auto access = get(m_server.url(QStringLiteral("/slow")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_server.requestCount() == 1; }));
    QPointer<QNetworkReply> reply = access->reply();
    auto *companion = new QObject;
    QPointer<QObject> attached(companion);
    access->setAttachedObject(companion);
    access.reset();
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->isRunning());
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    testsupport::deliverDeferredDeletes();
    EXPECT_FALSE(reply);
    EXPECT_FALSE(attached);
    EXPECT_EQ(m_watch.count, 0);
}

TEST_F(HttpAccessTest, DeflateBodiesAreInflatedWithOrWithoutTheirHeader)
{
    const QByteArray plain = QByteArray("{\"result\":\"ok\",\"data\":\"") + QByteArray(70000, 'x') + "\"}";
    struct Case
    {
        const char *name;
        HttpResponse::Encoding encoding;
        QByteArray header;
        QByteArray expected;
    };
    const Case cases[] = {
        {"zlib wrapped", HttpResponse::Encoding::Zlib, "deflate", plain},
        {"raw, upper case header", HttpResponse::Encoding::RawDeflate, "DEFLATE", plain},
        {"raw, mixed case header", HttpResponse::Encoding::RawDeflate, "Deflate", plain},
        {"identity", HttpResponse::Encoding::Identity, "", plain},
    };
    for (const Case &c : cases) {
        HttpResponse response;
        response.body = plain;
        response.encoding = c.encoding;
        response.contentEncoding = c.header;
        m_server.setResponse(QStringLiteral("/body"), response);
        m_watch = DoneWatch();
        auto access = get(m_server.url(QStringLiteral("/body")));
        ASSERT_TRUE(m_watch.wait()) << c.name;
        EXPECT_EQ(access->rawResult(), c.expected) << c.name;
    }
}

TEST_F(HttpAccessTest, ACorruptDeflateBodyStaysAsReceived)
{
    HttpResponse response = HttpResponse::text("this is not deflate at all");
    response.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
    m_server.setResponse(QStringLiteral("/corrupt"), response);
    auto access = get(m_server.url(QStringLiteral("/corrupt")));
    ASSERT_TRUE(m_watch.wait());
    EXPECT_FALSE(access->hasError());
    EXPECT_EQ(access->rawResult(), QByteArray("this is not deflate at all"));
}

TEST_F(HttpAccessTest, WithoutReplyOnlyTheTimerEndsTheAccess)
{
    KFabroCommonHttpAccess access(nullptr, QString(), QString(), 10);
    m_watch.watch(&access);
    access.start();
    ASSERT_TRUE(m_watch.wait());
    EXPECT_TRUE(access.isTimeout());
    EXPECT_TRUE(access.url().isEmpty());
    EXPECT_EQ(access.httpStatusCode(), -1);
    EXPECT_EQ(access.reasonPhrase(), QStringLiteral("reply null"));
}

TEST(HttpAccessTls, CertificatesAreVerifiedAgainstTheTrustedAuthorityOnly)
{
    testsupport::trustTestAuthority();
    TestHttpServer trusted(TestHttpServer::Tls::Trusted);
    TestHttpServer untrusted(TestHttpServer::Tls::Untrusted);
    ASSERT_TRUE(trusted.start());
    ASSERT_TRUE(untrusted.start());
    QNetworkAccessManager network;
    KFabroCommonHttpAccess good(network.get(QNetworkRequest(trusted.url(QStringLiteral("/x")))), {}, {}, 5000);
    KFabroCommonHttpAccess bad(network.get(QNetworkRequest(untrusted.url(QStringLiteral("/x")))), {}, {}, 5000);
    DoneWatch goodWatch;
    DoneWatch badWatch;
    goodWatch.watch(&good);
    badWatch.watch(&bad);
    good.start();
    bad.start();
    ASSERT_TRUE(goodWatch.wait());
    ASSERT_TRUE(badWatch.wait());
    EXPECT_FALSE(good.hasError());
    EXPECT_EQ(good.httpStatusCode(), 200);
    EXPECT_TRUE(bad.hasError());
    EXPECT_EQ(bad.errorCode(), static_cast<int>(QNetworkReply::SslHandshakeFailedError));
    EXPECT_EQ(untrusted.requestCount(), 0);
}

// A reply whose signals the test emits itself, in any order.
class ScriptedReply : public QNetworkReply
{
public:
    explicit ScriptedReply(const QByteArray &body)
    {
        m_body.setData(body);
        m_body.open(QIODevice::ReadOnly);
        open(QIODevice::ReadOnly);
        setUrl(QUrl(QStringLiteral("http://scripted.example/x")));
    }
    void abort() override { m_aborted = true; }
    qint64 bytesAvailable() const override { return m_body.bytesAvailable() + QNetworkReply::bytesAvailable(); }
    void emitFinished()
    {
        setFinished(true);
        emit finished();
    }
    void emitError(NetworkError code)
    {
        setError(code, QStringLiteral("scripted"));
        emit errorOccurred(code);
    }
    bool m_aborted = false;

protected:
    qint64 readData(char *data, qint64 maxSize) override { return m_body.read(data, maxSize); }

private:
    QBuffer m_body;
};

TEST(HttpAccessOrder, EveryOrderOfEndingsGivesOneOutcome)
{
    enum Step
    {
        Finish,
        Error,
        Timer
    };
    struct Case
    {
        const char *name;
        QList<Step> steps;
        bool error;
        bool timeout;
    };
    const Case cases[] = {
        {"finished, then error", {Finish, Error}, false, false},
        {"error, then finished", {Error, Finish}, true, false},
        {"error twice", {Error, Error, Finish}, true, false},
        {"finished twice", {Finish, Finish}, false, false},
        {"timer, then finished, then error", {Timer, Finish, Error}, false, true},
        {"finished, then timer", {Finish, Timer}, false, false},
    };
    for (const Case &c : cases) {
        auto *reply = new ScriptedReply("body");
        auto access = std::make_unique<KFabroCommonHttpAccess>(reply, QString(), QString(), 60000);
        DoneWatch watch;
        watch.watch(access.get());
        for (Step step : c.steps) {
            if (step == Finish)
                reply->emitFinished();
            else if (step == Error)
                reply->emitError(QNetworkReply::ConnectionRefusedError);
            else
                QMetaObject::invokeMethod(access.get(), "onTimeout", Qt::DirectConnection);
        }
        EXPECT_EQ(watch.count, 1) << c.name;
        EXPECT_EQ(access->hasError(), c.error) << c.name;
        EXPECT_EQ(access->isTimeout(), c.timeout) << c.name;
        const int expectedCode = c.timeout ? 4 : c.error ? static_cast<int>(QNetworkReply::ConnectionRefusedError) : 0;
        EXPECT_EQ(access->errorCode(), expectedCode) << c.name;
        EXPECT_EQ(access->rawResult(), c.timeout ? QByteArray() : QByteArray("body")) << c.name;
        EXPECT_EQ(access->url(), QStringLiteral("http://scripted.example/x")) << c.name;
    }
}

TEST(InflateZlibBody, AcceptsBothFormsAndRefusesDamage)
{
    const QByteArray plain = QByteArray(100000, 'a') + QByteArray("tail");
    struct Case
    {
        const char *name;
        QByteArray input;
        bool ok;
    };
    const QByteArray zlib = deflated(plain, true);
    const Case cases[] = {
        {"zlib wrapped, several output chunks", zlib, true},
        {"raw deflate", deflated(plain, false), true},
        {"garbage", QByteArray("\x01\x02\x03garbage", 10), false},
        {"damaged in the middle", zlib.left(20) + QByteArray(30, '\xff') + zlib.mid(50), false},
    };
    for (const Case &c : cases) {
        QByteArray out("untouched");
        EXPECT_EQ(inflateZlibBody(c.input, out), c.ok) << c.name;
        EXPECT_EQ(out, c.ok ? plain : QByteArray("untouched")) << c.name;
    }
}

} // namespace
