/*
 * Checks that an HTTP access ends exactly once, whichever of finish, error or time-out comes
 * first, and that the body it then holds is complete, inflated once and within the size bound.
 * Most tests fetch from a local server: get() wraps the reply in an access, connects the watch and
 * starts it, and the test waits in the event loop for the done signal. Orders of events that a
 * network cannot produce on demand come from a reply whose signals the test emits itself. The
 * inflate functions and the reading of the size setting are also tested directly.
 */
#include <gtest/gtest.h>

#include "compressedbodies.h"
#include "testcrypto.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include "kfabrocommonhttpaccess.h"

#include <ksettings.h>

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

using testsupport::deflated;
using testsupport::gzipped;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;

namespace {

// Counts the done signals of one access and keeps what it saw at the first.
struct DoneWatch
{
    // More than one is a failure, so tests compare with 1 and not merely with non-zero.
    int count = 0;
    KFabroCommonHttpAccess *sender = nullptr;

    void watch(KFabroCommonHttpAccess *access)
    {
        // The lambda keeps the address of this watch, so a watch must not be moved while its
        // access can still signal. Tests that reuse one assign a fresh value in place.
        QObject::connect(access, &KFabroCommonHttpAccess::done, [this](KFabroCommonHttpAccess *self) {
            ++count;
            // Overwritten by each signal, so it is conclusive together with a count of 1.
            sender = self;
        });
    }
    // Returns at the first signal. A second one would come later and go unseen, which is why
    // several tests run the event loop a little longer before they check the count.
    bool wait(int timeoutMs = 5000)
    {
        return testsupport::waitUntil([this] { return count > 0; }, timeoutMs);
    }
};

// An invalid QVariant removes the entry, which is how a test asks for the built-in default.
void setMaxInflatedSize(const QVariant &value)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("kfabrocommon"));
    if (value.isValid())
        settings.setValue(QStringLiteral("maxInflatedSize"), value);
    else
        settings.remove(QStringLiteral("maxInflatedSize"));
}

class HttpAccessTest : public ::testing::Test
{
protected:
    // If the server cannot start, the test body is skipped instead of failing at each request.
    void SetUp() override { ASSERT_TRUE(m_server.start()); }

    // A GET; with `ownAcceptEncoding` it names the encodings itself, so that Qt
    // leaves the body to the access, else Qt asks for them and inflates.
    std::unique_ptr<KFabroCommonHttpAccess> get(const QUrl &url, int timeoutMs = 5000,
                                                bool ownAcceptEncoding = true)
    {
        QNetworkRequest request(url);
        if (ownAcceptEncoding)
            request.setRawHeader("Accept-Encoding", "deflate, gzip");
        auto access = std::make_unique<KFabroCommonHttpAccess>(m_network.get(request), QStringLiteral("cb"),
                                                               QStringLiteral("json"), timeoutMs);
        // Connected before start(), so that no signal can be missed.
        m_watch.watch(access.get());
        access->start();
        return access;
    }

    // The accesses are locals of the test bodies, so they are gone before these members, and a
    // reply never outlives its network manager while in use.
    testsupport::TemporaryRoot m_root;
    TestHttpServer m_server;
    QNetworkAccessManager m_network;
    DoneWatch m_watch;
};

TEST_F(HttpAccessTest, AFinishedReplyEndsOnceWithItsBody)
{
    m_server.setResponse(QStringLiteral("/ok"), HttpResponse::text("hello"));
    auto access = get(m_server.url(QStringLiteral("/ok?q=1")));
    // Starting must not signal by itself; the end arrives through the event loop.
    EXPECT_EQ(m_watch.count, 0);
    ASSERT_TRUE(m_watch.wait());
    // Time for a wrong second signal to show up.
    testsupport::processEventsFor(30);
    EXPECT_EQ(m_watch.count, 1);
    EXPECT_EQ(m_watch.sender, access.get());
    EXPECT_EQ(access->rawResult(), QByteArray("hello"));
    EXPECT_FALSE(access->hasError());
    EXPECT_FALSE(access->isTimeout());
    EXPECT_EQ(access->errorCode(), 0);
    EXPECT_EQ(access->httpStatusCode(), 200);
    EXPECT_EQ(access->reasonPhrase(), QStringLiteral("OK"));
    // The query belongs to the reported address.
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
    // A status of 404 reaches the access as an error of the reply, yet the body the server sent
    // along is kept.
    EXPECT_EQ(access->errorCode(), static_cast<int>(QNetworkReply::ContentNotFoundError));
    EXPECT_EQ(access->httpStatusCode(), 404);
    EXPECT_EQ(access->rawResult(), QByteArray("not here"));
}

