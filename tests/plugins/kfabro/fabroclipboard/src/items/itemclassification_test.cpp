/*
 * Checks how one clipboard copy becomes one history item: which representation is picked, how it
 * is trimmed, and which bits its type gets. A test puts formats on a simulated clipboard, may
 * write data files into the item folder, and then calls createItem or a single helper such as
 * createTextItem. The clipboard and the folder are joined only by kMd5, and the list of format ids
 * is a third input passed by hand, so a test can let it differ from the clipboard. The
 * HtmlFragment test works on plain bytes and needs none of this setup.
 */
#include "itemclassification.h"

#include "itemfolders.h"
#include "itemtestsupport.h"
#include "kxclipboardformats.h"
#include "testsupport.h"

#include <kplatform/control.h>
#include <kplatform/simulation.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <QDir>

#include <memory>
#include <string>
#include <vector>

using namespace clpbrd;
using kplatform::control::ClipboardData;

namespace {

// Names the item and its folder. No digest is computed from the copied data; the same value ties a
// copy to the data files written for it.
const QString kMd5 = QStringLiteral("0123456789abcdef0123456789abcdef");

std::vector<unsigned char> bytesOf(const QByteArray &bytes)
{
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// CF_HTML with its header: offsets of ten digits, the fragment between the markers.
QByteArray cfHtml(const QByteArray &fragment)
{
    const QByteArray before = "<html><body><!--StartFragment-->";
    const QByteArray after = "<!--EndFragment--></body></html>";
    const QByteArray layout =
        "Version:0.9\r\nStartHTML:%1\r\nEndHTML:%2\r\nStartFragment:%3\r\nEndFragment:%4\r\n";
    // The header size has to be known before the offsets are filled in: four placeholders of two
    // characters go out and four numbers of ten digits come in. The layout has 73 bytes, so the
    // header takes 73 - 8 + 40 = 105. A fragment of 11 bytes then starts at 105 + 32 = 137, ends
    // at 148, and the HTML ends at 148 + 32 = 180.
    const int headerSize = layout.size() - 8 + 4 * 10;
    // The fixed width of ten digits keeps the header at the computed size, whatever the numbers
    // are.
    const auto number = [](int value) { return QByteArray::number(value).rightJustified(10, '0'); };
    const int startFragment = headerSize + before.size();
    const int endFragment = startFragment + fragment.size();
    QByteArray header = layout;
    header.replace("%1", number(headerSize))
        .replace("%2", number(endFragment + after.size()))
        .replace("%3", number(startFragment))
        .replace("%4", number(endFragment));
    return header + before + fragment + after;
}

ClipboardData html(const QByteArray &fragment)
{
    return ClipboardData::registered(u"HTML Format", bytesOf(cfHtml(fragment)));
}

ClipboardData shapesTag(const QByteArray &json)
{
    return ClipboardData::registered(u"Varnex Shapes Tag", bytesOf(json));
}

ClipboardData rtf(const QByteArray &text)
{
    return ClipboardData::registered(u"Rich Text Format", bytesOf(text));
}

ClipboardData morvuMagic()
{
    // One byte of data is enough: hasMorvuMagic, for one, is given format ids and no data.
    return ClipboardData::registered(u"MorvuMagic", {'1'});
}

// isPurePicture accepts this list. Tests pass it to get a picture of type 0x4; with a list it does
// not accept, the same picture becomes an object of type 0x10000.
const QList<quint16> kPlainBitmapFormats = {CF_BITMAP, CF_DIB, CF_DIBV5};

class ItemClassificationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kplatform::control::resetSession();
        // OleInitialize answers S_FALSE when the thread is already initialised, so asking for S_OK
        // also shows an earlier test that did not balance its call.
        ASSERT_EQ(OleInitialize(nullptr), S_OK);
        m_application = std::make_unique<kplatform::control::SimulatedApplication>(
            u"zolq.exe", u"C:\\Program Files\\Zolq\\zolq.exe");
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the application goes while OLE is still
        // initialised.
        m_application.reset();
        OleUninitialize();
        kplatform::control::resetSession();
    }

