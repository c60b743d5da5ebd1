/*
 * Drives the page commands for tags, collecting, deleting and the used state, and then the merge
 * of tags into the favourites. A test sends a request, waits for the answer with the same command
 * number, and compares it with the rows in the history and the favourites and with the signals
 * recorded in m_heard. Because answers and signals pile up during a test, message counts are taken
 * before sending and m_heard is cleared after the preparation. Several tests install SQLite
 * triggers that refuse a write, to see that a failure in one store leaves the other as it was.
 * Tests that involve the favourites sign in first.
 */
#include "pagesessiontestsupport.h"
#include "storagetestsupport.h"

#include "itemfolders.h"
#include "kfabrolog.h"
#include "kxcollectitems.h"
#include "kxfolderdata.h"
#include "kxlocalstorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"
#include "kxtagdata.h"

#include <jsonhelper.h>

#include <QFile>
#include <QFileInfo>

#include <utility>

using clpbrd::KxCollectItems;
using clpbrd::KxMultiItemData;
using clpbrd::KxTagData;
using pagetest::base64;
using pagetest::fromBase64;
using pagetest::jsonText;
using pagetest::md5Of;
using pagetest::PageMessage;
using pagetest::PageSessionTest;
using pagetest::requestOf;
using testsupport::RawSqlite;

namespace {

const qint64 kDay0 = 1700000000000;
const char kUser[] = "1001";

// Extends the page session with recorded signals and with helpers that send a request and give
// back what came of it.
class ItemCommandsTest : public PageSessionTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since the connections made below need the manager.
        PageSessionTest::SetUp();
        hearSignals({
            {"addTag", &clpbrd::KxMultiClipboardDataMgr::addTag},
            {"setTag", &clpbrd::KxMultiClipboardDataMgr::setTag},
            {"setItemUseState", &clpbrd::KxMultiClipboardDataMgr::setItemUseState},
        });
        // This signal carries two values, so it is connected by hand and recorded as
        // "collectItem:", the md5, and ":true" or ":false".
        QObject::connect(manager(), &clpbrd::KxMultiClipboardDataMgr::collectItem,
                         [this](const QString &md5, bool collect) {
                             m_heard << QStringLiteral("collectItem:%1:%2")
                                            .arg(md5,
                                                 collect ? QStringLiteral("true") : QStringLiteral("false"));
                         });
    }

    // The answer a request brings (plain JSON); empty when none comes.
    QVariantMap ask(int command, const QVariantMap &request, bool base64Request = true)
    {
        // The number of earlier answers is also the index of the next one, so the answer read
        // below belongs to this request even when the command was used before.
        const int before = received(command).size();
        if (base64Request)
            sendBase64Json(command, request);
        else
            sendJson(command, request);
        // The wait is bounded because some callers expect silence. They see an empty map, which is
        // different from an answer whose "data" is false.
        if (!testsupport::waitUntil([&] { return received(command).size() > before; }, 400))
            return {};
        return received(command).at(before).json();
    }

    // Finds the history's row for a tag, or an empty map. Reading "count" from an empty map gives
    // 0 as well, so a count of 0 alone does not prove that the tag exists.
    QVariantMap historyTag(const QString &tag)
    {
        QVariantMap answer;
        history()->queryTags(jsonText(requestOf({{"tag", tag}})), answer);
        for (const QVariant &row : answer.value(QStringLiteral("data")).toList()) {
            // The query's filter is not relied on to match whole names; a row is accepted only if
            // its tag is exactly the one asked for.
            if (row.toMap().value(QStringLiteral("tag")).toString() == tag)
                return row.toMap();
        }
        return {};
    }

    // Collects the item, or takes it out again when `collected` is false, and reports whether the
    // answer was "ok". Unlike a helper with its own ASSERT, this lets the caller stop its test.
    bool collect(const QString &md5, bool collected = true)
    {
        const int before = received(10).size();
        sendJson(10, requestOf({{"requestKey", QStringLiteral("c")}, {"md5", md5}, {"collect", collected}}));
        return waitFor(10, before).json().value(QStringLiteral("result")).toString() == QStringLiteral("ok");
    }
};

// ---- The command set as one table ----

// A request of the table: "$I" stands for the item.
struct KeyCase
{
    const char *name;
    int command;
    QVariantMap request;
    // In the table commands 25, 26 and 27 take their request in base64, while 10 and 51 take plain
    // JSON.
    bool base64Request;
    // False means that silence is expected, not an answer that reports an error.
    bool answered;
    QVariantMap expected; // keys the answer holds with these values
};