TEST_F(HttpAccessTest, ATimeOutEndsOnceAndTheLateFinishIsIgnored)
{
    // The answer takes 300 ms and the access waits 50, so the time-out comes first with a wide
    // margin.
    m_server.setResponse(QStringLiteral("/slow"), HttpResponse::text("late").withDelay(300));
    auto access = get(m_server.url(QStringLiteral("/slow")), 50);
    ASSERT_TRUE(m_watch.wait());
    EXPECT_TRUE(access->isTimeout());
    // A time-out is told apart from an error: the flag stays false although the code is not 0.
    EXPECT_FALSE(access->hasError());
    EXPECT_EQ(access->errorCode(), 4);
    EXPECT_TRUE(access->rawResult().isEmpty());
    QPointer<QNetworkReply> reply = access->reply();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isRunning()); // not aborted by the time-out
    // The reply is allowed to run to its end, so that the late finish really happens before the
    // checks below.
    ASSERT_TRUE(testsupport::waitUntil([&] { return reply->isFinished(); }));
    testsupport::processEventsFor(30);
    EXPECT_EQ(m_watch.count, 1);
    // The text "late" has arrived by now and must not be taken over after the end was signalled.
    EXPECT_TRUE(access->rawResult().isEmpty());
}

TEST_F(HttpAccessTest, DestroyingARunningAccessAbortsItsReply)
{
    m_server.setResponse(QStringLiteral("/slow"), HttpResponse::text("late").withDelay(2000));
    auto access = get(m_server.url(QStringLiteral("/slow")));
    // Makes sure the request has reached the server, so that the reply is truly under way when the
    // access is destroyed.
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_server.requestCount() == 1; }));
    QPointer<QNetworkReply> reply = access->reply();
    auto *companion = new QObject;
    QPointer<QObject> attached(companion);
    // The access takes ownership of the companion. The test never deletes it and checks below that
    // it is gone.
    access->setAttachedObject(companion);
    access.reset();
    // Aborted at once but not yet deleted: the reply goes by a deferred delete, which takes effect
    // two steps further down.
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->isRunning());
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    testsupport::deliverDeferredDeletes();
    EXPECT_FALSE(reply);
    EXPECT_FALSE(attached);
    // Destroying an access is silent; nobody is told of an end.
    EXPECT_EQ(m_watch.count, 0);
}

