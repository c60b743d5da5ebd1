// The resource service's file server of the host program's insert mode: a
// small HTTPS server on the loopback address that answers GET requests for a
// fixed table of files, so that the add-on's downloads take their real road
// (the host's download manager, TLS verified) without a network.
//
// Its certificate is made when it starts (LoopbackTlsIdentity);
// trustAuthority() has the process trust it.
//
// Every answer closes its connection. A path the table does not hold answers
// 404; a request head beyond 16 KiB, or one that is not a GET, is answered
// 400 and closed. A second table answers POST requests (the bodies they bring,
// at most 64 KiB each with their Content-Length, are kept; a larger or
// unannounced body is answered 400). The table is never a file system: nothing is read from disk.
// Thread-safety: the thread that made it (it runs on that thread's event loop).
#pragma once

#include "loopbacktls.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

class LoopbackHttpsServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit LoopbackHttpsServer(QObject *parent = nullptr);

    // Makes the certificate and listens on 127.0.0.1 at a free port; false
    // with `error` set when either fails.
    bool start(QString *error);
    void trustAuthority() const;

    void serve(const QString &path, const QByteArray &contentType, const QByteArray &body);
    void serveToPost(const QString &path, const QByteArray &contentType, const QByteArray &body);
    // "https://127.0.0.1:<port><path>".
    QUrl url(const QString &path) const;

    // The paths asked for, in order (unknown ones included).
    QStringList requests() const { return m_requests; }
    int requestCount(const QString &path) const { return m_requests.count(path); }
    // The bodies posted to the path, in order.
    QList<QByteArray> postedBodies(const QString &path) const { return m_postedBodies.value(path); }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    struct File
    {
        QByteArray contentType;
        QByteArray body;
    };

    QByteArray answer(const QByteArray &head, const QByteArray &body);

    LoopbackTlsIdentity m_tls;
    QHash<QString, File> m_files;
    QHash<QString, File> m_postFiles;
    QHash<QString, QList<QByteArray>> m_postedBodies;
    QStringList m_requests;
};
