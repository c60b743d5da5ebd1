// The first sign-in's clean-ups of tags and folders, which the history manager
// runs on its runner after the pages' first list: the pages get the same
// answers before them as after them.
#include "pagesessiontestsupport.h"
#include "storagetestsupport.h"

#include "itemfolders.h"
#include "kclpbrdmodule.h"
#include "kxlocalstorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"

#include <QFileInfo>

#include <chrono>
#include <future>
#include <ostream>
#include <thread>

using pagetest::PageSessionTest;
using pagetest::requestOf;
using testsupport::RawSqlite;
using testsupport::waitUntil;

namespace {

// The items take their times from this base plus 0, 1, 2 or 3, so no two of them share one.
const qint64 kDay0 = 1700000000000;
const char kUser[] = "1001";
// The upper limit of each wait here. A wait ends as soon as its condition holds, so only a failing
// run takes the full time.
const int kAnswerMs = 5000;

// A history whose tags and folders nobody signed in made: the favourites of
// the user who signs in then have none, and the merge clears the history's.
class DeferredCleanupsTest : public PageSessionTest
{
protected:
    void SetUp() override
    {
        PageSessionTest::SetUp();
        m_tagged = addHistoryItem(QStringLiteral("tagged"), kDay0);
        m_filed = addHistoryItem(QStringLiteral("filed"), kDay0 + 1);
        addHistoryItem(QStringLiteral("plain"), kDay0 + 2);
        ask(25, requestOf({{"requestKey", QStringLiteral("k")}, {"tag", QStringLiteral("red")}}));
        ask(27, requestOf({{"requestKey", QStringLiteral("k")}, {"id", m_tagged}, {"tag", QStringLiteral("red")}}));
        m_folder = createFolder(QStringLiteral("Work"));
        ask(43, requestOf({{"requestKey", QStringLiteral("k")}, {"id", m_filed}, {"folderid", m_folder}}));
        // The result of ask() is dropped above, so a request that brought no answer shows up here.
        // Without these checks a later count of 0 could pass merely because there was never a tag
        // or folder to clear.
        ASSERT_EQ(historyRow(m_tagged).tag, QStringLiteral("red"));
        ASSERT_EQ(historyRow(m_filed).folderid, m_folder);
        // Nothing is put off before the sign-in, so a true flag after signIn() in the tests comes
        // from the sign-in itself.
        ASSERT_FALSE(history()->hasDeferredCleanups());
    }

    // The answer a request brings; empty when none comes.
    QVariantMap ask(int command, const QVariantMap &request)
    {
        // Counted before sending, so that an earlier answer to the same command is not taken for
        // this one: with two already received, the wait is for a third, which is read at index 2.
        const int before = received(command).size();
        sendBase64Json(command, request);
        if (!waitUntil([&] { return received(command).size() > before; }, kAnswerMs))
            return {};
        return received(command).at(before).json();
    }

    bool cleanupsRun()
    {
        return waitUntil([&] { return !history()->hasDeferredCleanups(); }, kAnswerMs);
    }

    // Reads the database file over a connection of its own, so it sees what has been committed
    // there and not what the history manager answers to the pages.
    int rawCount(const char *sql)
    {
        RawSqlite raw(getClipboardHomeDir() + QStringLiteral("clipbrd.db"));
        return raw.scalar(QLatin1String(sql)).toInt();
    }

