/*
 * Turns Qt values into the lists of clipboard formats that one copy offers. Each builder returns a
 * fresh list, with the richer format first where there are several, and a caller may add the
 * privacy mark to it before handing it to the clipboard. Text is converted to UTF-16 for plain
 * text and to UTF-8 for HTML.
 */
#include "clipboardcontent.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace clipboardcontent {

// The header declares both names extern; without that, const would keep them local to one source
// file.
const char16_t kShapesTagFormatName[] = u"Varnex Shapes Tag";
const char16_t kExcludeFromMonitorFormatName[] = u"ExcludeClipboardContentFromMonitorProcessing";

namespace {

using kplatform::control::ClipboardData;

std::vector<unsigned char> bytesOf(const QByteArray &data)
{
    return std::vector<unsigned char>(data.begin(), data.end());
}

} // namespace

Formats text(const QString &text)
{
    return {ClipboardData::unicodeText(text.toStdU16String())};
}

Formats html(const QString &fragment, const QString &plainText)
{
    return {ClipboardData::html(fragment.toStdString()), ClipboardData::unicodeText(plainText.toStdU16String())};
}

Formats table(const QList<QStringList> &rows)
{
    QString cells;
    QString tabbed;
    for (const QStringList &row : rows) {
        cells += QStringLiteral("<tr>");
        // Cells are escaped so that "<" or "&" in a cell stays text in the table.
        for (const QString &cell : row)
            cells += QStringLiteral("<td>") + cell.toHtmlEscaped() + QStringLiteral("</td>");
        cells += QStringLiteral("</tr>");
        // A row of Region and Q3 becomes "Region", a tab, "Q3" and a line break; the last row ends
        // with a break too.
        tabbed += row.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    }
    const QByteArray shapesTag =
        QJsonDocument(QJsonObject{{QStringLiteral("shapesTag"), QStringLiteral("table")}})
            .toJson(QJsonDocument::Compact);
    return {ClipboardData::html((QStringLiteral("<table>") + cells + QStringLiteral("</table>")).toStdString()),
            ClipboardData::unicodeText(tabbed.toStdU16String()),
            ClipboardData::registered(kShapesTagFormatName, bytesOf(shapesTag))};
}

Formats picture(const QImage &image)
{
    return {ClipboardData::png(image), ClipboardData::dib(image)};
}

Formats files(const QStringList &paths)
{
    std::vector<std::u16string> names;
    // The order of the paths is kept, and an empty list gives a file list without names.
    for (const QString &path : paths)
        names.push_back(path.toStdU16String());
    return {ClipboardData::fileList(names)};
}

void markPrivate(Formats &formats)
{
    // The format's presence is the request; its data is a DWORD that nobody reads.
    formats.push_back(ClipboardData::registered(kExcludeFromMonitorFormatName, {0, 0, 0, 0}));
}

} // namespace clipboardcontent
