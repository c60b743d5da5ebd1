/*
 * Runs real HTTPS requests against loopback servers and compares the replies with what the servers
 * say they received. The main test is one sequence over shared state: trust is added midway, and
 * the later request counts and stored bodies depend on the requests made before them. Two servers
 * with the same GET entry show that trusting one does not extend to the other.
 */
#include "loopbackhttpsserver.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <memory>

namespace {

struct Answer
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// One request through Qt's network access, with the process's default TLS
// configuration (verification on), as the host's download manager makes it.
Answer ask(const QUrl &url, const QByteArray &verb = "GET", const QByteArray &extraHeader = QByteArray(),
           const QByteArray &body = QByteArray())
{
    // A fresh manager for each request means no connection or TLS session opened before a trust
    // change is reused after it.
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    if (!extraHeader.isEmpty())
        request.setRawHeader("X-Filler", extraHeader);
    // Declared after `network` so that it is destroyed first; the manager is the reply's parent
    // and would otherwise delete it a second time.
    std::unique_ptr<QNetworkReply> reply(body.isEmpty() ? network.sendCustomRequest(request, verb)
                                                        : network.sendCustomRequest(request, verb, body));
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function with a
    // result. After a timeout the fields are still read from the unfinished reply.
    EXPECT_TRUE(testsupport::waitUntil([&] { return reply->isFinished(); }, 10000))
        << url.toString().toStdString();
    Answer answer;
    answer.error = reply->error();
    // Without an HTTP response the attribute is invalid and converts to 0, so a failed handshake
    // or a dropped connection gives status 0.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.contentType = reply->rawHeader("Content-Type");
    answer.body = reply->readAll();
    return answer;
}

TEST(LoopbackHttpsServer, ServesItsTableToClientsThatTrustItsAuthority)
{
    LoopbackHttpsServer unknown;
    LoopbackHttpsServer server;
    QString error;
    ASSERT_TRUE(unknown.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    EXPECT_EQ(server.url(QStringLiteral("/f")).host(), QStringLiteral("127.0.0.1"));
    server.serve(QStringLiteral("/f"), "image/png", "picture bytes");
    unknown.serve(QStringLiteral("/f"), "image/png", "picture bytes");

    // Until its authority is trusted the certificate is refused.
    EXPECT_EQ(ask(server.url(QStringLiteral("/f"))).error, QNetworkReply::SslHandshakeFailedError);
    server.trustAuthority();

    // The query takes no part in the lookup: `/f?v=2` finds the entry `/f` and is recorded as
    // `/f`.
    const Answer served = ask(server.url(QStringLiteral("/f?v=2")));
    EXPECT_EQ(served.error, QNetworkReply::NoError);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.contentType, QByteArray("image/png"));
    EXPECT_EQ(served.body, QByteArray("picture bytes"));

    const struct
    {
        const char *name;
        QString path;
        QByteArray verb;
        QByteArray filler;
        int status;
    } refusals[] = {
        {"NotInTheTable", QStringLiteral("/g"), "GET", QByteArray(), 404},
        {"NamesCompareExactly", QStringLiteral("/F"), "GET", QByteArray(), 404},
        {"NotAGet", QStringLiteral("/f"), "POST", QByteArray(), 400},
        {"AHeadTooLarge", QStringLiteral("/f"), "GET", QByteArray(20000, 'x'), 400},
    };
    for (const auto &c : refusals) {
        QUrl url = server.url(QStringLiteral("/"));
        url.setPath(c.path, QUrl::TolerantMode);
        const Answer refused = ask(url, c.verb, c.filler);
        EXPECT_EQ(refused.status, c.status) << c.name;
        EXPECT_NE(refused.body, QByteArray("picture bytes")) << c.name;
    }
    // Only the successful GET counts. The refused handshake never became a request, and the POST
    // and the oversized head, both answered 400, are left out; the two 404 paths do appear in the
    // list below.
    EXPECT_EQ(server.requestCount(QStringLiteral("/f")), 1);
    EXPECT_EQ(server.requests(),
              (QStringList{QStringLiteral("/f"), QStringLiteral("/g"), QStringLiteral("/F")}));

    // Posts go to the second table only, with their bodies kept.
    server.serveToPost(QStringLiteral("/config"), "application/json", "{\"ok\":1}");
    // Larger than the 20000-byte header refused above yet below 64 KiB (65536), so the body has a
    // limit of its own; 70000 exceeds it.
    const QByteArray posted(30000, 'p');
    const Answer config = ask(server.url(QStringLiteral("/config")), "POST", QByteArray(), posted);
    EXPECT_EQ(config.status, 200);
    EXPECT_EQ(config.body, QByteArray("{\"ok\":1}"));
    EXPECT_EQ(server.postedBodies(QStringLiteral("/config")), QList<QByteArray>{posted});
    EXPECT_EQ(ask(server.url(QStringLiteral("/config"))).status, 404) << "no GET table entry";
    // Refused (400, or the connection closed while the client still sends).
    EXPECT_NE(ask(server.url(QStringLiteral("/config")), "POST", QByteArray(), QByteArray(70000, 'p')).status, 200)
        << "a body beyond 64 KiB";
    // Still the first body alone: neither the GET nor the oversized POST added one.
    EXPECT_EQ(server.postedBodies(QStringLiteral("/config")).size(), 1);

    // One server's authority vouches for that server alone.
    EXPECT_EQ(ask(unknown.url(QStringLiteral("/f"))).error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(unknown.requests().isEmpty());
}

} // namespace
