/*
 * Checks the clipboard formats that clipboardcontent builds for tables, pictures, HTML and private
 * text. Most tests look straight at the returned list, where the position matters: HTML comes
 * first, then plain text, then the shape tag. The picture test goes further and puts the formats
 * on the clipboard through a simulated program.
 */
#include "clipboardcontent.h"

#include <kplatform/control.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Takes the length from the vector, so zero bytes inside the data are kept.
QByteArray bytesOf(const std::vector<unsigned char> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

} // namespace

TEST(ClipboardContent, TableIsHtmlTabbedTextAndTheSuitesShapeTag)
{
    const clipboardcontent::Formats formats =
        clipboardcontent::table({{QStringLiteral("a"), QStringLiteral("b&c")}, {QStringLiteral("1"), QStringLiteral("2")}});
    ASSERT_EQ(formats.size(), 3u);
    EXPECT_EQ(formats[0].format, RegisterClipboardFormatW(u"HTML Format"));
    // The ampersand is escaped in the HTML, while the tabbed text below keeps it as it is.
    EXPECT_TRUE(bytesOf(formats[0].bytes)
                    .contains("<table><tr><td>a</td><td>b&amp;c</td></tr><tr><td>1</td><td>2</td></tr></table>"));
    EXPECT_EQ(formats[1].format, UINT(CF_UNICODETEXT));
    // fromUtf16 without a length reads up to a zero unit, so the stored text must end with one.
    // Cells are parted by a tab and each row ends with CR LF.
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(formats[1].bytes.data())),
              QStringLiteral("a\tb&c\r\n1\t2\r\n"));
    EXPECT_EQ(formats[2].format, RegisterClipboardFormatW(u"Varnex Shapes Tag"));
    EXPECT_EQ(QJsonDocument::fromJson(bytesOf(formats[2].bytes)).object().value(QStringLiteral("shapesTag")).toString(),
              QStringLiteral("table"));
}

TEST(ClipboardContent, APictureCopyOffersEveryBitmapForm)
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30));
    kplatform::control::SimulatedApplication program(u"vyp.exe", u"C:\\Office\\vyp.exe");
    ASSERT_TRUE(program.copy(clipboardcontent::picture(image)));
    // EmptyClipboard at the end needs the clipboard open, so it is opened once here and closed
    // after the last step.
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The suite's picture format and all three bitmap forms a plain picture copy has.
    EXPECT_TRUE(IsClipboardFormatAvailable(RegisterClipboardFormatW(u"PNG")));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIBV5));
    EmptyClipboard(); // the copy's memory goes with the clipboard's content
    CloseClipboard();
}

TEST(ClipboardContent, HtmlComesWithItsPlainText)
{
    const clipboardcontent::Formats formats =
        clipboardcontent::html(QStringLiteral("<b>Gr\u00fc\u00dfe</b>"), QStringLiteral("Gr\u00fc\u00dfe"));
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_TRUE(bytesOf(formats[0].bytes).contains(QStringLiteral("<b>Gr\u00fc\u00dfe</b>").toUtf8()));
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(formats[1].bytes.data())),
              QStringLiteral("Gr\u00fc\u00dfe"));
}

TEST(ClipboardContent, PrivateCopiesCarryTheMonitorExclusion)
{
    clipboardcontent::Formats formats = clipboardcontent::text(QStringLiteral("secret"));
    // Adds its mark behind the formats already there, so the text stays at index 0 and the mark is
    // at index 1.
    clipboardcontent::markPrivate(formats);
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[1].format, RegisterClipboardFormatW(u"ExcludeClipboardContentFromMonitorProcessing"));
}
