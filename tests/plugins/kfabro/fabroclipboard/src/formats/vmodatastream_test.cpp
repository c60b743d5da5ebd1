/*
 * Checks VmoDataStream, a stream that wraps another IStream, both when made from bytes and when
 * put around an inner stream. The calls made on the wrapper are verified by looking at the inner
 * stream's position, size and content. Reference counts are followed to zero to show who owns
 * what.
 */
#include "vmodatastream.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using namespace clpbrd;

namespace {

std::string readAll(IStream *stream)
{
    std::string text;
    char buffer[64];
    ULONG read = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
        text.append(buffer, read);
    return text;
}

} // namespace

TEST(VmoDataStream, HoldsTheBytesFromItsStart)
{
    // The length is given because the data begins with a zero byte. Reading without a seek first
    // shows that the stream starts at its beginning.
    VmoDataStream *stream = VmoDataStream::fromBytes(QByteArray("\x00\xC0\x04\x00", 4));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(readAll(stream), std::string("\x00\xC0\x04\x00", 4));
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 4u);
    EXPECT_EQ(stream->Release(), 0u);

    VmoDataStream *empty = VmoDataStream::fromBytes(QByteArray());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(readAll(empty), std::string());
    empty->Release();
}

TEST(VmoDataStream, PassesEveryStreamCallToItsInnerStreamButCommit)
{
    IStream *inner = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &inner), S_OK);
    inner->AddRef(); // ours, to see the wrapper let go of its own
    // The inner stream has two references now. The wrapper takes over one of them without adding
    // its own, which is why the last release below reaches zero.
    auto *stream = new VmoDataStream(inner);

    ULONG written = 0;
    ASSERT_EQ(stream->Write("hello world", 11, &written), S_OK);
    EXPECT_EQ(written, 11u);
    LARGE_INTEGER move;
    move.QuadPart = 6;
    ULARGE_INTEGER position{};
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 6u);
    // The inner stream moved: it is the one being read.
    EXPECT_EQ(readAll(inner), "world");

    ULARGE_INTEGER size;
    size.QuadPart = 5;
    // Cutting the size to 5 turns "hello world" into "hello", the text that the clone reads back.
    ASSERT_EQ(stream->SetSize(size), S_OK);
    STATSTG stat{};
    ASSERT_EQ(inner->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 5u);

    IStream *clone = nullptr;
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    move.QuadPart = 0;
    // The clone has its own seek pointer, so rewinding it does not move the original.
    clone->Seek(move, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(readAll(clone), "hello");
    clone->Release();

    EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(stream->LockRegion(ULARGE_INTEGER{}, size, LOCK_WRITE),
              inner->LockRegion(ULARGE_INTEGER{}, size, LOCK_WRITE));

    EXPECT_EQ(stream->AddRef(), 2u);
    EXPECT_EQ(stream->Release(), 1u);
    EXPECT_EQ(stream->Release(), 0u);
    EXPECT_EQ(inner->Release(), 0u); // the wrapper released its reference when it went
}

TEST(VmoDataStream, GivesOutNoInterface)
{
    VmoDataStream *stream = VmoDataStream::fromBytes(QByteArray("x"));
    ASSERT_NE(stream, nullptr);
    for (const IID *iid : {&IID_IUnknown, &IID_IStream, &IID_ISequentialStream}) {
        // Starts out non-null so that the reset to null is visible.
        void *object = stream;
        EXPECT_EQ(stream->QueryInterface(*iid, &object), E_FAIL);
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(stream->Release(), 0u); // no reference was handed out
}
