// A real HTTP/1.1 server on the loopback address, plain or over TLS, for tests.
//
// It runs on a thread of its own from start() to stop() (or destruction) and
// answers every request from a script: a handler called per request, fixed
// answers per path, or, by default, the echo answer (a JSON object describing
// the request). Answers may be delayed, deflate-encoded (with or without the
// zlib header) or gzip-encoded, carry any status and headers, or drop the connection.
// Every answer closes its connection ("Connection: close").
//
// TLS: Tls::Trusted serves a certificate of the test authority
// (trustTestAuthority makes clients accept it, with verification on);
// Tls::Untrusted one of an authority nobody trusts.
// Thread-safety: configure and read from the test thread; handlers run on the
// server thread and must only touch what they own or what is locked.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

class QThread;

namespace testsupport {

struct HttpRequest
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QString path() const;
    QUrlQuery query() const;
    // The first header of that name (names compare ignoring case); empty when none.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // The "Cookie" header's pairs.
    QMap<QString, QString> cookies() const;
    // The body read as application/x-www-form-urlencoded ("+" is a space).
    QMap<QString, QString> formFields() const;
};

struct HttpResponse
{
    enum class Encoding
    {
        Identity,
        Zlib,       // deflate with the zlib header
        RawDeflate, // deflate without it
        Gzip        // send it with contentEncoding "gzip"
    };

    int status = 200;
    QByteArray reason; // empty: the usual phrase
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    Encoding encoding = Encoding::Identity;
    QByteArray contentEncoding = "deflate"; // the header value sent with an encoded body
    bool dropConnection = false;            // close without answering

    static HttpResponse text(const QByteArray &body, int status = 200);
    static HttpResponse json(const QJsonObject &object, int status = 200);
    // {"method", "path", "query", "headers" (lower-case names), "cookies", "form", "body"}
    static HttpResponse echo(const HttpRequest &request);
    HttpResponse &withHeader(const QByteArray &name, const QByteArray &value);
    HttpResponse &withDelay(int ms);
};

class TestHttpServer
{
public:
    enum class Tls
    {
        None,
        Trusted,
        Untrusted
    };
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    explicit TestHttpServer(Tls tls = Tls::None);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer &) = delete;
    TestHttpServer &operator=(const TestHttpServer &) = delete;

    // Listens on 127.0.0.1 at a free port; false when it cannot.
    bool start();
    void stop();
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port><pathAndQuery>" (https with TLS).
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;

    // The handler answers every request that no fixed answer takes.
    void setHandler(Handler handler);
    // Fixed answers for a path (query ignored): given in order, the last one repeats.
    void setResponse(const QString &path, const HttpResponse &response);
    void setResponses(const QString &path, const QList<HttpResponse> &responses);

    // Requests received so far, in order; for a path only (empty: all).
    QList<HttpRequest> requests(const QString &path = QString()) const;
    int requestCount(const QString &path = QString()) const;
    void clearRequests();

    // The answer for a request (used by the server thread).
    HttpResponse respond(const HttpRequest &request);

private:
    class Core;

    Tls m_tls;
    quint16 m_port = 0;
    QThread *m_thread = nullptr;
    Core *m_core = nullptr;
    mutable QMutex m_mutex;
    Handler m_handler;
    QMap<QString, QList<HttpResponse>> m_fixed;
    QList<HttpRequest> m_requests;
};

} // namespace testsupport
