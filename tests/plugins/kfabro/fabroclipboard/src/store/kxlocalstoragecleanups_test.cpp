/*
 * Checks that a store which puts off clearing its tags and folders can't be told apart from one
 * that cleared them at once. The fixture builds one database, copies it, clears one copy and
 * defers the same two clean-ups on the other. The parameterised tests run a read or a write on
 * both stores, compare the answers as JSON text, then run what was deferred and compare the two
 * files. The remaining tests cover closing a store with clean-ups pending, a clean-up that fails,
 * and deferring on a store that was never opened.
 */
#include <gtest/gtest.h>

#include "storagetestsupport.h"

#include "kxfolderdata.h"
#include "kxlocalstorage.h"
#include "kxmultiitemdata.h"
#include "kxtagdata.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace {

using clpbrd::KxFolderData;
using clpbrd::KxLocalStorage;
using clpbrd::KxMultiItemData;
using clpbrd::KxTagData;
using testsupport::RawSqlite;

// Two stores on copies of one history with tagged and filed rows and folder
// items: on one the clean-ups ran as they always did, on the other they are
// put off. Whatever the second answers must be what the first answers.
class DeferredCleanupsTest : public ::testing::Test
{
protected:
    // Both copies must be taken after the rows are in and before either store opens, so that the
    // clean-ups are the sole difference between them. A fatal assertion here keeps the test body
    // from running, so the tests can rely on both stores being open.
    void SetUp() override
    {
        testsupport::storageRoot();
        ASSERT_TRUE(m_dir.isValid());
        const QString made = m_dir.filePath(QStringLiteral("made.db"));
        {
            // Opening a store creates the tables that fill writes to with plain SQL. The block
            // ends the life of this store before the rows go in and the file is copied.
            KxLocalStorage schema;
            schema.open(made);
            ASSERT_TRUE(schema.isOpened());
        }
        fill(made);
        m_deferredPath = m_dir.filePath(QStringLiteral("deferred.db"));
        m_clearedPath = m_dir.filePath(QStringLiteral("cleared.db"));
        ASSERT_TRUE(QFile::copy(made, m_deferredPath));
        ASSERT_TRUE(QFile::copy(made, m_clearedPath));
        m_deferred.open(m_deferredPath);
        m_cleared.open(m_clearedPath);
        ASSERT_TRUE(m_deferred.isOpened() && m_cleared.isOpened());
        // These clean-ups run now and give the expected state. The deferred store is asked for the
        // same two, tags before folders.
        ASSERT_TRUE(m_cleared.clearAllTags());
        ASSERT_TRUE(m_cleared.clearAllFolders());
        m_deferred.deferClearAllTags();
        m_deferred.deferClearAllFolders();
        // Without something pending, the later comparisons would pass without testing the deferral
        // at all.
        ASSERT_TRUE(m_deferred.hasDeferredCleanups());
    }