    // ASSERT_TRUE needs a function that returns void. When it fails it leaves this helper only,
    // and the calling test goes on.
    void copy(const std::vector<ClipboardData> &formats) { ASSERT_TRUE(m_application->copy(formats)); }

    // A data file of the history item folder, as the capture names them.
    static QString writeDataFile(quint16 format, int tymed, const QByteArray &bytes,
                                 const QString &md5 = kMd5)
    {
        // CF_BITMAP with TYMED_GDI gives 2_16, CF_UNICODETEXT with TYMED_HGLOBAL gives 13_1. The
        // tests of the item folder depend on these numbers and on how they sort as text.
        const QString path =
            getDefaultItemDir() + md5 + QLatin1Char('/') + QStringLiteral("%1_%2").arg(format).arg(tymed);
        testsupport::writeFile(path, bytes);
        return path;
    }
    // Just four bytes, not a whole image. They are enough because the content of a picture item is
    // the path of the file, not its pixels.
    static QString writePicture() { return writeDataFile(CF_BITMAP, TYMED_GDI, QByteArray("\x89PNG")); }

    // The format list is empty by default even when the clipboard holds formats. A test passes one
    // where the outcome hangs on it, as with plain pictures and page copies.
    std::unique_ptr<KxMultiItemData> classify(const QList<quint16> &formats = QList<quint16>(),
                                              const QString &source = QStringLiteral("zolq.exe"))
    {
        return createItem(kMd5, formats, source);
    }

    // gtest builds a new fixture for each test, so the root is new each time too. It outlives the
    // application, which TearDown releases before the members are destroyed.
    testsupport::TemporaryRoot m_root;
    std::unique_ptr<kplatform::control::SimulatedApplication> m_application;
};

// ---- The pick table ----

TEST_F(ItemClassificationTest, TheCandidateMaskPicksTheRepresentation)
{
    // The row numbers are the candidate mask: HTML counts 1, text 2, a picture 4. HTML beats text
    // and text beats a picture, but a picture beats HTML when there is no text. So mask 5 gives
    // 0x4, while mask 7 gives 0x1.
    struct PickCase
    {
        const char *name;
        bool html, text, picture;
        int type; // 0: no item
        // Null stands for the path of the picture file, which is known only at run time. Row 0
        // yields no item and does not look at it.
        const char *content;
    };
    const PickCase cases[] = {
        {"0: nothing usable", false, false, false, 0, nullptr},
        {"1: HTML", true, false, false, 0x1, "<b>bold</b>"},
        {"2: text", false, true, false, 0x2, "plain\ntext"},
        {"3: HTML and text", true, true, false, 0x1, "<b>bold</b>"},
        {"4: picture", false, false, true, 0x4, nullptr},
        {"5: HTML and picture: the picture", true, false, true, 0x4, nullptr},
        {"6: text and picture: the text", false, true, true, 0x2, "plain\ntext"},
        {"7: all three: the HTML", true, true, true, 0x1, "<b>bold</b>"},
    };
    for (const PickCase &row : cases) {
        SCOPED_TRACE(row.name);
        // Yields no candidate by itself, so row 0 is still a real copy with something on the
        // clipboard.
        std::vector<ClipboardData> formats = {ClipboardData::registered(u"FileNameW", {'x', 0, 0, 0})};
        if (row.html)
            formats.push_back(html("<b>bold</b>"));
        if (row.text)
            formats.push_back(ClipboardData::unicodeText(u"plain\r\ntext"));
        copy(formats);
        // All rows share one md5, so a picture written for one row would count as a candidate in
        // the next if the folder stayed.
        QDir(getDefaultItemDir() + kMd5).removeRecursively();
        const QString picture = row.picture ? writePicture() : QString();

        // The list matters for masks 4 and 5, where the picture is picked and has to stay at 0x4.
        const std::unique_ptr<KxMultiItemData> item = classify(kPlainBitmapFormats);
        if (!row.type) {
            EXPECT_EQ(item, nullptr);
            continue;
        }
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->md5, kMd5);
        EXPECT_EQ(item->type, row.type);
        // The text is copied with a carriage return and a newline but expected with the newline
        // alone.
        EXPECT_EQ(item->content, row.content ? QString::fromUtf8(row.content) : picture);
        EXPECT_TRUE(item->realText.isEmpty());
        EXPECT_EQ(item->showstate, 0);
    }
}

