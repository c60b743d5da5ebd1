/*
 * Checks how an item's record is kept as JSON in the file itemdata, inside a folder named by the
 * item's md5. A test either writes with writeItemData and reads back with readItemData, or plants
 * raw JSON with writeFile and looks at what loading makes of it. The file on disk is the state
 * that the steps of a test share, so their order matters. writeItemData does not create the item's
 * folder, which is why mkpath comes before each write that is meant to succeed.
 */
#include <gtest/gtest.h>

#include "itemtestsupport.h"
#include "storagetestsupport.h"
#include "testsupport.h"

#include "itemdata.h"
#include "itemfolders.h"
#include "kxmultiitemdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

const char kMd5[] = "00112233445566778899aabbccddeeff";

QString md5()
{
    return QLatin1String(kMd5);
}

// The md5 is appended without a slash, so this relies on getDefaultItemDir() ending in one.
QString historyItemFile(const QString &name = QStringLiteral("itemdata"))
{
    return getDefaultItemDir() + md5() + QStringLiteral("/") + name;
}

// Text that does not parse gives an empty object, so a broken file shows up as failed comparisons
// and not as a crash.
QJsonObject readObject(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// Every field the record stores gets a value other than its default, so a field lost on the way to
// the file or back cannot pass unnoticed. Tests that need an unmarked item must clear deletemark
// themselves.
clpbrd::KxMultiItemData textItem()
{
    clpbrd::KxMultiItemData item;
    item.md5 = md5();
    item.type = 0x2;
    // Umlauts, quotes and a line break have to be encoded or escaped in JSON, so a lossy round
    // trip would show here.
    item.content = QStringLiteral("Grüße, \"quoted\"\nand a second line");
    item.source = QStringLiteral("zolq.exe");
    // Too large for 32 bits, yet below 2^53, so a JSON number held as a double still keeps every
    // digit.
    item.time = 1712345678901234LL;
    item.realText = QStringLiteral("Grüße");
    item.deletemark = true;
    // The tag and the folder id are filled only to show that they do not reach the record.
    item.tag = QStringLiteral("kept;elsewhere");
    item.folderid = QStringLiteral("{6c7ea8a8-b3b6-4a3e-8a61-1a0c5a1f2b3c}");
    return item;
}

class ItemDataTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so the root exists before the test body
    // starts and outlives the objects declared in it.
    testsupport::TemporaryRoot m_root;
};

TEST_F(ItemDataTest, AWrittenRecordReadsBackFieldForField)
{
    const clpbrd::KxMultiItemData item = textItem();
    QDir().mkpath(getDefaultItemDir() + md5());
    ASSERT_TRUE(writeItemData(&item));

    const QJsonObject written = readObject(historyItemFile());
    // keys() returns the names sorted, so this list has to stay alphabetical. The comparison is
    // exact: a field added to the record must be added here too.
    EXPECT_EQ(written.keys(), (QStringList{QStringLiteral("content"), QStringLiteral("deletemark"),
                                           QStringLiteral("md5"), QStringLiteral("realText"),
                                           QStringLiteral("source"), QStringLiteral("time"),
                                           QStringLiteral("type"), QStringLiteral("version")}));
    EXPECT_EQ(written.value(QStringLiteral("version")).toInt(), 1);
    // The mark has to be stored as a number, because toInt() on a JSON true would give 0.
    EXPECT_EQ(written.value(QStringLiteral("deletemark")).toInt(), 1);
    // Looks at the raw bytes, since a parsed value could not tell plain digits from an exponent
    // such as 1.7e15.
    EXPECT_TRUE(readFile(historyItemFile()).contains("\"time\":1712345678901234"));

    const std::unique_ptr<clpbrd::KxMultiItemData> read = readItemData(md5(), false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->md5, item.md5);
    EXPECT_EQ(read->type, item.type);
    EXPECT_EQ(read->content, item.content);
    EXPECT_EQ(read->source, item.source);
    EXPECT_EQ(read->time, item.time);
    EXPECT_EQ(read->realText, item.realText);
    EXPECT_TRUE(read->deletemark);
    EXPECT_EQ(read->version, 1);
    // The stores keep these.
    EXPECT_EQ(read->tag, QString());
    EXPECT_EQ(read->folderid, QString());
    EXPECT_TRUE(hasHistoryItemData(md5()));
    EXPECT_TRUE(loadHistoryItemData(md5()));
}