    // The counts fit the items below: tag a is on m1 and m2, b on m1 and m6, so both have 2.
    // Folder f1 holds m2 and odd, which makes 2, and f2 holds m3, which makes 1.
    static void fill(const QString &path)
    {
        RawSqlite raw(path);
        raw.exec(QStringLiteral("INSERT INTO localtagstorage_v0 (tag, count, timestamp) VALUES ('a', 2, 1), "
                                "('b', 2, 2)"));
        raw.exec(QStringLiteral("INSERT INTO folderstorage_v0 (folderid, folder, timestamp, count) VALUES "
                                "('f1', 'Work', 60, 2), ('f2', 'Home', 70, 1)"));
        // The tag is a QVariant so that a row can be given an invalid value, as m5 is, and not
        // just a null text, as m4 is.
        const auto item = [&raw](const char *id, int type, const char *text, const QVariant &tag,
                                 const char *folderId, int showState, qint64 time) {
            raw.insert(QStringLiteral("localstorage_v0"), {{"id", QLatin1String(id)},
                                                           {"type", type},
                                                           {"content", ""},
                                                           {"source", "zolq.exe"},
                                                           {"realtext", QString::fromUtf8(text)},
                                                           {"timestamp", time},
                                                           {"deletemark", 0},
                                                           {"showstate", showState},
                                                           {"tag", tag},
                                                           {"folderid", QLatin1String(folderId)}});
        };
        // The rows mix what the clean-ups touch with what they must leave: m1 has two tags, joined
        // by a semicolon, m2 a tag and a folder, m3 a folder alone, m4 and m5 neither. "Work"
        // stands in m1, m3, f1 and odd, so a word search meets items as well as a folder item. m6
        // has time 15 though it is inserted after later ones, so insertion order and time order
        // differ.
        item("m1", 2, "alpha Work", QStringLiteral("a;b"), "", 2, 10);
        item("m2", 2, "beta", QStringLiteral("a"), "f1", 3, 20);
        item("m3", 2, "gamma Work", QString(), "f2", 3, 30);
        item("m4", 2, "delta", QString(), "", 2, 40);
        item("m5", 2, "epsilon", QVariant(), "", 2, 50);
        item("m6", 18, "page copy", QStringLiteral("b"), "", 1, 15);
        // A folder item has the id, the name and the time of its row in folderstorage_v0.
        item("f1", 256, "Work", QString(), "", 1, 60);
        item("f2", 256, "Home", QString(), "", 1, 70);
        // Bit 256 with others: no folder item, and the clean-up keeps it.
        item("odd", 257, "odd Work", QString(), "f1", 1, 80);
    }

    // What the file holds, one line a row.
    std::string dump(const QString &path)
    {
        // The negative lookahead keeps the lines that don't begin with either prefix. A row of
        // localstorage_v0 itself passes, since its line lacks the "_search_" part.
        RawSqlite raw(path);
        // Tombstones carry the time they were written: their ids are compared.
        // The search index lays out its pages by the order of the writes: what
        // it finds is compared (the searches of the tests).
        QStringList lines = raw.dump().filter(
            QRegularExpression(QStringLiteral("^(?!deletestorage_v0:|localstorage_v0_search_)")));
        // Sorting by id makes two files equal that got the same tombstones in a different order.
        for (const QVariantList &row : raw.rows(QStringLiteral("SELECT id FROM deletestorage_v0 ORDER BY id")))
            lines.append(QStringLiteral("tombstone ") + row.at(0).toString());
        return lines.join(QLatin1Char('\n')).toStdString();
    }

    // Declared before the stores and so destroyed after them: the databases are closed by the time
    // the directory is deleted.
    QTemporaryDir m_dir;
    QString m_deferredPath;
    QString m_clearedPath;
    KxLocalStorage m_deferred;
    KxLocalStorage m_cleared;
};