// Every encoding is inflated exactly once, whether the request asked for it
// (the access inflates) or Qt did (Qt inflates and keeps the header).
TEST_F(HttpAccessTest, EncodedBodiesAreInflatedExactlyOnce)
{
    // One long body that compresses very well and one of ten characters, since a short stream
    // leaves little to recognize its format by.
    const QByteArray large = QByteArray("{\"result\":\"ok\",\"data\":\"") + QByteArray(70000, 'x') + "\"}";
    const QByteArray shortJson("{\"code\":1}");
    struct Case
    {
        const char *name;
        HttpResponse::Encoding encoding;
        QByteArray header;
        QByteArray body;
    };
    // The header is written in different cases on purpose, because names of codings are not
    // case-sensitive. The deflate coding appears both with and without the zlib wrapper, as
    // servers send either.
    const Case cases[] = {
        {"zlib wrapped", HttpResponse::Encoding::Zlib, "deflate", large},
        {"zlib wrapped, short json", HttpResponse::Encoding::Zlib, "deflate", shortJson},
        {"raw, upper case header", HttpResponse::Encoding::RawDeflate, "DEFLATE", large},
        {"raw, short json", HttpResponse::Encoding::RawDeflate, "Deflate", shortJson},
        {"gzip", HttpResponse::Encoding::Gzip, "gzip", large},
        {"gzip, short json", HttpResponse::Encoding::Gzip, "GZIP", shortJson},
        {"identity", HttpResponse::Encoding::Identity, "", large},
        {"identity, short json", HttpResponse::Encoding::Identity, "", shortJson},
    };
    for (bool ownAcceptEncoding : {true, false}) {
        for (const Case &c : cases) {
            const std::string name =
                std::string(c.name) + (ownAcceptEncoding ? ", asked by the request" : ", asked by Qt");
            HttpResponse response;
            response.body = c.body;
            response.encoding = c.encoding;
            response.contentEncoding = c.header;
            m_server.setResponse(QStringLiteral("/body"), response);
            // Resets the count in place. The access of the round before is already destroyed, so
            // it cannot count into this one.
            m_watch = DoneWatch();
            auto access = get(m_server.url(QStringLiteral("/body")), 5000, ownAcceptEncoding);
            ASSERT_TRUE(m_watch.wait()) << name;
            EXPECT_FALSE(access->hasError()) << name;
            // Fails both when nobody inflates, which leaves compressed bytes, and when the access
            // tries again on what Qt has already inflated and damages it.
            EXPECT_EQ(access->rawResult(), c.body) << name;
        }
    }
}

TEST_F(HttpAccessTest, AcceptEncodingsKeepsTheCallersOwnChoice)
{
    QNetworkRequest plain(m_server.url());
    // Fills in the header only where the request has none.
    KFabroCommonHttpAccess::acceptEncodings(plain);
    EXPECT_EQ(plain.rawHeader("Accept-Encoding"), QByteArray("gzip, deflate"));
    QNetworkRequest own(m_server.url());
    own.setRawHeader("Accept-Encoding", "identity");
    KFabroCommonHttpAccess::acceptEncodings(own);
    EXPECT_EQ(own.rawHeader("Accept-Encoding"), QByteArray("identity"));
}

