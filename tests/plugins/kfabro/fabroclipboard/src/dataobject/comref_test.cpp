/*
 * Checks that ComRef gives back one reference when it goes out of scope, whether the pointer came
 * through the constructor or was written through out(). The first two tests keep an extra
 * reference, so their own Release shows the count.
 */
#include "comref.h"

#include <gtest/gtest.h>

#include <windows.h>

using clpbrd::ComRef;

namespace {

TEST(ComRef, ReleasesTheReferenceItTookOverWhenItGoes)
{
    IStream *stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    stream->AddRef(); // the test's own, to look at the count afterwards
    {
        const ComRef<IStream> held(stream);
        EXPECT_EQ(held.get(), stream);
    }
    // Creation made 1, the AddRef 2, the holder's end 1, and this call 0.
    EXPECT_EQ(stream->Release(), 0u);
}

TEST(ComRef, TheReferenceACallHandsOutThroughOutIsReleased)
{
    IStream *stream = nullptr;
    {
        ComRef<IStream> held;
        EXPECT_EQ(held.get(), nullptr);
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, held.out()), S_OK);
        stream = held.get();
        ASSERT_NE(stream, nullptr);
        stream->AddRef();
    }
    EXPECT_EQ(stream->Release(), 0u);
}

TEST(ComRef, AnEmptyHolderReleasesNothing)
{
    const ComRef<IStream> empty(nullptr);
    EXPECT_EQ(empty.get(), nullptr);
}

} // namespace
