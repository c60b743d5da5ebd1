/*
 * Turns the add-on's list answer into rows and prints them as an aligned text table.
 * fromListAnswer takes the order, md5, folder, tags and time from the answer, and reads the type,
 * source and text of an item from its "itemdata" file under the folder the caller passes. table
 * then formats those rows without going back to the answer or the files. No rows are kept between
 * calls, so a row shows the state at the time of its listing.
 */
#include "historyview.h"

#include "pageclient.h"

#include <krt/krt.h>

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

const int kTextWidth = 44;

struct ItemRecord
{
    int type = 0;
    QString source;
    QString text;
};

// An md5 that fails the pattern, a file that cannot be opened and malformed JSON all end in the
// same default record: type 0 and empty strings, which the table shows as "?" and "-".
ItemRecord readItemRecord(const QString &historyFolder, const QString &md5)
{
    ItemRecord record;
    if (!HistoryView::isItemMd5(md5))
        return record;
    QFile file(historyFolder + QLatin1Char('/') + md5 + QStringLiteral("/itemdata"));
    if (!file.open(QIODevice::ReadOnly))
        return record;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    record.type = object.value(QStringLiteral("type")).toInt();
    record.source = object.value(QStringLiteral("source")).toString();
    record.text = object.value(QStringLiteral("realText")).toString();
    return record;
}

// One line of at most `width` characters: runs of white space become one blank.
QString oneLine(const QString &text, int width)
{
    // Line breaks go first, so that an item stays on one table line. With a width of 44, a text of
    // 50 characters becomes its first 41 and three dots.
    QString line = text.simplified();
    if (line.size() > width)
        line = line.left(width - 3) + QStringLiteral("...");
    return line;
}

QString notesOf(const HistoryRow &row)
{
    QStringList notes;
    if (row.isFolder) {
        notes << (row.count == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(row.count));
        return notes.join(QStringLiteral(", "));
    }
    if (row.favorite)
        notes << QStringLiteral("collected");
    // A folder that the answer did not list has no name here, so the first nine characters of its
    // id stand in.
    if (!row.folderId.isEmpty())
        notes << QStringLiteral("in folder ") +
                     (row.folderName.isEmpty() ? row.folderId.left(9) : QStringLiteral("\"%1\"").arg(row.folderName));
    if (!row.tags.isEmpty())
        notes << QStringLiteral("tags: ") + row.tags.join(QStringLiteral(", "));
    return notes.join(QStringLiteral(", "));
}

} // namespace

QString HistoryView::historyFolder()
{
    return krt::dirs::officeHome() + QStringLiteral("/fabroclipboard/default");
}

bool HistoryView::isItemMd5(const QString &md5)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    return pattern.match(md5).hasMatch();
}

int HistoryView::totalCount(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("totalCnt")).toInt();
}

QList<HistoryRow> HistoryView::fromListAnswer(const QVariantMap &answer, const QString &historyFolder)
{
    QList<HistoryRow> rows;
    QHash<QString, QString> folderNames;
    for (const QVariant &value : answer.value(QStringLiteral("data")).toList()) {
        const QVariantMap entry = value.toMap();
        HistoryRow row;
        row.number = rows.size() + 1;
        if (!entry.contains(QStringLiteral("md5"))) {
            // A folder stands among the items with its name in base64.
            row.isFolder = true;
            row.type = 0x100;
            row.folderId = entry.value(QStringLiteral("folderid")).toString();
            row.text = PageClient::decodeBase64Text(entry.value(QStringLiteral("folder")));
            row.folderName = row.text;
            // Milliseconds since the epoch outgrow a 32-bit integer; a double holds them exactly.
            row.time = static_cast<qint64>(entry.value(QStringLiteral("timestamp")).toDouble());
            row.count = entry.value(QStringLiteral("count")).toInt();
            folderNames.insert(row.folderId, row.folderName);
            rows.append(row);
            continue;
        }
        row.md5 = entry.value(QStringLiteral("md5")).toString();
        row.folderId = entry.value(QStringLiteral("folderid")).toString();
        row.time = entry.value(QStringLiteral("timestamp")).toString().toLongLong();
        row.favorite = entry.value(QStringLiteral("favorite")).toBool();
        const QString tags = PageClient::decodeBase64Text(entry.value(QStringLiteral("tag")));
        // "a;;b" gives the two tags a and b, and an empty text gives none.
        row.tags = tags.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        const ItemRecord record = readItemRecord(historyFolder, row.md5);
        row.type = record.type;
        row.source = record.source;
        row.text = record.text;
        rows.append(row);
    }
    // Names are filled in after the loop because an item may stand before its folder in the
    // answer.
    for (HistoryRow &row : rows) {
        if (!row.isFolder && !row.folderId.isEmpty())
            row.folderName = folderNames.value(row.folderId);
    }
    return rows;
}

