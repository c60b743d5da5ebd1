// Bitmaps, DIB sections, device contexts and CopyImage, against what Windows does.
#include <windows.h>

#include <qtwin.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A BITMAPINFO with room for the masks and a full colour table.
struct Info
{
    BITMAPINFOHEADER header;
    DWORD extra[3 + 256];

    BITMAPINFO *get() { return reinterpret_cast<BITMAPINFO *>(this); }
    RGBQUAD *colors() { return reinterpret_cast<RGBQUAD *>(extra); }
};

Info dibInfo(LONG width, LONG height, WORD bitCount, DWORD compression = BI_RGB)
{
    Info result{};
    result.header.biSize = sizeof(BITMAPINFOHEADER);
    result.header.biWidth = width;
    result.header.biHeight = height;
    result.header.biPlanes = 1;
    result.header.biBitCount = bitCount;
    result.header.biCompression = compression;
    return result;
}

size_t stride(LONG width, WORD bitCount)
{
    return ((size_t(width) * bitCount + 31) / 32) * 4;
}

// Owns a DC and the bitmaps of a test.
class GdiTest : public ::testing::Test
{
protected:
    void SetUp() override { m_screen = GetDC(nullptr); }
    void TearDown() override
    {
        for (HGDIOBJ object : m_objects)
            DeleteObject(object);
        ReleaseDC(nullptr, m_screen);
    }
    template <typename T> T keep(T object)
    {
        m_objects.push_back(object);
        return object;
    }

    HDC m_screen = nullptr;
    std::vector<HGDIOBJ> m_objects;
};