// A body beyond the bound, as sent or once inflated (whoever inflates it), ends
// the access with an error and no body; at the bound it is still the answer.
TEST_F(HttpAccessTest, InflatedBodiesAboveTheBoundFail)
{
    // One MiB, or 1048576 bytes. It is the largest size still accepted: a body of exactly this
    // size passes and one byte more fails.
    const int bound = 1024 * 1024;
    setMaxInflatedSize(bound);
    struct Case
    {
        const char *name;
        HttpResponse::Encoding encoding;
        QByteArray header;
        int plainSize;
        // Decides who inflates, as in get(). The bound has to hold on both paths, and the path
        // through Qt delivers the body already inflated.
        bool ownAcceptEncoding;
        bool fails;
    };
    const Case cases[] = {
        {"deflate above, by the access", HttpResponse::Encoding::Zlib, "deflate", 2 * bound, true, true},
        {"raw deflate above, by the access", HttpResponse::Encoding::RawDeflate, "deflate", 2 * bound, true, true},
        {"gzip above, by the access", HttpResponse::Encoding::Gzip, "gzip", bound + 1, true, true},
        {"deflate above, by Qt", HttpResponse::Encoding::Zlib, "deflate", 8 * bound, false, true},
        {"gzip above, by Qt", HttpResponse::Encoding::Gzip, "gzip", bound + 1, false, true},
        {"deflate at the bound, by the access", HttpResponse::Encoding::Zlib, "deflate", bound, true, false},
        {"gzip at the bound, by Qt", HttpResponse::Encoding::Gzip, "gzip", bound, false, false},
        {"plain above, the access asked", HttpResponse::Encoding::Identity, "", bound + 1, true, true},
        {"plain far above, Qt asked", HttpResponse::Encoding::Identity, "", 8 * bound, false, true},
        {"plain at the bound", HttpResponse::Encoding::Identity, "", bound, true, false},
    };
    for (const Case &c : cases) {
        HttpResponse response;
        // Equal bytes shrink to a tiny transfer, so for the encoded rows the size as sent is far
        // below the bound and only the inflated size can break it.
        response.body = QByteArray(c.plainSize, '\0');
        response.encoding = c.encoding;
        response.contentEncoding = c.header;
        m_server.setResponse(QStringLiteral("/bomb"), response);
        m_watch = DoneWatch();
        auto access = get(m_server.url(QStringLiteral("/bomb")), 10000, c.ownAcceptEncoding);
        ASSERT_TRUE(m_watch.wait(10000)) << c.name;
        // Lets events that are still waiting arrive, so that stopping early cannot signal a second
        // time unnoticed.
        testsupport::processEventsFor(20);
        EXPECT_EQ(m_watch.count, 1) << c.name;
        EXPECT_EQ(access->hasError(), c.fails) << c.name;
        if (c.fails) {
            EXPECT_EQ(access->errorCode(), static_cast<int>(QNetworkReply::UnknownContentError)) << c.name;
            // A body that is too large is dropped completely, not cut at the bound.
            EXPECT_TRUE(access->rawResult().isEmpty()) << c.name;
            // The number in the message is the configured bound, so this also proves that the
            // setting was read.
            EXPECT_TRUE(access->errorString().contains(QStringLiteral("larger than 1048576"))) << c.name;
        } else {
            EXPECT_EQ(access->rawResult().size(), c.plainSize) << c.name;
        }
    }
}

TEST(MaxInflatedBodySize, DefaultsTo64MiBAndIsBounded)
{
    // The settings written below go to this folder and disappear with it.
    testsupport::TemporaryRoot root;
    struct Case
    {
        const char *name;
        QVariant setting;
        qint64 expected;
    };
    // Values that are no positive number fall back to 64 MiB, or 67108864. Large ones are cut to 1
    // GiB: 8589934592 is 2 to the power of 33, does not fit into 32 bits, and comes out as
    // 1073741824.
    const Case cases[] = {
        {"missing", QVariant(), 64 * 1024 * 1024},
        {"a number", QVariant(QStringLiteral("2048")), 2048},
        {"not a number", QVariant(QStringLiteral("lots")), 64 * 1024 * 1024},
        {"zero", QVariant(0), 64 * 1024 * 1024},
        {"negative", QVariant(-5), 64 * 1024 * 1024},
        {"beyond what a body can hold", QVariant(QStringLiteral("8589934592")), 1024 * 1024 * 1024},
    };
    for (const Case &c : cases) {
        setMaxInflatedSize(c.setting);
        EXPECT_EQ(maxInflatedBodySize(), c.expected) << c.name;
    }
}

TEST_F(HttpAccessTest, ACorruptDeflateBodyStaysAsReceived)
{
    HttpResponse response = HttpResponse::text("this is not deflate at all");
    // The header is added by hand and the encoding is left alone, so the server sends plain text
    // that claims to be deflate.
    response.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
    m_server.setResponse(QStringLiteral("/corrupt"), response);
    auto access = get(m_server.url(QStringLiteral("/corrupt")));
    ASSERT_TRUE(m_watch.wait());
    // Failing to inflate is no error of the access. The caller gets the bytes as they came, unlike
    // a body beyond the bound.
    EXPECT_FALSE(access->hasError());
    EXPECT_EQ(access->rawResult(), QByteArray("this is not deflate at all"));
}

