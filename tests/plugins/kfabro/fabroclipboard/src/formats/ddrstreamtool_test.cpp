/*
 * Checks how a byte stream is cut into tagged records and how the kind is picked out of them. A
 * record is a two-byte tag, a two-byte payload size, both little-endian, and then the payload.
 * Most cases build such bytes with ddrRecord, hand a stream of them to DDRStreamTool and call
 * readRecord until it returns null, while descriptorKind takes the bytes directly. The tool holds
 * a reference on its stream, so the tests also follow the reference counts, and they close the
 * tool's scope before checking that its reference was given back.
 */
#include "clipboardtestsupport.h"
#include "ddrstreamtool.h"
#include "vmodatastream.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <QtEndian>

#include <vector>

using namespace clpbrd;
using testsupport::cellRangePayload;
using testsupport::CountingStream;
using testsupport::ddrRecord;
using testsupport::kindPayload;

namespace {

// Holds its own copy of the payload, so it stays valid after the tool that delivered the record is
// gone.
struct ReadRecord
{
    quint16 tag;
    QByteArray payload;
};

// Collects the records of the bytes in order. A failed stream creation gives an empty list besides
// the failed expectation.
std::vector<ReadRecord> readAll(const QByteArray &bytes)
{
    std::vector<ReadRecord> records;
    VmoDataStream *stream = VmoDataStream::fromBytes(bytes);
    EXPECT_NE(stream, nullptr);
    if (!stream)
        return records;
    {
        // The tool lives in an inner block so that its destructor has run before Release is
        // checked: a count of 0 then shows that it kept no reference.
        DDRStreamTool tool;
        tool.setStream(stream);
        while (const DDRRecord *next = tool.readRecord()) {
            EXPECT_NE(next->payload, nullptr);
            records.push_back(
                {next->tag, QByteArray(reinterpret_cast<const char *>(next->payload), next->size)});
            // Stops a reader that never reports the end. The longest expected list has two
            // records, so such a run fails on its size and does not hang.
            if (records.size() > 16)
                break;
        }
    }
    EXPECT_EQ(stream->Release(), 0u);
    return records;
}

struct RecordCase
{
    const char *name;
    QByteArray bytes;
    std::vector<ReadRecord> expected;
};

} // namespace

TEST(DDRStreamTool, ReadsRecordsBackToBackUntilTheStreamEnds)
{
    const QByteArray range = cellRangePayload(3, 102, 1, 80);
    // The second row spelled out: 00 C0 is tag 0xC000, 04 00 is size 4, and 00 00 02 00 is the
    // payload. In the short record the header promises 100 bytes but 10 follow, and those 10 are
    // delivered. A header cut to 34 12 05 still announces a payload, so it yields tag 0x1234 with
    // no bytes, whereas 34 12 00 ends the reading as a zero size does.
    const RecordCase cases[] = {
        {"empty bytes: no record", QByteArray(), {}},
        {"one kind record", QByteArray("\x00\xC0\x04\x00\x00\x00\x02\x00", 8), {{0xC000, kindPayload(2)}}},
        {"kind then cell range",
         ddrRecord(0xC000, QByteArray("\x00\x00\x00\xD0", 4)) + ddrRecord(0xD000, range),
         {{0xC000, QByteArray("\x00\x00\x00\xD0", 4)}, {0xD000, range}}},
        {"a zero size ends the records",
         ddrRecord(0x1234, "ab") + ddrRecord(0x5678, QByteArray()) + ddrRecord(0x9ABC, "cd"),
         {{0x1234, "ab"}}},
        {"a short last record keeps what was there",
         ddrRecord(0x4242, QByteArray(10, 'z'), 100),
         {{0x4242, QByteArray(10, 'z')}}},
        {"three header bytes with a non-zero third byte: a record of no bytes",
         ddrRecord(0x0101, "x") + QByteArray("\x34\x12\x05", 3),
         {{0x0101, "x"}, {0x1234, QByteArray()}}},
        {"three header bytes with a zero third byte: the end",
         ddrRecord(0x0101, "x") + QByteArray("\x34\x12\x00", 3),
         {{0x0101, "x"}}},
    };
    for (const RecordCase &row : cases) {
        SCOPED_TRACE(row.name);
        const std::vector<ReadRecord> records = readAll(row.bytes);
        // Has to be an assertion that returns, because the loop below indexes both lists by the
        // same counter.
        ASSERT_EQ(records.size(), row.expected.size());
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].tag, row.expected[i].tag);
            EXPECT_EQ(records[i].payload, row.expected[i].payload);
        }
    }
}

