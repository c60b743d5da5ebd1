/*
 * Checks how HistoryView turns a list answer into rows and how it prints rows as a text table.
 * fromListAnswer takes the order, time, tags and folder from the answer and fills in type, source
 * and text from an itemdata file under the history folder. The helpers write such files and build
 * answer rows. The table test fills its rows by hand, so it does not depend on the reading half.
 */
#include "historyview.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

const QString kText = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kTable = QStringLiteral("fedcba9876543210fedcba9876543210");
const QString kFolder = QStringLiteral("{6f1c2b9e-1d1a-4c77-9d5e-2f4c1b0a9e11}");

// Tags and folder names travel in the answer as base64 of their UTF-8 bytes.
QString base64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// Puts the record at historyFolder/md5/itemdata, where fromListAnswer looks for it. An ASSERT
// leaves just this helper, so after a failed write the calling test goes on and then fails on its
// rows too.
void writeItemData(const QString &historyFolder, const QString &md5, const QJsonObject &record)
{
    ASSERT_TRUE(QDir().mkpath(historyFolder + QLatin1Char('/') + md5));
    QFile file(historyFolder + QLatin1Char('/') + md5 + QStringLiteral("/itemdata"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(record).toJson());
}

// Builds an item row with its time as a string of milliseconds. showstate is 3 for an item inside
// a folder and 2 for one outside.
QVariantMap itemRow(const QString &md5, qint64 time, const QString &tags = QString(), const QString &folder = QString())
{
    return {{QStringLiteral("md5"), md5},
            {QStringLiteral("tag"), base64(tags)},
            {QStringLiteral("timestamp"), QString::number(time)},
            {QStringLiteral("folderid"), folder},
            {QStringLiteral("showstate"), folder.isEmpty() ? 2 : 3}};
}

} // namespace

TEST(HistoryView, CompletesItemRowsFromTheirItemDataAndShowsFolders)
{
    QTemporaryDir dir;
    writeItemData(dir.path(), kText,
                  {{QStringLiteral("md5"), kText}, {QStringLiteral("type"), 2}, {QStringLiteral("source"), QStringLiteral("zolq.exe")},
                   {QStringLiteral("realText"), QStringLiteral("Quarterly figures")}});
    writeItemData(dir.path(), kTable,
                  {{QStringLiteral("md5"), kTable}, {QStringLiteral("type"), 0x21}, {QStringLiteral("source"), QStringLiteral("qir.exe")},
                   {QStringLiteral("realText"), QStringLiteral("Region\tQ3\nNorth\t120")}});
    QVariantMap text = itemRow(kText, 1700000000000);
    text.insert(QStringLiteral("favorite"), true);
    const QVariantMap folder = {{QStringLiteral("folderid"), kFolder},
                                {QStringLiteral("folder"), base64(QStringLiteral("Reports"))},
                                {QStringLiteral("timestamp"), 1700000001000.0},
                                {QStringLiteral("count"), 1.0},
                                {QStringLiteral("type"), 0}};
    // Four rows: an item, a folder, an item in that folder, and an item with no itemdata. The
    // folder's time is a double while the items' times are strings; both must come out as whole
    // milliseconds.
    const QVariantMap answer = {
        {QStringLiteral("totalCnt"), 4},
        {QStringLiteral("data"), QVariantList{text, folder, itemRow(kTable, 1700000002000, QStringLiteral("q3;work"), kFolder),
                                              itemRow(QStringLiteral("00000000000000000000000000000000"), 5)}}};

    const QList<HistoryRow> rows = HistoryView::fromListAnswer(answer, dir.path());
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(HistoryView::totalCount(answer), 4);

    EXPECT_EQ(rows[0].number, 1);
    EXPECT_EQ(rows[0].md5, kText);
    EXPECT_EQ(rows[0].type, 2);
    EXPECT_EQ(rows[0].source, QStringLiteral("zolq.exe"));
    EXPECT_EQ(rows[0].text, QStringLiteral("Quarterly figures"));
    EXPECT_EQ(rows[0].time, 1700000000000);
    EXPECT_TRUE(rows[0].favorite);
    EXPECT_TRUE(rows[0].tags.isEmpty());

    EXPECT_TRUE(rows[1].isFolder);
    EXPECT_EQ(rows[1].folderId, kFolder);
    EXPECT_EQ(rows[1].text, QStringLiteral("Reports"));
    EXPECT_EQ(rows[1].count, 1);
    EXPECT_EQ(rows[1].time, 1700000001000);

    // The tag value is decoded to "q3;work" and split at the semicolon.
    EXPECT_EQ(rows[2].tags, (QStringList{QStringLiteral("q3"), QStringLiteral("work")}));
    EXPECT_EQ(rows[2].folderName, QStringLiteral("Reports")) << "the folder's name from its row in the same list";
    EXPECT_FALSE(rows[2].favorite);

    EXPECT_EQ(rows[3].type, 0) << "an item without its itemdata";
    EXPECT_TRUE(rows[3].source.isEmpty());
}