TEST_F(ItemClassificationTest, APictureThatIsNoPlainPictureCopyIsAnObject)
{
    // There is neither HTML nor text, so the file in the item folder is the only candidate. The
    // two calls below differ in the format list alone: PNG with a DIB gives 0x10000, the three
    // bitmap formats give 0x4.
    copy({ClipboardData::registered(u"Embed Source", {1, 2, 3})});
    writePicture();
    std::unique_ptr<KxMultiItemData> item = classify({static_cast<quint16>(cfPng), CF_DIB});
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->type, 0x10000);
    item = classify(kPlainBitmapFormats);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->type, 0x4);
}

TEST_F(ItemClassificationTest, AnEmptyMd5YieldsNoItem)
{
    // This text would give an item; the empty md5 alone prevents it.
    copy({ClipboardData::unicodeText(u"text")});
    EXPECT_EQ(createItem(QString(), {CF_UNICODETEXT}, QStringLiteral("zolq.exe")), nullptr);
}

// ---- Sizes ----

TEST_F(ItemClassificationTest, AnHtmlFragmentOfAMillionCharactersIsDropped)
{
    // The limit is 1024 * 1024 = 1048576 characters of the fragment, without header and markers.
    // One character less is kept whole. At the limit the HTML drops out as a candidate and the
    // text beside it is picked.
    for (const int size : {1048575, 1048576}) {
        SCOPED_TRACE(size);
        copy({html(QByteArray(size, 'a')), ClipboardData::unicodeText(u"beside")});
        const std::unique_ptr<KxMultiItemData> item = classify();
        ASSERT_NE(item, nullptr);
        if (size < 1048576) {
            EXPECT_EQ(item->type, 0x1);
            EXPECT_EQ(item->content.size(), size);
        } else {
            EXPECT_EQ(item->type, 0x2);
            EXPECT_EQ(item->content, QStringLiteral("beside"));
        }
    }
}

TEST_F(ItemClassificationTest, LongTextIsCutUnlessTheCopyCarriesTheMorvuMarker)
{
    struct TextCase
    {
        int size;
        bool marker;
        int kept; // characters of the text kept before "..."; -1 whole
    };
    // 2047 characters stay whole; 2048 become the first 2038 and three dots, 2041 in all. With the
    // marker even 3000 stay whole. The list given to classify is empty here, so the marker has to
    // be found on the clipboard itself.
    const TextCase cases[] = {{2047, false, -1}, {2048, false, 2038}, {3000, false, 2038}, {3000, true, -1}};
    for (const TextCase &row : cases) {
        SCOPED_TRACE(row.size);
        std::u16string text;
        // A running alphabet instead of one repeated letter, so that text taken from the wrong
        // place shows up, not only a wrong length.
        for (int i = 0; i < row.size; ++i)
            text.push_back(static_cast<char16_t>(u'a' + i % 26));
        std::vector<ClipboardData> formats = {ClipboardData::unicodeText(text)};
        if (row.marker)
            formats.push_back(morvuMagic());
        copy(formats);
        const std::unique_ptr<KxMultiItemData> item = classify();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->type, 0x2);
        const QString whole = QString::fromStdU16String(text);
        if (row.kept < 0)
            EXPECT_EQ(item->content, whole);
        else
            EXPECT_EQ(item->content, whole.left(row.kept) + QStringLiteral("..."));
    }
}