TEST_F(HttpAccessTest, WithoutReplyOnlyTheTimerEndsTheAccess)
{
    // No reply means no finish and no error, so the 10 ms timer is what ends it. The getters must
    // cope with the null reply and give fixed answers.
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
    // Has to come before the requests, which check certificates against the authorities known at
    // that time.
    testsupport::trustTestAuthority();
    TestHttpServer trusted(TestHttpServer::Tls::Trusted);
    TestHttpServer untrusted(TestHttpServer::Tls::Untrusted);
    ASSERT_TRUE(trusted.start());
    ASSERT_TRUE(untrusted.start());
    QNetworkAccessManager network;
    // The request is on its way before the access exists. Nothing is lost, because the signals of
    // the reply arrive through the event loop, which first runs in the waits below.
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
    // The handshake fails before any HTTP is sent, so the server must not have seen a request.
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
        // The reply is a device of its own and has to be open too, or reading from it fails before
        // readData() is reached.
        open(QIODevice::ReadOnly);
        setUrl(QUrl(QStringLiteral("http://scripted.example/x")));
    }
    // Pure in the base class, so it must exist. It only notes the call and emits nothing, which
    // leaves the order of signals to the test.
    void abort() override { m_aborted = true; }
    // The base class may already have moved bytes into its own buffer. Both parts together are
    // what a reader can still get.
    qint64 bytesAvailable() const override { return m_body.bytesAvailable() + QNetworkReply::bytesAvailable(); }
    void emitFinished()
    {
        // Set before the signal, so that a slot asking isFinished() gets the true answer.
        setFinished(true);
        emit finished();
    }
    void emitError(NetworkError code)
    {
        // Stores the code without signalling; the emit below is what the access reacts to.
        setError(code, QStringLiteral("scripted"));
        emit errorOccurred(code);
    }
    bool m_aborted = false;
    // Set by a test before the finish, so that reading the body fails as if memory had run out.
    bool m_throwOnRead = false;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_throwOnRead)
            throw std::bad_alloc(); // what a QByteArray does when memory runs out
        return m_body.read(data, maxSize);
    }

private:
    QBuffer m_body;
};