TEST_F(GdiTest, ADibSectionKeepsTheBitsTheCallerWritesAndDescribesThem)
{
    Info request = dibInfo(3, 2, 24);
    void *bits = nullptr;
    HBITMAP section = keep(CreateDIBSection(nullptr, request.get(), DIB_RGB_COLORS, &bits, nullptr, 0));
    ASSERT_NE(section, nullptr);
    ASSERT_NE(bits, nullptr);
    const Bytes zero(12 * 2, 0);
    EXPECT_EQ(std::memcmp(bits, zero.data(), zero.size()), 0) << "a new section is zeroed";

    BITMAP bitmap{};
    EXPECT_EQ(GetObjectW(section, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
    ASSERT_EQ(GetObjectW(section, sizeof bitmap, &bitmap), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(bitmap.bmWidth, 3);
    EXPECT_EQ(bitmap.bmHeight, 2);
    EXPECT_EQ(bitmap.bmWidthBytes, 12) << "rows of a DIB are padded to 4 bytes";
    EXPECT_EQ(bitmap.bmBitsPixel, 24);
    EXPECT_EQ(bitmap.bmBits, bits);

    DIBSECTION dib{};
    ASSERT_EQ(GetObjectW(section, sizeof dib, &dib), static_cast<int>(sizeof(DIBSECTION)));
    EXPECT_EQ(dib.dsBm.bmBits, bits);
    EXPECT_EQ(dib.dsBmih.biSize, sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(dib.dsBmih.biWidth, 3);
    EXPECT_EQ(dib.dsBmih.biHeight, 2);
    EXPECT_EQ(dib.dsBmih.biBitCount, 24);
    EXPECT_EQ(dib.dsBmih.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(dib.dsBmih.biSizeImage, 24u);
    EXPECT_EQ(dib.dshSection, nullptr);
    EXPECT_EQ(dib.dsBitfields[0], 0u);

    // The bits are the bitmap's: the first row in memory is the bottom one.
    auto *row = static_cast<unsigned char *>(bits);
    row[0] = 0x11; // blue
    row[1] = 0x22; // green
    row[2] = 0x33; // red
    Info query = dibInfo(3, -2, 32);
    DWORD pixels[6] = {};
    ASSERT_EQ(GetDIBits(m_screen, section, 0, 2, pixels, query.get(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(pixels[3], 0x00332211u) << "bottom-left pixel, read top down";
    EXPECT_EQ(pixels[0], 0u);

    // A device-dependent bitmap has no DIBSECTION and no bits of the caller's.
    HBITMAP plain = keep(CreateCompatibleBitmap(m_screen, 3, 2));
    EXPECT_EQ(GetObjectW(plain, sizeof dib, &dib), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(dib.dsBm.bmBits, nullptr);
    EXPECT_EQ(dib.dsBm.bmBitsPixel, 32);
}

TEST_F(GdiTest, ABitfieldsSectionReportsItsMasksAndRefusesWhatIsNoDib)
{
    Info request = dibInfo(4, -4, 16, BI_BITFIELDS);
    request.extra[0] = 0xF800;
    request.extra[1] = 0x07E0;
    request.extra[2] = 0x001F;
    HBITMAP section = keep(CreateDIBSection(m_screen, request.get(), DIB_RGB_COLORS, nullptr, nullptr, 0));
    ASSERT_NE(section, nullptr);
    DIBSECTION dib{};
    ASSERT_EQ(GetObjectW(section, sizeof dib, &dib), static_cast<int>(sizeof(DIBSECTION)));
    EXPECT_EQ(dib.dsBitfields[0], 0xF800u);
    EXPECT_EQ(dib.dsBitfields[1], 0x07E0u);
    EXPECT_EQ(dib.dsBitfields[2], 0x001Fu);
    EXPECT_EQ(dib.dsBm.bmHeight, 4) << "positive for a top-down section";
    EXPECT_EQ(dib.dsBmih.biHeight, -4);

    void *bits = reinterpret_cast<void *>(1);
    Info bad = dibInfo(4, 4, 24, BI_BITFIELDS);
    EXPECT_EQ(CreateDIBSection(m_screen, bad.get(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    bad = dibInfo(4, 4, 7);
    EXPECT_EQ(CreateDIBSection(m_screen, bad.get(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    bad = dibInfo(0, 4, 8);
    EXPECT_EQ(CreateDIBSection(m_screen, bad.get(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(CreateDIBSection(m_screen, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

// Masks of a section reaching the pixel's top bit are read to their end by
// GetDIBits (an all-ones mask once made it loop for ever); masks that are no
// single run of bits within the pixel make no section and no SetDIBits.
TEST_F(GdiTest, SectionMasksAreOneRunOfBitsWithinThePixel)
{
    struct Case
    {
        const char *name;
        WORD bitCount;
        DWORD mask;
        bool accepted;
        DWORD pixel;
        BYTE grey; // of the pixel read at 24 bits
    };
    const Case cases[] = {
        {"32 bits, all-ones masks", 32, 0xFFFFFFFF, true, 0xC0000000, 0xC0},
        {"16 bits, all-ones masks", 16, 0xFFFF, true, 0x8000, 0x80},
        {"16 bits, all-ones dword masks", 16, 0xFFFFFFFF, false, 0, 0},
        {"32 bits, a mask with a gap", 32, 0x00FF00FF, false, 0, 0},
        {"16 bits, a mask with a gap", 16, 0x0F0F, false, 0, 0},
        {"32 bits, no mask", 32, 0, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Info request = dibInfo(1, 1, c.bitCount, BI_BITFIELDS);
        request.extra[0] = request.extra[1] = request.extra[2] = c.mask;
        void *bits = nullptr;
        HBITMAP section = CreateDIBSection(m_screen, request.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
        HBITMAP target = keep(CreateCompatibleBitmap(m_screen, 1, 1));
        const DWORD pixel = c.pixel;
        EXPECT_EQ(SetDIBits(m_screen, target, 0, 1, &pixel, request.get(), DIB_RGB_COLORS), c.accepted ? 1 : 0);
        if (!c.accepted) {
            EXPECT_EQ(section, nullptr);
            continue;
        }
        ASSERT_NE(section, nullptr);
        keep(section);
        std::memcpy(bits, &pixel, c.bitCount / 8);
        Info query = dibInfo(1, 1, 24);
        unsigned char read[4] = {};
        ASSERT_EQ(GetDIBits(m_screen, section, 0, 1, read, query.get(), DIB_RGB_COLORS), 1);
        EXPECT_EQ((Bytes(read, read + 3)), (Bytes{c.grey, c.grey, c.grey}));
        ASSERT_EQ(GetDIBits(m_screen, target, 0, 1, read, query.get(), DIB_RGB_COLORS), 1);
        EXPECT_EQ((Bytes(read, read + 3)), (Bytes{c.grey, c.grey, c.grey})) << "through SetDIBits";
    }
}

TEST_F(GdiTest, WithoutBitsGetDibitsFillsTheHeaderThenTheMasks)
{
    HBITMAP bitmap = keep(CreateCompatibleBitmap(m_screen, 5, 3));
    Info query{};
    query.header.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_NE(GetDIBits(m_screen, bitmap, 0, 3, nullptr, query.get(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(query.header.biWidth, 5);
    EXPECT_EQ(query.header.biHeight, 3);
    EXPECT_EQ(query.header.biPlanes, 1);
    EXPECT_EQ(query.header.biBitCount, 32);
    EXPECT_EQ(query.header.biCompression, static_cast<DWORD>(BI_BITFIELDS));
    EXPECT_EQ(query.header.biSizeImage, 60u);
    EXPECT_EQ(query.extra[0], 0u) << "no colour table or masks on the first call";

    Bytes bits(query.header.biSizeImage);
    EXPECT_EQ(GetDIBits(m_screen, bitmap, 0, 3, bits.data(), query.get(), DIB_RGB_COLORS), 3);
    EXPECT_EQ(query.extra[0], 0x00FF0000u);
    EXPECT_EQ(query.extra[1], 0x0000FF00u);
    EXPECT_EQ(query.extra[2], 0x000000FFu);

    // A section answers with its own format.
    Info request = dibInfo(7, 2, 8);
    for (int i = 0; i < 256; ++i)
        request.colors()[i] = RGBQUAD{BYTE(i), 0, 0, 0};
    HBITMAP section = keep(CreateDIBSection(m_screen, request.get(), DIB_RGB_COLORS, nullptr, nullptr, 0));
    Info sectionQuery{};
    sectionQuery.header.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_NE(GetDIBits(m_screen, section, 0, 2, nullptr, sectionQuery.get(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(sectionQuery.header.biBitCount, 8);
    EXPECT_EQ(sectionQuery.header.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(sectionQuery.header.biSizeImage, 16u);

    EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, 3, bits.data(), query.get(), DIB_RGB_COLORS), 0)
        << "a DC is needed";
    EXPECT_EQ(GetDIBits(m_screen, nullptr, 0, 3, bits.data(), query.get(), DIB_RGB_COLORS), 0);
}

struct DepthCase
{
    WORD bitCount;
    bool topDown;
};

class DibRoundTripTest : public GdiTest, public ::testing::WithParamInterface<DepthCase>
{
};

// Bits of every depth go into a screen bitmap and come back unchanged, with
// their rows padded to 4 bytes and nothing written beyond them.
TEST_P(DibRoundTripTest, BitsComeBackAsTheyWereSet)
{
    const DepthCase depth = GetParam();
    const LONG width = 5, rows = 3;
    const LONG height = depth.topDown ? -rows : rows;
    HBITMAP bitmap = keep(CreateCompatibleBitmap(m_screen, width, rows));
    Info format = dibInfo(width, height, depth.bitCount);
    // The colour table GetDIBits gives is the one the bits index.
    ASSERT_NE(GetDIBits(m_screen, bitmap, 0, UINT(rows), nullptr, format.get(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(format.header.biSizeImage, stride(width, depth.bitCount) * rows);
    if (depth.bitCount <= 8) {
        const RGBQUAD white = format.colors()[(1 << depth.bitCount) - 1];
        EXPECT_EQ(white.rgbRed + white.rgbGreen + white.rgbBlue, 3 * 255) << "the table ends in white";
        EXPECT_EQ(format.colors()[0].rgbRed + format.colors()[0].rgbGreen, 0) << "and begins in black";
    }

    const size_t rowBytes = stride(width, depth.bitCount);
    const size_t used = (size_t(width) * depth.bitCount + 7) / 8;
    Bytes bits(rowBytes * rows, 0);
    for (size_t y = 0; y < size_t(rows); ++y) {
        for (size_t i = 0; i < used; ++i)
            bits[y * rowBytes + i] = static_cast<unsigned char>(0x35 * (y + 1) + 0x1B * i);
        if (depth.bitCount == 16) {
            for (size_t i = 1; i < used; i += 2)
                bits[y * rowBytes + i] &= 0x7F; // 5-5-5: the top bit is no colour
        }
        if (depth.bitCount < 8 && (width * depth.bitCount) % 8)
            bits[y * rowBytes + used - 1] &=
                static_cast<unsigned char>(0xFF << (8 - (width * depth.bitCount) % 8));
    }
    ASSERT_EQ(SetDIBits(m_screen, bitmap, 0, UINT(rows), bits.data(), format.get(), DIB_RGB_COLORS), rows);

    Bytes back(rowBytes * rows + 16, 0xEE);
    ASSERT_EQ(GetDIBits(m_screen, bitmap, 0, UINT(rows), back.data(), format.get(), DIB_RGB_COLORS), rows);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + long(bits.size())), bits);
    for (size_t i = bits.size(); i < back.size(); ++i)
        ASSERT_EQ(back[i], 0xEE) << "written past the bits at " << i;

    // The same pixels read at 32 bits and back at this depth give the same bits again.
    Info wide = dibInfo(width, height, 32);
    Bytes pixels(size_t(width) * 4 * rows);
    ASSERT_EQ(GetDIBits(m_screen, bitmap, 0, UINT(rows), pixels.data(), wide.get(), DIB_RGB_COLORS), rows);
    HBITMAP other = keep(CreateCompatibleBitmap(m_screen, width, rows));
    ASSERT_EQ(SetDIBits(m_screen, other, 0, UINT(rows), pixels.data(), wide.get(), DIB_RGB_COLORS), rows);
    Bytes again(rowBytes * rows);
    ASSERT_EQ(GetDIBits(m_screen, other, 0, UINT(rows), again.data(), format.get(), DIB_RGB_COLORS), rows);
    EXPECT_EQ(again, bits);
}

INSTANTIATE_TEST_SUITE_P(Depths, DibRoundTripTest,
                         ::testing::Values(DepthCase{1, false}, DepthCase{4, false}, DepthCase{8, false},
                                           DepthCase{16, false}, DepthCase{24, false}, DepthCase{32, false},
                                           DepthCase{8, true}, DepthCase{24, true}, DepthCase{32, true}),
                         [](const ::testing::TestParamInfo<DepthCase> &param) {
                             return std::to_string(param.param.bitCount) +
                                    (param.param.topDown ? "BitsTopDown" : "BitsBottomUp");
                         });

TEST_F(GdiTest, ScanLinesCountFromTheBottomOfABottomUpDib)
{
    HBITMAP bitmap = keep(CreateCompatibleBitmap(m_screen, 2, 3));
    Info bottomUp = dibInfo(2, 3, 32);
    const DWORD red[2] = {0x00FF0000, 0x00FF0000};
    // Scan line 0 of a bottom-up DIB is the bitmap's last row.
    ASSERT_EQ(SetDIBits(m_screen, bitmap, 0, 1, red, bottomUp.get(), DIB_RGB_COLORS), 1);
    DWORD rows[6] = {};
    ASSERT_EQ(GetBitmapBits(bitmap, sizeof rows, rows), static_cast<LONG>(sizeof rows));
    EXPECT_EQ(rows[0], 0u);
    EXPECT_EQ(rows[4], 0x00FF0000u);
    // Of a top-down one, the first.
    Info topDown = dibInfo(2, -3, 32);
    const DWORD blue[2] = {0x000000FF, 0x000000FF};
    ASSERT_EQ(SetDIBits(m_screen, bitmap, 0, 1, blue, topDown.get(), DIB_RGB_COLORS), 1);
    ASSERT_EQ(GetBitmapBits(bitmap, sizeof rows, rows), static_cast<LONG>(sizeof rows));
    EXPECT_EQ(rows[0], 0x000000FFu);

    DWORD line[2] = {};
    EXPECT_EQ(GetDIBits(m_screen, bitmap, 2, 5, line, bottomUp.get(), DIB_RGB_COLORS), 1)
        << "clipped to the DIB";
    EXPECT_EQ(line[0], 0x000000FFu) << "scan line 2 from the bottom is the top row";
    EXPECT_EQ(GetDIBits(m_screen, bitmap, 3, 1, line, bottomUp.get(), DIB_RGB_COLORS), 0);
}

TEST_F(GdiTest, ColourTablesComeFromTheSectionOrAreTheDefaultOnes)
{
    // A monochrome reading of a colour bitmap: black and white, white set bits.
    HBITMAP bitmap = keep(CreateCompatibleBitmap(m_screen, 2, 1));
    Info wide = dibInfo(2, 1, 32);
    const DWORD pixels[2] = {0x00FFFFFF, 0x00101010};
    ASSERT_EQ(SetDIBits(m_screen, bitmap, 0, 1, pixels, wide.get(), DIB_RGB_COLORS), 1);
    Info mono = dibInfo(2, 1, 1);
    unsigned char bits[4] = {};
    ASSERT_EQ(GetDIBits(m_screen, bitmap, 0, 1, bits, mono.get(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(mono.extra[0], 0x00000000u);
    EXPECT_EQ(mono.extra[1], 0x00FFFFFFu);
    EXPECT_EQ(bits[0], 0x80);

    // A section's own table and indices, duplicates included, come back as they are.
    Info request = dibInfo(4, 1, 8);
    request.header.biClrUsed = 3;
    request.colors()[0] = RGBQUAD{0, 0, 0xFF, 0};
    request.colors()[1] = RGBQUAD{0xFF, 0, 0, 0};
    request.colors()[2] = RGBQUAD{0, 0, 0xFF, 0};
    void *sectionBits = nullptr;
    HBITMAP section =
        keep(CreateDIBSection(m_screen, request.get(), DIB_RGB_COLORS, &sectionBits, nullptr, 0));
    ASSERT_NE(section, nullptr);
    const unsigned char indices[4] = {2, 1, 0, 2};
    std::memcpy(sectionBits, indices, 4);
    Info query = dibInfo(4, 1, 8);
    unsigned char back[4] = {};
    ASSERT_EQ(GetDIBits(m_screen, section, 0, 1, back, query.get(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(std::memcmp(back, indices, 4), 0);
    EXPECT_EQ(query.colors()[1].rgbBlue, 0xFF);
    EXPECT_EQ(query.colors()[2].rgbRed, 0xFF);
    DWORD colours[4] = {};
    ASSERT_EQ(GetDIBits(m_screen, section, 0, 1, colours, wide.get(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(colours[0], 0x00FF0000u);
    EXPECT_EQ(colours[1], 0x000000FFu);

    // DIB_PAL_COLORS: the table holds indices into the DC's palette.
    struct
    {
        LOGPALETTE header;
        PALETTEENTRY more[1];
    } logical{{0x300, 2, {{0x10, 0x20, 0x30, 0}}}, {{0xA0, 0xB0, 0xC0, 0}}};
    HPALETTE palette = keep(CreatePalette(&logical.header));
    HDC memory = CreateCompatibleDC(m_screen);
    EXPECT_EQ(SelectObject(memory, palette), nullptr) << "palettes go with SelectPalette";
    HPALETTE previous = SelectPalette(memory, palette, FALSE);
    EXPECT_NE(previous, nullptr);
    Info byIndex = dibInfo(2, 1, 1);
    const WORD tableIndices[2] = {1, 0};
    std::memcpy(byIndex.extra, tableIndices, sizeof tableIndices);
    HBITMAP indexed = keep(CreateDIBSection(memory, byIndex.get(), DIB_PAL_COLORS, &sectionBits, nullptr, 0));
    ASSERT_NE(indexed, nullptr);
    *static_cast<unsigned char *>(sectionBits) = 0x80; // first pixel index 1: the palette's entry 0
    ASSERT_EQ(GetDIBits(m_screen, indexed, 0, 1, colours, wide.get(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(colours[0], 0x00102030u);
    EXPECT_EQ(colours[1], 0x00A0B0C0u);
    EXPECT_EQ(SelectPalette(memory, previous, FALSE), palette);
    EXPECT_TRUE(DeleteDC(memory));
}

TEST_F(GdiTest, ABitmapIsSelectedIntoOneDcAtATime)
{
    HDC first = CreateCompatibleDC(m_screen);
    HDC second = CreateCompatibleDC(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetObjectType(first), static_cast<DWORD>(OBJ_MEMDC));
    EXPECT_EQ(GetObjectType(m_screen), static_cast<DWORD>(OBJ_DC));

    // A fresh memory DC holds the stock 1-by-1 monochrome bitmap.
    HGDIOBJ original = GetCurrentObject(first, OBJ_BITMAP);
    BITMAP info{};
    ASSERT_EQ(GetObjectW(original, sizeof info, &info), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(info.bmWidth, 1);
    EXPECT_EQ(info.bmBitsPixel, 1);

    HBITMAP bitmap = keep(CreateCompatibleBitmap(m_screen, 4, 4));
    EXPECT_EQ(SelectObject(first, bitmap), original);
    EXPECT_EQ(SelectObject(second, bitmap), nullptr) << "already in the first DC";
    EXPECT_EQ(SelectObject(m_screen, bitmap), nullptr) << "bitmaps go only into memory DCs";
    EXPECT_EQ(SelectObject(first, bitmap), bitmap) << "selecting it again changes nothing";
    EXPECT_FALSE(DeleteObject(bitmap)) << "a selected bitmap stays";
    EXPECT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));

    EXPECT_EQ(SelectObject(first, original), bitmap);
    EXPECT_EQ(SelectObject(second, bitmap), original) << "free once the first lets it go";
    EXPECT_TRUE(DeleteDC(second));
    EXPECT_EQ(SelectObject(first, bitmap), original) << "deleting a DC lets its bitmap go";
    EXPECT_TRUE(DeleteDC(first));
    EXPECT_FALSE(DeleteDC(first));
    EXPECT_EQ(SelectObject(first, bitmap), nullptr);

    EXPECT_EQ(GetDeviceCaps(m_screen, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(m_screen, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(m_screen, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(m_screen, LOGPIXELSY), 96);
    EXPECT_EQ(ReleaseDC(nullptr, nullptr), 0);
}

TEST_F(GdiTest, CompatibleBitmapsTakeTheFormatOfTheDcsBitmap)
{
    HDC memory = CreateCompatibleDC(m_screen);
    BITMAP info{};
    HBITMAP mono = keep(CreateCompatibleBitmap(memory, 8, 2));
    ASSERT_EQ(GetObjectW(mono, sizeof info, &info), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(info.bmBitsPixel, 1) << "a fresh memory DC holds a monochrome bitmap";
    HBITMAP colour = keep(CreateCompatibleBitmap(m_screen, 8, 2));
    ASSERT_EQ(GetObjectW(colour, sizeof info, &info), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(info.bmBitsPixel, 32);

    Info request = dibInfo(2, 2, 16);
    HBITMAP section = keep(CreateDIBSection(memory, request.get(), DIB_RGB_COLORS, nullptr, nullptr, 0));
    HGDIOBJ previous = SelectObject(memory, section);
    DIBSECTION dib{};
    HBITMAP fromSection = keep(CreateCompatibleBitmap(memory, 6, 3));
    ASSERT_EQ(GetObjectW(fromSection, sizeof dib, &dib), static_cast<int>(sizeof(DIBSECTION)));
    EXPECT_EQ(dib.dsBmih.biBitCount, 16);
    EXPECT_EQ(dib.dsBm.bmWidth, 6);
    EXPECT_EQ(dib.dsBm.bmHeight, 3);
    SelectObject(memory, previous);
    EXPECT_TRUE(DeleteDC(memory));

    // CreateDIBitmap: compatible with the DC, monochrome without one.
    Info source = dibInfo(2, 1, 32);
    const DWORD pixels[2] = {0x00123456, 0x00FFFFFF};
    HBITMAP made =
        keep(CreateDIBitmap(m_screen, &source.header, CBM_INIT, pixels, source.get(), DIB_RGB_COLORS));
    ASSERT_NE(made, nullptr);
    DWORD back[2] = {};
    ASSERT_EQ(GetBitmapBits(made, sizeof back, back), static_cast<LONG>(sizeof back));
    EXPECT_EQ(back[0], 0x00123456u);
    HBITMAP monochrome =
        keep(CreateDIBitmap(nullptr, &source.header, CBM_INIT, pixels, source.get(), DIB_RGB_COLORS));
    ASSERT_EQ(GetObjectW(monochrome, sizeof info, &info), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(info.bmBitsPixel, 1);
    EXPECT_EQ(CreateDIBitmap(m_screen, &source.header, CBM_INIT, nullptr, source.get(), DIB_RGB_COLORS),
              nullptr);
    HBITMAP uninitialised =
        keep(CreateDIBitmap(m_screen, &source.header, 0, nullptr, nullptr, DIB_RGB_COLORS));
    EXPECT_NE(uninitialised, nullptr);
}

TEST_F(GdiTest, CopyImageOfADibSectionIsANewSectionWithItsOwnBits)
{
    Info request = dibInfo(3, 2, 8);
    request.header.biClrUsed = 4;
    for (int i = 0; i < 4; ++i)
        request.colors()[i] = RGBQUAD{BYTE(i * 60), BYTE(i * 20), 7, 0};
    void *bits = nullptr;
    HBITMAP section = CreateDIBSection(m_screen, request.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    const unsigned char indices[8] = {3, 1, 2, 0, 0, 2, 1, 0}; // rows bottom up, one pad byte each
    std::memcpy(bits, indices, sizeof indices);

    HBITMAP copy = keep(static_cast<HBITMAP>(CopyImage(section, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, section);
    DIBSECTION original{}, copied{};
    ASSERT_EQ(GetObjectW(section, sizeof original, &original), static_cast<int>(sizeof(DIBSECTION)));
    ASSERT_EQ(GetObjectW(copy, sizeof copied, &copied), static_cast<int>(sizeof(DIBSECTION)));
    EXPECT_NE(copied.dsBm.bmBits, original.dsBm.bmBits);
    EXPECT_EQ(copied.dsBm.bmWidthBytes, 4);
    EXPECT_EQ(copied.dsBmih.biBitCount, 8);
    EXPECT_EQ(copied.dsBmih.biHeight, 2);
    EXPECT_EQ(std::memcmp(copied.dsBm.bmBits, indices, sizeof indices), 0);
    static_cast<unsigned char *>(bits)[0] = 2;
    EXPECT_EQ(static_cast<unsigned char *>(copied.dsBm.bmBits)[0], 3) << "the copy has bits of its own";

    // Without LR_CREATEDIBSECTION the copy is compatible with the screen.
    HBITMAP plain = keep(static_cast<HBITMAP>(CopyImage(section, IMAGE_BITMAP, 0, 0, 0)));
    ASSERT_EQ(GetObjectW(plain, sizeof copied, &copied), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(copied.dsBm.bmBitsPixel, 32);
    DWORD pixels[6] = {};
    ASSERT_EQ(GetBitmapBits(plain, sizeof pixels, pixels), static_cast<LONG>(sizeof pixels));
    EXPECT_EQ(pixels[0], 0x00070000u) << "top-left pixel: index 0";
    EXPECT_EQ(pixels[3], 0x00072878u) << "bottom-left pixel: index 2, written before this copy";

    // Stretched to twice the size, each pixel doubles.
    HBITMAP larger = keep(static_cast<HBITMAP>(CopyImage(section, IMAGE_BITMAP, 6, 4, LR_CREATEDIBSECTION)));
    ASSERT_EQ(GetObjectW(larger, sizeof copied, &copied), static_cast<int>(sizeof(DIBSECTION)));
    EXPECT_EQ(copied.dsBm.bmWidth, 6);
    EXPECT_EQ(copied.dsBm.bmHeight, 4);
    const auto *largeBits = static_cast<const unsigned char *>(copied.dsBm.bmBits);
    const unsigned char bottomRow[6] = {2, 2, 1, 1, 2, 2};
    EXPECT_EQ(std::memcmp(largeBits, bottomRow, 6), 0);
    EXPECT_EQ(std::memcmp(largeBits + 8, bottomRow, 6), 0);

    EXPECT_EQ(CopyImage(section, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION | LR_COPYRETURNORG), section);
    HANDLE last = CopyImage(section, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION | LR_COPYDELETEORG);
    ASSERT_NE(last, nullptr);
    keep(last);
    EXPECT_EQ(GetObjectType(section), 0u) << "the original is deleted";
    EXPECT_EQ(CopyImage(section, IMAGE_BITMAP, 0, 0, 0), nullptr);
    EXPECT_EQ(CopyImage(last, IMAGE_ICON, 0, 0, 0), nullptr);

    HBITMAP mono = keep(static_cast<HBITMAP>(CopyImage(plain, IMAGE_BITMAP, 0, 0, LR_MONOCHROME)));
    BITMAP monoInfo{};
    ASSERT_EQ(GetObjectW(mono, sizeof monoInfo, &monoInfo), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(monoInfo.bmBitsPixel, 1);
}

TEST_F(GdiTest, QtWinReadsDibSectionsOfEveryDepth)
{
    Info request = dibInfo(2, 2, 4);
    request.header.biClrUsed = 2;
    request.colors()[0] = RGBQUAD{0x00, 0x80, 0xFF, 0}; // orange
    request.colors()[1] = RGBQUAD{0xFF, 0x00, 0x00, 0}; // blue
    void *bits = nullptr;
    HBITMAP section = keep(CreateDIBSection(m_screen, request.get(), DIB_RGB_COLORS, &bits, nullptr, 0));
    ASSERT_NE(section, nullptr);
    static_cast<unsigned char *>(bits)[0] = 0x10; // bottom row: index 1, then 0
    const QImage image = QtWin::imageFromHBITMAP(section, QtWin::HBitmapNoAlpha);
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixel(0, 1), qRgb(0x00, 0x00, 0xFF));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0xFF, 0x80, 0x00));
    EXPECT_EQ(image.pixel(0, 0), qRgb(0xFF, 0x80, 0x00));

    Info alpha = dibInfo(1, -2, 32);
    HBITMAP translucent = keep(CreateDIBSection(m_screen, alpha.get(), DIB_RGB_COLORS, &bits, nullptr, 0));
    const DWORD pixels[2] = {0x80FF0000, 0xFF00FF00};
    std::memcpy(bits, pixels, sizeof pixels);
    const QImage straight = QtWin::imageFromHBITMAP(translucent, QtWin::HBitmapAlpha);
    EXPECT_EQ(straight.pixel(0, 0), qRgba(0xFF, 0, 0, 0x80)) << "top-down: the first row is the top";
    EXPECT_EQ(straight.pixel(0, 1), qRgba(0, 0xFF, 0, 0xFF));
    EXPECT_EQ(QtWin::imageFromHBITMAP(translucent, QtWin::HBitmapNoAlpha).pixel(0, 0), qRgb(0xFF, 0, 0));

    HBITMAP back = keep(QtWin::toHBITMAP(QtWin::fromHBITMAP(section)));
    EXPECT_EQ(QtWin::imageFromHBITMAP(back).pixel(1, 1), qRgb(0xFF, 0x80, 0x00));
}

} // namespace
