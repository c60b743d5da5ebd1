/*
 * Checks the update records of the favourites store, one row per item with a time and a used
 * value. addUpdateRecord creates the row or merges into it, setUpdateRecord changes an existing
 * one, and the query and removal calls work on the same table. The tests hand in changes in which
 * either value may be absent and compare the rows through a raw connection.
 */
#include <gtest/gtest.h>

#include "storagetestsupport.h"

#include "kxlocalfavoritestorage.h"
#include "kxmultiitemdata.h"

#include <vector>

namespace {

using clpbrd::KxLocalFavoriteStorage;
using clpbrd::KxMultiItemData;
using testsupport::StoreTest;

// A time of 0 or below and a used of -1 stand for a value not given; a used of 0 is a real value.
KxMultiItemData change(qint64 time, int used)
{
    KxMultiItemData item;
    item.time = time;
    item.used = used;
    return item;
}

class UpdateRecordTest : public StoreTest<KxLocalFavoriteStorage>
{
protected:
    std::vector<QVariantList> records()
    {
        // Sorted by id so that the rows can be compared as a list.
        return m_raw->rows(
            QStringLiteral("SELECT id, timestamp, used FROM updatelocalstorage_v0 ORDER BY id"));
    }
};

struct UpdateCase
{
    const char *name;
    std::vector<std::pair<qint64, int>> changes; // applied in order by addUpdateRecord
    QVariantList stored;                         // timestamp, used
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const UpdateCase &c, std::ostream *os)
{
    *os << c.name;
}

class UpdateCaseTest : public UpdateRecordTest, public ::testing::WithParamInterface<UpdateCase>
{
};

TEST_P(UpdateCaseTest, MergesTheGivenValues)
{
    // The answer is not checked here, because a later change that gives nothing has nothing to
    // write and is answered with false.
    for (const auto &values : GetParam().changes) {
        const KxMultiItemData item = change(values.first, values.second);
        m_store.addUpdateRecord(QStringLiteral("m1"), &item);
    }
    EXPECT_EQ(records(), (std::vector<QVariantList>{QVariantList{"m1"} + GetParam().stored}));
}

// A new row takes 0 and -1 for what is not given, while an existing row keeps its value. From 100
// and 0, a change of 200 and -1 leaves 200 and 0; a change of -5 and 3 leaves the time at 100.
INSTANTIATE_TEST_SUITE_P(Changes, UpdateCaseTest,
                         ::testing::Values(UpdateCase{"NothingGivenTakesTheDefaults", {{0, -1}}, {0, -1}},
                                           UpdateCase{"TimeAndUsed", {{100, 2}}, {100, 2}},
                                           UpdateCase{"NewerTimeKeepsUsed", {{100, 0}, {200, -1}}, {200, 0}},
                                           UpdateCase{"UsedKeepsTime", {{100, 0}, {-5, 3}}, {100, 3}},
                                           UpdateCase{"NothingGivenLater", {{100, 1}, {0, -1}}, {100, 1}}),
                         [](const ::testing::TestParamInfo<UpdateCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(UpdateRecordTest, SettingARecordNeedsItsRowAndAValue)
{
    const KxMultiItemData item = change(100, 1);
    // setUpdateRecord does not create a row; that is left to addUpdateRecord.
    EXPECT_FALSE(m_store.setUpdateRecord(QStringLiteral("m1"), &item)) << "no row";
    EXPECT_TRUE(records().empty());

    ASSERT_TRUE(m_store.addUpdateRecord(QStringLiteral("m1"), &item));
    const KxMultiItemData nothing = change(0, -1);
    EXPECT_FALSE(m_store.setUpdateRecord(QStringLiteral("M1"), &nothing));
    EXPECT_FALSE(m_store.addUpdateRecord(QStringLiteral("m1"), &nothing)) << "the merge has nothing to write";
    // Only the time is given, under the id in other case: the row m1 goes to 300 and keeps its
    // used of 1.
    const KxMultiItemData newer = change(300, -1);
    ASSERT_TRUE(m_store.setUpdateRecord(QStringLiteral("M1"), &newer));
    EXPECT_EQ(records(), (std::vector<QVariantList>{{"m1", 300, 1}}));

    EXPECT_FALSE(m_store.addUpdateRecord(QString(), &item));
    EXPECT_FALSE(m_store.addUpdateRecord(QStringLiteral("m2"), nullptr));
    EXPECT_FALSE(m_store.setUpdateRecord(QStringLiteral("m1"), nullptr));
}

TEST_F(UpdateRecordTest, RecordsAreListedAndRemoved)
{
    QVariantMap answer;
    ASSERT_TRUE(m_store.queryUpdateRecords({}, answer));
    // Without rows the answer still holds the data key, with an empty list.
    EXPECT_EQ(answer, (QVariantMap{{"data", QVariantList()}}));

    const KxMultiItemData first = change(100, 1);
    const KxMultiItemData second = change(0, -1);
    ASSERT_TRUE(m_store.addUpdateRecord(QStringLiteral("m1"), &first));
    ASSERT_TRUE(m_store.addUpdateRecord(QStringLiteral("m2"), &second));
    EXPECT_TRUE(m_store.isUpdateRecordExist(QStringLiteral("M2")));

    ASSERT_TRUE(m_store.queryUpdateRecords({}, answer));
    EXPECT_EQ(answer.value(QStringLiteral("data")).toList(),
              (QVariantList{QVariantMap{{"id", "m1"}, {"timestamp", "100"}, {"used", 1}},
                            QVariantMap{{"id", "m2"}, {"timestamp", "0"}, {"used", -1}}}));
    // The 0 is bound to the placeholder. The second record has a used of -1 and drops out, leaving
    // one.
    ASSERT_TRUE(m_store.queryUpdateRecords(KDBClause("used >= ?", {0}), answer));
    EXPECT_EQ(answer.value(QStringLiteral("data")).toList().size(), 1);

    EXPECT_FALSE(m_store.removeUpdateRecord(QString()));
    // Ids ignore case in removal as they do in look-ups.
    ASSERT_TRUE(m_store.removeUpdateRecord(QStringLiteral("M1")));
    EXPECT_FALSE(m_store.isUpdateRecordExist(QStringLiteral("m1")));
    EXPECT_FALSE(m_store.isUpdateRecordExist(QString()));
}

} // namespace