TEST(DDRStreamTool, TheCellRangeReadsAsTheSpreadsheetWroteIt)
{
    // The values sit at the edges of their types: -2 shows that the 32-bit fields are signed, and
    // 0xFFFF that the 16-bit ones are not.
    const QByteArray bytes = ddrRecord(0xC000, QByteArray("\x00\x00\x00\xD0", 4)) +
                             ddrRecord(0xD000, cellRangePayload(-2, 7999, 4, 0xFFFF));
    VmoDataStream *stream = VmoDataStream::fromBytes(bytes);
    ASSERT_NE(stream, nullptr);
    {
        DDRStreamTool tool;
        tool.setStream(stream);
        ASSERT_NE(tool.readRecord(), nullptr);
        const DDRRecord *range = tool.readRecord();
        ASSERT_NE(range, nullptr);
        // The last field read starts at offset 14 and is two bytes wide, so 16 bytes are the least
        // that make the reads below valid.
        ASSERT_GE(range->size, 16);
        EXPECT_EQ(qFromLittleEndian<qint32>(range->payload + 4), -2);
        EXPECT_EQ(qFromLittleEndian<qint32>(range->payload + 8), 7999);
        EXPECT_EQ(qFromLittleEndian<quint16>(range->payload + 12), 4);
        EXPECT_EQ(qFromLittleEndian<quint16>(range->payload + 14), 0xFFFF);
        EXPECT_EQ(tool.readRecord(), nullptr);
    }
    stream->Release();
}

TEST(DDRStreamTool, SetStreamStartsAtTheBeginningAndLetsTheOldStreamGo)
{
    // The streams are locals with a count of 1 of their own, so a tool's reference shows as 2 and
    // must be gone before they leave scope.
    CountingStream first(ddrRecord(0x0001, "a"));
    CountingStream second(ddrRecord(0x0002, "bb"));
    {
        DDRStreamTool tool;
        EXPECT_EQ(tool.readRecord(), nullptr); // no stream yet
        tool.setStream(&first);
        EXPECT_EQ(first.refs(), 2u);
        // setStream itself does the seek, as nothing has been read yet.
        EXPECT_EQ(first.seeks(), 1);
        ASSERT_NE(tool.readRecord(), nullptr);
        tool.setStream(&second);
        EXPECT_EQ(first.refs(), 1u);
        EXPECT_EQ(second.refs(), 2u);
        const DDRRecord *next = tool.readRecord();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->tag, 2);
        // The single record of this stream was consumed above, so getting tag 1 again proves the
        // rewind.
        tool.setStream(&first); // read again from the start
        next = tool.readRecord();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->tag, 1);
        EXPECT_EQ(second.refs(), 1u);
    }
    EXPECT_EQ(first.refs(), 1u);
}

TEST(DDRStreamTool, AFailingReadEndsTheRecordsOrEmptiesThePayload)
{
    // The number selects the read that fails: the first fetches the header, the second the
    // payload. Without a header there is no record; without the payload the record keeps its tag,
    // with size 0 in place of 3.
    CountingStream headerFails(ddrRecord(0x0001, "abc"), 1);
    CountingStream payloadFails(ddrRecord(0x0001, "abc"), 2);
    // Declared after the streams, so it is destroyed before them and can still release the one it
    // holds.
    DDRStreamTool tool;
    tool.setStream(&headerFails);
    EXPECT_EQ(tool.readRecord(), nullptr);
    tool.setStream(&payloadFails);
    const DDRRecord *next = tool.readRecord();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->tag, 1);
    EXPECT_EQ(next->size, 0);
    EXPECT_NE(next->payload, nullptr);
}

// The kind is the little-endian number in the last two of the four payload bytes, so 00 00 02 00
// gives 2. A result of 0 also stands for no usable kind record.
TEST(DescriptorKind, IsTheFirstKindRecordOfFourBytes)
{
    struct KindCase
    {
        const char *name;
        QByteArray bytes;
        quint16 kind;
    };
    // Size and order decide here: the six-byte record holds a 7 that must not be taken, so the 3
    // behind it wins. The cut record declares 4 bytes but has 2, which gives 0.
    const KindCase cases[] = {
        {"empty", QByteArray(), 0},
        {"the presentation kind", QByteArray("\x00\xC0\x04\x00\x00\x00\x02\x00", 8), 2},
        {"a kind record of 6 bytes is passed over",
         ddrRecord(0xC000, QByteArray("\x00\x00\x07\x00\x00\x00", 6)) + ddrRecord(0xC000, kindPayload(3)), 3},
        {"another tag first", ddrRecord(0xD000, cellRangePayload(0, 1, 0, 1)) + ddrRecord(0xC000, kindPayload(5)),
         5},
        {"the first kind record counts", ddrRecord(0xC000, kindPayload(1)) + ddrRecord(0xC000, kindPayload(2)), 1},
        {"a kind record cut short", ddrRecord(0xC000, QByteArray("\x00\x00", 2), 4), 0},
        {"records after a zero size are not read",
         ddrRecord(0x0001, QByteArray()) + ddrRecord(0xC000, kindPayload(2)), 0},
        {"no kind record", ddrRecord(0xD000, cellRangePayload(0, 1, 0, 1)), 0},
    };
    for (const KindCase &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(descriptorKind(row.bytes), row.kind);
    }
}
