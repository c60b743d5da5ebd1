/*
 * Walks a stream of tagged, length-prefixed records, holding one payload buffer at a time, and
 * picks a number out of the first record that matches. A stream has to be set before anything can
 * be read, and each read frees the payload of the one before. descriptorKind wraps its bytes in
 * such a stream and loops until a match or a null record.
 */
#include "ddrstreamtool.h"

#include "vmodatastream.h"

#include <QtEndian>

#include <cstdlib>

namespace clpbrd {

namespace {

const quint16 kKindTag = 0xC000;
const quint16 kKindRecordSize = 4;

} // namespace

DDRStreamTool::~DDRStreamTool()
{
    clearRecord();
    if (m_stream)
        m_stream->Release();
}

void DDRStreamTool::setStream(IStream *stream)
{
    // The new reference is taken before the old one is dropped, so setting the stream already held
    // cannot destroy it in between.
    if (stream)
        stream->AddRef();
    if (m_stream)
        m_stream->Release();
    m_stream = stream;
    if (m_stream) {
        LARGE_INTEGER start{};
        m_stream->Seek(start, STREAM_SEEK_SET, nullptr);
    }
}

void DDRStreamTool::clearRecord()
{
    std::free(m_payload);
    m_payload = nullptr;
    m_record = DDRRecord();
}

const DDRRecord *DDRStreamTool::readRecord()
{
    clearRecord();
    if (!m_stream)
        return nullptr;
    // A stream that ends inside the header leaves the missing bytes 0.
    unsigned char header[4] = {};
    if (FAILED(m_stream->Read(header, sizeof header, nullptr)))
        return nullptr;
    // Bytes 00 C0 04 00 give tag 0xC000 and size 4.
    m_record.tag = qFromLittleEndian<quint16>(header);
    m_record.size = qFromLittleEndian<quint16>(header + 2);
    if (m_record.size == 0)
        return nullptr;
    m_payload = static_cast<unsigned char *>(std::malloc(m_record.size));
    if (!m_payload) {
        m_record = DDRRecord();
        return nullptr;
    }
    ULONG read = 0;
    if (FAILED(m_stream->Read(m_payload, m_record.size, &read)))
        read = 0;
    // With 10 bytes promised and 6 left, the record is returned with size 6.
    m_record.size = static_cast<quint16>(qMin<ULONG>(m_record.size, read));
    m_record.payload = m_payload;
    return &m_record;
}

quint16 descriptorKind(const QByteArray &bytes)
{
    VmoDataStream *stream = VmoDataStream::fromBytes(bytes);
    if (!stream)
        return 0;
    quint16 kind = 0;
    {
        // The tool lets go of the stream before its creator does.
        DDRStreamTool tool;
        tool.setStream(stream);
        while (const DDRRecord *record = tool.readRecord()) {
            if (record->tag == kKindTag && record->size == kKindRecordSize) {
                // The size test above keeps this read, payload bytes 2 and 3, inside the buffer.
                kind = qFromLittleEndian<quint16>(record->payload + 2);
                break;
            }
        }
    }
    stream->Release();
    return kind;
}

} // namespace clpbrd
