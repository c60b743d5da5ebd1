// Compressed bodies as servers send them, for the HTTP tests and the fuzz
// targets' seeds.
#pragma once

#include <QByteArray>

namespace testsupport {

// "deflate" content: zlib-wrapped, or without `zlibHeader` the raw stream
// that some servers send.
QByteArray deflated(const QByteArray &plain, bool zlibHeader);
// "gzip" content.
QByteArray gzipped(const QByteArray &plain);

} // namespace testsupport
