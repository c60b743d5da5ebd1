// The TLS identity of the host program's loopback https servers, made when a
// server starts: an authority made for the run signs the server's one
// certificate (for 127.0.0.1 and localhost) and its key is dropped at once, so
// the authority vouches for that certificate and no other. Trusting it adds
// it to the process's default TLS configuration, which the host's download
// manager and HTTP stack verify against; verification stays on.
#pragma once

#include <QSslCertificate>
#include <QSslKey>

struct LoopbackTlsIdentity
{
    QSslCertificate authority;
    QSslCertificate certificate;
    QSslKey key;

    // False when OpenSSL refused a part of it (the identity then stays null).
    bool make();
    void trustAuthority() const;
};
