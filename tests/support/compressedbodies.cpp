#include "compressedbodies.h"

#include <zlib.h>

namespace testsupport {

namespace {

QByteArray compressed(const QByteArray &plain, int level, int windowBits, int slack)
{
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<int>(deflateBound(&stream, static_cast<uLong>(plain.size()))) + slack, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(static_cast<int>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

QByteArray deflated(const QByteArray &plain, bool zlibHeader)
{
    return compressed(plain, Z_BEST_COMPRESSION, zlibHeader ? 15 : -15, 16);
}

QByteArray gzipped(const QByteArray &plain)
{
    return compressed(plain, Z_DEFAULT_COMPRESSION, 15 + 16, 32);
}

} // namespace testsupport
