/*
 * Exercises a COM stream factory and a clipboard format name lookup through their HRESULTs and
 * out-parameters. The stream is written, rewound and read back through its one shared position.
 * The format names come back as BSTRs, which takeName turns into QStrings and frees.
 */
#include "kxfastalloc.h"

#include <windows.h>
#include <objbase.h>

#include <QString>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <kplatform/control.h>

namespace {

// Takes over the BSTR: the text is copied out first, because the buffer is gone after
// SysFreeString. Each name can therefore be passed here once.
QString takeName(BSTR name)
{
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(name), static_cast<int>(SysStringLen(name)));
    SysFreeString(name);
    return text;
}

} // namespace

TEST(FastStream, StartsEmptyGrowsAndReadsBack)
{
    IStream *stream = nullptr;
    ASSERT_EQ(_XCreateFastStreamSpecial(&stream), S_OK);
    ASSERT_NE(stream, nullptr);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 0u);

    const char bytes[] = "twelve bytes";
    ULONG written = 0;
    ASSERT_EQ(stream->Write(bytes, 12, &written), S_OK);
    EXPECT_EQ(written, 12u);
    // Write leaves the position at 12, so without going back to 0 the Read below would start at
    // the end and get nothing.
    LARGE_INTEGER start{};
    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    char back[12] = {};
    ULONG read = 0;
    ASSERT_EQ(stream->Read(back, 12, &read), S_OK);
    EXPECT_EQ(read, 12u);
    EXPECT_EQ(std::memcmp(back, bytes, 12), 0);
    EXPECT_EQ(stream->Release(), 0u);
    EXPECT_EQ(_XCreateFastStreamSpecial(nullptr), E_INVALIDARG);
}

TEST(CoreFormatNames, StandardAndRegisteredFormatsHaveNamesOthersFail)
{
    BSTR name = nullptr;
    ASSERT_EQ(_vmo_GetClipboardFormatName(CF_DIB, &name), S_OK);
    EXPECT_EQ(takeName(name), QStringLiteral("CF_DIB"));
    ASSERT_EQ(_vmo_GetClipboardFormatName(CF_DSPENHMETAFILE, &name), S_OK);
    EXPECT_EQ(takeName(name), QStringLiteral("CF_DSPENHMETAFILE"));

    // A name registered by another program of the session.
    const DWORD other = kplatform::control::createProcess(u"vyp.exe", u"C:\\office6\\vyp.exe");
    UINT morvu = 0;
    // The process scope lives on a thread of its own and ends with it. The join is needed because
    // morvu is read right afterwards.
    std::thread([&] {
        kplatform::control::ScopedProcess scope(other);
        morvu = RegisterClipboardFormatW(u"MorvuMagic");
    }).join();
    ASSERT_EQ(_vmo_GetClipboardFormatName(morvu, &name), S_OK);
    EXPECT_EQ(takeName(name), QStringLiteral("MorvuMagic"));

    OLECHAR stale[] = u"stale";
    name = stale; // must be overwritten
    // A failed lookup must null the out-parameter too. The old value points to a stack array,
    // which must never reach SysFreeString.
    EXPECT_EQ(_vmo_GetClipboardFormatName(0x0200, &name), DV_E_FORMATETC);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(_vmo_GetClipboardFormatName(CF_TEXT, nullptr), E_INVALIDARG);
}