// A capture completes its item in a folder of its own: the record goes there,
// byte for byte what the item's folder gets, and nothing into the item's.
TEST_F(ItemDataTest, ACapturesRecordGoesIntoItsStagingFolder)
{
    const clpbrd::KxMultiItemData item = textItem();
    QDir().mkpath(getDefaultItemDir() + md5());
    ASSERT_TRUE(writeItemData(&item));
    const QByteArray synced = readFile(historyItemFile());
    // With the first record gone, its absence at the end proves that the staged write did not
    // touch the item's own folder.
    ASSERT_TRUE(QFile::remove(historyItemFile()));

    const QString staging = getDefaultItemDir() + QStringLiteral("capture-staging");
    QDir().mkpath(staging);
    {
        // While this object lives, writing and reading this md5 both go to the staging folder. The
        // inner braces limit its life to that one write and read.
        const StagedItemFolder staged(md5(), staging);
        ASSERT_TRUE(writeItemData(&item));
        const std::unique_ptr<clpbrd::KxMultiItemData> read = readItemData(md5(), false);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->realText, item.realText);
    }
    EXPECT_EQ(readFile(staging + QStringLiteral("/itemdata")), synced);
    EXPECT_FALSE(QFileInfo::exists(historyItemFile()));
}

// A field of the wrong JSON type is not converted but takes its default, and even text that is no
// JSON still gives a record. Null is kept for other cases, such as a missing file.
TEST_F(ItemDataTest, FieldsOfAnotherTypeOrMissingTakeTheirDefaults)
{
    struct Case
    {
        const char *name;
        const char *text;
        int type;
        QString md5;
        qint64 time;
        bool deletemark;
        int version;
    };
    // Times are cut toward zero, 1500.9 to 1500 and -1.7 to -1, while 1e300 fits no 64-bit integer
    // and gives 0. Version and delete mark keep only their low byte: 257 is 0x101 and leaves 1,
    // 256 is 0x100 and leaves 0, so the mark reads as false.
    const Case cases[] = {
        // The upgrade gives them version 1 in memory.
        {"not JSON", "not json at all", 0, QString(), 0, false, 1},
        {"a JSON array", "[1, 2]", 0, QString(), 0, false, 1},
        {"texts where numbers belong",
         R"({"version": 1, "type": "5", "md5": 7, "time": "12", "deletemark": "1"})", 0, QString(), 0, false, 1},
        {"a fractional time is cut toward zero", R"({"version": 1, "time": 1500.9})", 0, QString(), 1500, false,
         1},
        {"a negative fractional time", R"({"version": 1, "time": -1.7})", 0, QString(), -1, false, 1},
        {"a time no integer holds", R"({"version": 1, "time": 1e300})", 0, QString(), 0, false, 1},
        {"a missing time", R"({"version": 1, "md5": "abc"})", 0, QStringLiteral("abc"), 0, false, 1},
        {"one byte each", R"({"version": 257, "deletemark": 256, "type": 2})", 2, QString(), 0, false, 1},
        {"delete mark set", R"({"version": 1, "deletemark": 1})", 0, QString(), 0, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Loading may write an upgraded record back, so each row starts by planting its own text
        // again.
        writeFile(historyItemFile(), c.text);
        const std::unique_ptr<clpbrd::KxMultiItemData> read = readItemData(md5(), false);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->type, c.type);
        EXPECT_EQ(read->md5, c.md5);
        EXPECT_EQ(read->time, c.time);
        EXPECT_EQ(read->deletemark, c.deletemark);
        EXPECT_EQ(read->version, c.version);
        // No row supplies these three texts, so they have to come out empty throughout.
        EXPECT_EQ(read->content, QString());
        EXPECT_EQ(read->source, QString());
        EXPECT_EQ(read->realText, QString());
    }
}

