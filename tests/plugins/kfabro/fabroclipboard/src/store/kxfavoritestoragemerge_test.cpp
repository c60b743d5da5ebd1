/*
 * Checks how mergeRecord folds another computer's copy of the favourites file into the open store,
 * with a third file as the copy both began from. Raw connections fill the files, the merge runs on
 * the store, and the store's own raw connection reads back what is left. Items are settled by
 * comparing the times of rows and tombstones, the other tables tried here by comparing both sides
 * with the base. Ids whose deletion came from the other computer are collected in m_taken. The
 * last tests cover copies that cannot be read, a store without item tombstones and the removal of
 * a recorded item.
 */
#include <gtest/gtest.h>

#include "storagetestsupport.h"

#include "kxlocalfavoritestorage.h"

#include <QFile>

#include <memory>

namespace {

using clpbrd::KxLocalFavoriteStorage;
using testsupport::RawSqlite;
using testsupport::StoreTest;

// One id serves all the item tests, so that a row in one copy and a tombstone in another meet on
// the same key.
const QString kItem = QStringLiteral("0123456789abcdef0123456789abcdef");

// This computer's record (the store under test) beside the copy another
// computer uploaded and the copy both began from.
class RecordMergeTest : public StoreTest<KxLocalFavoriteStorage>
{
protected:
    // Both copies are made by the store class itself, so they carry its full schema,
    // deletestorage_v0 included, before a test writes to them.
    void SetUp() override
    {
        StoreTest::SetUp();
        m_otherPath = m_dir.filePath(QStringLiteral("other.db"));
        m_basePath = m_dir.filePath(QStringLiteral("base.db"));
        for (const QString &path : {m_otherPath, m_basePath}) {
            KxLocalFavoriteStorage copy;
            copy.open(path);
            ASSERT_TRUE(copy.isOpened());
            // Closed again so that the raw connection opened below is the one left holding the
            // file; tests later delete or overwrite it.
            copy.close();
        }
        m_other = std::make_unique<RawSqlite>(m_otherPath);
        m_base = std::make_unique<RawSqlite>(m_basePath);
    }

    // An empty writtenHere means that no write time is known for any row here, which leaves the
    // rows' own timestamps to decide.
    bool merge(const QHash<QString, qint64> &writtenHere = {})
    {
        return m_store.mergeRecord(m_otherPath, m_basePath, writtenHere, m_taken);
    }

    // Type and show state are fixed. The text names the side the row came from, so that the text
    // left after a merge tells whose row won.
    static void addRow(RawSqlite &copy, qint64 time, const QString &text)
    {
        copy.exec(QStringLiteral("INSERT INTO localstorage_v0 (id, type, realtext, timestamp, showstate) "
                                 "VALUES (?, 2, ?, ?, 2)"),
                  {kItem, text, time});
    }
    // A row and a tombstone for one id can stand in the same copy, as they live in separate
    // tables. The cases of an item collected again after its deletion depend on that.
    static void addTombstone(RawSqlite &copy, qint64 time)
    {
        copy.exec(QStringLiteral("INSERT INTO deletestorage_v0 (id, timestamp) VALUES (?, ?)"),
                  {kItem, time});
    }