TEST_F(ItemClassificationTest, TextEndsAtItsFirstNulAndKeepsItsLines)
{
    copy({ClipboardData::text("caf\xc3\xa9\r\nbar")});
    // createTextItem is called directly, which leaves out the choice between candidates.
    // OleGetClipboard hands over a reference, so each of the two objects fetched here is released
    // after its last use.
    IDataObject *clipboard = nullptr;
    ASSERT_EQ(OleGetClipboard(&clipboard), S_OK);
    std::unique_ptr<KxMultiItemData> item = createTextItem(kMd5, clipboard);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->content, QString::fromUtf8("caf\xc3\xa9\nbar"));
    clipboard->Release();

    // Built in pieces because a string made from a single literal would end at its first NUL, and
    // the part after it would never reach the clipboard.
    std::u16string withNul = u"before";
    withNul.push_back(0);
    withNul += u"after";
    copy({ClipboardData::unicodeText(withNul)});
    ASSERT_EQ(OleGetClipboard(&clipboard), S_OK);
    item = createTextItem(kMd5, clipboard);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->content, QStringLiteral("before"));

    // A lone NUL leaves no characters before the end of the text, and then there is no item rather
    // than an empty one. The data object fetched above serves this copy and the next.
    copy({ClipboardData::unicodeText(std::u16string(1, u'\0'))});
    EXPECT_EQ(createTextItem(kMd5, clipboard), nullptr); // no text
    copy({html("<i>x</i>")});
    EXPECT_EQ(createTextItem(kMd5, clipboard), nullptr); // no text format
    clipboard->Release();
}

// ---- Equations ----

TEST_F(ItemClassificationTest, AnEquationObjectMarksThePickOrHandsItToTheHtml)
{
    // The equation is the second object class in the RTF, so a search that ends at the first,
    // Word.Document, would miss it. Its mark is the bit 0x80, which makes 0x82 of the text's 0x2.
    const QByteArray equation = "{\\rtf1{\\object\\objemb{\\*\\objclass Word.Document}}"
                                "{\\object\\objemb{\\*\\objclass equation.dsmt4}{\\*\\objdata 01}}}";
    copy({ClipboardData::unicodeText(u"x squared"), rtf(equation)});
    std::unique_ptr<KxMultiItemData> item = classify();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->type, 0x82);

    // HTML and a picture: the picture is picked, then the equation hands over to the HTML.
    copy({html("<p>x<sup>2</sup></p>"), rtf(equation)});
    // Without the equation this would be mask 5. The HTML takes over as a bare 0x1, without the
    // 0x80 that text gets. The file stays in the folder for the steps below, where the text still
    // beats it, as in mask 6.
    writePicture();
    item = classify(kPlainBitmapFormats);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->type, 0x1);
    EXPECT_EQ(item->content, QStringLiteral("<p>x<sup>2</sup></p>"));

    // Through the shape tags' object classes.
    copy({ClipboardData::unicodeText(u"x squared"),
          shapesTag(R"({"objectsTag": "Paint.Picture;;Equation.VXEE3"})")});
    // The object classes are one string divided by semicolons. The equation is found although an
    // empty entry stands before it.
    item = classify();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->type, 0x82);

    // An RTF without an equation class.
    copy({ClipboardData::unicodeText(u"x squared"), rtf("{\\rtf1{\\*\\objclass Equation.Other}}")});
    // The beginning of the class name is not enough: Equation.Other leaves the text at 0x2.
    item = classify();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->type, 0x2);
}

// ---- Shape tags ----