// Loading is not read-only: a JSON object with a version below 1 is upgraded in memory and then
// saved. Text that is no object also reports version 1 in memory, but its file keeps its bytes.
TEST_F(ItemDataTest, AnOlderRecordIsUpgradedAndWrittenBackOnce)
{
    struct Case
    {
        const char *name;
        const char *text;
        int loadedType;
        int loadedVersion;
        bool rewritten;
    };
    // Type 32 is 0x20 and becomes 0x10000 only while the version is missing or 0. With version 2
    // it stays 0x20, and a type of 2 is left alone although its record still gains the version.
    const Case cases[] = {
        {"a table without version becomes an object", R"({"md5": "m", "type": 32, "content": "c"})", 0x10000, 1,
         true},
        {"a table of version 0 becomes an object", R"({"md5": "m", "type": 32, "version": 0})", 0x10000, 1, true},
        {"another type keeps its type", R"({"md5": "m", "type": 2})", 2, 1, true},
        {"a newer record stays as it is", R"({"md5": "m", "type": 32, "version": 2})", 0x20, 2, false},
        {"text that is no object stays as it is", "{broken", 0, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(historyItemFile(), c.text);
        const std::unique_ptr<clpbrd::KxMultiItemData> read = readItemData(md5(), false);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->type, c.loadedType);
        EXPECT_EQ(read->version, c.loadedVersion);
        const QByteArray after = readFile(historyItemFile());
        if (!c.rewritten) {
            EXPECT_EQ(after, QByteArray(c.text));
            continue;
        }
        const QJsonObject object = QJsonDocument::fromJson(after).object();
        EXPECT_EQ(object.value(QStringLiteral("version")).toInt(), 1);
        // The file must hold the upgraded type. If only the version were saved, the old type would
        // stay for good, because version 1 is not upgraded again.
        EXPECT_EQ(object.value(QStringLiteral("type")).toInt(), c.loadedType);
        EXPECT_EQ(object.value(QStringLiteral("md5")).toString(), QStringLiteral("m"));
        // Loading the upgraded record again changes nothing.
        ASSERT_TRUE(readItemData(md5(), false));
        EXPECT_EQ(readFile(historyItemFile()), after);
    }
}

TEST_F(ItemDataTest, TheUpgradeTableHoldsOneStepToVersionOne)
{
    const QMap<int, ItemDataUpgrader> &upgraders = itemDataUpgraders();
    EXPECT_EQ(upgraders.keys(), QList<int>{1});
    // The same address twice means that the function hands out one shared table and not a copy per
    // call.
    EXPECT_EQ(&upgraders, &itemDataUpgraders());
    clpbrd::KxMultiItemData item;
    item.type = 0x20;
    // The step checks the version itself: at version 1 the type 0x20 survives, although the same
    // type at version 0 would become 0x10000.
    item.version = 1;
    upgraders.value(1)(item);
    EXPECT_EQ(item.type, 0x20);
}

// The md5 in the file wins over the folder's name, so the two can differ after loading. Code that
// needs the folder's identity has to compare them.
TEST_F(ItemDataTest, TheLoadedMd5IsTheFilesNotTheFolders)
{
    writeFile(historyItemFile(), R"({"md5": "ffffffffffffffffffffffffffffffff", "version": 1})");
    const std::unique_ptr<clpbrd::KxMultiItemData> read = readItemData(md5(), false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->md5, QStringLiteral("ffffffffffffffffffffffffffffffff"));
}

TEST_F(ItemDataTest, ACollectedRecordNeedsASignedInUser)
{
    // The collected record is planted before anyone is signed in, so the failed reads come from
    // the missing user and not from a missing file. The md5 texts "c" and "h" tell later which of
    // the two files was read.
    writeFile(getUserCollectDir(QStringLiteral("u5")) + md5() + QStringLiteral("/itemdata"),
              R"({"md5": "c", "version": 1})");
    writeFile(historyItemFile(), R"({"md5": "h", "version": 1})");
    EXPECT_FALSE(readItemData(md5(), true));
    EXPECT_FALSE(hasItemData(md5(), true));

    testsupport::SignedInUser user(QStringLiteral("u5"));
    const std::unique_ptr<clpbrd::KxMultiItemData> collected = loadCollectItemData(md5());
    ASSERT_TRUE(collected);
    EXPECT_EQ(collected->md5, QStringLiteral("c"));
    // Signing in adds the collected record but does not hide the history record of the same md5.
    EXPECT_EQ(loadHistoryItemData(md5())->md5, QStringLiteral("h"));
}