    QString m_otherPath;
    QString m_basePath;
    // Held by pointer so that a test can drop the connection before it removes or rewrites the
    // file beneath it.
    std::unique_ptr<RawSqlite> m_other;
    std::unique_ptr<RawSqlite> m_base;
    QStringList m_taken;
};

// ---- Items: a row against a tombstone, by their times ----

struct ItemState
{
    qint64 row = -1;       // the row's timestamp; -1 none
    qint64 tombstone = -1; // -1 none
};

struct ItemCase
{
    // Doubles as the name of the generated test, so it must be unique and hold only letters,
    // digits and underscores.
    const char *name;
    ItemState ours;
    qint64 writtenHere; // when this computer wrote its row; 0 unknown
    ItemState theirs;
    const char *row;  // whose row is left: "ours", "theirs" or "" for none
    qint64 tombstone; // the tombstone left; -1 none
    bool taken;       // listed as a deletion made on the other computer
};

// A row counts as being as late as the latest of its timestamp, its writtenHere time and a
// tombstone beside it in the same copy. Their row of 100 beside a tombstone of 200 therefore beats
// our deletion at 150, but loses to ours at 300. The later of the two tombstones is what stays,
// also where a row outlives it. An id is listed as taken when their tombstone is later than
// anything here, even if no row was left here to remove.
const ItemCase kItemCases[] = {
    {"TheirDeletionRemovesAnOlderRow", {100, -1}, 0, {-1, 200}, "", 200, true},
    {"ARowWrittenHereAfterTheirDeletionStays", {100, -1}, 300, {-1, 200}, "ours", 200, false},
    {"ARowWrittenHereBeforeTheirDeletionGoes", {100, -1}, 150, {-1, 200}, "", 200, true},
    {"OurDeletionRemovesTheirOlderRow", {-1, 200}, 0, {100, -1}, "", 200, false},
    {"ARowCollectedAgainThereAfterOurDeletionComesIn", {-1, 150}, 0, {100, 200}, "theirs", 200, false},
    {"ARowCollectedAgainThereBeforeOurDeletionStaysOut", {-1, 300}, 0, {100, 200}, "", 300, false},
    {"ARowCollectedAgainHereOutlivesAnOlderDeletionThere", {100, 200}, 0, {-1, 150}, "ours", 200, false},
    {"TheirNewRowComesIn", {-1, -1}, 0, {100, -1}, "theirs", -1, false},
    {"TheirNewerRowReplacesOurs", {100, -1}, 0, {200, -1}, "theirs", -1, false},
    {"AtEqualTimesOurRowStays", {100, -1}, 0, {100, -1}, "ours", -1, false},
    {"ARowOnlyHereStays", {100, -1}, 0, {-1, -1}, "ours", -1, false},
    {"TheLaterOfTwoTombstonesStays", {-1, 100}, 0, {-1, 200}, "", 200, true},
    {"OurLaterTombstoneStays", {-1, 300}, 0, {-1, 200}, "", 300, false},
};

class RecordItemMergeTest : public RecordMergeTest, public ::testing::WithParamInterface<ItemCase>
{
};

// The base stays empty throughout: items are decided from the two sides' times alone.
TEST_P(RecordItemMergeTest, TheLaterOfRowAndTombstoneWins)
{
    const ItemCase &c = GetParam();
    if (c.ours.row >= 0)
        addRow(*m_raw, c.ours.row, QStringLiteral("ours"));
    if (c.ours.tombstone >= 0)
        addTombstone(*m_raw, c.ours.tombstone);
    if (c.theirs.row >= 0)
        addRow(*m_other, c.theirs.row, QStringLiteral("theirs"));
    if (c.theirs.tombstone >= 0)
        addTombstone(*m_other, c.theirs.tombstone);
    QHash<QString, qint64> writtenHere;
    // Zero means unknown here, so the id is kept out of the hash instead of being passed with a
    // time of 0.
    if (c.writtenHere > 0)
        writtenHere.insert(kItem, c.writtenHere);

    ASSERT_TRUE(merge(writtenHere));
    // With no row left the scalar is an invalid variant, which reads as an empty string and so
    // matches the "" of the case.
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT realtext FROM localstorage_v0 WHERE id = ?"), {kItem})
                  .toString(),
              QLatin1String(c.row));
    EXPECT_EQ(m_store.isItemExist(kItem), *c.row != '\0');
    const QVariant tombstone =
        m_raw->scalar(QStringLiteral("SELECT timestamp FROM deletestorage_v0 WHERE id = ?"), {kItem});
    // An invalid variant means that there is no tombstone and is turned into the -1 used by the
    // cases.
    EXPECT_EQ(tombstone.isValid() ? tombstone.toLongLong() : -1, c.tombstone);
    EXPECT_EQ(m_taken, c.taken ? QStringList{kItem} : QStringList());
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordItemMergeTest, ::testing::ValuesIn(kItemCases),
                         [](const ::testing::TestParamInfo<ItemCase> &info) { return info.param.name; });