TEST_F(ItemCommandsTest, EachCommandWithItsKeysPresentMissingOrEmpty)
{
    signIn(QLatin1String(kUser));
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    const QString k = QStringLiteral("k");
    const QString i = QStringLiteral("$I");
    const QString red = base64(QStringLiteral("red"));
    // The cases share one session, so their order counts: 25All adds the one tag that 26All finds
    // and 27All gives to the item, and 10NoCollectUncollects takes back what 10All collected.
    const KeyCase cases[] = {
        {"25All", 25, requestOf({{"requestKey", k}, {"tag", QStringLiteral("red")}}), true, true,
         requestOf({{"requestKey", k}, {"data", true}, {"tag", red}})},
        {"25NoTag", 25, requestOf({{"requestKey", k}}), true, false, {}},
        {"25EmptyTag", 25, requestOf({{"requestKey", k}, {"tag", QString()}}), true, false, {}},
        {"25NoRequestKey", 25, requestOf({{"tag", QStringLiteral("red")}}), true, false, {}},
        {"26All", 26, requestOf({{"requestKey", k}}), true, true,
         requestOf({{"requestKey", k}, {"totalCnt", 1}})},
        {"26NoRequestKey", 26, requestOf({{"countmin", 1}}), true, false, {}},
        {"27All", 27, requestOf({{"requestKey", k}, {"id", i}, {"tag", QStringLiteral("red")}}), true, true,
         requestOf({{"requestKey", k}, {"data", true}, {"id", i}, {"tag", red}})},
        {"27EmptyTagClears", 27, requestOf({{"requestKey", k}, {"id", i}, {"tag", QString()}}), true, true,
         requestOf({{"data", true}, {"tag", QString()}})},
        {"27NoTagClears", 27, requestOf({{"requestKey", k}, {"id", i}}), true, true,
         requestOf({{"data", true}, {"tag", QString()}})},
        {"27NoId", 27, requestOf({{"requestKey", k}, {"tag", QStringLiteral("red")}}), true, false, {}},
        {"27NoRequestKey", 27, requestOf({{"id", i}, {"tag", QStringLiteral("red")}}), true, false, {}},
        {"10All", 10, requestOf({{"requestKey", k}, {"md5", i}, {"collect", true}}), false, true,
         requestOf({{"requestKey", k}, {"result", QStringLiteral("ok")}})},
        {"10NoCollectUncollects", 10, requestOf({{"requestKey", k}, {"md5", i}}), false, true,
         requestOf({{"requestKey", k}, {"result", QStringLiteral("ok")}})},
        {"10NoMd5", 10, requestOf({{"requestKey", k}, {"collect", true}}), false, true,
         requestOf({{"requestKey", k}, {"result", QStringLiteral("error")}})},
        {"10NoRequestKey", 10, requestOf({{"md5", i}, {"collect", true}}), false, true,
         requestOf({{"requestKey", QString()}, {"result", QStringLiteral("ok")}})},
        {"51All", 51, requestOf({{"requestKey", k}, {"id", i}, {"used", 1}}), false, true,
         requestOf({{"requestKey", k}, {"state", true}, {"id", i}})},
        {"51NoUsed", 51, requestOf({{"requestKey", k}, {"id", i}}), false, true,
         requestOf({{"requestKey", k}, {"state", false}})},
        {"51NoId", 51, requestOf({{"requestKey", k}, {"used", 1}}), false, true,
         requestOf({{"requestKey", k}, {"state", false}})},
        {"51NoRequestKey", 51, requestOf({{"id", i}, {"used", 1}}), false, true,
         requestOf({{"requestKey", QString()}, {"state", false}})},
    };
    // Replaces a value whose text is "$I" by the item's md5 and passes booleans, numbers and other
    // texts unchanged. It serves requests and expected answers alike, so 27All also checks that
    // the id comes back.
    const auto resolve = [&](const QVariant &value) -> QVariant {
        return value.toString() == i ? item : value;
    };
    for (const KeyCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        QVariantMap request;
        for (auto it = entry.request.cbegin(); it != entry.request.cend(); ++it)
            request.insert(it.key(), resolve(it.value()));
        // Counted per command, because several cases in a row use the same command number.
        const int before = received(entry.command).size();
        if (entry.base64Request)
            sendBase64Json(entry.command, request);
        else
            sendJson(entry.command, request);
        if (!entry.answered) {
            // Silence can only be shown by letting the whole wait run out, so each case without an
            // answer costs this time.
            EXPECT_FALSE(
                testsupport::waitUntil([&] { return received(entry.command).size() > before; }, 300));
            continue;
        }
        // Every answer of these commands is plain JSON.
        const QVariantMap answer = waitFor(entry.command, before).json();
        ASSERT_FALSE(answer.isEmpty());
        // Only the keys named in the case are compared; the answer may hold more. The key is
        // printed on failure, as the trace names just the case.
        for (auto it = entry.expected.cbegin(); it != entry.expected.cend(); ++it)
            EXPECT_EQ(answer.value(it.key()), resolve(it.value())) << it.key().toStdString();
    }
}

// ---- Command 25 ----

TEST_F(ItemCommandsTest, ATagGoesIntoBothStoresAndAnExistingOneCountsAsAdded)
{
    signIn(QLatin1String(kUser));
    // The second round adds a tag that both stores already hold. It must get the same answer and
    // raise the signal again, so adding is repeatable for the page.
    for (int round = 0; round < 2; ++round) {
        // A character outside ASCII shows that the text survives the base64 encoding of the
        // request and of the answer.
        const QVariantMap answer =
            ask(25, requestOf({{"requestKey", QStringLiteral("k")}, {"tag", QStringLiteral("\u7ea2")}}));
        EXPECT_EQ(answer, (requestOf({{"requestKey", QStringLiteral("k")},
                                      {"data", true},
                                      {"tag", base64(QStringLiteral("\u7ea2"))}})));
    }
    EXPECT_FALSE(historyTag(QStringLiteral("\u7ea2")).isEmpty());
    EXPECT_TRUE(favourites()->isTagExist(QStringLiteral("\u7ea2")));
    EXPECT_EQ(m_heard, (QStringList{QStringLiteral("addTag:\u7ea2"), QStringLiteral("addTag:\u7ea2")}));
}

