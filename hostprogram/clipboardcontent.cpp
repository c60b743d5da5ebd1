#include "clipboardcontent.h"

#include <windows.h>

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace clipboardcontent {

const char16_t kHtmlFormatName[] = u"HTML Format";
const char16_t kPngFormatName[] = u"PNG";
const char16_t kShapesTagFormatName[] = u"Varnex Shapes Tag";
const char16_t kExcludeFromMonitorFormatName[] = u"ExcludeClipboardContentFromMonitorProcessing";

namespace {

using kplatform::control::ClipboardData;

std::vector<unsigned char> bytesOf(const QByteArray &data)
{
    return std::vector<unsigned char>(data.begin(), data.end());
}

void appendLittleEndian(std::vector<unsigned char> &out, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

QString escapedHtml(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

std::vector<unsigned char> htmlFormatBytes(const QString &fragment)
{
    // The header's offsets count bytes of the whole block and are written with
    // ten digits each, so the header's own length is known before they are.
    const QByteArray prefix = "<html><body>\r\n<!--StartFragment-->";
    const QByteArray suffix = "<!--EndFragment-->\r\n</body></html>";
    const QByteArray body = fragment.toUtf8();
    const char *const headerFormat = "Version:0.9\r\nStartHTML:%1\r\nEndHTML:%2\r\n"
                                     "StartFragment:%3\r\nEndFragment:%4\r\n";
    auto header = [&](int startHtml, int endHtml, int startFragment, int endFragment) {
        auto number = [](int value) { return QString::number(value).rightJustified(10, QLatin1Char('0')); };
        return QString::fromLatin1(headerFormat)
            .arg(number(startHtml), number(endHtml), number(startFragment), number(endFragment))
            .toLatin1();
    };
    const int headerLength = header(0, 0, 0, 0).size();
    const int startFragment = headerLength + prefix.size();
    const int endFragment = startFragment + body.size();
    const int endHtml = endFragment + suffix.size();
    QByteArray block = header(headerLength, endHtml, startFragment, endFragment) + prefix + body + suffix;
    block.append('\0');
    return bytesOf(block);
}

std::vector<unsigned char> packedDibBytes(const QImage &image)
{
    // 32 bits per pixel, BI_RGB, rows bottom up: what programs put on the
    // clipboard as CF_DIB.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const int width = pixels.width();
    const int height = pixels.height();
    std::vector<unsigned char> out;
    appendLittleEndian(out, 40, 4); // biSize
    appendLittleEndian(out, static_cast<quint32>(width), 4);
    appendLittleEndian(out, static_cast<quint32>(height), 4);
    appendLittleEndian(out, 1, 2);  // biPlanes
    appendLittleEndian(out, 32, 2); // biBitCount
    appendLittleEndian(out, 0, 4);  // BI_RGB
    appendLittleEndian(out, static_cast<quint32>(width * height * 4), 4);
    for (int i = 0; i < 4; ++i)
        appendLittleEndian(out, 0, 4); // resolution and colour counts
    for (int y = height - 1; y >= 0; --y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            out.push_back(static_cast<unsigned char>(qBlue(row[x])));
            out.push_back(static_cast<unsigned char>(qGreen(row[x])));
            out.push_back(static_cast<unsigned char>(qRed(row[x])));
            out.push_back(static_cast<unsigned char>(qAlpha(row[x])));
        }
    }
    return out;
}

std::vector<unsigned char> pngBytes(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytesOf(data);
}

std::vector<unsigned char> dropFilesBytes(const QStringList &paths)
{
    // DROPFILES: offset of the names (20), the drop point, not in the
    // non-client area, wide names; then each name with its NUL, and one more.
    std::vector<unsigned char> out;
    appendLittleEndian(out, 20, 4);
    appendLittleEndian(out, 0, 4);
    appendLittleEndian(out, 0, 4);
    appendLittleEndian(out, 0, 4);
    appendLittleEndian(out, 1, 4);
    for (const QString &path : paths) {
        for (const QChar c : path)
            appendLittleEndian(out, c.unicode(), 2);
        appendLittleEndian(out, 0, 2);
    }
    appendLittleEndian(out, 0, 2);
    return out;
}

Formats text(const QString &text)
{
    return {ClipboardData::unicodeText(text.toStdU16String())};
}

Formats html(const QString &fragment, const QString &plainText)
{
    return {ClipboardData::registered(kHtmlFormatName, htmlFormatBytes(fragment)),
            ClipboardData::unicodeText(plainText.toStdU16String())};
}

Formats table(const QList<QStringList> &rows)
{
    QString cells;
    QString tabbed;
    for (const QStringList &row : rows) {
        cells += QStringLiteral("<tr>");
        for (const QString &cell : row)
            cells += QStringLiteral("<td>") + escapedHtml(cell) + QStringLiteral("</td>");
        cells += QStringLiteral("</tr>");
        tabbed += row.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    }
    const QByteArray shapesTag =
        QJsonDocument(QJsonObject{{QStringLiteral("shapesTag"), QStringLiteral("table")}})
            .toJson(QJsonDocument::Compact);
    return {ClipboardData::registered(kHtmlFormatName,
                                      htmlFormatBytes(QStringLiteral("<table>") + cells +
                                                      QStringLiteral("</table>"))),
            ClipboardData::unicodeText(tabbed.toStdU16String()),
            ClipboardData::registered(kShapesTagFormatName, bytesOf(shapesTag))};
}

Formats picture(const QImage &image)
{
    ClipboardData dib;
    dib.format = CF_DIB;
    dib.bytes = packedDibBytes(image);
    return {ClipboardData::registered(kPngFormatName, pngBytes(image)), dib};
}

Formats files(const QStringList &paths)
{
    ClipboardData drop;
    drop.format = CF_HDROP;
    drop.bytes = dropFilesBytes(paths);
    return {drop};
}

void markPrivate(Formats &formats)
{
    // The format's presence is the request; its data is a DWORD that nobody reads.
    formats.push_back(ClipboardData::registered(kExcludeFromMonitorFormatName, {0, 0, 0, 0}));
}

} // namespace clipboardcontent
