/*
 * Plays several web services on one local https server. Each connection gathers its bytes until a
 * whole request is there, answer() picks the reply by path and method, and the connection is then
 * closed. What the requests carried stays in the public fields for the caller to inspect
 * afterwards. start() must have succeeded before baseUrl() means anything, as replies and callers
 * build their addresses from it.
 */
#include "ugcservices.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QUrl>


namespace {

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

bool UgcLoopbackServices::start(QString *error)
{
    if (!m_tls.make()) {
        *error = QStringLiteral("no certificate could be made");
        return false;
    }
    m_tls.trustAuthority();
    // No port is named, so the system picks a free one and baseUrl() reads it back.
    if (!listen(QHostAddress::LocalHost)) {
        *error = errorString();
        return false;
    }
    return true;
}

QString UgcLoopbackServices::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(serverPort());
}

void UgcLoopbackServices::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    // On failure no signal is connected yet, so nothing else would remove the socket.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_tls.certificate);
    socket->setPrivateKey(m_tls.key);
    // The client is not asked for a certificate of its own.
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadable(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
}

void UgcLoopbackServices::onReadable(QSslSocket *socket)
{
    // A request may arrive in several pieces. What has come so far is kept as a property of the
    // socket, so each connection has its own buffer.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // Trimming drops the carriage return left by splitting at the line feed. The parts are then
    // method, target and protocol version.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    qint64 length = 0;
    for (const QByteArray &line : lines.mid(1)) {
        const int colon = line.indexOf(':');
        // Header names are compared in lower case, as HTTP ignores their case. Without this header
        // the length stays 0 and the request counts as having no body.
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n". With the headers ending at 200 and a length of 50, the
    // request is whole at 254 bytes.
    if (buffer.size() - headerEnd - 4 < length)
        return; // the body is still on its way
    // Emptied before answering, so that late bytes do not make the same request count again.
    socket->setProperty("buffer", QVariant());
    const QByteArray method = requestLine.value(0);
    // Only the path is kept, so a query string affects neither the choice of reply nor the
    // recorded line.
    const QString path = QUrl(QString::fromLatin1(requestLine.value(1))).path();
    requestLines.append(QString::fromLatin1(method) + QLatin1Char(' ') + path);
    const QByteArray body = answer(method, path, buffer.mid(headerEnd + 4, static_cast<int>(length)));
    // Null and empty differ here: a null body means no such path and gives 404, while an empty one
    // is a 200 without content.
    const bool found = !body.isNull();
    socket->write((found ? QByteArray("HTTP/1.1 200 OK\r\n") : QByteArray("HTTP/1.1 404 Not Found\r\n")) +
                  "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
    // Qt closes the connection after the pending reply has been written.
    socket->disconnectFromHost();
}

QByteArray UgcLoopbackServices::answer(const QByteArray &method, const QString &path, const QByteArray &body)
{
    // The upload takes three requests: this one hands out the transfer address on this same
    // server, the transfer stores the bytes, and a POST to this path returns the cloud file's id.
    if (path == QLatin1String("/api/cloud/v1/upload") && method == "PUT")
        return json({{"result", "ok"},
                     {"data", QJsonObject{{"url", baseUrl() + QStringLiteral("/transfer")},
                                          {"headers", QJsonObject{{"X-Transfer-Sign", "demo"}}},
                                          {"parentid", 1}}}});
    if (path == QLatin1String("/api/cloud/v1/upload") && method == "POST")
        return json({{"result", "ok"}, {"data", QJsonObject{{"id", cloudFileId.toLongLong()}}}});
    if (path == QLatin1String("/transfer")) {
        storedFile = body;
        // The stored file's name is the SHA-1 of its bytes in hex, so it depends on the content
        // alone.
        return json({{"newfilename",
                      QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex())}});
    }
    if (path == QLatin1String("/api/cloud/v1/delete_file"))
        return json({{"result", "ok"}});
    if (path == QLatin1String("/v3.php/api/pelvo/jy3/token/"))
        return json({{"result", "ok"},
                     {"data", QJsonObject{{"authorization", "JYS demo:signature"},
                                          {"date", "Mon, 01 Jan 2024 00:00:00 GMT"}}}});
    if (path.startsWith(QLatin1String("/zolq-cdn-fabro/")) && method == "PUT") {
        storedThumbnail = body;
        storedThumbnailPath = path;
        // Not a null array, or the request would be answered with 404.
        return QByteArray("");
    }
    if (path == QLatin1String("/user_collect/v2/add")) {
        // A body that is not a JSON array leaves an empty record.
        libraryRecord = QJsonDocument::fromJson(body).array();
        // With the default id the reply holds 4242 as a number and "c4242" as the collect_id.
        return json({{"result", "ok"},
                     {"data", QJsonObject{{"list", QJsonArray{QJsonObject{{"id", libraryId.toInt()},
                                                                         {"collect_id", "c" + libraryId}}}}}}});
    }
    return QByteArray();
}