TEST_F(ItemCommandsTest, ATagNeedsItsTextAndARequestKey)
{
    // A request without its text or its key is dropped with no answer at all, and the checks below
    // make sure that nothing was stored or signalled either.
    EXPECT_TRUE(ask(25, requestOf({{"requestKey", QStringLiteral("k")}, {"tag", QString()}})).isEmpty());
    EXPECT_TRUE(ask(25, requestOf({{"tag", QStringLiteral("red")}})).isEmpty());
    EXPECT_FALSE(history()->isTagExist(QStringLiteral("red")));
    EXPECT_TRUE(m_heard.isEmpty());
}

TEST_F(ItemCommandsTest, ATagTheFavouritesRefuseAnswersFalseAndTellsNobody)
{
    signIn(QLatin1String(kUser));
    {
        // The inner block closes this second connection before the request is sent, so that it is
        // not open while the manager writes.
        RawSqlite raw(getUserCollectDir(QLatin1String(kUser)) + QStringLiteral("fabro_clipbrd.db"));
        // The trigger makes any insert into the favourites' tag table fail. The history lies in
        // another database file and could still take the tag.
        raw.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON localtagstorage_v0 "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    const QVariantMap answer =
        ask(25, requestOf({{"requestKey", QStringLiteral("k")}, {"tag", QStringLiteral("red")}}));
    EXPECT_FALSE(answer.value(QStringLiteral("data")).toBool());
    // A refusal still echoes the tag, so the page can tell which one failed.
    EXPECT_EQ(fromBase64(answer.value(QStringLiteral("tag"))), QStringLiteral("red"));
    EXPECT_TRUE(m_heard.isEmpty());

    // Signed out the history alone takes it.
    signOut();
    EXPECT_TRUE(ask(25, requestOf({{"requestKey", QStringLiteral("k")}, {"tag", QStringLiteral("blue")}}))
                    .value(QStringLiteral("data"))
                    .toBool());
    EXPECT_EQ(m_heard, QStringList{QStringLiteral("addTag:blue")});
}

// ---- Command 26 ----

TEST_F(ItemCommandsTest, TheTagListCarriesItsRowsAndTheUsedTagsInBase64)
{
    // Nobody is signed in here, so the list and the counts come from the history alone.
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    for (const char *tag : {"red", "blue"})
        ask(25, requestOf({{"requestKey", QStringLiteral("k")}, {"tag", QLatin1String(tag)}}));

    QString direct;
    // The call fills `direct` and also sends message 26 to the page; both must carry the same
    // content.
    manager()->queryUsedTagsRequest(jsonText(requestOf({{"requestKey", QStringLiteral("none used")}})),
                                    direct);
    const QVariantMap noneUsed = waitFor(26).json();
    // Both sides are turned into text the same way, so spacing and key order in the original texts
    // make no difference.
    EXPECT_EQ(jsonText(noneUsed), jsonText(JsonHelper::convertStringToQJson(direct).toVariantMap()));
    EXPECT_EQ(noneUsed.value(QStringLiteral("totalCnt")).toInt(), 2);
    // "usedTag" is JSON inside JSON: a base64 text that has to be decoded and then parsed by
    // itself.
    const QVariantMap usedBefore =
        JsonHelper::convertStringToQJson(fromBase64(noneUsed.value(QStringLiteral("usedTag"))))
            .toVariantMap();
    EXPECT_TRUE(usedBefore.value(QStringLiteral("data")).toList().isEmpty());
    EXPECT_EQ(usedBefore.value(QStringLiteral("totalCnt")).toInt(), 0);
    // The request key belongs to the outer answer and must not be repeated in the inner one.
    EXPECT_FALSE(usedBefore.contains(QStringLiteral("requestKey")));

    // Giving "blue" to the item makes it a used tag. The total stays 2, since it counts the tags
    // that exist, used or not.
    ask(27, requestOf({{"requestKey", QStringLiteral("k")}, {"id", item}, {"tag", QStringLiteral("blue")}}));
    const QVariantMap answer = ask(26, requestOf({{"requestKey", QStringLiteral("q")}}));
    EXPECT_EQ(answer.value(QStringLiteral("requestKey")).toString(), QStringLiteral("q"));
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")).toInt(), 2);
    // The rows, each as the host's text of a value, joined by ",".
    const QString rows = fromBase64(answer.value(QStringLiteral("data")));
    // The joined rows have no brackets of their own, so these are added to make an array that can
    // be parsed.
    const QVariantList parsed =
        JsonHelper::convertByteArrayToQJsonArray((QLatin1Char('[') + rows + QLatin1Char(']')).toUtf8())
            .toVariantList();
    ASSERT_EQ(parsed.size(), 2);
    QStringList tags;
    for (const QVariant &row : parsed)
        tags << row.toMap().value(QStringLiteral("tag")).toString();
    // Sorted before comparing, because the order of the rows is not what is tested.
    tags.sort();
    EXPECT_EQ(tags, (QStringList{QStringLiteral("blue"), QStringLiteral("red")}));
    const QVariantMap used =
        JsonHelper::convertStringToQJson(fromBase64(answer.value(QStringLiteral("usedTag")))).toVariantMap();
    const QVariantList usedRows = used.value(QStringLiteral("data")).toList();
    ASSERT_EQ(usedRows.size(), 1);
    EXPECT_EQ(usedRows.first().toMap().value(QStringLiteral("tag")).toString(), QStringLiteral("blue"));
    EXPECT_EQ(usedRows.first().toMap().value(QStringLiteral("count")).toInt(), 1);

    // The request has a filter but no key, which leaves it unanswered like the other commands that
    // need one.
    EXPECT_TRUE(ask(26, requestOf({{"tag", QStringLiteral("r")}})).isEmpty()) << "no request key, no answer";
}

// ---- Command 27 ----

TEST_F(ItemCommandsTest, AnItemsTagsAreTheKnownOnesOfItsListAndAnEmptyListClearsThem)
{
    signIn(QLatin1String(kUser));
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    // Collected first, so that the favourites hold the item and their tag map can be checked along
    // with the history's row.
    ASSERT_TRUE(collect(item));
    for (const char *tag : {"red", "blue"})
        ask(25, requestOf({{"requestKey", QStringLiteral("k")}, {"tag", QLatin1String(tag)}}));
    // Adding the two tags was signalled too; clearing leaves just the setTag entries to compare at
    // the end.
    m_heard.clear();

    QVariantMap answer = ask(27, requestOf({{"requestKey", QStringLiteral("k")},
                                            {"id", item},
                                            {"tag", QStringLiteral("red;unknown;blue")}}));
    // The answer returns the list as it was asked for, "unknown" included, whereas the row below
    // holds "red;blue". The page therefore cannot learn from the answer which tags were dropped.
    EXPECT_EQ(answer, (requestOf({{"requestKey", QStringLiteral("k")},
                                  {"data", true},
                                  {"id", item},
                                  {"tag", base64(QStringLiteral("red;unknown;blue"))}})));
    EXPECT_EQ(historyRow(item).tag, QStringLiteral("red;blue"));
    EXPECT_EQ(historyTag(QStringLiteral("red")).value(QStringLiteral("count")).toInt(), 1);
    // The list of two tags makes one row for the item in the favourites, not one row for each tag.
    QVariantMap tagMaps;
    ASSERT_TRUE(favourites()->queryTagMaps(QString(), tagMaps));
    ASSERT_EQ(tagMaps.value(QStringLiteral("data")).toList().size(), 1);

    // An empty list is a change like any other: it clears the row, lowers the count from 1 to 0,
    // leaves a tombstone in the favourites and is signalled.
    answer = ask(27, requestOf({{"requestKey", QStringLiteral("k")}, {"id", item}, {"tag", QString()}}));
    EXPECT_TRUE(answer.value(QStringLiteral("data")).toBool());
    EXPECT_EQ(historyRow(item).tag, QString());
    EXPECT_EQ(historyTag(QStringLiteral("red")).value(QStringLiteral("count")).toInt(), 0);
    EXPECT_TRUE(favourites()->isTagMapDeleteRecordExist(item));
    EXPECT_EQ(m_heard, (QStringList{QStringLiteral("setTag:") + item, QStringLiteral("setTag:") + item}));
}

TEST_F(ItemCommandsTest, TagsForNoItemOrARefusedListAnswerFalse)
{
    // Signed in first: a sign-in rebuilds the history's tags from the favourites.
    signIn(QLatin1String(kUser));
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    ask(25, requestOf({{"requestKey", QStringLiteral("k")}, {"tag", QStringLiteral("red")}}));
    ask(25, requestOf({{"requestKey", QStringLiteral("k")}, {"tag", QStringLiteral("blue")}}));
    ask(27, requestOf({{"requestKey", QStringLiteral("k")}, {"id", item}, {"tag", QStringLiteral("red")}}));
    m_heard.clear();
    // An md5 with no item, a text that is no md5, and the real id in capitals. The last shows that
    // ids are compared as written.
    for (const QString &id : {md5Of(QStringLiteral("unknown")), QStringLiteral("../x"), item.toUpper()}) {
        const QVariantMap answer = ask(
            27,
            requestOf({{"requestKey", QStringLiteral("k")}, {"id", id}, {"tag", QStringLiteral("blue")}}));
        // A bad id is answered with false and echoed, while a request with no id or no key, as
        // below, gets no answer.
        EXPECT_FALSE(answer.value(QStringLiteral("data")).toBool()) << id.toStdString();
        EXPECT_EQ(answer.value(QStringLiteral("id")).toString(), id);
    }
    EXPECT_TRUE(
        ask(27, requestOf({{"requestKey", QStringLiteral("k")}, {"tag", QStringLiteral("blue")}})).isEmpty());
    EXPECT_TRUE(ask(27, requestOf({{"id", item}, {"tag", QStringLiteral("blue")}})).isEmpty());

    // The favourites refuse: the history keeps the tags it had.
    {
        RawSqlite raw(getUserCollectDir(QLatin1String(kUser)) + QStringLiteral("fabro_clipbrd.db"));
        // The item already has a tag list in the favourites, so the new one could be written as an
        // insert or as an update; both are blocked.
        for (const char *change : {"INSERT", "UPDATE"})
            raw.exec(QStringLiteral("CREATE TRIGGER refuse%1 BEFORE %1 ON localtagmapstorage_v0 "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                         .arg(QLatin1String(change)));
    }
    const QVariantMap answer = ask(
        27, requestOf({{"requestKey", QStringLiteral("k")}, {"id", item}, {"tag", QStringLiteral("blue")}}));
    EXPECT_FALSE(answer.value(QStringLiteral("data")).toBool());
    // The item keeps "red" and the counts stay 1 and 0. A history changed ahead of the refusal
    // would show "blue" here.
    EXPECT_EQ(historyRow(item).tag, QStringLiteral("red"));
    EXPECT_EQ(historyTag(QStringLiteral("red")).value(QStringLiteral("count")).toInt(), 1);
    EXPECT_EQ(historyTag(QStringLiteral("blue")).value(QStringLiteral("count")).toInt(), 0);
    EXPECT_TRUE(m_heard.isEmpty());
}

// ---- Command 10 ----

TEST_F(ItemCommandsTest, CollectingWhileNobodyIsSignedInFailsAndSaysSo)
{
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    // Collecting and uncollecting both fail without a user, and both are answered, so the page is
    // not left waiting.
    for (const bool collected : {true, false}) {
        const QVariantMap answer =
            ask(10, requestOf({{"requestKey", QStringLiteral("k")}, {"md5", item}, {"collect", collected}}),
                false);
        EXPECT_EQ(answer,
                  (requestOf({{"requestKey", QStringLiteral("k")}, {"result", QStringLiteral("error")}})));
    }
    // Messages 13 and 14 would tell the page of a change; after an error neither may have been
    // sent.
    EXPECT_TRUE(received(13).isEmpty());
    EXPECT_TRUE(received(14).isEmpty());
    EXPECT_TRUE(m_heard.isEmpty());
    // Nobody's collect folder was written.
    EXPECT_FALSE(QFileInfo::exists(getUserCollectDir(QLatin1String(kUser)) + item));
}

TEST_F(ItemCommandsTest, CollectingNeedsAnMd5ThatNamesAnItem)
{
    signIn(QLatin1String(kUser));
    // An empty md5, a relative path and a well-formed md5 without an item all end in the same
    // "error".
    for (const QString &md5 : {QString(), QStringLiteral("../default/x"), md5Of(QStringLiteral("none"))}) {
        const QVariantMap answer =
            ask(10, requestOf({{"requestKey", QStringLiteral("k")}, {"md5", md5}, {"collect", true}}), false);
        EXPECT_EQ(answer.value(QStringLiteral("result")).toString(), QStringLiteral("error"))
            << md5.toStdString();
    }
    EXPECT_TRUE(m_heard.isEmpty());
}

TEST_F(ItemCommandsTest, UncollectingAnItemTheHistoryLostAnswersShowStateZero)
{
    signIn(QLatin1String(kUser));
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    ASSERT_TRUE(collect(item));
    // Removed from the history store directly, so that the favourites still hold the item when it
    // is uncollected.
    ASSERT_TRUE(history()->removeItem(item));
    m_heard.clear();
    const QVariantMap answer =
        ask(10, requestOf({{"requestKey", QStringLiteral("k")}, {"md5", item}, {"collect", false}}), false);
    EXPECT_EQ(answer.value(QStringLiteral("result")).toString(), QStringLiteral("ok"));
    // With no history row left to read, the message falls back to a state of 0 and an empty folder
    // id.
    EXPECT_EQ(waitFor(14).json(), (requestOf({{"md5", item}, {"showstate", 0}, {"folderid", QString()}})));
    EXPECT_FALSE(favourites()->isItemExist(item));
    EXPECT_EQ(m_heard, QStringList{QStringLiteral("collectItem:%1:false").arg(item)});
}

// ---- Commands 6 and 33 ----

TEST_F(ItemCommandsTest, DeletingAnItemTellsWhatItWasAndLowersTheCounts)
{
    signIn(QLatin1String(kUser));
    // The item gets a folder, a tag and a place in the favourites, so that one deletion has to
    // undo all of them.
    const QString folderId = createFolder(QStringLiteral("Box"));
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    ask(25, requestOf({{"requestKey", QStringLiteral("k")}, {"tag", QStringLiteral("red")}}));
    ask(27, requestOf({{"requestKey", QStringLiteral("k")}, {"id", item}, {"tag", QStringLiteral("red")}}));
    sendBase64Json(43,
                   requestOf({{"requestKey", QStringLiteral("k")}, {"id", item}, {"folderid", folderId}}));
    waitFor(43);
    ASSERT_TRUE(collect(item));
    m_heard.clear();

    sendText(6, item);
    // The type, state and folder describe the item before its deletion, so they must be read
    // before the row is removed.
    EXPECT_EQ(waitFor(6).json(),
              (requestOf({{"md5", item}, {"type", 2}, {"showstate", 3}, {"folderid", folderId}})));
    EXPECT_FALSE(history()->isItemExist(item));
    EXPECT_FALSE(hasItemFolder(item));
    // The tag and the folder themselves stay; each merely loses the one item it counted.
    EXPECT_EQ(historyTag(QStringLiteral("red")).value(QStringLiteral("count")).toInt(), 0);
    clpbrd::KxFolderData folder;
    ASSERT_TRUE(history()->getFolder(folderId, &folder));
    EXPECT_EQ(folder.count, 0);
    EXPECT_EQ(manager()->getLocalDeletedItemIds(QString()), QStringList{item});
    EXPECT_FALSE(favourites()->isItemExist(item));
    EXPECT_FALSE(QFileInfo::exists(collectItemFolderPath(QLatin1String(kUser), item)));
    // Taking the item out of the favourites is part of the deletion and raises no collectItem
    // signal of its own.
    EXPECT_EQ(m_heard, QStringList{QStringLiteral("itemDeleted:") + item});
}

TEST_F(ItemCommandsTest, DeletingWhatIsNoItemDeletesNothing)
{
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    const QString absent = md5Of(QStringLiteral("absent"));
    // An md5 the history does not hold: the steps run and find nothing.
    sendText(6, absent);
    // With no row to describe, the answer holds the md5 alone, without type, state or folder.
    EXPECT_EQ(waitFor(6).json(), (requestOf({{"md5", absent}})));
    // Values that are no md5: nothing is looked for, nobody is told but the page.
    for (const QString &value : {item.toUpper(), QStringLiteral("../default"), QStringLiteral("{x}")}) {
        const int before = received(6).size();
        sendText(6, value);
        EXPECT_EQ(waitFor(6, before).json(), (requestOf({{"md5", value}})));
    }
    EXPECT_TRUE(history()->isItemExist(item));
    EXPECT_TRUE(hasItemFolder(item));
    EXPECT_TRUE(QFileInfo(getDefaultItemDir()).isDir());
    // The unknown md5 still leaves a tombstone and is signalled, since it is well formed. The
    // three other values leave neither.
    EXPECT_EQ(manager()->getLocalDeletedItemIds(QString()), QStringList{absent});
    EXPECT_EQ(m_heard, QStringList{QStringLiteral("itemDeleted:") + absent});
}

// One list for command 33: the text sent, the items that must be gone afterwards, and the md5s
// that the signal names.
struct DeleteListCase
{
    const char *name;
    QString text;
    QStringList deleted;
    QString told; // "" when nobody is told
};

TEST_F(ItemCommandsTest, DeletingAListDeletesItsItemsAndTellsOnce)
{
    const QString a = md5Of(QStringLiteral("a"));
    const QString b = md5Of(QStringLiteral("b"));
    const QString c = md5Of(QStringLiteral("c"));
    // An empty part is skipped for deletion but stays in the signalled text, as in "a;;b". A part
    // that is no md5 is left out of the signal, so "../x;" before c gives c alone.
    const DeleteListCase cases[] = {
        {"TwoWithAnEmptyPartBetween", a + QStringLiteral(";;") + b, {a, b}, a + QStringLiteral(";;") + b},
        {"OneThatIsNoMd5", QStringLiteral("../x;") + c, {c}, c},
        {"NothingButWhatIsNoMd5", QStringLiteral("../x;") + a.toUpper(), {}, QString()},
    };
    for (const DeleteListCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        // The items are added again for each case, because the case before may have deleted some:
        // the first takes a and b, the second c.
        addHistoryItem(QStringLiteral("a"), kDay0);
        addHistoryItem(QStringLiteral("b"), kDay0 + 1);
        addHistoryItem(QStringLiteral("c"), kDay0 + 2);
        m_heard.clear();
        // Command 33 is answered once per case, so the count picks the answer of this one.
        const int before = received(33).size();
        sendText(33, entry.text);
        // The page gets its own text back unchanged, even the parts that named no item.
        EXPECT_EQ(waitFor(33, before).text(), entry.text);
        for (const QString &md5 : {a, b, c}) {
            // All three items are checked each time, so an item that was not in the list must
            // still have its row and its folder.
            EXPECT_EQ(history()->isItemExist(md5), !entry.deleted.contains(md5)) << md5.toStdString();
            EXPECT_EQ(hasItemFolder(md5), !entry.deleted.contains(md5)) << md5.toStdString();
        }
        EXPECT_EQ(m_heard, entry.told.isEmpty() ? QStringList()
                                                : QStringList{QStringLiteral("itemDeleted:") + entry.told});
    }
}

TEST_F(ItemCommandsTest, DeletingAListTakesCollectedItemsOutOfTheFavourites)
{
    signIn(QLatin1String(kUser));
    const QString a = addHistoryItem(QStringLiteral("a"), kDay0);
    const QString b = addHistoryItem(QStringLiteral("b"), kDay0 + 1);
    ASSERT_TRUE(collect(a));
    // One list with a collected and an uncollected item. Only a leaves a tombstone in the
    // favourites, as b was never there.
    sendText(33, a + QLatin1Char(';') + b);
    waitFor(33);
    EXPECT_FALSE(favourites()->isItemExist(a));
    EXPECT_FALSE(QFileInfo::exists(collectItemFolderPath(QLatin1String(kUser), a)));
    EXPECT_EQ(manager()->getCollectDeletedItemIds(QString()), QStringList{a});
}

// ---- Command 51 ----

struct UseStateCase
{
    const char *name;
    QVariantMap request;
    bool state;
};

TEST_F(ItemCommandsTest, TheUsedStateNeedsAValidRequestAndAnItem)
{
    signIn(QLatin1String(kUser));
    const QString item = addHistoryItem(QStringLiteral("a"), kDay0);
    ASSERT_TRUE(collect(item));
    const QString key = QStringLiteral("k");
    // The refused cases come first and the two accepted ones last, so the final value must be 2.
    // Zero is a valid value and differs from a missing one, while -1 is refused just like a
    // missing one.
    const UseStateCase cases[] = {
        {"UsedMinusOne", requestOf({{"requestKey", key}, {"id", item}, {"used", -1}}), false},
        {"NoUsed", requestOf({{"requestKey", key}, {"id", item}}), false},
        {"NoRequestKey", requestOf({{"id", item}, {"used", 1}}), false},
        {"NoItem", requestOf({{"requestKey", key}, {"id", md5Of(QStringLiteral("x"))}, {"used", 1}}), false},
        {"NoMd5", requestOf({{"requestKey", key}, {"id", QStringLiteral("../x")}, {"used", 1}}), false},
        {"UsedZero", requestOf({{"requestKey", key}, {"id", item}, {"used", 0}}), true},
        {"UsedTwo", requestOf({{"requestKey", key}, {"id", item}, {"used", 2}}), true},
    };
    // Counts the accepted requests so far; the number of recorded signals must keep pace and not
    // grow on a refusal.
    int told = 0;
    for (const UseStateCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        const QVariantMap answer = ask(51, entry.request, false);
        // The whole answer is compared here, not a few keys. A missing request key is expected
        // back as an empty text, and the id appears only when the change was accepted.
        QVariantMap expected;
        expected.insert(QStringLiteral("requestKey"),
                        entry.request.value(QStringLiteral("requestKey")).toString());
        expected.insert(QStringLiteral("state"), entry.state);
        if (entry.state)
            expected.insert(QStringLiteral("id"), item);
        EXPECT_EQ(answer, expected);
        if (entry.state) {
            // The stored value is read back after each accepted request, first 0 and then 2, so
            // neither is lost behind the other.
            EXPECT_EQ(historyRow(item).used, entry.request.value(QStringLiteral("used")).toInt());
            ++told;
        }
        EXPECT_EQ(m_heard.count(QStringLiteral("setItemUseState:") + item), told);
    }
    // Two accepted changes to one item leave a single update record, which holds the last value
    // and not one entry per change.
    const QVariantList updates = manager()->queryCollectUpdateRecords(QString());
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates.first().toMap().value(QStringLiteral("id")).toString(), item);
    EXPECT_EQ(updates.first().toMap().value(QStringLiteral("used")).toInt(), 2);
}

// ---- The tag merge ----

class MergeCollectTagsTest : public ItemCommandsTest
{
};

// Merges tags and tag lists given as JSON into the favourites and then looks for the result in the
// history.
TEST_F(MergeCollectTagsTest, RowsComeInUnlessATombstoneSaysOtherwiseAndTheHistoryFollows)
{
    signIn(QLatin1String(kUser));
    const QString a = addHistoryItem(QStringLiteral("a"), kDay0);
    const QString b = addHistoryItem(QStringLiteral("b"), kDay0 + 1);
    ask(25, requestOf({{"requestKey", QStringLiteral("k")}, {"tag", QStringLiteral("local")}}));
    ask(25, requestOf({{"requestKey", QStringLiteral("k")}, {"tag", QStringLiteral("mine")}}));
    // b's tags were cleared here: a tombstone.
    ASSERT_TRUE(favourites()->setItemTag(b, QString()));
    // Keeps the time of "mine" from before the merge, since the incoming row for that tag carries
    // a different one.
    KxTagData before;
    ASSERT_TRUE(history()->getTag(QStringLiteral("mine"), &before));

    QVariantMap tags;
    // The times arrive as texts; the check on "cloud" below shows that they are stored as numbers.
    tags.insert(
        QStringLiteral("data"),
        QVariantList{
            requestOf({{"tag", QStringLiteral("cloud")}, {"timestamp", QStringLiteral("1690000000000")}}),
            requestOf({{"tag", QStringLiteral("mine")}, {"timestamp", QStringLiteral("1")}})});
    QVariantMap maps;
    // The item a has no list and no tombstone, so its incoming list is taken. The list for b meets
    // the tombstone made above and is turned away.
    maps.insert(QStringLiteral("data"),
                QVariantList{requestOf({{"id", a}, {"tag", QStringLiteral("cloud;mine")}}),
                             requestOf({{"id", b}, {"tag", QStringLiteral("cloud")}})});
    manager()->mergeCollectTags(jsonText(tags), jsonText(maps));

    // The favourites took the new tag and a's list; b's cleared list stays.
    EXPECT_TRUE(favourites()->isTagExist(QStringLiteral("cloud")));
    EXPECT_FALSE(favourites()->isTagMapDeleteRecordExist(a));
    EXPECT_TRUE(favourites()->isTagMapDeleteRecordExist(b));
    // The history has the favourites' tags, their times and the items' lists.
    QVariantMap historyTags;
    ASSERT_TRUE(history()->queryTags(QString(), historyTags));
    // Three tags: "local", "mine" and the new "cloud". A tag that the incoming rows do not mention
    // is kept.
    EXPECT_EQ(historyTags.value(QStringLiteral("totalCnt")).toInt(), 3);
    KxTagData cloud;
    ASSERT_TRUE(history()->getTag(QStringLiteral("cloud"), &cloud));
    EXPECT_EQ(cloud.timestamp, 1690000000000);
    KxTagData mine;
    ASSERT_TRUE(history()->getTag(QStringLiteral("mine"), &mine));
    EXPECT_EQ(mine.timestamp, before.timestamp) << "a tag the favourites hold keeps its time";
    EXPECT_EQ(historyRow(a).tag, QStringLiteral("cloud;mine"));
    EXPECT_EQ(historyRow(b).tag, QString());
}

TEST_F(MergeCollectTagsTest, WhileNobodyIsSignedInTheHistoryKeepsItsTags)
{
    const QString a = addHistoryItem(QStringLiteral("a"), kDay0);
    ask(25, requestOf({{"requestKey", QStringLiteral("k")}, {"tag", QStringLiteral("red")}}));
    ask(27, requestOf({{"requestKey", QStringLiteral("k")}, {"id", a}, {"tag", QStringLiteral("red")}}));
    // Empty texts bring nothing to merge, so what is tested is the step that follows. Without a
    // user there are no favourites to rebuild from, and the history must not be emptied.
    manager()->mergeCollectTags(QString(), QString());
    EXPECT_TRUE(history()->isTagExist(QStringLiteral("red")));
    EXPECT_EQ(historyRow(a).tag, QStringLiteral("red"));
}

TEST_F(MergeCollectTagsTest, ARebuildThatFailsKeepsTheHistorysTags)
{
    signIn(QLatin1String(kUser));
    const QString a = addHistoryItem(QStringLiteral("a"), kDay0);
    ask(25, requestOf({{"requestKey", QStringLiteral("k")}, {"tag", QStringLiteral("red")}}));
    ask(27, requestOf({{"requestKey", QStringLiteral("k")}, {"id", a}, {"tag", QStringLiteral("red")}}));
    // Proves the starting point, so that finding "red" at the end means it was kept and not that
    // it was set late.
    ASSERT_EQ(historyRow(a).tag, QStringLiteral("red"));
    // A tag of the favourites that cannot go into the history.
    {
        RawSqlite raw(getClipboardHomeDir() + QStringLiteral("clipbrd.db"));
        // This trigger is in the history's database and refuses just "blue". Other tags can still
        // be inserted, so the rebuild can fail after part of its work is done.
        raw.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON localtagstorage_v0 WHEN NEW.tag = 'blue' "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    // Added to the favourites store directly and not by command 25, so the history first meets
    // this tag in the rebuild.
    ASSERT_TRUE(favourites()->addTag(QStringLiteral("blue"), KxTagData{QStringLiteral("blue"), 1}));

    manager()->mergeCollectTags(QString(), QString());
    EXPECT_TRUE(history()->isTagExist(QStringLiteral("red")));
    EXPECT_FALSE(history()->isTagExist(QStringLiteral("blue")));
    EXPECT_EQ(historyRow(a).tag, QStringLiteral("red")) << "the item keeps its tags";
    // The count is checked besides the item's list, because a rebuild that was only partly undone
    // could leave the two at odds.
    EXPECT_EQ(historyTag(QStringLiteral("red")).value(QStringLiteral("count")).toInt(), 1);
    QFile log(KFabroLog::instance()->logFilePath());
    // The failure has no return value to inspect, so the log is where the test can see that the
    // rebuild was tried and gave up.
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("could not rebuild the history's tags")));
}

TEST_F(MergeCollectTagsTest, WithoutTheFavouritesManagerTheHistoryLosesItsTags)
{
    const QString a = addHistoryItem(QStringLiteral("a"), kDay0);
    ask(25, requestOf({{"requestKey", QStringLiteral("k")}, {"tag", QStringLiteral("red")}}));
    ask(27, requestOf({{"requestKey", QStringLiteral("k")}, {"id", a}, {"tag", QStringLiteral("red")}}));
    // This differs from being signed out: with the favourites object gone, the merge clears the
    // history's tags and the items' lists, where the signed-out test above keeps both.
    delete favourites();
    manager()->mergeCollectTags(QString(), QString());
    EXPECT_FALSE(history()->isTagExist(QStringLiteral("red")));
    EXPECT_EQ(historyRow(a).tag, QString());
}

} // namespace
