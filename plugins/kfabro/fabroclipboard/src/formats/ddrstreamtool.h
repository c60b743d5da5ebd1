// The record stream of the registered format "Varnex Data Descriptor", which
// the suite's programs put on the clipboard beside copied cells and slides:
// records back to back from byte 0, no header or count, each
//
//   offset 0  u16  tag
//   offset 2  u16  payload size in bytes
//   offset 4  ...  payload
//
// all little-endian. Tag 0xC000 with a 4-byte payload holds the descriptor's
// kind as the u16 at payload offset 2; tag 0xD000 the copied cell range
// (i32 first and last row at payload offsets 4 and 8, u16 first and last
// column at 12 and 14).
//
// Thread-safety: none; a tool and its stream live for one reading on one thread.
#pragma once

#include <objidl.h>
#include <windows.h>

#include <QByteArray>
#include <QtGlobal>

namespace clpbrd {

// One record as read. `size` is the number of payload bytes that could be
// read, which is less than the header said for a short last record.
struct DDRRecord
{
    quint16 tag = 0;
    quint16 size = 0;
    const unsigned char *payload = nullptr;
};

// Reads the records of a stream one after another. No error is reported: a
// failing Read, a zero size or the end of the stream ends the records.
class DDRStreamTool
{
public:
    DDRStreamTool() = default;
    virtual ~DDRStreamTool();

    DDRStreamTool(const DDRStreamTool &) = delete;
    DDRStreamTool &operator=(const DDRStreamTool &) = delete;

    // Lets go of the stream held before, holds a reference to `stream` and
    // seeks it to its start.
    void setStream(IStream *stream);

    // The next record, or null at the end. The record and its payload stay
    // valid until the next call or the tool's destruction; a payload shorter
    // than a reader needs is the reader's to check.
    const DDRRecord *readRecord();

private:
    void clearRecord();

    IStream *m_stream = nullptr;
    DDRRecord m_record;
    unsigned char *m_payload = nullptr; // C heap
};

// The descriptor's kind: the u16 at payload offset 2 of the first record of
// tag 0xC000 and size 4; 0 when there is none.
quint16 descriptorKind(const QByteArray &bytes);

} // namespace clpbrd
