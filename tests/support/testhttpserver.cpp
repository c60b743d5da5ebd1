#include "testhttpserver.h"

#include "testcrypto.h"

#include <zlib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

namespace testsupport {

// ---- Requests and answers ----

QString HttpRequest::path() const
{
    const int query = target.indexOf('?');
    return QString::fromUtf8(query < 0 ? target : target.left(query));
}

QUrlQuery HttpRequest::query() const
{
    const int query = target.indexOf('?');
    return QUrlQuery(query < 0 ? QString() : QString::fromUtf8(target.mid(query + 1)));
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return QByteArray();
}

bool HttpRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QMap<QString, QString> HttpRequest::cookies() const
{
    QMap<QString, QString> result;
    for (const QByteArray &part : header("Cookie").split(';')) {
        const QByteArray pair = part.trimmed();
        const int equals = pair.indexOf('=');
        if (equals > 0)
            result.insert(QString::fromUtf8(pair.left(equals)), QString::fromUtf8(pair.mid(equals + 1)));
    }
    return result;
}

QMap<QString, QString> HttpRequest::formFields() const
{
    QMap<QString, QString> result;
    auto decode = [](QByteArray text) {
        text.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
    };
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const int equals = pair.indexOf('=');
        if (equals < 0)
            result.insert(decode(pair), QString());
        else
            result.insert(decode(pair.left(equals)), decode(pair.mid(equals + 1)));
    }
    return result;
}

HttpResponse HttpResponse::text(const QByteArray &body, int status)
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
    return response;
}

HttpResponse HttpResponse::json(const QJsonObject &object, int status)
{
    HttpResponse response;
    response.status = status;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return response;
}

HttpResponse HttpResponse::echo(const HttpRequest &request)
{
    QJsonObject headers;
    for (const auto &pair : request.headers)
        headers.insert(QString::fromUtf8(pair.first.toLower()), QString::fromUtf8(pair.second));
    QJsonObject cookies;
    const QMap<QString, QString> cookieMap = request.cookies();
    for (auto it = cookieMap.cbegin(); it != cookieMap.cend(); ++it)
        cookies.insert(it.key(), it.value());
    QJsonObject form;
    const QMap<QString, QString> formMap = request.formFields();
    for (auto it = formMap.cbegin(); it != formMap.cend(); ++it)
        form.insert(it.key(), it.value());
    return json(QJsonObject{{QStringLiteral("method"), QString::fromUtf8(request.method)},
                            {QStringLiteral("path"), request.path()},
                            {QStringLiteral("query"), request.query().toString(QUrl::FullyDecoded)},
                            {QStringLiteral("headers"), headers},
                            {QStringLiteral("cookies"), cookies},
                            {QStringLiteral("form"), form},
                            {QStringLiteral("body"), QString::fromUtf8(request.body)}});
}

HttpResponse &HttpResponse::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append(qMakePair(name, value));
    return *this;
}

HttpResponse &HttpResponse::withDelay(int ms)
{
    delayMs = ms;
    return *this;
}

