/*
 * Answers https requests on the local machine from tables in memory, one request per connection.
 * start() makes the certificate and listens, after which url() can name the port. Each connection
 * collects its bytes until the head, and for a POST the announced body, is complete; answer() then
 * looks up the path and records it, and the connection closes after the reply. GET and POST have
 * separate tables but share one log of requests.
 */
#include "loopbackhttpsserver.h"

#include <QHostAddress>
#include <QSslSocket>

namespace {

constexpr int kMaxHeadBytes = 16 * 1024;
constexpr int kMaxBodyBytes = 64 * 1024;

// The length is counted in bytes of the body, and the close header tells the client not to send a
// second request on this connection.
QByteArray response(int status, const QByteArray &reason, const QByteArray &contentType,
                    const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

bool isPost(const QByteArray &head)
{
    return head.startsWith("POST ");
}

// The announced body length of a head; -1 when it announces none.
int contentLength(const QByteArray &head)
{
    // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes. The first
    // Content-Length line decides; a negative or unreadable number counts as none.
    for (const QByteArray &line : head.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
            bool ok = false;
            const int length = line.mid(colon + 1).trimmed().toInt(&ok);
            return ok && length >= 0 ? length : -1;
        }
    }
    return -1;
}

} // namespace

LoopbackHttpsServer::LoopbackHttpsServer(QObject *parent) : QTcpServer(parent) {}

bool LoopbackHttpsServer::start(QString *error)
{
    if (!m_tls.make()) {
        *error = QStringLiteral("the server's certificate could not be made");
        return false;
    }
    // Port 0 lets the system pick a free one, so runs side by side do not collide.
    if (!listen(QHostAddress::LocalHost, 0)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1: ") + errorString();
        return false;
    }
    return true;
}

void LoopbackHttpsServer::trustAuthority() const
{
    m_tls.trustAuthority();
}

// Serving a path again replaces its earlier content.
void LoopbackHttpsServer::serve(const QString &path, const QByteArray &contentType, const QByteArray &body)
{
    m_files.insert(path, {contentType, body});
}

void LoopbackHttpsServer::serveToPost(const QString &path, const QByteArray &contentType, const QByteArray &body)
{
    m_postFiles.insert(path, {contentType, body});
}

// Meaningful only after start(): before that the port is 0.
QUrl LoopbackHttpsServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path));
}

void LoopbackHttpsServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_tls.certificate);
    socket->setPrivateKey(m_tls.key);
    // deleteLater() because the signal can come from within the socket's own code.
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), socket,
            [socket] { socket->abort(); });
    // A request may arrive in several pieces. The handler shares ownership of this buffer, so it
    // lasts as long as the connection needs it.
    auto head = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, head] {
        if (socket->property("answered").toBool())
            return;
        // Reads no further than the largest permitted request, 16384 + 4 + 65536 = 81924 bytes in
        // all, however much the client sends.
        head->append(socket->read(kMaxHeadBytes + kMaxBodyBytes + 4 - head->size()));
        const int end = head->indexOf("\r\n\r\n");
        QByteArray reply;
        if (end >= 0 && end <= kMaxHeadBytes) {
            const QByteArray requestHead = head->left(end);
            if (isPost(requestHead)) {
                const int length = contentLength(requestHead);
                if (length < 0 || length > kMaxBodyBytes) {
                    reply = response(400, "Bad Request", "text/plain", "bad request body");
                } else if (head->size() < end + 4 + length) {
                    return; // the rest of the body is on its way
                } else {
                    reply = answer(requestHead, head->mid(end + 4, length));
                }
            } else {
                reply = answer(requestHead, QByteArray());
            }
        } else if (head->size() > kMaxHeadBytes)
            reply = response(400, "Bad Request", "text/plain", "request head too large");
        else
            return;
        // Set before writing, so bytes that still arrive do not cause a second reply.
        socket->setProperty("answered", true);
        socket->write(reply);
        // Closes only after the pending reply has been written, which abort() would not wait for.
        socket->disconnectFromHost();
    });
    socket->startServerEncryption();
}

QByteArray LoopbackHttpsServer::answer(const QByteArray &head, const QByteArray &body)
{
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const bool post = requestLine.size() == 3 && requestLine.at(0) == "POST";
    if (requestLine.size() != 3 || (requestLine.at(0) != "GET" && !post))
        return response(400, "Bad Request", "text/plain", "bad request");
    QByteArray target = requestLine.at(1);
    // The query is cut off, so a path is found and counted alike with or without one.
    const int query = target.indexOf('?');
    if (query >= 0)
        target.truncate(query);
    const QString path = QString::fromUtf8(target);
    const QHash<QString, File> &table = post ? m_postFiles : m_files;
    if (post && !table.contains(path))
        return response(400, "Bad Request", "text/plain", "bad request");
    // A GET is logged even when it ends in 404, while a POST to an unknown path has already been
    // refused above and leaves no trace.
    m_requests.append(path);
    if (post)
        m_postedBodies[path].append(body);
    const auto file = table.constFind(path);
    if (file == table.constEnd())
        return response(404, "Not Found", "text/plain", "not found");
    return response(200, "OK", file->contentType, file->body);
}