TEST_F(ItemClassificationTest, ShapeTagsAddKindsByTheirRules)
{
    // Types add up from bits: text 0x2, picture 0x4, table 0x20, chart 0x40, equation 0x80. Text
    // with a table and a chart is 0x62. The object type 0x10000 and the 0x20 of onlyTable come
    // without the text bit.
    struct TagCase
    {
        const char *name;
        const char *json;
        const char *source;
        bool picture;
        QList<quint16> formats;
        int type;
    };
    const QList<quint16> none;
    // The same two words count differently by source: qir.exe drops the table beside a chart,
    // zolq.exe keeps both, and letter case does not matter. The word object needs a picture file
    // to take effect; then it gives 0x10000 and the chart beside it adds nothing. The last record
    // lacks its closing brace, so it cannot be parsed and the text keeps its plain 0x2.
    const TagCase cases[] = {
        {"a table from the spreadsheet", R"({"shapesTag": "table"})", "qir.exe", false, none, 0x22},
        {"a table beside a chart in the spreadsheet", R"({"shapesTag": "table;chart"})", "QIR.EXE", false,
         none, 0x42},
        {"a table beside a chart in the word processor", R"({"shapesTag": "Table;CHART"})", "zolq.exe", false,
         none, 0x62},
        {"a picture word", R"({"shapesTag": "picture;unknown"})", "zolq.exe", false, none, 0x6},
        {"onlyTable wins", R"({"shapesTag": "chart", "onlyTable": true})", "zolq.exe", false, none, 0x20},
        {"an object switches to the picture", R"({"shapesTag": "object;chart"})", "zolq.exe", true, none,
         0x10000},
        {"an object without a picture", R"({"shapesTag": "object"})", "zolq.exe", false, none, 0x2},
        {"an equation keeps the pick", R"({"objectsTag": "Equation.DSMT4", "shapesTag": "object"})",
         "zolq.exe", true, none, 0x82},
        {"a kind replaces the object type",
         R"({"shapesTag": "chart"})",
         "zolq.exe",
         true,
         {static_cast<quint16>(cfPng)},
         0x40},
        {"invalid JSON counts as no record", R"({"shapesTag": "table")", "zolq.exe", false, none, 0x2},
    };
    for (const TagCase &row : cases) {
        SCOPED_TRACE(row.name);
        // The row with a format list of its own gets no text. Its pick therefore starts as an
        // object, 0x10000, and the chart turns that into 0x40.
        std::vector<ClipboardData> formats = {shapesTag(row.json)};
        if (row.formats.isEmpty())
            formats.push_back(ClipboardData::unicodeText(u"cells"));
        copy(formats);
        // Without this the row "an object without a picture" would find the file of the row before
        // it and become 0x10000 instead of 0x2.
        QDir(getDefaultItemDir() + kMd5).removeRecursively();
        if (row.picture)
            writePicture();
        const std::unique_ptr<KxMultiItemData> item = classify(row.formats, QString::fromLatin1(row.source));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->type, row.type);
    }
}

// ---- Page copies ----

TEST_F(ItemClassificationTest, AMorvuCopyWithNothingUsableIsAPageCopy)
{
    copy({ClipboardData::registered(u"FileNameW", {'x', 0, 0, 0}), morvuMagic()});
    // A page copy goes by the list passed in. The marker is still on the clipboard during the last
    // call, yet a list with CF_HDROP alone gives no item.
    const quint16 marker = static_cast<quint16>(RegisterClipboardFormatW(u"MorvuMagic"));
    std::unique_ptr<KxMultiItemData> item = classify({marker});
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->type, 0x10);
    EXPECT_TRUE(item->content.isEmpty());
    EXPECT_EQ(classify({CF_HDROP}), nullptr);
}

// ---- Format tests ----

TEST_F(ItemClassificationTest, PurePicturesAndTheMorvuMarkerGoByTheFormatList)
{
    // CF_DIB and eleven registered image formats form the other accepted list. Both lists have to
    // be complete: eleven of the twelve, or two of the three bitmap formats, are not a pure
    // picture.
    QList<quint16> twelve = {CF_DIB};
    for (const char16_t *name :
         {u"image/png", u"image/bmp", u"image/ico", u"image/jpeg", u"image/jpg", u"image/ppm", u"image/tif",
          u"image/tiff", u"image/wdp", u"image/xbm", u"image/xpm"})
        twelve.append(static_cast<quint16>(RegisterClipboardFormatW(name)));
    EXPECT_TRUE(isPurePicture(kPlainBitmapFormats));
    EXPECT_TRUE(isPurePicture(twelve));
    EXPECT_FALSE(isPurePicture(twelve.mid(1)));
    EXPECT_FALSE(isPurePicture({CF_BITMAP, CF_DIB}));
    EXPECT_FALSE(isPurePicture({}));

    // Ids of registered formats lie between 0xC000 and 0xFFFF, so the cast to quint16 loses
    // nothing.
    const quint16 marker = static_cast<quint16>(RegisterClipboardFormatW(u"MorvuMagic"));
    const quint16 lowerCase = static_cast<quint16>(RegisterClipboardFormatW(u"morvumagic"));
    EXPECT_TRUE(hasMorvuMagic({CF_TEXT, 0x0200, marker}));
    EXPECT_EQ(lowerCase, marker); // registered names have no case: the marker is the same format
    EXPECT_FALSE(hasMorvuMagic({CF_TEXT, static_cast<quint16>(cfHtmlFormat)}));
    EXPECT_FALSE(hasMorvuMagic({}));
}

