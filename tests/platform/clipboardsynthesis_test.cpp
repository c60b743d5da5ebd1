/*
 * Checks the clipboard formats that a simulated session makes from the ones actually set: text
 * encodings and locale, bitmaps and DIBs, and both kinds of metafile. The helpers build raw blocks
 * by hand and put them on the clipboard; a test then lists the offered formats and reads the made
 * ones back while the clipboard is open. The text cases go in through a simulated application, the
 * others through the Win32 calls on the test's own thread. Session state is shared by the whole
 * process, so the fixture resets it around each test. Many expectations are exact bytes, which
 * makes block sizes, padding and row order part of what is checked.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include <kplatform/control.h>
#include <kplatform/simulation.h>
#include <windows.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using kplatform::control::ClipboardData;
using kplatform::control::SimulatedApplication;

namespace {

using Bytes = std::vector<unsigned char>;

// Shifting writes the low byte first whatever the host's byte order: 0x0407 becomes 07 04 00 00.
void appendDword(Bytes &out, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void appendWord(Bytes &out, WORD value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

// Copies instead of casting the pointer, since an offset into a byte vector need not be aligned
// for a DWORD. The caller must make sure that offset + 4 lies within the bytes; nothing is checked
// here.
DWORD dwordAt(const Bytes &bytes, size_t offset)
{
    DWORD value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Returns a copy, so the bytes can outlive the clipboard session in which the handle was fetched.
// The length is the block's GlobalSize, and callers compare it exactly, so a block with rounded-up
// size would fail them. A block that can't be locked gives an empty vector.
Bytes blockBytes(HANDLE block)
{
    const auto *data = static_cast<const unsigned char *>(GlobalLock(block));
    Bytes bytes = data ? Bytes(data, data + GlobalSize(block)) : Bytes();
    GlobalUnlock(block);
    return bytes;
}

// Allocates moveable memory because SetClipboardData expects that kind for memory formats. Once
// the clipboard accepts the block it owns it, so callers pass the result straight on and don't
// free it.
HGLOBAL blockWith(const Bytes &bytes)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

// Lists formats in enumeration order: the ones set, in the order they were set, then the ones the
// system can make. An empty list also results when the clipboard can't be opened.
std::vector<UINT> offeredFormats()
{
    std::vector<UINT> formats;
    if (!OpenClipboard(nullptr))
        return formats;
    // Zero both starts the enumeration and ends it, and each format found is the key to the next,
    // so the clipboard has to stay open throughout.
    for (UINT format = EnumClipboardFormats(0); format; format = EnumClipboardFormats(format))
        formats.push_back(format);
    CloseClipboard();
    return formats;
}

// Puts formats on the clipboard from this thread, with an opener without a window.
void putOnClipboard(const std::vector<std::pair<UINT, HANDLE>> &formats)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Emptying first frees what an earlier call left, so one test can call this several times and
    // have each call start from nothing. An empty list therefore just clears the clipboard.
    EmptyClipboard();
    // The order of the list matters, because it decides the order that offeredFormats reports.
    // Each accepted handle belongs to the clipboard from here on.
    for (const auto &format : formats)
        ASSERT_NE(SetClipboardData(format.first, format.second), nullptr);
    CloseClipboard();
}

// Gets one format while the clipboard is open and hands its handle to `use`.
template <typename Use> void withClipboardData(UINT format, Use use)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The handle is good only until the clipboard is closed, so `use` must copy what it wants to
    // keep. A failing ASSERT inside a lambda passed here returns from that lambda alone, and the
    // close below still runs.
    use(GetClipboardData(format));
    CloseClipboard();
}

// Resetting before the test shields it from state left by others in the process, and resetting
// afterwards leaves nothing behind for them.
class SynthesisTest : public ::testing::Test
{
protected:
    void SetUp() override { kplatform::control::resetSession(); }
    void TearDown() override { kplatform::control::resetSession(); }
};

// --- Text -------------------------------------------------------------------

Bytes utf8Bytes(const std::string &text)
{
    Bytes bytes(text.begin(), text.end());
    // The text formats are zero-terminated, and the string's range does not include its
    // terminator.
    bytes.push_back(0);
    return bytes;
}

// Builds a format from raw bytes, for cases such as CF_OEMTEXT and CF_LOCALE that need exact
// contents.
ClipboardData formatWith(UINT format, Bytes bytes)
{
    ClipboardData data;
    data.format = format;
    data.bytes = std::move(bytes);
    return data;
}

Bytes localeBytes(DWORD locale)
{
    Bytes bytes;
    appendDword(bytes, locale);
    return bytes;
}

// One copy operation and what every text format must then read as. `copied` is in the order of
// setting, and `order` is the full enumeration expected afterwards, made formats included.
struct TextCase
{
    const char *name;
    std::vector<ClipboardData> copied;
    std::vector<UINT> order;
    std::u16string unicode;
    std::string text;    // CF_TEXT, UTF-8
    std::string oemText; // CF_OEMTEXT, UTF-8
    DWORD locale;        // 0: the input locale of the session
};

// Tests print a case by its name.
void PrintTo(const TextCase &value, std::ostream *out)
{
    *out << value.name;
}

std::vector<TextCase> textCases()
{
    // The literal is split after \x9F because a hex escape takes in as many hex digits as follow,
    // and the next letter, e, is one.
    const std::string grusse = "Gr\xC3\xBC\xC3\x9F"
                               "e \xE2\x82\xAC";
    // The expected orders share one pattern: the formats that were set, then CF_LOCALE if it was
    // not among them, then the missing ones of CF_TEXT, CF_OEMTEXT and CF_UNICODETEXT in that
    // sequence. With both "first" and "second" set, CF_OEMTEXT comes from the Unicode text because
    // that was set first. In the last case the byte 0xFF passes unchanged from CF_TEXT to
    // CF_OEMTEXT and turns into U+FFFD only in the Unicode form.
    return {
        {"UnicodeGivesTextOemTextAndALocale",
         {ClipboardData::unicodeText(u"Grüße €")},
         {CF_UNICODETEXT, CF_LOCALE, CF_TEXT, CF_OEMTEXT},
         u"Grüße €",
         grusse,
         grusse,
         0},
        {"TextGivesOemTextAndUnicode",
         {ClipboardData::text(grusse)},
         {CF_TEXT, CF_LOCALE, CF_OEMTEXT, CF_UNICODETEXT},
         u"Grüße €",
         grusse,
         grusse,
         0},
        {"OemTextGivesTheOthers",
         {formatWith(CF_OEMTEXT, utf8Bytes("plain"))},
         {CF_OEMTEXT, CF_LOCALE, CF_TEXT, CF_UNICODETEXT},
         u"plain",
         "plain",
         "plain",
         0},
        {"ALocaleThatComesWithTheTextIsKept",
         {ClipboardData::unicodeText(u"Straße"), formatWith(CF_LOCALE, localeBytes(0x0407))},
         {CF_UNICODETEXT, CF_LOCALE, CF_TEXT, CF_OEMTEXT},
         u"Straße",
         "Stra\xC3\x9F"
         "e",
         "Stra\xC3\x9F"
         "e",
         0x0407},
        {"OnlyTheMissingFormatIsMadeFromTheFirstTextSet",
         {ClipboardData::unicodeText(u"first"), ClipboardData::text("second")},
         {CF_UNICODETEXT, CF_TEXT, CF_LOCALE, CF_OEMTEXT},
         u"first",
         "second",
         "first",
         0},
        {"BytesThatAreNotUtf8BecomeReplacementCharacters",
         {ClipboardData::text("\xFF"
                              "ok")},
         {CF_TEXT, CF_LOCALE, CF_OEMTEXT, CF_UNICODETEXT},
         u"\uFFFDok",
         "\xFF"
         "ok",
         "\xFF"
         "ok",
         0},
    };
}

class TextSynthesisTest : public SynthesisTest, public ::testing::WithParamInterface<TextCase>
{
};

TEST_P(TextSynthesisTest, TextFormatsAreMadeFromEachOther)
{
    const TextCase &textCase = GetParam();
    SimulatedApplication zolq(u"zolq.exe", u"C:/Program Files/Zolq/zolq.exe");
    ASSERT_TRUE(zolq.copy(textCase.copied));

    // The list is checked before any data is fetched, so formats must be offered before anyone
    // asks for their contents.
    EXPECT_EQ(offeredFormats(), textCase.order);
    EXPECT_EQ(CountClipboardFormats(), static_cast<int>(textCase.order.size()));
    withClipboardData(CF_UNICODETEXT, [&](HANDLE data) {
        ASSERT_NE(data, nullptr);
        // The string is read up to its first zero, so this relies on the block being terminated.
        EXPECT_EQ(std::u16string(static_cast<const char16_t *>(GlobalLock(data))), textCase.unicode);
        GlobalUnlock(data);
    });
    for (UINT format : {CF_TEXT, CF_OEMTEXT}) {
        withClipboardData(format, [&](HANDLE data) {
            ASSERT_NE(data, nullptr);
            const Bytes bytes = blockBytes(data);
            ASSERT_FALSE(bytes.empty());
            // The last byte of the block must be the terminator. The comparison below stops at the
            // first zero, so on its own it would not notice extra bytes after the text.
            EXPECT_EQ(bytes.back(), 0) << "terminated";
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data())),
                      format == CF_TEXT ? textCase.text : textCase.oemText);
        });
    }
    withClipboardData(CF_LOCALE, [&](HANDLE data) {
        ASSERT_NE(data, nullptr);
        const Bytes bytes = blockBytes(data);
        ASSERT_EQ(bytes.size(), 4u);
        // The low word of a keyboard layout handle is its language identifier, which is what the
        // made locale must hold when the copied data brought none.
        const DWORD expected =
            textCase.locale ? textCase.locale : LOWORD(reinterpret_cast<uintptr_t>(GetKeyboardLayout(0)));
        EXPECT_EQ(dwordAt(bytes, 0), expected);
    });
}

// The case name becomes part of the test name, so it must be unique and consist of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TextSynthesisTest, ::testing::ValuesIn(textCases()),
                         [](const ::testing::TestParamInfo<TextCase> &info) { return info.param.name; });

// --- Bitmaps ----------------------------------------------------------------

struct Pixel
{
    // Red comes first here, while bitmap memory holds blue first. That is why the tests build a
    // Pixel from bytes 2, 1 and 0.
    BYTE red, green, blue;
    bool operator==(const Pixel &other) const
    {
        return red == other.red && green == other.green && blue == other.blue;
    }
};

// Gives neighbouring pixels different colours, so swapped rows, columns or channels show up: (1,
// 0) is 11, 2, 4 and (0, 1) is 1, 22, 4. The values fit a byte up to x = 25 and y = 12; beyond
// that they wrap.
Pixel pixelAt(int x, int y)
{
    return {static_cast<BYTE>(10 * x + 1), static_cast<BYTE>(20 * y + 2), static_cast<BYTE>(x + y + 3)};
}

// A 24-bit packed DIB of `width` by `height` with pixelAt; rows bottom up
// (top down with `topDown`), padded to 4 bytes with 0xEE so that padding read as
// pixels shows.
Bytes dib24(LONG width, LONG height, bool topDown = false)
{
    Bytes out;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    // A negative height is how a DIB says that its first stored row is the top one.
    header.biHeight = topDown ? -height : height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    const auto *begin = reinterpret_cast<const unsigned char *>(&header);
    out.insert(out.end(), begin, begin + sizeof(header));
    // Rounds the row's bits up to whole 32-bit units. For 3 pixels, 72 + 31 = 103, divided by 32
    // is 3, times 4 is 12 bytes: 9 of pixels and 3 of padding.
    const size_t stride = ((width * 24 + 31) / 32) * 4;
    for (LONG row = 0; row < height; ++row) {
        // `row` counts in storage order and `y` from the top of the picture. With a height of 2,
        // stored row 0 of a bottom-up DIB is y = 1.
        const int y = topDown ? row : height - 1 - row;
        size_t written = 0;
        for (int x = 0; x < width; ++x) {
            const Pixel pixel = pixelAt(x, y);
            out.push_back(pixel.blue);
            out.push_back(pixel.green);
            out.push_back(pixel.red);
            written += 3;
        }
        for (; written < stride; ++written)
            out.push_back(0xEE);
    }
    return out;
}

// Holds a bitmap's description and a copy of its bits, so both stay usable after the clipboard
// closes.
struct BitmapInfo
{
    BITMAP info{};
    Bytes bits;
};

// Works in two steps: GetBitmapBits with no buffer reports the size, then the second call fills a
// buffer of that size. The check is an EXPECT because ASSERT can't be used in a function that
// returns a value.
BitmapInfo bitmapInfo(HANDLE handle)
{
    BitmapInfo result;
    EXPECT_EQ(GetObjectW(handle, sizeof(BITMAP), &result.info), static_cast<int>(sizeof(BITMAP)));
    result.bits.resize(static_cast<size_t>(GetBitmapBits(static_cast<HBITMAP>(handle), 0, nullptr)));
    GetBitmapBits(static_cast<HBITMAP>(handle), static_cast<LONG>(result.bits.size()), result.bits.data());
    return result;
}

TEST_F(SynthesisTest, ADibGivesAScreenBitmapWithRowsTopDown)
{
    putOnClipboard({{CF_DIB, blockWith(dib24(3, 2))}});
    EXPECT_EQ(offeredFormats(), (std::vector<UINT>{CF_DIB, CF_BITMAP, CF_DIBV5}));
    withClipboardData(CF_BITMAP, [](HANDLE bitmap) {
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));
        const BitmapInfo result = bitmapInfo(bitmap);
        EXPECT_EQ(result.info.bmWidth, 3);
        EXPECT_EQ(result.info.bmHeight, 2);
        EXPECT_EQ(result.info.bmBitsPixel, 32) << "compatible with the screen";
        // A row of 3 pixels at 4 bytes each is 12 bytes, and two rows give the 24 bytes asserted
        // next. That assertion guards the pointer arithmetic in the loop.
        EXPECT_EQ(result.info.bmWidthBytes, 12);
        ASSERT_EQ(result.bits.size(), 24u);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                // Rows of the bitmap run top down, so y = 0 is at offset 0 although the DIB stored
                // that row last.
                const unsigned char *pixel = result.bits.data() + y * 12 + x * 4;
                EXPECT_EQ((Pixel{pixel[2], pixel[1], pixel[0]}), pixelAt(x, y)) << x << "," << y;
                EXPECT_EQ(pixel[3], 0) << "no padding byte is read as a pixel";
            }
        }
    });
}

TEST_F(SynthesisTest, ATopDownDibKeepsItsRowOrder)
{
    putOnClipboard({{CF_DIB, blockWith(dib24(2, 3, true))}});
    withClipboardData(CF_BITMAP, [](HANDLE bitmap) {
        ASSERT_NE(bitmap, nullptr);
        const BitmapInfo result = bitmapInfo(bitmap);
        for (int y = 0; y < 3; ++y) {
            // The source row y is also the bitmap's row y here, so a conversion that flipped every
            // DIB would fail. Checking the first column is enough to tell the rows apart.
            const unsigned char *pixel = result.bits.data() + y * result.info.bmWidthBytes;
            EXPECT_EQ((Pixel{pixel[2], pixel[1], pixel[0]}), pixelAt(0, y));
        }
    });
}

TEST_F(SynthesisTest, ADibV5IsTheSameDibUnderTheLargerHeader)
{
    const Bytes dib = dib24(3, 2);
    putOnClipboard({{CF_DIB, blockWith(dib)}});
    withClipboardData(CF_DIBV5, [&](HANDLE data) {
        ASSERT_NE(data, nullptr);
        const Bytes v5 = blockBytes(data);
        ASSERT_GE(v5.size(), sizeof(BITMAPV5HEADER));
        BITMAPV5HEADER header;
        std::memcpy(&header, v5.data(), sizeof(header));
        EXPECT_EQ(header.bV5Size, sizeof(BITMAPV5HEADER));
        EXPECT_EQ(header.bV5Width, 3);
        EXPECT_EQ(header.bV5Height, 2);
        EXPECT_EQ(header.bV5BitCount, 24);
        EXPECT_EQ(header.bV5Compression, static_cast<DWORD>(BI_RGB));
        EXPECT_EQ(header.bV5CSType, static_cast<DWORD>(LCS_sRGB));
        // An uncompressed 24-bit DIB has no masks or colour table, so the pixels follow either
        // header directly and must match byte for byte, the 0xEE padding included. The 40 is the
        // size of a BITMAPINFOHEADER.
        EXPECT_EQ(Bytes(v5.begin() + sizeof(header), v5.end()), Bytes(dib.begin() + 40, dib.end()));
    });

    // And back: a DIBV5 gives the BITMAPINFOHEADER form.
    Bytes v5;
    // The bytes are copied out first because the next putOnClipboard empties the clipboard and
    // with it the block they came from.
    withClipboardData(CF_DIBV5, [&](HANDLE data) { v5 = blockBytes(data); });
    putOnClipboard({{CF_DIBV5, blockWith(v5)}});
    EXPECT_EQ(offeredFormats(), (std::vector<UINT>{CF_DIBV5, CF_BITMAP, CF_DIB}));
    withClipboardData(CF_DIB, [&](HANDLE data) {
        ASSERT_NE(data, nullptr);
        Bytes expected = dib;
        // Offset 20 is the low byte of biSizeImage, which dib24 leaves at zero. Two rows of 12
        // bytes make 24.
        expected[20] = 24; // biSizeImage is filled in
        EXPECT_EQ(blockBytes(data), expected);
    });
}

TEST_F(SynthesisTest, ABitmapGivesABottomUpDibWithRowsPaddedToFourBytes)
{
    // A 24-bit bitmap's rows are padded to 2 bytes (10 for 3 pixels), a DIB's to 4 (12).
    Bytes ddb;
    // Device-dependent bitmaps are stored top row first, so the loop runs with y from the top,
    // unlike dib24.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const Pixel pixel = pixelAt(x, y);
            ddb.insert(ddb.end(), {pixel.blue, pixel.green, pixel.red});
        }
        ddb.push_back(0x55); // the bitmap's own padding
    }
    HBITMAP bitmap = CreateBitmap(3, 2, 1, 24, ddb.data());
    ASSERT_NE(bitmap, nullptr);
    // Confirms the premise of the test: with source rows of 10 bytes and target rows of 12, a
    // plain block copy would shift the second row.
    ASSERT_EQ(bitmapInfo(bitmap).info.bmWidthBytes, 10);
    putOnClipboard({{CF_BITMAP, bitmap}});
    EXPECT_EQ(offeredFormats(), (std::vector<UINT>{CF_BITMAP, CF_DIB, CF_DIBV5}));
    withClipboardData(CF_DIB, [](HANDLE data) {
        ASSERT_NE(data, nullptr);
        const Bytes dib = blockBytes(data);
        BITMAPINFOHEADER header;
        std::memcpy(&header, dib.data(), sizeof(header));
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biHeight, 2) << "bottom up";
        EXPECT_EQ(header.biBitCount, 24);
        EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
        EXPECT_EQ(header.biSizeImage, 24u);
        ASSERT_EQ(dib.size(), 40u + 24u);
        for (int row = 0; row < 2; ++row) {
            // The bits start after the 40-byte header, and each row takes 12 bytes. Row 0 holds
            // the bottom of the picture, hence 1 - row below.
            const unsigned char *line = dib.data() + 40 + row * 12;
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ((Pixel{line[x * 3 + 2], line[x * 3 + 1], line[x * 3]}), pixelAt(x, 1 - row));
            // Or-ing the three padding bytes gives zero only if all are zero, so the 0x55 from the
            // bitmap's own padding must not be carried over.
            EXPECT_EQ(line[9] | line[10] | line[11], 0) << "zero padding";
        }
    });
}

TEST_F(SynthesisTest, AScreenBitmapGivesADibWithTheScreenMasks)
{
    const Bytes ddb{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
    putOnClipboard({{CF_BITMAP, CreateBitmap(2, 2, 1, 32, ddb.data())}});
    withClipboardData(CF_DIB, [&](HANDLE data) {
        const Bytes dib = blockBytes(data);
        // Header, three colour masks of 4 bytes each, and four pixels of 4 bytes each.
        ASSERT_EQ(dib.size(), 40u + 12u + 16u);
        // Offset 16 is biCompression. BI_BITFIELDS says that the red, green and blue masks follow
        // the header, at 40, 44 and 48.
        EXPECT_EQ(dwordAt(dib, 16), static_cast<DWORD>(BI_BITFIELDS));
        EXPECT_EQ(dwordAt(dib, 40), 0x00FF0000u);
        EXPECT_EQ(dwordAt(dib, 44), 0x0000FF00u);
        EXPECT_EQ(dwordAt(dib, 48), 0x000000FFu);
        // The pixels begin at 40 + 12 = 52. The first 8 of them must be bytes 8 to 15 of the
        // source, its second row, since the DIB is bottom up.
        EXPECT_EQ(Bytes(dib.begin() + 52, dib.begin() + 60), Bytes(ddb.begin() + 8, ddb.end()))
            << "bottom row first";
    });
    withClipboardData(CF_DIBV5, [&](HANDLE data) {
        const Bytes v5 = blockBytes(data);
        BITMAPV5HEADER header;
        std::memcpy(&header, v5.data(), sizeof(header));
        EXPECT_EQ(header.bV5Compression, static_cast<DWORD>(BI_BITFIELDS));
        EXPECT_EQ(header.bV5RedMask, 0x00FF0000u);
        EXPECT_EQ(header.bV5AlphaMask, 0u);
        EXPECT_EQ(v5.size(), sizeof(header) + 16u) << "the masks are in the header";
    });
}

TEST_F(SynthesisTest, ADibSurvivesTheTripToABitmapAndBack)
{
    putOnClipboard({{CF_DIB, blockWith(dib24(5, 3))}});
    Bytes screenBits;
    // Copies the screen bits before the clipboard is emptied. They are already top down and 32
    // bits per pixel, which is what CreateBitmap takes below.
    withClipboardData(CF_BITMAP, [&](HANDLE bitmap) { screenBits = bitmapInfo(bitmap).bits; });
    putOnClipboard({{CF_BITMAP, CreateBitmap(5, 3, 1, 32, screenBits.data())}});
    withClipboardData(CF_DIB, [](HANDLE data) {
        const Bytes dib = blockBytes(data);
        // Offset 8 is biHeight. A positive 3 means bottom up, which the 2 - row below depends on.
        ASSERT_EQ(dwordAt(dib, 8), 3u);
        const size_t bits = 40 + 12; // header and masks
        for (int row = 0; row < 3; ++row) {
            for (int x = 0; x < 5; ++x) {
                const unsigned char *pixel = dib.data() + bits + row * 20 + x * 4;
                EXPECT_EQ((Pixel{pixel[2], pixel[1], pixel[0]}), pixelAt(x, 2 - row));
            }
        }
    });
}

TEST_F(SynthesisTest, PalettedAndMaskedDibsAreDecoded)
{
    // 1 bit per pixel with a two-colour table: pixels 1 0 1 0 ... give blue red blue.
    Bytes paletted;
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = 3;
    header.biHeight = 1;
    header.biPlanes = 1;
    header.biBitCount = 1;
    const auto *begin = reinterpret_cast<const unsigned char *>(&header);
    paletted.insert(paletted.end(), begin, begin + 40);
    paletted.insert(paletted.end(), {0, 0, 255, 0, 255, 0, 0, 0}); // red, blue (B, G, R, 0)
    // The leftmost pixel is the highest bit: 0xA0 is 1010 0000, so the three pixels are 1, 0, 1.
    // The three zero bytes pad the row to 4.
    paletted.insert(paletted.end(), {0xA0, 0, 0, 0});
    putOnClipboard({{CF_DIB, blockWith(paletted)}});
    withClipboardData(CF_BITMAP, [](HANDLE bitmap) {
        const Bytes bits = bitmapInfo(bitmap).bits;
        // Output pixels take 4 bytes with blue first, so 0 is the blue of pixel 0, 6 the red of
        // pixel 1 (4 + 2) and 8 the blue of pixel 2.
        EXPECT_EQ(bits[0], 255) << "index 1: blue";
        EXPECT_EQ(bits[6], 255) << "index 0: red";
        EXPECT_EQ(bits[8], 255) << "index 1: blue";
    });

    // 16 bits 5-6-5 with masks: full red, full green, full blue.
    Bytes masked;
    // `begin` still points at this header, so the changes show up in the bytes inserted below,
    // with width and height kept from the first half.
    header.biBitCount = 16;
    header.biCompression = BI_BITFIELDS;
    masked.insert(masked.end(), begin, begin + 40);
    appendDword(masked, 0xF800);
    appendDword(masked, 0x07E0);
    appendDword(masked, 0x001F);
    appendWord(masked, 0xF800);
    appendWord(masked, 0x07E0);
    appendWord(masked, 0x001F);
    // Three 16-bit pixels take 6 bytes, and this word fills the row up to 8.
    appendWord(masked, 0);
    putOnClipboard({{CF_DIB, blockWith(masked)}});
    withClipboardData(CF_BITMAP, [](HANDLE bitmap) {
        const Bytes bits = bitmapInfo(bitmap).bits;
        // A full 5-bit or 6-bit field must widen to 255, not to 248 or 252 as a bare shift would
        // give.
        EXPECT_EQ((Bytes(bits.begin(), bits.begin() + 12)),
                  (Bytes{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0}));
    });
}

// A 2-by-1 BI_BITFIELDS DIB with the same mask for all three colours.
Bytes bitfieldsDib(WORD bitCount, DWORD mask, std::initializer_list<DWORD> pixels)
{
    Bytes out;
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = 2;
    header.biHeight = 1;
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    header.biCompression = BI_BITFIELDS;
    const auto *begin = reinterpret_cast<const unsigned char *>(&header);
    out.insert(out.end(), begin, begin + 40);
    // With one mask for red, green and blue, each channel reads the same field, so a decoded pixel
    // is grey and a single number describes it.
    for (int i = 0; i < 3; ++i)
        appendDword(out, mask);
    for (DWORD pixel : pixels) {
        if (bitCount == 16)
            appendWord(out, static_cast<WORD>(pixel));
        else
            appendDword(out, pixel);
    }
    // The header and masks take 52 bytes, a multiple of 4, so padding the whole block also pads
    // its single row.
    while (out.size() % 4)
        out.push_back(0);
    return out;
}

// Masks whose field reaches the pixel's top bit are read to their end, and
// never past the pixel's 32 bits (an all-ones mask once made this loop for ever).
TEST_F(SynthesisTest, MasksReachingTheTopBitAreDecoded)
{
    struct Case
    {
        const char *name;
        WORD bitCount;
        DWORD mask;
        DWORD first;
        DWORD second;
        BYTE firstGrey;
        BYTE secondGrey;
    };
    // The expected grey equals the top eight bits of the field: 0x80000000 >> 24 is 128, 0x4000 >>
    // 8 is 64, and 0x7F000000 >> 24 is 127.
    const Case cases[] = {
        {"32 bits, all-ones masks", 32, 0xFFFFFFFF, 0xFFFFFFFF, 0x80000000, 255, 128},
        {"16 bits, all-ones masks", 16, 0xFFFF, 0xFFFF, 0x4000, 255, 64},
        {"32 bits, the top byte", 32, 0xFF000000, 0xFF000000, 0x7F000000, 255, 127},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        putOnClipboard({{CF_DIB, blockWith(bitfieldsDib(c.bitCount, c.mask, {c.first, c.second}))}});
        withClipboardData(CF_BITMAP, [&c](HANDLE bitmap) {
            ASSERT_NE(bitmap, nullptr);
            const Bytes bits = bitmapInfo(bitmap).bits;
            EXPECT_EQ((Bytes(bits.begin(), bits.begin() + 8)),
                      (Bytes{c.firstGrey, c.firstGrey, c.firstGrey, 0, c.secondGrey, c.secondGrey, c.secondGrey, 0}));
        });
    }
}

// A DIB that can't be turned into a bitmap, with the name its test runs under.
struct BadDib
{
    const char *name;
    Bytes bytes;
    bool headerConverts; // CF_DIBV5 can still be made (compressed bits are carried)
};

// Tests print a case by its name.
void PrintTo(const BadDib &value, std::ostream *out)
{
    *out << value.name;
}

// Each entry changes one aspect of a good DIB by writing into the header at fixed offsets: 0
// biSize, 4 biWidth, 14 biBitCount, 16 biCompression, 20 biSizeImage, 32 biClrUsed. The numbers
// are little-endian, so the low byte comes first.
std::vector<BadDib> badDibs()
{
    const Bytes good = dib24(4, 4);
    // The good DIB is 40 + 4 * 12 = 88 bytes, so the last row here is a single byte short.
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes headerTooLarge = good;
    headerTooLarge[0] = 0xFF;
    headerTooLarge[1] = 0xFF;
    Bytes zeroWidth = good;
    std::memset(zeroWidth.data() + 4, 0, 4);
    Bytes hugeWidth = good;
    // Gives a width of 0x7F7F7F7F. Multiplied by 24 bits it no longer fits in 32 bits, so a size
    // computed that narrowly would wrap.
    std::memset(hugeWidth.data() + 4, 0x7F, 4);
    Bytes masks24 = good;
    // Colour masks go with 16 and 32 bits per pixel, not with 24.
    masks24[16] = BI_BITFIELDS;
    Bytes tooManyColours = good;
    tooManyColours[14] = 8;
    // 0x012C is 300, while 8 bits can index at most 256 colours.
    tooManyColours[32] = 0x2C;
    tooManyColours[33] = 0x01; // 300 colours for 8 bits
    // The header is consistent here: a table of two colours and 8 bytes of compressed data both
    // lie within the block. That is why a DIBV5 can carry the bits on although no bitmap is made
    // from them.
    Bytes rle = good;
    rle[14] = 8;
    rle[16] = BI_RLE8;
    rle[20] = 8; // biSizeImage
    rle[32] = 2; // two colours
    return {
        {"TruncatedBits", truncated, false}, {"HeaderLargerThanTheData", headerTooLarge, false},
        {"ZeroWidth", zeroWidth, false},     {"HugeWidth", hugeWidth, false},
        {"MasksFor24Bits", masks24, false},  {"MoreColoursThanTheDepthHas", tooManyColours, false},
        {"CompressedBits", rle, true},
        // Masks are one run of bits, not zero, within the pixel.
        {"AllOnesDwordMasksFor16Bits", bitfieldsDib(16, 0xFFFFFFFF, {0xFFFF, 0}), false},
        {"NonContiguousMask", bitfieldsDib(32, 0x00FF00FF, {0, 0}), false},
        {"NonContiguousMaskFor16Bits", bitfieldsDib(16, 0x0F0F, {0, 0}), false},
        {"ZeroMasks", bitfieldsDib(32, 0, {0, 0}), false},
    };
}

class BadDibTest : public SynthesisTest, public ::testing::WithParamInterface<BadDib>
{
};

TEST_P(BadDibTest, AMalformedDibGivesNoBitmap)
{
    // Setting the data must succeed even for a malformed DIB; the refusal comes when another
    // format is asked for and shows as a null handle.
    putOnClipboard({{CF_DIB, blockWith(GetParam().bytes)}});
    withClipboardData(CF_BITMAP, [](HANDLE bitmap) { EXPECT_EQ(bitmap, nullptr); });
    withClipboardData(CF_DIBV5, [](HANDLE v5) { EXPECT_EQ(v5 != nullptr, GetParam().headerConverts); });
    withClipboardData(CF_DIB, [](HANDLE dib) { EXPECT_NE(dib, nullptr) << "what was set stays"; });
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDibTest, ::testing::ValuesIn(badDibs()),
                         [](const ::testing::TestParamInfo<BadDib> &info) { return info.param.name; });

// --- Metafiles --------------------------------------------------------------

// An enhanced metafile: header (frame 50.8 mm by 25.4 mm), one EMR_SETMAPMODE, end.
Bytes enhancedMetafile()
{
    Bytes out;
    appendDword(out, EMR_HEADER);
    appendDword(out, 88);
    // Two rectangles: the bounds in device units, then the frame in 0.01 mm, where 5080 is 50.8
    // mm. The bounds include their edges: 1920 pixels over 508 mm gives 192 for that width, so the
    // right edge is 191.
    for (DWORD value : {0u, 0u, 191u, 95u, 0u, 0u, 5080u, 2540u})
        appendDword(out, value);
    appendDword(out, ENHMETA_SIGNATURE);
    appendDword(out, 0x10000);
    appendDword(out, 88 + 12 + 20); // bytes
    appendDword(out, 3);            // records
    appendWord(out, 1);
    appendWord(out, 0);
    // No description and no palette, then the reference device as 1920 by 1080 pixels and 508 by
    // 286 mm. These fields bring the header to its 88 bytes.
    for (DWORD value : {0u, 0u, 0u, 1920u, 1080u, 508u, 286u})
        appendDword(out, value);
    for (DWORD value : {17u, 12u, 8u}) // EMR_SETMAPMODE, MM_ANISOTROPIC
        appendDword(out, value);
    // The end record has no palette entries and repeats its own size, 20, as its last value.
    for (DWORD value : {14u, 20u, 0u, 16u, 20u}) // EMR_EOF
        appendDword(out, value);
    return out;
}

// A Windows metafile: header, one META_SETMAPMODE, META_EOF.
Bytes windowsMetafile()
{
    Bytes out;
    appendWord(out, 1);
    appendWord(out, 9);
    appendWord(out, 0x0300);
    appendDword(out, 9 + 4 + 3); // words
    appendWord(out, 0);
    // The size of the largest record, here the META_SETMAPMODE one with 4 words.
    appendDword(out, 4);
    appendWord(out, 0);
    appendDword(out, 4);
    appendWord(out, 0x0103);
    appendWord(out, MM_ANISOTROPIC);
    appendDword(out, 3);
    appendWord(out, 0);
    return out;
}

// Asks for the size with no buffer, then fetches the bits. A handle that yields no bits gives an
// empty vector.
Bytes metafileBits(HMETAFILE metafile)
{
    Bytes bits(GetMetaFileBitsEx(metafile, 0, nullptr));
    GetMetaFileBitsEx(metafile, static_cast<UINT>(bits.size()), bits.data());
    return bits;
}

Bytes enhancedBits(HENHMETAFILE metafile)
{
    Bytes bits(GetEnhMetaFileBits(metafile, 0, nullptr));
    GetEnhMetaFileBits(metafile, static_cast<UINT>(bits.size()), bits.data());
    return bits;
}

TEST_F(SynthesisTest, AnEnhancedMetafileGivesAPictureThatConvertsBackToTheSameBits)
{
    const Bytes emf = enhancedMetafile();
    // The new metafile passes to the clipboard, so the test keeps `emf` for comparing and does not
    // delete the handle.
    putOnClipboard({{CF_ENHMETAFILE, SetEnhMetaFileBits(static_cast<UINT>(emf.size()), emf.data())}});
    EXPECT_EQ(offeredFormats(), (std::vector<UINT>{CF_ENHMETAFILE, CF_METAFILEPICT}));
    withClipboardData(CF_METAFILEPICT, [&](HANDLE data) {
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(GlobalSize(data), sizeof(METAFILEPICT));
        METAFILEPICT picture;
        std::memcpy(&picture, GlobalLock(data), sizeof(picture));
        GlobalUnlock(data);
        EXPECT_EQ(picture.mm, MM_ANISOTROPIC);
        EXPECT_EQ(picture.xExt, 5080) << "the frame in 0.01 mm";
        EXPECT_EQ(picture.yExt, 2540);
        const Bytes wmf = metafileBits(picture.hMF);
        ASSERT_FALSE(wmf.empty());
        // The picture is passed along so that its mapping mode and extents are available for the
        // conversion. The result must equal the first metafile in every byte, header bounds and
        // device sizes included.
        HENHMETAFILE back = SetWinMetaFileBits(static_cast<UINT>(wmf.size()), wmf.data(), nullptr, &picture);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(enhancedBits(back), emf);
        // This handle was created by the test and never given to the clipboard, so the test
        // deletes it. The picture's hMF stays with the clipboard's block.
        DeleteEnhMetaFile(back);
    });
}

TEST_F(SynthesisTest, AMetafilePictureGivesAnEnhancedMetafileThatConvertsBackToTheSameBits)
{
    const Bytes wmf = windowsMetafile();
    // The struct is copied into the block, so the local `picture` still holds the metafile's
    // handle value for the check at the end.
    METAFILEPICT picture{MM_ANISOTROPIC, 2540, 1270,
                         SetMetaFileBitsEx(static_cast<UINT>(wmf.size()), wmf.data())};
    Bytes block(sizeof(picture));
    std::memcpy(block.data(), &picture, sizeof(picture));
    putOnClipboard({{CF_METAFILEPICT, blockWith(block)}});
    EXPECT_EQ(offeredFormats(), (std::vector<UINT>{CF_METAFILEPICT, CF_ENHMETAFILE}));
    withClipboardData(CF_ENHMETAFILE, [&](HANDLE data) {
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(GetObjectType(data), static_cast<DWORD>(OBJ_ENHMETAFILE));
        ENHMETAHEADER header{};
        ASSERT_GT(GetEnhMetaFileHeader(static_cast<HENHMETAFILE>(data), sizeof(header), &header), 0u);
        EXPECT_EQ(header.dSignature, ENHMETA_SIGNATURE);
        // The picture's extents become the frame's right and bottom edges, both in 0.01 mm.
        EXPECT_EQ(header.rclFrame.right, 2540);
        EXPECT_EQ(header.rclFrame.bottom, 1270);
        // The first call without a buffer returns the size needed, and the second fills the buffer
        // with the Windows form.
        Bytes back(GetWinMetaFileBits(static_cast<HENHMETAFILE>(data), 0, nullptr, MM_ANISOTROPIC, nullptr));
        GetWinMetaFileBits(static_cast<HENHMETAFILE>(data), static_cast<UINT>(back.size()), back.data(),
                           MM_ANISOTROPIC, nullptr);
        EXPECT_EQ(back, wmf);
    });
    // Emptying the clipboard deletes the picture's metafile with its block.
    putOnClipboard({});
    // A size of zero shows that the handle no longer names a metafile.
    EXPECT_EQ(GetMetaFileBitsEx(picture.hMF, 0, nullptr), 0u);
}

TEST_F(SynthesisTest, BitsThatAreNoMetafileAreRefused)
{
    // At 100 bytes this is longer than either header, so it must be refused for its contents and
    // not for being short.
    const Bytes junk(100, 0x42);
    EXPECT_EQ(SetEnhMetaFileBits(static_cast<UINT>(junk.size()), junk.data()), nullptr);
    EXPECT_EQ(SetMetaFileBitsEx(static_cast<UINT>(junk.size()), junk.data()), nullptr);
    const Bytes emf = enhancedMetafile();
    EXPECT_EQ(SetEnhMetaFileBits(40, emf.data()), nullptr) << "cut inside the header";

    // A picture block too small to hold a METAFILEPICT gives no enhanced metafile.
    putOnClipboard({{CF_METAFILEPICT, blockWith(Bytes(4, 0))}});
    withClipboardData(CF_ENHMETAFILE, [](HANDLE data) { EXPECT_EQ(data, nullptr); });
}

} // namespace
