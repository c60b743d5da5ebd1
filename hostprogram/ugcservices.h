// The resource service's side of a user-resource upload, played on the
// loopback address over https for the host program's upload mode: the tools
// endpoint (upload request, commit, cloud delete), the transfer host, the
// object storage with its token service, and the resource library. It keeps
// what it received: the file, the thumbnail and the library's record.
//
// Its certificate is made at start (LoopbackTlsIdentity), and the process
// trusts its authority from then on. Requests are
// answered on the thread that started it (the user-interface thread), each
// on a connection of its own.
#pragma once

#include "loopbacktls.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QStringList>
#include <QTcpServer>

class QSslSocket;

class UgcLoopbackServices : public QTcpServer
{
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

    // Listens on 127.0.0.1; false (with the reason) when it cannot.
    bool start(QString *error);
    // "https://127.0.0.1:<port>"
    QString baseUrl() const;

    QStringList requestLines; // "PUT /api/cloud/v1/upload", in order
    QByteArray storedFile;
    QByteArray storedThumbnail;
    QString storedThumbnailPath;
    QJsonArray libraryRecord;
    QString cloudFileId = QStringLiteral("7001");
    QString libraryId = QStringLiteral("4242");

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onReadable(QSslSocket *socket);
    QByteArray answer(const QByteArray &method, const QString &path, const QByteArray &body);

    LoopbackTlsIdentity m_tls;
};