namespace {

QByteArray deflateBody(const QByteArray &body, HttpResponse::Encoding encoding)
{
    const int windowBits = encoding == HttpResponse::Encoding::Zlib         ? 15
                           : encoding == HttpResponse::Encoding::RawDeflate ? -15
                                                                             : 15 + 16;
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return body;
    QByteArray out(static_cast<int>(deflateBound(&stream, static_cast<uLong>(body.size()))) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.constData()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(static_cast<int>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QByteArray serialise(const HttpResponse &response)
{
    QByteArray body = response.body;
    QList<QPair<QByteArray, QByteArray>> headers = response.headers;
    if (response.encoding != HttpResponse::Encoding::Identity) {
        body = deflateBody(body, response.encoding);
        headers.append(qMakePair(QByteArray("Content-Encoding"), response.contentEncoding));
    }
    QByteArray text = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      (response.reason.isEmpty() ? reasonFor(response.status) : response.reason) + "\r\n";
    for (const auto &header : headers)
        text += header.first + ": " + header.second + "\r\n";
    text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    return text + body;
}

// One connection: reads one request, answers it, closes.
class Connection : public QObject
{
public:
    Connection(QTcpSocket *socket, TestHttpServer *server)
        : QObject(socket), m_socket(socket), m_server(server)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { readMore(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void readMore()
    {
        if (m_answered)
            return;
        m_buffer += m_socket->readAll();
        if (m_headerLength < 0) {
            const int end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            if (!parseHead(m_buffer.left(end))) {
                m_socket->disconnectFromHost();
                return;
            }
            m_headerLength = end + 4;
        }
        if (m_buffer.size() - m_headerLength < m_contentLength)
            return;
        m_request.body = m_buffer.mid(m_headerLength, m_contentLength);
        m_answered = true;
        answer(m_server->respond(m_request));
    }

    bool parseHead(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() < 3)
            return false;
        m_request.method = requestLine.at(0);
        m_request.target = requestLine.at(1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            m_request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        m_contentLength = m_request.header("Content-Length").toInt();
        return true;
    }

    void answer(const HttpResponse &response)
    {
        QPointer<QTcpSocket> socket(m_socket);
        auto send = [socket, response] {
            if (!socket)
                return;
            if (!response.dropConnection)
                socket->write(serialise(response));
            socket->disconnectFromHost();
        };
        if (response.delayMs > 0)
            QTimer::singleShot(response.delayMs, m_socket, send);
        else
            send();
    }

    QTcpSocket *m_socket;
    TestHttpServer *m_server;
    QByteArray m_buffer;
    HttpRequest m_request;
    int m_headerLength = -1;
    int m_contentLength = 0;
    bool m_answered = false;
};

} // namespace

class TestHttpServer::Core : public QTcpServer
{
public:
    Core(TestHttpServer *server, Tls tls) : m_server(server), m_tls(tls) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (m_tls == Tls::None) {
            auto *socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
            new Connection(socket, m_server);
            return;
        }
        const TestCertificate &certificate =
            m_tls == Tls::Trusted ? trustedServerCertificate() : untrustedServerCertificate();
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(certificate.certificate);
        socket->setPrivateKey(certificate.key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        // A client that refuses the certificate just goes away.
        connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), socket,
                [socket] { socket->disconnectFromHost(); });
        new Connection(socket, m_server);
        socket->startServerEncryption();
    }

private:
    TestHttpServer *m_server;
    Tls m_tls;
};

TestHttpServer::TestHttpServer(Tls tls) : m_tls(tls), m_handler(&HttpResponse::echo) {}

TestHttpServer::~TestHttpServer()
{
    stop();
}

bool TestHttpServer::start()
{
    if (m_thread)
        return true;
    if (m_tls != Tls::None) {
        // Made before the thread starts: certificate generation is not cheap and
        // the first connection should not wait for it.
        (void)trustedServerCertificate();
        (void)untrustedServerCertificate();
    }
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("TestHttpServer"));
    m_thread->start();
    bool listening = false;
    auto *core = new Core(this, m_tls);
    core->moveToThread(m_thread);
    QMetaObject::invokeMethod(
        core, [core, &listening] { listening = core->listen(QHostAddress::LocalHost, 0); },
        Qt::BlockingQueuedConnection);
    m_core = core;
    m_port = core->serverPort();
    if (!listening) {
        stop();
        return false;
    }
    return true;
}

void TestHttpServer::stop()
{
    if (!m_thread)
        return;
    Core *core = m_core;
    m_core = nullptr;
    if (core)
        QMetaObject::invokeMethod(
            core, [core] { delete core; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_port = 0;
}

QUrl TestHttpServer::url(const QString &pathAndQuery) const
{
    const QString scheme = m_tls == Tls::None ? QStringLiteral("http") : QStringLiteral("https");
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_port).arg(pathAndQuery));
}

void TestHttpServer::setHandler(Handler handler)
{
    QMutexLocker lock(&m_mutex);
    m_handler = std::move(handler);
}

void TestHttpServer::setResponse(const QString &path, const HttpResponse &response)
{
    setResponses(path, {response});
}

void TestHttpServer::setResponses(const QString &path, const QList<HttpResponse> &responses)
{
    QMutexLocker lock(&m_mutex);
    m_fixed.insert(path, responses);
}

QList<HttpRequest> TestHttpServer::requests(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    if (path.isEmpty())
        return m_requests;
    QList<HttpRequest> matching;
    for (const HttpRequest &request : m_requests) {
        if (request.path() == path)
            matching.append(request);
    }
    return matching;
}

int TestHttpServer::requestCount(const QString &path) const
{
    return requests(path).size();
}

void TestHttpServer::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

HttpResponse TestHttpServer::respond(const HttpRequest &request)
{
    Handler handler;
    {
        QMutexLocker lock(&m_mutex);
        m_requests.append(request);
        auto it = m_fixed.find(request.path());
        if (it != m_fixed.end() && !it->isEmpty())
            return it->size() > 1 ? it->takeFirst() : it->first();
        handler = m_handler;
    }
    return handler ? handler(request) : HttpResponse::echo(request);
}

} // namespace testsupport