// An answer as one JSON text: the whole of it is compared, and a difference
// shows.
std::string answerText(const QVariant &answer)
{
    // A JSON document needs an object or an array at the top, while some cases answer a plain
    // bool, so the answer is wrapped: true becomes {"answer":true}. QJsonObject orders its keys,
    // so the order of insertion can't cause a difference.
    QJsonObject object;
    object.insert(QStringLiteral("answer"), QJsonValue::fromVariant(answer));
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// The fields are included even if the item was not found. Two stores that both refuse but leave
// different things in the caller's item then still differ.
QVariantMap itemMap(bool answered, const KxMultiItemData &item)
{
    return {{"answered", answered}, {"md5", item.md5},         {"tag", item.tag},
            {"folderid", item.folderid}, {"type", item.type},  {"realtext", item.realText},
            {"time", item.time},         {"showstate", item.showstate}};
}

// The name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits and underscores.
struct ReadCase
{
    const char *name;
    std::function<QVariant(KxLocalStorage &)> read;
};

// GoogleTest prints the parameter with this. Without it the struct would be shown as raw bytes.
std::ostream &operator<<(std::ostream &out, const ReadCase &c)
{
    return out << c.name;
}

// The flag goes in after the call, next to whatever query left in the map, so a refused query is
// compared as fully as an answered one.
QVariant itemQuery(KxLocalStorage &store, const char *condition)
{
    QVariantMap answer;
    const bool done = store.query(QString::fromUtf8(condition), answer);
    answer.insert(QStringLiteral("answered"), done);
    return answer;
}

// A case runs three times, once on the cleared store and twice on the deferred one, so it must not
// change anything. The conditions aim at what pending clean-ups could falsify: tags, folders,
// folder items, show states, totals and pages. "%%" and "_" are wildcards in a LIKE pattern and
// could match rows that still hold their old tags in the file.
const ReadCase kReads[] = {
    {"FirstList", [](KxLocalStorage &s) { return itemQuery(s, R"({"requestKey": "k"})"); }},
    {"PageFurtherOn", [](KxLocalStorage &s) { return itemQuery(s, R"({"offset": 2, "limit": 3})"); }},
    {"ListOfATag", [](KxLocalStorage &s) { return itemQuery(s, R"({"tag": "a"})"); }},
    {"ListOfATagOfWildcards", [](KxLocalStorage &s) { return itemQuery(s, R"({"tag": "%%"})"); }},
    {"ListOfATagOfOneCharacter", [](KxLocalStorage &s) { return itemQuery(s, R"({"tag": "_"})"); }},
    {"ListOfAFolder", [](KxLocalStorage &s) { return itemQuery(s, R"({"folderid": "f1"})"); }},
    {"ListOfFolderItems", [](KxLocalStorage &s) { return itemQuery(s, R"({"type": 256})"); }},
    {"ListOfShowState1", [](KxLocalStorage &s) { return itemQuery(s, R"({"showstate": 1})"); }},
    {"ListWithoutFolderItems", [](KxLocalStorage &s) { return itemQuery(s, R"({"excludeType": 256})"); }},
    {"WordSearch", [](KxLocalStorage &s) { return itemQuery(s, R"({"realtext": "Work"})"); }},
    {"WordSearchInATimeSpan",
     [](KxLocalStorage &s) { return itemQuery(s, R"({"realtext": "Work", "beginTime": 5, "endTime": 90})"); }},
    {"EveryRow", [](KxLocalStorage &s) { return itemQuery(s, R"({"nolimit": 1})"); }},
    {"TagList",
     [](KxLocalStorage &s) {
         // The query is an argument of insert, so it has filled the map before the flag is added.
         QVariantMap answer;
         answer.insert(QStringLiteral("answered"), s.queryTags(QStringLiteral(R"({"requestKey": "t"})"), answer));
         return QVariant(answer);
     }},
    {"TagSearch",
     [](KxLocalStorage &s) {
         QVariantMap answer;
         answer.insert(QStringLiteral("answered"), s.queryTags(QStringLiteral(R"({"tag": "a"})"), answer));
         return QVariant(answer);
     }},
    {"FolderList",
     [](KxLocalStorage &s) {
         QVariantMap answer;
         answer.insert(QStringLiteral("answered"),
                       s.queryFolders(QStringLiteral(R"({"requestKey": "f"})"), answer));
         return QVariant(answer);
     }},
    {"FolderListById",
     [](KxLocalStorage &s) {
         QVariantMap answer;
         answer.insert(QStringLiteral("answered"),
                       s.queryFolders(QStringLiteral(R"({"folderid": "f1;f2"})"), answer));
         return QVariant(answer);
     }},
    {"TagExists", [](KxLocalStorage &s) { return QVariant(s.isTagExist(QStringLiteral("a"))); }},
    {"FolderExists", [](KxLocalStorage &s) { return QVariant(s.isFolderExist(QStringLiteral("f1"))); }},
    {"OneTag",
     [](KxLocalStorage &s) {
         // Recognisable starting values reveal whether a refused getTag left the record alone; the
         // two stores must agree on that too.
         KxTagData tag{QStringLiteral("unchanged"), 7};
         const bool done = s.getTag(QStringLiteral("a"), &tag);
         return QVariant(QVariantList{done, tag.tag, tag.timestamp});
     }},
    {"OneFolder",
     [](KxLocalStorage &s) {
         KxFolderData folder;
         const bool done = s.getFolder(QStringLiteral("f1"), &folder);
         return QVariant(QVariantList{done, folder.folderid, folder.folder, folder.count});
     }},
    {"TaggedFiledItem",
     [](KxLocalStorage &s) {
         KxMultiItemData item;
         const bool done = s.get(QStringLiteral("m2"), &item);
         return QVariant(itemMap(done, item));
     }},
    {"FolderItemAsAnItem",
     [](KxLocalStorage &s) {
         KxMultiItemData item;
         item.md5 = QStringLiteral("unchanged");
         const bool done = s.get(QStringLiteral("f1"), &item);
         return QVariant(itemMap(done, item));
     }},
    {"ItemExists", [](KxLocalStorage &s) { return QVariant(s.isItemExist(QStringLiteral("m2"))); }},
    {"FolderItemExists", [](KxLocalStorage &s) { return QVariant(s.isItemExist(QStringLiteral("f1"))); }},
    {"EveryId",
     [](KxLocalStorage &s) {
         QStringList ids;
         const bool done = s.allItemIds(ids);
         // Sorted, so the order in which the ids come back is not compared.
         ids.sort();
         return QVariant(QVariantList{done, ids});
     }},
    {"HistoryItemCount",
     [](KxLocalStorage &s) {
         // A count that was never written shows up as -1 and not as an empty history.
         int count = -1;
         const bool done = s.countHistoryItems(count);
         return QVariant(QVariantList{done, count});
     }},
    {"Md5List",
     [](KxLocalStorage &s) {
         QStringList md5s;
         // This list is compared unsorted, so its order counts as well.
         const bool done = s.queryItemsByMd5(md5s);
         return QVariant(QVariantList{done, md5s});
     }},
};

class DeferredCleanupsReadTest : public DeferredCleanupsTest, public ::testing::WithParamInterface<ReadCase>
{};

// The answer of the cleared store is taken once and serves as the expected text before and after
// the deferred clean-ups run. The first comparison shows that the read sees through the pending
// state, the second that running the clean-ups changes nothing for the reader.
TEST_P(DeferredCleanupsReadTest, AnswersBeforeTheCleanupsAsAfterThem)
{
    const ReadCase &c = GetParam();
    const std::string cleared = answerText(c.read(m_cleared));
    EXPECT_EQ(answerText(c.read(m_deferred)), cleared);
    // A read that quietly ran the clean-ups first would give the right answer too, so the pending
    // state is checked separately.
    EXPECT_TRUE(m_deferred.hasDeferredCleanups()) << "the read ran the clean-ups instead of going beside them";

    ASSERT_TRUE(m_deferred.runDeferredCleanups());
    EXPECT_FALSE(m_deferred.hasDeferredCleanups());
    EXPECT_EQ(answerText(c.read(m_deferred)), cleared);
    // Equal answers could still hide leftovers in the tables, hence the comparison of the files.
    EXPECT_EQ(dump(m_deferredPath), dump(m_clearedPath));
}

INSTANTIATE_TEST_SUITE_P(Reads, DeferredCleanupsReadTest, ::testing::ValuesIn(kReads),
                         [](const ::testing::TestParamInfo<ReadCase> &info) { return info.param.name; });

// The write returns what the store answered, so that success or failure is compared along with the
// effect.
struct WriteCase
{
    const char *name;
    std::function<QVariant(KxLocalStorage &)> write;
    // Whether it goes beside the clean-ups, which leave what it did as it is;
    // else it runs them first.
    bool beside;
};

std::ostream &operator<<(std::ostream &out, const WriteCase &c)
{
    return out << c.name;
}

// A plain item without tag or folder, which the clean-ups have no reason to change. Its time, 90,
// is later than that of the fixture's rows, and its text has "Work" so that the word search at the
// end of the write test has to find it.
KxMultiItemData capturedItem(const char *md5)
{
    KxMultiItemData item;
    item.md5 = QLatin1String(md5);
    item.type = 2;
    item.realText = QStringLiteral("captured Work");
    item.source = QStringLiteral("zolq.exe");
    item.time = 90;
    item.showstate = 2;
    return item;
}

// The flag depends on whether a clean-up that runs later would spoil the write. Item n2 is stored
// with tag a: on the cleared store it keeps the tag, but a clean-up still pending would take it
// off again, so the store has to run the clean-ups before that insert. A plain capture has nothing
// to lose and can go first.
const WriteCase kWrites[] = {
    {"Capture",
     [](KxLocalStorage &s) {
         const KxMultiItemData item = capturedItem("n1");
         return QVariant(s.insert(item.md5, &item));
     },
     true},
    {"CaptureOfAKnownItem",
     [](KxLocalStorage &s) {
         // The row is read, changed and written back whole. The read must already leave out the
         // old tag and folder of m2, or the update would store them again.
         KxMultiItemData row;
         s.get(QStringLiteral("m2"), &row);
         row.time = 95;
         return QVariant(s.update(QStringLiteral("m2"), &row));
     },
     true},
    {"ItemWithTags",
     [](KxLocalStorage &s) {
         KxMultiItemData item = capturedItem("n2");
         item.tag = QStringLiteral("a");
         return QVariant(s.insert(item.md5, &item));
     },
     false},
    {"ItemInAFolder",
     [](KxLocalStorage &s) {
         KxMultiItemData item = capturedItem("n3");
         item.folderid = QStringLiteral("f1");
         return QVariant(s.insert(item.md5, &item));
     },
     false},
    {"ItemNamedAsAFolderItem",
     [](KxLocalStorage &s) {
         // On the cleared store this id is free, while on the deferred one the old folder item f2
         // still holds it until the clean-ups run.
         const KxMultiItemData item = capturedItem("f2");
         return QVariant(s.insert(item.md5, &item));
     },
     false},
    {"FolderItem",
     [](KxLocalStorage &s) {
         // A folder item written now would be swept away with the old ones if the clean-ups came
         // later.
         KxMultiItemData item = capturedItem("f4");
         item.type = 256;
         return QVariant(s.insert(item.md5, &item));
     },
     false},
    {"FolderItemRewritten",
     [](KxLocalStorage &s) {
         // The update turns f1 into type 2. On the cleared store there is no f1 left to update, so
         // the deferred store must give that same answer.
         const KxMultiItemData item = capturedItem("f1");
         return QVariant(s.update(item.md5, &item));
     },
     false},
    {"ItemRewrittenAsAFolderItem",
     [](KxLocalStorage &s) {
         KxMultiItemData item = capturedItem("m4");
         item.type = 256;
         return QVariant(s.update(item.md5, &item));
     },
     false},
    {"NewTag",
     [](KxLocalStorage &s) {
         // The tag has to exist before m4 gets it, so the two calls are separate statements. Both
         // answers are compared.
         const bool added = s.addTag(QStringLiteral("c"), KxTagData{QStringLiteral("c"), 3});
         return QVariant(QVariantList{added, s.setItemTag(QStringLiteral("m4"), QStringLiteral("c"))});
     },
     false},
    {"NewFolder",
     [](KxLocalStorage &s) {
         KxFolderData folder;
         folder.folderid = QStringLiteral("f3");
         folder.folder = QStringLiteral("New");
         folder.timestamp = 100;
         const bool added = s.addFolder(folder);
         return QVariant(QVariantList{added, s.setItemFolder(QStringLiteral("m4"), QStringLiteral("f3"))});
     },
     false},
    {"Removal", [](KxLocalStorage &s) { return QVariant(s.removeItem(QStringLiteral("m1"))); }, false},
    {"Trim",
     [](KxLocalStorage &s) {
         QStringList removed;
         const bool done = s.trimItems({QStringLiteral("m2")}, 3, removed);
         // Which ids went is compared, not their order.
         removed.sort();
         return QVariant(QVariantList{done, removed});
     },
     true},
    {"Expiry",
     [](KxLocalStorage &s) {
         QStringList removed;
         const bool done = s.removeExpiredItems({QStringLiteral("m4")}, removed, 0);
         removed.sort();
         return QVariant(QVariantList{done, removed});
     },
     true},
};

class DeferredCleanupsWriteTest : public DeferredCleanupsTest, public ::testing::WithParamInterface<WriteCase>
{};

// The write runs on both stores and the lists are compared at once, while clean-ups may still be
// pending. Afterwards the deferred ones run and the files must match, which shows that they didn't
// damage what was written before them.
TEST_P(DeferredCleanupsWriteTest, EndsAsWhenTheCleanupsRanFirst)
{
    const WriteCase &c = GetParam();
    EXPECT_EQ(answerText(c.write(m_deferred)), answerText(c.write(m_cleared)));
    // Still pending means that the write went beside the clean-ups; nothing pending means that it
    // ran them first.
    EXPECT_EQ(m_deferred.hasDeferredCleanups(), c.beside);
    EXPECT_EQ(answerText(itemQuery(m_deferred, R"({"nolimit": 1})")),
              answerText(itemQuery(m_cleared, R"({"nolimit": 1})")));

    // For the writes that ran the clean-ups themselves nothing is left here, and the call still
    // answers true.
    ASSERT_TRUE(m_deferred.runDeferredCleanups());
    EXPECT_EQ(dump(m_deferredPath), dump(m_clearedPath));
    // The dump leaves the search index out, so a word search checks it instead.
    EXPECT_EQ(answerText(itemQuery(m_deferred, R"({"realtext": "Work"})")),
              answerText(itemQuery(m_cleared, R"({"realtext": "Work"})")));
}

INSTANTIATE_TEST_SUITE_P(Writes, DeferredCleanupsWriteTest, ::testing::ValuesIn(kWrites),
                         [](const ::testing::TestParamInfo<WriteCase> &info) { return info.param.name; });

// Once the store is closed nobody can run the clean-ups any more, so close has to do it. The file
// is then read directly.
TEST_F(DeferredCleanupsTest, ClosingRunsThemSoThatNoneIsLost)
{
    m_deferred.close();
    EXPECT_FALSE(m_deferred.hasDeferredCleanups());
    EXPECT_EQ(dump(m_deferredPath), dump(m_clearedPath));
}

TEST_F(DeferredCleanupsTest, AFailedCleanupIsReportedAndLeavesWhatItKept)
{
    {
        RawSqlite raw(m_deferredPath);
        // The trigger aborts any update of the tag column, so clearing the tags fails while
        // clearing the folders can still succeed. It is created in a block of its own, which ends
        // the extra connection before the store writes.
        raw.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF tag ON localstorage_v0 "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    EXPECT_FALSE(m_deferred.runDeferredCleanups());
    // A failed clean-up is not kept for another try: the result of the run is the one report of
    // it.
    EXPECT_FALSE(m_deferred.hasDeferredCleanups());
    // As after a clearAllTags that fails: the tags stay; the folders went.
    EXPECT_TRUE(m_deferred.isTagExist(QStringLiteral("a")));
    EXPECT_FALSE(m_deferred.isFolderExist(QStringLiteral("f1")));
    KxMultiItemData item;
    ASSERT_TRUE(m_deferred.get(QStringLiteral("m2"), &item));
    EXPECT_EQ(item.tag, QStringLiteral("a"));
    EXPECT_EQ(item.folderid, QString());
}

// With no database open the requests are dropped, and running an empty set of clean-ups counts as
// success.
TEST(DeferredCleanupsClosedStoreTest, NothingIsPutOffOnAClosedStore)
{
    KxLocalStorage store;
    store.deferClearAllTags();
    store.deferClearAllFolders();
    EXPECT_FALSE(store.hasDeferredCleanups());
    EXPECT_TRUE(store.runDeferredCleanups());
}

} // namespace