// The insert leaves out folderid and userid, so both are NULL in the other copy and must arrive as
// NULL, not as empty strings or defaults.
TEST_F(RecordMergeTest, ARowComesInWithItsColumnsAsTheyAreThere)
{
    m_other->exec(
        QStringLiteral("INSERT INTO localstorage_v0 (id, tag, type, realtext, timestamp, showstate, used) "
                       "VALUES (?, 'red', 4, 'a picture', 100, 3, 1)"),
        {kItem});
    ASSERT_TRUE(merge());
    const auto rows =
        m_raw->rows(QStringLiteral("SELECT tag, folderid, type, realtext, timestamp, showstate, "
                                   "userid, used FROM localstorage_v0"));
    // Asserted rather than expected, because rows[0] is read next and would not exist in an empty
    // result.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (QVariantList{QStringLiteral("red"), QVariant(), 4LL, QStringLiteral("a picture"),
                                     100LL, 3LL, QVariant(), 1LL}))
        << "no column is left behind, and NULL stays NULL";
}

// ---- Tables without tombstones: against the copy both began from ----

struct FolderCase
{
    const char *name;
    const char *base; // the folder's name in each copy; "" for no folder
    const char *ours;
    const char *theirs;
    const char *left;
};

// If our name still equals the base, theirs is taken, a removal included; if ours differs from the
// base, ours stays whatever they did. Work, Work, Jobs gives Jobs, while Work, Jobs, Tasks keeps
// Jobs. A folder missing on our side but present in the base counts as our change, so it stays
// removed even if it was renamed there.
const FolderCase kFolderCases[] = {
    {"AddedThereComesIn", "", "", "Work", "Work"},
    {"RenamedThereIsRenamedHere", "Work", "Work", "Jobs", "Jobs"},
    {"RenamedHereStays", "Work", "Jobs", "Work", "Jobs"},
    {"RenamedOnBothKeepsOurs", "Work", "Jobs", "Tasks", "Jobs"},
    {"RemovedThereGoes", "Work", "Work", "", ""},
    {"RemovedThereButRenamedHereStays", "Work", "Jobs", "", "Jobs"},
    {"RemovedHereStaysRemoved", "Work", "", "Work", ""},
    {"RemovedHereButRenamedThereStaysRemoved", "Work", "", "Jobs", ""},
    {"AddedOnBothKeepsOurs", "", "Jobs", "Tasks", "Jobs"},
    {"UnchangedEverywhereStays", "Work", "Work", "Work", "Work"},
};

class RecordFolderMergeTest : public RecordMergeTest, public ::testing::WithParamInterface<FolderCase>
{
};

TEST_P(RecordFolderMergeTest, AChangeOnOneSideSinceTheBaseWins)
{
    const FolderCase &c = GetParam();
    // Id, type and timestamp are the same in each copy, so the name is the one difference the
    // merge can see.
    const auto put = [](RawSqlite &copy, const char *name) {
        if (*name)
            copy.exec(QStringLiteral("INSERT INTO folderstorage_v0 (folderid, folder, type, timestamp) "
                                     "VALUES ('f1', ?, 0, 5)"),
                      {QLatin1String(name)});
    };
    put(*m_base, c.base);
    put(*m_raw, c.ours);
    put(*m_other, c.theirs);
    ASSERT_TRUE(merge());
    EXPECT_EQ(
        m_raw->scalar(QStringLiteral("SELECT folder FROM folderstorage_v0 WHERE folderid = 'f1'")).toString(),
        QLatin1String(c.left));
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordFolderMergeTest, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase> &info) { return info.param.name; });

// The same insert text runs on the other copy and on the base, so the two hold identical rows and
// a later absence can only mean a removal.
struct TableCase
{
    const char *name;
    const char *insert; // one row, as the other copy and the base hold it
    const char *count;  // counts that row
};

const TableCase kTableCases[] = {
    {"AutoCloudItems",
     "INSERT INTO autocloudstorage_v0 (id, type, content, source, timestamp, deletemark) "
     "VALUES ('0123456789abcdef0123456789abcdef', 2, '', '', 1, 0)",
     "SELECT COUNT(*) FROM autocloudstorage_v0"},
    {"Tags", "INSERT INTO localtagstorage_v0 (tag, timestamp) VALUES ('red', 1)",
     "SELECT COUNT(*) FROM localtagstorage_v0"},
    {"TagMaps",
     "INSERT INTO localtagmapstorage_v0 (id, tag1) VALUES ('0123456789abcdef0123456789abcdef', 'red')",
     "SELECT COUNT(*) FROM localtagmapstorage_v0"},
    {"FolderMaps",
     "INSERT INTO foldermapstorage_v0 (id, folderid) VALUES ('0123456789abcdef0123456789abcdef', 'f1')",
     "SELECT COUNT(*) FROM foldermapstorage_v0"},
};