    QString m_tagged;
    QString m_filed;
    QString m_folder;
};

struct FirstList
{
    // Becomes the last part of the test's name, so it has to be unique among the lists and hold
    // only letters, digits and underscores.
    const char *name;
    QVariantMap request;
};

// googletest prints the parameter with this in its messages; otherwise it would dump the struct's
// bytes.
std::ostream &operator<<(std::ostream &out, const FirstList &c)
{
    return out << c.name;
}

// The fixture base already brings googletest's Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DeferredCleanupsListTest : public DeferredCleanupsTest, public ::testing::WithParamInterface<FirstList>
{
protected:
    // The answers a page starts with: the tags and the folders, then the
    // list (command 9, which lets the clean-ups go).
    QVariantList pageAnswers(const QVariantMap &list)
    {
        // A braced list is evaluated from left to right, so the tags and folders are asked for
        // before the list. The order matters: with command 9 first, the clean-ups could run before
        // the other two answers were made.
        return {ask(26, requestOf({{"requestKey", QStringLiteral("t")}})),
                ask(46, requestOf({{"requestKey", QStringLiteral("f")}})), ask(9, list)};
    }
};

TEST_P(DeferredCleanupsListTest, ThePagesGetTheSameAnswersBeforeTheCleanupsAsAfterThem)
{
    signIn(QLatin1String(kUser));
    ASSERT_TRUE(history()->hasDeferredCleanups()) << "the sign-in's merge put the clean-ups off";
    EXPECT_EQ(rawCount("SELECT count(*) FROM localtagstorage_v0"), 1) << "the file is as it was";
    const QVariantList before = pageAnswers(GetParam().request);
    ASSERT_TRUE(cleanupsRun()) << "the list lets them go";
    EXPECT_EQ(rawCount("SELECT count(*) FROM localtagstorage_v0"), 0);
    EXPECT_EQ(rawCount("SELECT count(*) FROM localstorage_v0 WHERE tag != '' OR folderid != '' OR type = 256"), 0);

    const QVariantList after = pageAnswers(GetParam().request);
    ASSERT_EQ(before.size(), after.size());
    for (int i = 0; i < before.size(); ++i) {
        // Two requests that both timed out would give equal empty maps, so equality alone would
        // not prove that the pages were answered.
        EXPECT_FALSE(before.at(i).toMap().isEmpty()) << "answer " << i;
        EXPECT_EQ(before.at(i), after.at(i)) << "answer " << i;
    }
}

// The filters use the "red" tag and the "Work" folder name from SetUp(), which are still in the
// file before the clean-ups and would show up in an answer that did not allow for them.
INSTANTIATE_TEST_SUITE_P(
    Lists, DeferredCleanupsListTest,
    ::testing::Values(FirstList{"FirstPage", requestOf({{"requestKey", QStringLiteral("l")}})},
                      FirstList{"TagFiltered", requestOf({{"requestKey", QStringLiteral("l")},
                                                          {"tag", QStringLiteral("red")}})},
                      FirstList{"FolderItems", requestOf({{"requestKey", QStringLiteral("l")}, {"showstate", 1}})},
                      FirstList{"WordSearch", requestOf({{"requestKey", QStringLiteral("l")},
                                                         {"realtext", QStringLiteral("Work")}})}),
    [](const ::testing::TestParamInfo<FirstList> &info) { return info.param.name; });

TEST_F(DeferredCleanupsTest, WithoutAListTheyRunSoonAfterTheMerge)
{
    signIn(QLatin1String(kUser));
    ASSERT_TRUE(history()->hasDeferredCleanups());
    // No command 9 has been sent, so the clean-ups have to start without a list and finish within
    // kAnswerMs.
    ASSERT_TRUE(cleanupsRun());
    EXPECT_EQ(rawCount("SELECT count(*) FROM folderstorage_v0"), 0);
}

TEST_F(DeferredCleanupsTest, AnItemCapturedMeanwhileKeepsItsRowAndItsFolder)
{
    signIn(QLatin1String(kUser));
    ASSERT_TRUE(history()->hasDeferredCleanups());
    const QString captured = addHistoryItem(QStringLiteral("captured meanwhile"), kDay0 + 3);
    EXPECT_TRUE(history()->hasDeferredCleanups()) << "a capture goes beside them";
    ask(9, requestOf({{"requestKey", QStringLiteral("l")}}));
    ASSERT_TRUE(cleanupsRun());
    EXPECT_TRUE(history()->isItemExist(captured));
    EXPECT_TRUE(hasItemFolder(captured));
    const QVariantList rows = ask(9, requestOf({{"requestKey", QStringLiteral("m")}})).value("data").toList();
    QStringList listed;
    for (const QVariant &row : rows)
        listed.append(row.toMap().value(QStringLiteral("md5")).toString());
    EXPECT_TRUE(listed.contains(captured));
    EXPECT_EQ(historyRow(captured).tag, QString());
}

// The tag goes on an item from before the sign-in, whose row the clean-ups also cover. They have
// to run before the tag is written, or they would clear "blue" along with "red".
TEST_F(DeferredCleanupsTest, ATagSetMeanwhileRunsThemFirstAndStays)
{
    signIn(QLatin1String(kUser));
    ASSERT_TRUE(history()->hasDeferredCleanups());
    ask(25, requestOf({{"requestKey", QStringLiteral("k")}, {"tag", QStringLiteral("blue")}}));
    ask(27, requestOf({{"requestKey", QStringLiteral("k")}, {"id", m_filed}, {"tag", QStringLiteral("blue")}}));
    // Checked before any list is asked for, so it is the tag requests that ran the clean-ups.
    EXPECT_FALSE(history()->hasDeferredCleanups());
    ask(9, requestOf({{"requestKey", QStringLiteral("l")}}));
    EXPECT_EQ(historyRow(m_filed).tag, QStringLiteral("blue"));
    EXPECT_EQ(historyRow(m_tagged).tag, QString());
    EXPECT_EQ(rawCount("SELECT count(*) FROM localtagstorage_v0 WHERE tag = 'blue'"), 1);
}

TEST_F(DeferredCleanupsTest, TheEndWaitsForACleanupUnderWay)
{
    signIn(QLatin1String(kUser));
    ASSERT_TRUE(history()->hasDeferredCleanups());
    // Another connection's write lock keeps the clean-up waiting at its
    // first statement, with the store in its hands, until it is let go.
    auto blocker = std::make_unique<RawSqlite>(getClipboardHomeDir() + QStringLiteral("clipbrd.db"));
    // IMMEDIATE takes the write lock at once, where a plain BEGIN would take it only at the first
    // write.
    blocker->exec(QStringLiteral("BEGIN IMMEDIATE"));
    ask(9, requestOf({{"requestKey", QStringLiteral("l")}}));
    std::promise<void> ending;
    // The thread uses blocker by reference, so it has to be joined before blocker is reset.
    std::thread release([&blocker, began = ending.get_future()] {
        // The end cannot finish before the lock goes: it waits for the store.
        began.wait_for(std::chrono::milliseconds(kAnswerMs));
        blocker->exec(QStringLiteral("COMMIT"));
    });
    // Signalled before the call below, which may block until the thread commits and so could not
    // signal afterwards. If no signal came, the thread would still let the lock go after
    // kAnswerMs.
    ending.set_value();
    clpbrd::KClpBrdModule::destroyInstance();
    release.join();
    blocker.reset();
    // The module's instance is gone by now, so nothing is left to finish the work later: a 0 means
    // it was done before destroyInstance() returned.
    EXPECT_EQ(rawCount("SELECT count(*) FROM localstorage_v0 WHERE tag != '' OR folderid != '' OR type = 256"), 0)
        << "the clean-up ran to its end";
}

} // namespace