// Puts a readable itemdata outside the history folder and lists items with malformed md5 values.
// If "../outside/x" were joined to the history path, the row would show "secret". The row itself
// must stay in the list, with its text empty.
TEST(HistoryView, OnlyAnItemMd5NamesAnItemFolder)
{
    // A value from the add-on's answer names a folder of the disk only when it is an md5.
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("outside"));
    writeItemData(outside, QStringLiteral("x"), {{QStringLiteral("type"), 2}, {QStringLiteral("realText"), QStringLiteral("secret")}});
    const QString history = dir.filePath(QStringLiteral("history"));
    // The folder has to exist, or a path through it and back up with ".." would not resolve and
    // that case would prove nothing.
    QDir().mkpath(history);
    const struct
    {
        const char *name;
        QString md5;
        bool valid;
    } cases[] = {
        {"an md5", kText, true},
        {"upper-case digits", kText.toUpper(), false},
        {"31 digits", kText.left(31), false},
        {"a path that climbs out", QStringLiteral("../outside/x"), false},
        {"empty", QString(), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HistoryView::isItemMd5(c.md5), c.valid) << c.name;
        const QVariantMap answer = {{QStringLiteral("data"), QVariantList{itemRow(c.md5, 1)}}};
        const QList<HistoryRow> rows = HistoryView::fromListAnswer(answer, history);
        ASSERT_EQ(rows.size(), 1) << c.name;
        // The valid md5 gives an empty text as well, because the history folder holds no itemdata
        // for it.
        EXPECT_TRUE(rows[0].text.isEmpty()) << c.name;
    }
}

// The type is a set of bits whose names are joined by "+". 0x21 is 0x1 and 0x20, so "html+table";
// 0x82 is 0x2 and 0x80, so "text+equation"; 0 has no bit set and gives "?".
TEST(HistoryView, TypeNamesNameEachKindBit)
{
    const struct
    {
        int type;
        const char *name;
    } cases[] = {{0x2, "text"},    {0x1, "html"},          {0x21, "html+table"}, {0x4, "picture"},
                 {0x10000, "object"}, {0x82, "text+equation"}, {0x100, "folder"},   {0x10, "page"},
                 {0x40, "chart"},  {0, "?"}};
    for (const auto &c : cases)
        EXPECT_EQ(HistoryView::typeName(c.type), QString::fromLatin1(c.name)) << c.type;
}

TEST(HistoryView, TableHasAColumnEachAndOneLinePerRow)
{
    HistoryRow text;
    text.number = 1;
    text.md5 = kText;
    text.type = 2;
    text.source = QStringLiteral("zolq.exe");
    // A time of today is printed as hh:mm:ss; the folder's date further down lies in the past and
    // is printed with its day.
    text.time = QDateTime::currentMSecsSinceEpoch();
    // Holds a line break and is longer than its column: the break must become a space, and the cut
    // must be shown by "...".
    text.text = QStringLiteral("A long text\nover two lines that goes on and on well past the column's width");
    text.favorite = true;
    text.tags = QStringList{QStringLiteral("q3")};
    HistoryRow folder;
    folder.number = 2;
    folder.isFolder = true;
    folder.type = 0x100;
    folder.text = QStringLiteral("Reports");
    folder.count = 2;
    folder.time = QDateTime(QDate(2024, 3, 1), QTime(9, 30)).toMSecsSinceEpoch();
    HistoryRow picture;
    picture.number = 3;
    picture.md5 = kTable;
    picture.type = 4;
    picture.folderId = kFolder;
    picture.folderName = QStringLiteral("Reports");

    // Skipping empty parts drops what follows the last line break, which leaves the header and
    // three rows.
    const QStringList lines = HistoryView::table({text, folder, picture}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].simplified().startsWith(QStringLiteral("# md5 type source time text notes"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("01234567  text"))) << lines[1].toStdString();
    EXPECT_FALSE(lines[1].contains(kText)) << "the md5 is shown by its first 8 digits";
    EXPECT_TRUE(lines[1].contains(QStringLiteral("A long text over two lines"))) << "one line per row";
    EXPECT_TRUE(lines[1].contains(QStringLiteral("...")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("collected, tags: q3")));
    EXPECT_TRUE(lines[1].contains(QDateTime::fromMSecsSinceEpoch(text.time).toString(QStringLiteral("hh:mm:ss"))));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("(folder)"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("2024-03-01 09:30")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("2 items")));
    // The picture has no text of its own, so its type in brackets is printed in that column.
    EXPECT_TRUE(lines[3].contains(QStringLiteral("(picture)")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("in folder \"Reports\"")));
    // The columns line up: every row's md5 starts where the header's does.
    const int md5Column = lines[0].indexOf(QStringLiteral("md5"));
    // Compared for the two items; the folder row between them has no md5.
    EXPECT_EQ(lines[1].indexOf(QStringLiteral("01234567")), md5Column);
    EXPECT_EQ(lines[3].indexOf(QStringLiteral("fedcba98")), md5Column);
}