class RecordTableMergeTest : public RecordMergeTest, public ::testing::WithParamInterface<TableCase>
{
};

// Runs two merges on one store. In the first the base lacks the row and the other copy has it,
// which makes it an addition. The second starts from the result: our row equals the base and the
// other copy has none, which makes it a removal.
TEST_P(RecordTableMergeTest, ARowAddedThereComesInAndOneRemovedThereGoes)
{
    const TableCase &c = GetParam();
    m_other->exec(QLatin1String(c.insert));
    ASSERT_TRUE(merge());
    EXPECT_EQ(m_raw->scalar(QLatin1String(c.count)).toInt(), 1) << "added there";

    // The other computer removes it after both had it.
    m_base->exec(QLatin1String(c.insert));
    // The connection must be gone before the file is deleted and a new one is made under the same
    // path.
    m_other.reset();
    ASSERT_TRUE(QFile::remove(m_otherPath));
    {
        // Opening creates the tables anew without rows. A path with no file at all would make the
        // merge fail instead of showing a removal.
        KxLocalFavoriteStorage copy;
        copy.open(m_otherPath);
        copy.close();
    }
    ASSERT_TRUE(merge());
    EXPECT_EQ(m_raw->scalar(QLatin1String(c.count)).toInt(), 0) << "removed there";
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordTableMergeTest, ::testing::ValuesIn(kTableCases),
                         [](const ::testing::TestParamInfo<TableCase> &info) { return info.param.name; });

// ---- Copies that cannot be merged ----

TEST_F(RecordMergeTest, AnUnreadableCopyChangesNothing)
{
    addRow(*m_raw, 100, QStringLiteral("ours"));
    addRow(*m_base, 100, QStringLiteral("ours"));
    const QStringList before = m_raw->dump();
    // Released first, since the loop overwrites this file directly.
    m_other.reset();
    // The empty content matters by itself: SQLite opens a file of zero length as a valid database
    // without tables, so the refusal cannot rest on an error from opening it.
    for (const QByteArray &content : {QByteArray("not a database"), QByteArray()}) {
        SCOPED_TRACE(content.toStdString());
        QFile file(m_otherPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        EXPECT_FALSE(merge());
        EXPECT_EQ(m_raw->dump(), before);
        EXPECT_TRUE(m_taken.isEmpty());
    }
    EXPECT_FALSE(m_store.mergeRecord(m_dir.filePath(QStringLiteral("missing.db")), m_basePath, {}, m_taken));
    EXPECT_EQ(m_raw->dump(), before);
}

// KxFavoriteStorage creates no deletestorage_v0, so the two sides' deletions cannot be compared.
// The merge must then refuse as a whole and not bring in the row that the other copy offers.
TEST_F(RecordMergeTest, AStoreWithoutItemTombstonesMergesNothing)
{
    clpbrd::KxFavoriteStorage withoutTombstones;
    withoutTombstones.open(m_dir.filePath(QStringLiteral("plain.db")));
    ASSERT_TRUE(withoutTombstones.isOpened());
    addRow(*m_other, 100, QStringLiteral("theirs"));
    QStringList taken;
    EXPECT_FALSE(withoutTombstones.mergeRecord(m_otherPath, m_basePath, {}, taken));
    EXPECT_FALSE(withoutTombstones.isItemExist(kItem));
}

// ---- The record's own removal ----

TEST_F(RecordMergeTest, TheRecordsRemovalGivesTheTombstoneTheTimeOfNow)
{
    // The row is given an older tombstone beside it, the state of an item collected again after a
    // deletion.
    addRow(*m_raw, 100, QStringLiteral("ours"));
    addTombstone(*m_raw, 5);
    ASSERT_TRUE(m_store.removeRecordedItem(kItem));
    EXPECT_FALSE(m_store.isItemExist(kItem));
    // A present clock in milliseconds since the epoch is past this bound, so the check tells a
    // fresh time from the old 5 without naming an exact one.
    EXPECT_GT(m_raw->scalar(QStringLiteral("SELECT timestamp FROM deletestorage_v0 WHERE id = ?"), {kItem})
                  .toLongLong(),
              1700000000000LL)
        << "the older deletion's time gives way";
}

} // namespace