QString HistoryView::typeName(int type)
{
    // The folder value is compared whole and first: it is not among the bits below and would
    // otherwise come out as "?".
    if (type == 0x100)
        return QStringLiteral("folder");
    static const struct
    {
        int bit;
        const char *name;
    } kinds[] = {{0x1, "html"},   {0x2, "text"},  {0x4, "picture"},   {0x10, "page"},
                 {0x20, "table"}, {0x40, "chart"}, {0x80, "equation"}, {0x10000, "object"}};
    QStringList names;
    // Names follow the order of the array: 0x21 has 0x1 and 0x20 set and gives "html+table".
    for (const auto &kind : kinds) {
        if (type & kind.bit)
            names << QString::fromLatin1(kind.name);
    }
    return names.isEmpty() ? QStringLiteral("?") : names.join(QLatin1Char('+'));
}

QString HistoryView::timeText(qint64 msecs)
{
    if (msecs <= 0)
        return QStringLiteral("-");
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(msecs);
    if (time.date() == QDate::currentDate())
        return time.toString(QStringLiteral("hh:mm:ss"));
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

QString HistoryView::table(const QList<HistoryRow> &rows)
{
    QList<QStringList> cells;
    cells << QStringList{QStringLiteral("#"), QStringLiteral("md5"), QStringLiteral("type"),
                         QStringLiteral("source"), QStringLiteral("time"), QStringLiteral("text"),
                         QStringLiteral("notes")};
    for (const HistoryRow &row : rows) {
        QString text = row.text;
        // The picture bit may be combined with others, while 0x10000 must be the whole type; text,
        // where there is any, wins over the placeholder.
        if (text.isEmpty() && (row.type & 0x4 || row.type == 0x10000))
            text = QStringLiteral("(picture)");
        cells << QStringList{QString::number(row.number),
                             row.isFolder ? QStringLiteral("(folder)") : row.md5.left(8),
                             typeName(row.type),
                             row.source.isEmpty() ? QStringLiteral("-") : row.source,
                             timeText(row.time),
                             oneLine(text, kTextWidth),
                             notesOf(row)};
    }
    // The headings are the first line of the cells, so they count in the widths too: a column is
    // never narrower than its title.
    QVector<int> widths(cells.first().size(), 0);
    for (const QStringList &line : cells) {
        for (int i = 0; i < line.size(); ++i)
            widths[i] = qMax(widths[i], line[i].size());
    }
    QString out;
    for (const QStringList &line : cells) {
        QString text = QStringLiteral("  ");
        for (int i = 0; i < line.size(); ++i) {
            const bool last = i + 1 == line.size();
            // Numbers stand right, everything else left; the last column is not padded.
            text += i == 0 ? line[i].rightJustified(widths[i]) : last ? line[i] : line[i].leftJustified(widths[i]);
            if (!last)
                text += QStringLiteral("  ");
        }
        // A row without notes would otherwise end in the padding of its text column and the gap
        // after it.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        out += text + QLatin1Char('\n');
    }
    return out;
}