TEST_F(ItemClassificationTest, ReadClipboardDataGivesTheStoredBytesOfOneFormat)
{
    copy({html("<b>x</b>"),
          ClipboardData::registered(u"Varnex Data Descriptor", {0x00, 0xC0, 4, 0, 0, 0, 2, 0})});
    IDataObject *clipboard = nullptr;
    ASSERT_EQ(OleGetClipboard(&clipboard), S_OK);
    // The bytes come back with header and markers; cutting out the fragment is left to
    // extractHtmlFragment.
    EXPECT_EQ(readClipboardData(static_cast<quint16>(cfHtmlFormat), clipboard), cfHtml("<b>x</b>"));
    // The length is given because the bytes begin with a zero, at which a QByteArray made from a
    // bare literal would already end.
    EXPECT_EQ(readClipboardData(static_cast<quint16>(cfVarnexDataDescriptor), clipboard),
              QByteArray("\x00\xC0\x04\x00\x00\x00\x02\x00", 8));
    // A format that is not offered and a missing data object both give an empty array.
    EXPECT_TRUE(readClipboardData(static_cast<quint16>(cfPng), clipboard).isEmpty());
    EXPECT_TRUE(readClipboardData(CF_UNICODETEXT, nullptr).isEmpty());
    clipboard->Release();
}

TEST_F(ItemClassificationTest, ForEachFormatVisitsTheOfferedFormatsUntilToldToStop)
{
    copy({html("<b>x</b>"), rtf("{\\rtf1}"), morvuMagic()});
    IDataObject *clipboard = nullptr;
    ASSERT_EQ(OleGetClipboard(&clipboard), S_OK);
    QList<quint16> seen;
    EXPECT_TRUE(forEachFormat(clipboard, [&](quint16 format) {
        seen.append(format);
        return true;
    }));
    // Only the presence of the copied formats is checked. Their order, and further formats beside
    // them, are left open.
    EXPECT_TRUE(seen.contains(static_cast<quint16>(cfHtmlFormat)));
    EXPECT_TRUE(seen.contains(static_cast<quint16>(cfRichTextFormat)));
    EXPECT_TRUE(hasMorvuMagic(seen));
    int visits = 0;
    // Returning false ends the walk after the first format. The function still returns true, so
    // being stopped does not count as a failure.
    EXPECT_TRUE(forEachFormat(clipboard, [&](quint16) {
        ++visits;
        return false;
    }));
    EXPECT_EQ(visits, 1);
    clipboard->Release();
}

// ---- CF_HTML fragments ----

TEST(HtmlFragment, IsCutByTheHeaderOffsetsOrLeftWhole)
{
    // When a key is missing or an offset is unusable, the input comes back unchanged, carriage
    // returns included. They are removed only from a fragment that was cut out.
    struct FragmentCase
    {
        const char *name;
        QByteArray data;
        QByteArray expected;
    };
    const QByteArray body = "<p>a</p>\r\n<p>b</p>";
    const QByteArray whole = cfHtml(body);
    const auto withHeader = [](const QByteArray &header, const QByteArray &rest) { return header + rest; };
    // In the row with the cut tag the two header lines take 17 + 15 = 32 bytes and the html tag 6,
    // so the bold tag opens at 38. Offset 39 misses its bracket, which is put back, and offset 49
    // leaves out the z. In the last row the header takes 17 + 16 = 33 bytes, and the end of 999 is
    // held to the end of the data.
    const FragmentCase cases[] = {
        {"the fragment between the offsets, without CR", whole, "<p>a</p>\n<p>b</p>"},
        {"no start key", withHeader("EndFragment:20\r\n", "0123456789abcdefghijklmnop"),
         withHeader("EndFragment:20\r\n", "0123456789abcdefghijklmnop")},
        {"no end key", "StartFragment:5\r\n0123456789", "StartFragment:5\r\n0123456789"},
        {"a start below 1", "StartFragment:0\nEndFragment:10\n0123456789",
         "StartFragment:0\nEndFragment:10\n0123456789"},
        {"a start that is no number", "StartFragment:x\r\nEndFragment:10\r\n\r\n0123",
         "StartFragment:x\r\nEndFragment:10\r\n\r\n0123"},
        {"an end not above the start", "StartFragment:12\nEndFragment:12\nabcdefgh",
         "StartFragment:12\nEndFragment:12\nabcdefgh"},
        {"a cut tag gets its opening bracket", "StartFragment:39\nEndFragment:49\n<html><b>bold</b>z",
         "<b>bold</b>"},
        {"an end past the data", "StartFragment:33\nEndFragment:999\n<b>cut</b>", "<b>cut</b>"},
    };
    for (const FragmentCase &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(extractHtmlFragment(row.data), row.expected);
    }
    EXPECT_EQ(extractFragment("Begin:3;End:6;abcdefgh", QStringLiteral("Begin:"), QStringLiteral("End:")),
              QByteArray("Begin:3;End:6;abcdefgh")); // offsets end at a line end only
    // The header lines take 9 + 7 = 16 bytes, so 16 to 20 covers the four characters after them,
    // and the missing opening bracket is added in front.
    EXPECT_EQ(extractFragment("Begin:16\nEnd:20\nabc>", QStringLiteral("Begin:"), QStringLiteral("End:")),
              QByteArray("<abc>"));
}