TEST_F(ItemDataTest, AMissingFileOrARefusedMd5GivesNoRecord)
{
    EXPECT_FALSE(readItemData(md5(), false));
    EXPECT_FALSE(hasHistoryItemData(md5()));
    // An item folder elsewhere, reachable only by climbing out of the history.
    writeFile(getClipboardHomeDir() + QStringLiteral("itemdata"), R"({"md5": "outside", "version": 1})");
    // The empty id would name the history directory itself, and the last id is kMd5 in upper case.
    // Neither may give a record.
    for (const char *id : {"..", "../", "", "00112233445566778899AABBCCDDEEFF"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(readItemData(QLatin1String(id), false));
    }
}

TEST_F(ItemDataTest, ACollectedItemIsWrittenIntoItsHistoryFolderOnly)
{
    testsupport::SignedInUser user(QStringLiteral("u5"));
    const QString collectFolder = getUserCollectDir(QStringLiteral("u5")) + md5();
    QDir().mkpath(collectFolder);
    const clpbrd::KxMultiItemData item = textItem();

    // The existing collect folder is no substitute: without a history folder the write fails, and
    // it creates neither that folder nor a file elsewhere.
    EXPECT_FALSE(writeItemData(&item));
    EXPECT_FALSE(QFileInfo::exists(getDefaultItemDir() + md5()));
    EXPECT_FALSE(QFileInfo::exists(collectFolder + QStringLiteral("/itemdata")));

    QDir().mkpath(getDefaultItemDir() + md5());
    EXPECT_TRUE(writeItemData(&item));
    EXPECT_TRUE(QFileInfo::exists(historyItemFile()));
    EXPECT_FALSE(QFileInfo::exists(collectFolder + QStringLiteral("/itemdata")));
}

TEST_F(ItemDataTest, AWriteThatCannotHappenReportsFalseAndKeepsTheOldRecord)
{
    EXPECT_FALSE(writeItemData(nullptr));
    clpbrd::KxMultiItemData item = textItem();
    // A climbing path in place of an md5 must be refused, since the md5 becomes part of the path.
    item.md5 = QStringLiteral("../default");
    EXPECT_FALSE(writeItemData(&item));

    // A folder in the file's place: nothing can replace it.
    QDir().mkpath(historyItemFile());
    // The md5 is valid again and mkpath also made the item's folder, so only the directory in the
    // file's place can make this write fail.
    item.md5 = md5();
    EXPECT_FALSE(writeItemData(&item));
    EXPECT_TRUE(QFileInfo(historyItemFile()).isDir());
}

TEST_F(ItemDataTest, TheDeleteMarkIsWrittenThroughTheRecord)
{
    // Without a record there is nothing to mark, and the call must not create one.
    EXPECT_FALSE(writeItemDeleteMark(md5(), true));
    EXPECT_FALSE(QFileInfo::exists(historyItemFile()));

    clpbrd::KxMultiItemData item = textItem();
    // textItem() sets the mark, so it is cleared first to make the change visible.
    item.deletemark = false;
    QDir().mkpath(getDefaultItemDir() + md5());
    ASSERT_TRUE(writeItemData(&item));
    EXPECT_TRUE(writeItemDeleteMark(md5(), true));
    EXPECT_EQ(readObject(historyItemFile()).value(QStringLiteral("deletemark")).toInt(), 1);
    // Setting the mark rewrites the file, so the other fields have to survive it.
    EXPECT_EQ(readObject(historyItemFile()).value(QStringLiteral("content")).toString(), item.content);
    EXPECT_TRUE(writeItemDeleteMark(md5(), false));
    EXPECT_FALSE(loadHistoryItemData(md5())->deletemark);
}

TEST_F(ItemDataTest, ADeleteMarkIsNeverWrittenIntoAnotherItemsRecord)
{
    // Folder A's record claims to be B's; B has its own record.
    const QString a = md5();
    const QString b = QStringLiteral("ffeeddccbbaa99887766554433221100");
    clpbrd::KxMultiItemData item = textItem();
    item.md5 = b;
    item.deletemark = false;
    QDir().mkpath(getDefaultItemDir() + b);
    ASSERT_TRUE(writeItemData(&item));
    const QByteArray recordOfB = readFile(getDefaultItemDir() + b + QStringLiteral("/itemdata"));
    // A's folder now holds a record whose md5 is B's. writeItemData picks its folder from the
    // item's md5, so marking A by loading, changing and writing back would end up in B's record
    // unless the md5 is compared first.
    writeFile(historyItemFile(), recordOfB);

    struct MarkCase
    {
        const char *name;
        QString folder;
    };
    for (const MarkCase &mark : {MarkCase{"the record that names another item", a},
                                 MarkCase{"a folder that is no md5", QStringLiteral("not an md5")}}) {
        SCOPED_TRACE(mark.name);
        EXPECT_FALSE(writeItemDeleteMark(mark.folder, true));
    }
    EXPECT_EQ(readFile(getDefaultItemDir() + b + QStringLiteral("/itemdata")), recordOfB) << "B's record is B's";
    EXPECT_EQ(readFile(historyItemFile()), recordOfB) << "A's folder is not rewritten either";
    // The refusals above are not due to B's record being unwritable: under its own folder name the
    // same record accepts the mark.
    EXPECT_TRUE(writeItemDeleteMark(b, true)) << "B's own record takes the mark";
    EXPECT_TRUE(loadHistoryItemData(b)->deletemark);
}

} // namespace