TEST(HttpAccessOrder, EveryOrderOfEndingsGivesOneOutcome)
{
    // The three ways an access can end, to be played in any order.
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
    // The first ending decides and later ones change nothing. For the third-last kind of row, a
    // timer followed by finish and error, the result stays a time-out with code 4, no error and no
    // body.
    const Case cases[] = {
        {"finished, then error", {Finish, Error}, false, false},
        {"error, then finished", {Error, Finish}, true, false},
        {"error twice", {Error, Error, Finish}, true, false},
        {"finished twice", {Finish, Finish}, false, false},
        {"timer, then finished, then error", {Timer, Finish, Error}, false, true},
        {"finished, then timer", {Finish, Timer}, false, false},
    };
    for (const Case &c : cases) {
        // The access takes the reply over, so it is not deleted here.
        auto *reply = new ScriptedReply("body");
        // start() is not called: the constructor has already connected the reply, and the timer
        // must not end the access behind the test's back.
        auto access = std::make_unique<KFabroCommonHttpAccess>(reply, QString(), QString(), 60000);
        DoneWatch watch;
        watch.watch(access.get());
        for (Step step : c.steps) {
            // Each step runs its slots before the next one begins, since signals within a thread
            // are delivered directly. The time-out slot is called by name through the meta-object,
            // and the direct connection keeps it in step with the others.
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
        // The time-out is asked first because it wins over the error flag; without either the code
        // is 0.
        const int expectedCode = c.timeout ? 4 : c.error ? static_cast<int>(QNetworkReply::ConnectionRefusedError) : 0;
        EXPECT_EQ(access->errorCode(), expectedCode) << c.name;
        // After an error the body is still read, so "body" is expected in all rows but that of the
        // timer.
        EXPECT_EQ(access->rawResult(), c.timeout ? QByteArray() : QByteArray("body")) << c.name;
        EXPECT_EQ(access->url(), QStringLiteral("http://scripted.example/x")) << c.name;
    }
}

TEST(HttpAccessOrder, MemoryRunningOutWhileReadingEndsTheAccessWithAnError)
{
    testsupport::TemporaryRoot root;
    auto *reply = new ScriptedReply("body");
    reply->m_throwOnRead = true;
    auto access = std::make_unique<KFabroCommonHttpAccess>(reply, QString(), QString(), 60000);
    DoneWatch watch;
    watch.watch(access.get());
    reply->emitFinished(); // the slot runs inside: an exception would leave it here
    EXPECT_EQ(watch.count, 1);
    EXPECT_TRUE(access->hasError());
    // The same code as for a body beyond the bound: in both cases the content could not be
    // delivered.
    EXPECT_EQ(access->errorCode(), static_cast<int>(QNetworkReply::UnknownContentError));
    EXPECT_TRUE(access->rawResult().isEmpty());
    EXPECT_FALSE(access->errorString().isEmpty());
}

TEST(InflateZlibBody, AcceptsBothFormsAndRefusesDamage)
{
    testsupport::TemporaryRoot root;
    // 100004 bytes once inflated, more than one output chunk. The different ending shows whether
    // the last chunk was added.
    const QByteArray plain = QByteArray(100000, 'a') + QByteArray("tail");
    struct Case
    {
        const char *name;
        QByteArray input;
        bool ok;
    };
    // The second argument chooses the zlib wrapper; false gives the bare deflate stream. The last
    // row below overwrites bytes 20 to 49 of this stream and keeps its length, so the start still
    // looks valid and the damage appears midway.
    const QByteArray zlib = deflated(plain, true);
    const Case cases[] = {
        {"zlib wrapped, several output chunks", zlib, true},
        {"raw deflate", deflated(plain, false), true},
        {"garbage", QByteArray("\x01\x02\x03garbage", 10), false},
        {"damaged in the middle", zlib.left(20) + QByteArray(30, '\xff') + zlib.mid(50), false},
    };
    for (const Case &c : cases) {
        // Preset so that a refusal can be seen to leave the output alone, even when part of the
        // stream was already inflated.
        QByteArray out("untouched");
        EXPECT_EQ(inflateZlibBody(c.input, out), c.ok) << c.name;
        EXPECT_EQ(out, c.ok ? plain : QByteArray("untouched")) << c.name;
    }
}

TEST(InflateHttpBody, CodingsAndTheBound)
{
    const QByteArray plain = QByteArray(100000, 'a') + QByteArray("tail");
    struct Case
    {
        const char *name;
        QByteArray input;
        QByteArray coding;
        // Inclusive: 100004 is enough for the 100004 bytes of the sample, and 100003 gives
        // TooLarge.
        qint64 maxBytes;
        InflateOutcome outcome;
    };
    // The name of the coding is trimmed and compared without regard to case, as " GZIP " shows.
    // Only "deflate" may come in two forms; under "gzip" a bare deflate stream is refused, and so
    // is a coding that is not known.
    const Case cases[] = {
        {"gzip", gzipped(plain), "gzip", plain.size(), InflateOutcome::Inflated},
        {"gzip named in capitals", gzipped(plain), " GZIP ", plain.size(), InflateOutcome::Inflated},
        {"deflate one byte beyond the bound", deflated(plain, true), "deflate", plain.size() - 1,
         InflateOutcome::TooLarge},
        {"gzip one byte beyond the bound", gzipped(plain), "gzip", plain.size() - 1, InflateOutcome::TooLarge},
        {"gzip is no raw deflate", deflated(plain, false), "gzip", plain.size(), InflateOutcome::Refused},
        {"unknown coding", gzipped(plain), "br", plain.size(), InflateOutcome::Refused},
    };
    for (const Case &c : cases) {
        QByteArray out("untouched");
        EXPECT_EQ(inflateHttpBody(c.input, c.coding, c.maxBytes, out), c.outcome) << c.name;
        // Both kinds of failure keep the old content, so a caller can go on using its buffer after
        // TooLarge as well as after Refused.
        EXPECT_EQ(out, c.outcome == InflateOutcome::Inflated ? plain : QByteArray("untouched")) << c.name;
    }
}

} // namespace