// ---- The item folder ----

TEST_F(ItemClassificationTest, ThePictureFileIsTheFirstPictureDataFileByName)
{
    EXPECT_EQ(createPictureItem(kMd5), nullptr); // no folder
    writeDataFile(CF_DIB, TYMED_HGLOBAL, "dib");
    writeDataFile(CF_UNICODETEXT, TYMED_HGLOBAL, "t\0", kMd5);
    // This name and the next contain 2_16, the name of a bitmap file, but a data file's name has
    // to be two numbers and nothing else. The DIB file 8_1 has such a name and still does not
    // count as a picture.
    testsupport::writeFile(getDefaultItemDir() + kMd5 + QStringLiteral("/2_16_1"), "three parts");
    testsupport::writeFile(getDefaultItemDir() + kMd5 + QStringLiteral("/x2_16"), "no number");
    EXPECT_EQ(createPictureItem(kMd5), nullptr); // no picture format among them

    const QString png = writeDataFile(static_cast<quint16>(cfPng), TYMED_HGLOBAL, "png");
    const QString bitmap = writePicture();
    std::unique_ptr<KxMultiItemData> item = createPictureItem(kMd5);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->type, 0x4);
    EXPECT_EQ(item->md5, kMd5);
    EXPECT_EQ(item->content, bitmap); // "2_16" sorts before "49...", the registered PNG's id
    EXPECT_FALSE(item->content.contains(QLatin1Char('\\')));
    // With the bitmap gone, the next picture file by name is taken.
    QFile::remove(bitmap);
    item = createPictureItem(kMd5);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->content, png);
}

TEST_F(ItemClassificationTest, ThePlainTextOfAnItemComesFromItsTextDataFile)
{
    EXPECT_TRUE(itemPlainText(kMd5).isEmpty());
    // The length of 15 brings the bytes after the NUL into the file too; the text read back still
    // ends at the NUL.
    writeDataFile(CF_TEXT, TYMED_HGLOBAL, QByteArray("eight\r\nbit\0rest", 15));
    EXPECT_EQ(itemPlainText(kMd5), QStringLiteral("eight\nbit"));
    const QString unicode = QStringLiteral("wide\r\ntext");
    QByteArray utf16(reinterpret_cast<const char *>(unicode.utf16()), unicode.size() * 2);
    // Two zero bytes are one UTF-16 NUL, the end mark of CF_UNICODETEXT.
    utf16.append(2, '\0');
    // Both text files exist from here on. After the shared 1, the digit 3 sorts before the
    // underscore, so the wide text is read first.
    writeDataFile(CF_UNICODETEXT, TYMED_HGLOBAL, utf16);
    EXPECT_EQ(itemPlainText(kMd5), QStringLiteral("wide\ntext")); // "13_1" sorts before "1_1"
}

} // namespace
