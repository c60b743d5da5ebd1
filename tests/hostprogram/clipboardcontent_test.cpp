#include "clipboardcontent.h"

#include <kplatform/control.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

int headerOffset(const QByteArray &block, const char *key)
{
    const int at = block.indexOf(key);
    return at < 0 ? -1 : block.mid(at + int(qstrlen(key)), 10).toInt();
}

QByteArray bytesOf(const std::vector<unsigned char> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

} // namespace

TEST(ClipboardContent, HtmlFormatOffsetsPointAtTheFragment)
{
    const QString fragment = QStringLiteral("<p>Gr\u00fc\u00dfe <b>bold</b></p>");
    const QByteArray block = bytesOf(clipboardcontent::htmlFormatBytes(fragment));
    ASSERT_TRUE(block.startsWith("Version:0.9\r\n"));
    ASSERT_TRUE(block.endsWith(QByteArray("</html>", 7) + '\0'));
    const int startHtml = headerOffset(block, "StartHTML:");
    const int endHtml = headerOffset(block, "EndHTML:");
    const int startFragment = headerOffset(block, "StartFragment:");
    const int endFragment = headerOffset(block, "EndFragment:");
    EXPECT_EQ(block.mid(startHtml, 6), QByteArray("<html>"));
    EXPECT_EQ(endHtml, block.size() - 1) << "the NUL follows the document";
    EXPECT_EQ(block.mid(startFragment, endFragment - startFragment), fragment.toUtf8());
}

TEST(ClipboardContent, FileListIsADropFilesBlockOfWideNames)
{
    const QByteArray block = bytesOf(clipboardcontent::dropFilesBytes({QStringLiteral("C:\\a.txt"), QStringLiteral("b")}));
    ASSERT_EQ(block.size(), 20 + (8 + 1 + 1 + 1 + 1) * 2);
    EXPECT_EQ(block.at(0), 20) << "pFiles";
    EXPECT_EQ(block.at(16), 1) << "fWide";
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(block.constData() + 20)), QStringLiteral("C:\\a.txt"));
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(block.constData() + 20 + 18)), QStringLiteral("b"));
    EXPECT_EQ(block.right(4), QByteArray(4, '\0')) << "the last name's NUL and the empty name";
}

TEST(ClipboardContent, TableCarriesTheSuitesShapeTag)
{
    const clipboardcontent::Formats formats = clipboardcontent::table({{QStringLiteral("a"), QStringLiteral("b")}});
    ASSERT_EQ(formats.size(), 3u);
    EXPECT_EQ(formats[0].format, RegisterClipboardFormatW(clipboardcontent::kHtmlFormatName));
    EXPECT_TRUE(bytesOf(formats[0].bytes).contains("<table><tr><td>a</td><td>b</td></tr></table>"));
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(formats[1].bytes.data())), QStringLiteral("a\tb\r\n"));
    EXPECT_EQ(formats[2].format, RegisterClipboardFormatW(clipboardcontent::kShapesTagFormatName));
    EXPECT_EQ(QJsonDocument::fromJson(bytesOf(formats[2].bytes)).object().value(QStringLiteral("shapesTag")).toString(),
              QStringLiteral("table"));
}

TEST(ClipboardContent, APictureCopyOffersEveryBitmapForm)
{
    // Through the session's clipboard: the DIB is one the platform can turn
    // into CF_BITMAP and CF_DIBV5, as a real program's is.
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30));
    image.setPixel(0, 0, qRgb(255, 0, 0));
    kplatform::control::SimulatedApplication program(u"vyp.exe", u"C:\\Office\\vyp.exe");
    ASSERT_TRUE(program.copy(clipboardcontent::picture(image)));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(IsClipboardFormatAvailable(RegisterClipboardFormatW(clipboardcontent::kPngFormatName)));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIBV5));
    BITMAP bitmap{};
    ASSERT_TRUE(GetObjectW(GetClipboardData(CF_BITMAP), sizeof(bitmap), &bitmap));
    EXPECT_EQ(bitmap.bmWidth, 4);
    EXPECT_EQ(bitmap.bmHeight, 3);
    CloseClipboard();
    const QByteArray dib = bytesOf(clipboardcontent::packedDibBytes(image));
    // The top-left pixel is the first of the last row (rows bottom up), blue first.
    EXPECT_EQ(QByteArray(dib.constData() + 40 + 2 * 4 * 4, 4), QByteArray("\x00\x00\xff\xff", 4));
}

TEST(ClipboardContent, PrivateCopiesCarryTheMonitorExclusion)
{
    clipboardcontent::Formats formats = clipboardcontent::text(QStringLiteral("secret"));
    clipboardcontent::markPrivate(formats);
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[1].format, RegisterClipboardFormatW(u"ExcludeClipboardContentFromMonitorProcessing"));
}
