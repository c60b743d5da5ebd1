/*
 * Implements the test stream and builds small binary samples byte by byte. The stream passes
 * reads, writes and seeks to an inner memory stream while counting reads and seeks; the builders
 * fill zeroed buffers at fixed offsets in little-endian order, whatever the host's own order.
 */
#include "clipboardtestsupport.h"

#include <QtEndian>

namespace testsupport {

CountingStream::CountingStream(const QByteArray &bytes, int failFrom) : m_failFrom(failFrom)
{
    // TRUE makes the inner stream free its memory on its last release. Writing leaves the position
    // after the last byte, so a reader has to seek back before it gets any data.
    CreateStreamOnHGlobal(nullptr, TRUE, &m_inner);
    m_inner->Write(bytes.constData(), static_cast<ULONG>(bytes.size()), nullptr);
}

CountingStream::~CountingStream()
{
    m_inner->Release();
}

ULONGLONG CountingStream::position() const
{
    LARGE_INTEGER zero{};
    ULARGE_INTEGER position{};
    // Asks the inner stream directly, so that looking at the position does not add to m_seeks.
    m_inner->Seek(zero, STREAM_SEEK_CUR, &position);
    return position.QuadPart;
}

HRESULT CountingStream::QueryInterface(REFIID, void **ppv)
{
    *ppv = nullptr;
    // Refuses every interface, IUnknown included, and leaves the reference count alone.
    return E_NOINTERFACE;
}

HRESULT CountingStream::Read(void *pv, ULONG cb, ULONG *pcbRead)
{
    // Counted before the check, so failFrom 2 lets the first read through and fails the second and
    // later ones. A failed read does not move the inner position.
    ++m_reads;
    if (m_failFrom > 0 && m_reads >= m_failFrom) {
        if (pcbRead)
            *pcbRead = 0;
        return STG_E_READFAULT;
    }
    return m_inner->Read(pv, cb, pcbRead);
}

HRESULT CountingStream::Write(const void *pv, ULONG cb, ULONG *pcbWritten)
{
    return m_inner->Write(pv, cb, pcbWritten);
}

HRESULT CountingStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER *plibNewPosition)
{
    ++m_seeks;
    return m_inner->Seek(dlibMove, dwOrigin, plibNewPosition);
}

HRESULT CountingStream::Stat(STATSTG *pstatstg, DWORD grfStatFlag)
{
    return m_inner->Stat(pstatstg, grfStatFlag);
}

namespace {

// Little-endian fields into a fixed buffer (QByteArray's buffer confuses the
// compiler's bounds checks of qToLittleEndian).
template <size_t Size> class Bits
{
public:
    // Offsets are in bytes and are not checked against Size; the caller must keep the whole field
    // inside the buffer.
    void put16(size_t at, quint16 value) { qToLittleEndian(value, m_bytes + at); }
    void put32(size_t at, quint32 value) { qToLittleEndian(value, m_bytes + at); }
    QByteArray bytes() const { return QByteArray(reinterpret_cast<const char *>(m_bytes), Size); }

private:
    unsigned char m_bytes[Size] = {};
};

} // namespace

QByteArray ddrRecord(quint16 tag, const QByteArray &payload, int claimedSize)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint16>(tag, bytes.data());
    // A negative claimedSize means the real size. Any other value goes into the header as it is:
    // 100 with a 4-byte payload gives 8 bytes that claim 100.
    qToLittleEndian<quint16>(static_cast<quint16>(claimedSize < 0 ? payload.size() : claimedSize),
                             bytes.data() + 2);
    return bytes + payload;
}

QByteArray kindPayload(quint16 kind)
{
    QByteArray payload(4, '\0');
    qToLittleEndian<quint16>(kind, payload.data() + 2);
    return payload;
}

QByteArray cellRangePayload(qint32 firstRow, qint32 lastRow, quint16 firstColumn, quint16 lastColumn)
{
    // The first four bytes stay zero; two 32-bit rows and two 16-bit columns fill the remaining
    // twelve.
    QByteArray payload(16, '\0');
    qToLittleEndian<qint32>(firstRow, payload.data() + 4);
    qToLittleEndian<qint32>(lastRow, payload.data() + 8);
    qToLittleEndian<quint16>(firstColumn, payload.data() + 12);
    qToLittleEndian<quint16>(lastColumn, payload.data() + 14);
    return payload;
}

QByteArray windowsMetafileBits(quint8 salt)
{
    // METAHEADER (9 words) and META_EOF (3 words).
    Bits<24> bits;
    bits.put16(0, 1);     // in memory
    bits.put16(2, 9);     // header words
    bits.put16(4, 0x300); // version
    // 9 header words and 3 for the end record make 12 words, which are the 24 bytes of the buffer.
    bits.put32(6, 12);    // size in words
    bits.put16(10, salt); // number of objects
    bits.put32(12, 3);    // largest record in words
    bits.put32(18, 3);    // META_EOF: 3 words, function 0
    return bits.bytes();
}

QByteArray enhancedMetafileBits(quint8 salt)
{
    // EMR_HEADER (88 bytes) and EMR_EOF (20 bytes).
    Bits<108> bits;
    bits.put32(0, EMR_HEADER);
    bits.put32(4, 88);
    bits.put32(8, salt); // bounds
    bits.put32(40, ENHMETA_SIGNATURE);
    bits.put32(44, 0x10000);
    // The total is 88 + 20 = 108 bytes in the 2 records counted next.
    bits.put32(48, 108);
    bits.put32(52, 2);
    bits.put32(88, EMR_EOF);
    bits.put32(92, 20);
    // The end record repeats its size in its last four bytes, at 88 + 16 = 104.
    bits.put32(104, 20);
    return bits.bytes();
}

QByteArray patternedBytes(int size)
{
    QByteArray bytes(size, '\0');
    // 251 does not divide the usual power-of-two block sizes, so a block copied to the wrong place
    // shows: byte 256 is 5, not 0.
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

} // namespace testsupport
