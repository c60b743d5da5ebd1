/*
 * Checks the data manager's cache trim and its calls into the two stores, the history and the
 * signed-in user's favourites, against real SQLite files and item folders. The trim tests write
 * rows straight into the history database, start the trim and look at which rows and folders are
 * left. The other tests set up state through page messages, or through raw rows, and read it back
 * with the manager's query, tombstone and removal calls. Signing in comes before collecting, and
 * an answer is waited for before the effect of its request is checked.
 */
#include "pagesessiontestsupport.h"
#include "storagetestsupport.h"

#include "itemdata.h"
#include "itemfolders.h"
#include "kclpbrdmodule.h"
#include "kxcollectitems.h"
#include "kxfolderdata.h"
#include "kxlocalstorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"
#include "kxtagdata.h"

#include <jsonhelper.h>

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <utility>

using clpbrd::KxCollectItems;
using clpbrd::KxMultiItemData;
using pagetest::jsonText;
using pagetest::md5Of;
using pagetest::PageSessionTest;
using pagetest::requestOf;
using testsupport::RawSqlite;
using testsupport::waitUntil;

namespace {

// Base for the items' timestamps: adding an index or a small offset makes each later item newer,
// so the tests know the order by age.
const qint64 kDay0 = 1700000000000;
const char kUser[] = "1001";

// Adds bulk seeding and a collecting step to the page session, which supplies the manager, the
// stores and the message channel.
class StoreServicesTest : public PageSessionTest
{
protected:
    // `count` history items with their folders, oldest first, as the capture
    // leaves rows and folders; in one transaction, since there are many.
    QStringList addManyItems(int count)
    {
        QStringList md5s;
        // This goes round the manager and writes to the database file itself, so the item folder
        // has to be made here too.
        RawSqlite raw(getClipboardHomeDir() + QStringLiteral("clipbrd.db"));
        raw.exec(QStringLiteral("BEGIN"));
        for (int i = 0; i < count; ++i) {
            // The id is the md5 of the same text that goes into realtext, so ids are distinct and
            // repeatable from run to run.
            const QString md5 = md5Of(QStringLiteral("item %1").arg(i));
            // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used
            // in a function that returns a list.
            EXPECT_TRUE(QDir().mkpath(itemFolder(md5)));
            raw.insert(QStringLiteral("localstorage_v0"),
                       {{QStringLiteral("id"), md5},
                        {QStringLiteral("type"), 2},
                        {QStringLiteral("content"), QString()},
                        {QStringLiteral("source"), QStringLiteral("zolq.exe")},
                        {QStringLiteral("timestamp"), kDay0 + i},
                        {QStringLiteral("deletemark"), 1},
                        {QStringLiteral("realtext"), QStringLiteral("item %1").arg(i)},
                        {QStringLiteral("showstate"), 2}});
            // The position in the list equals the age: items[0] is the oldest, and the last entry
            // is the newest.
            md5s << md5;
        }
        raw.exec(QStringLiteral("COMMIT"));
        return md5s;
    }

    // Collects an item through command 10 and requires the answer "ok". A failed ASSERT leaves
    // only this helper, so the calling test would still go on.
    void collect(const QString &md5)
    {
        // The count is taken before sending, so that the wait is for a new answer and not for one
        // left from an earlier call.
        const int before = received(10).size();
        sendJson(10, requestOf({{"requestKey", QStringLiteral("c")}, {"md5", md5}, {"collect", true}}));
        ASSERT_EQ(waitFor(10, before).json().value(QStringLiteral("result")).toString(),
                  QStringLiteral("ok"));
    }
};

// ---- The cache trim ----

TEST_F(StoreServicesTest, TheTrimKeepsTheNewestThousandAndRemovesTheRestWithTheirFolders)
{
    // Three more than the limit of 1000, so items 0 to 2 are to go and items 3 to 1002 are to
    // stay.
    const QStringList items = addManyItems(1003);
    const QString folderId = createFolder(QStringLiteral("Stays"));
    // A direct connection runs the slot inside this call, so the results can be checked at once
    // without waiting.
    QMetaObject::invokeMethod(manager(), "onClearCacheData", Qt::DirectConnection);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(history()->isItemExist(items[i])) << i;
        EXPECT_FALSE(hasItemFolder(items[i])) << i;
    }
    // ASSERT stops at the first lost item; EXPECT could report the same failure a thousand times.
    for (int i = 3; i < 1003; ++i) {
        ASSERT_TRUE(history()->isItemExist(items[i])) << i;
        ASSERT_TRUE(hasItemFolder(items[i])) << i;
    }
    EXPECT_TRUE(history()->isItemExist(folderId)) << "folder entries neither count nor go";
    EXPECT_TRUE(noneArrives(6) && noneArrives(33)) << "the pages hear nothing of it";
}

TEST_F(StoreServicesTest, TheTrimFollowsTheSettingAndRunsWhenTheLastPaneLeaves)
{
    // With the limit set to 10, twelve items leave two too many: items 0 and 1 go, and item 2 is
    // the oldest that stays.
    const QStringList items = addManyItems(12);
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("clipbrdCacheDataNum"), 10);
    const HWND pane =
        page().createWindow(u"{4EC4DC5E-BE4E-4ACC-8E3F-6470555700E5}", u"__KONLINETASKPANE_WINDOW__", false);
    // Message 3 for the pane must not trim anything; the trim follows message 4 for the same
    // window handle.
    page().sendCopyData(listenerWindow(), 3, {}, reinterpret_cast<WPARAM>(pane));
    EXPECT_TRUE(history()->isItemExist(items[0]));
    page().sendCopyData(listenerWindow(), 4, {}, reinterpret_cast<WPARAM>(pane));
    // The trim need not be finished when the message returns, so the test waits for the newest of
    // the two surplus items to disappear.
    ASSERT_TRUE(waitUntil([&] { return !history()->isItemExist(items[1]); }));
    EXPECT_FALSE(history()->isItemExist(items[0]));
    EXPECT_FALSE(hasItemFolder(items[0]));
    EXPECT_TRUE(history()->isItemExist(items[2]));
}

TEST_F(StoreServicesTest, ACollectedItemSurvivesTheTrimOnlyWhileItsUserIsSignedIn)
{
    signIn(QLatin1String(kUser));
    const QStringList items = addManyItems(1003);
    // The oldest item becomes a favourite: the collect reads its item data.
    KxMultiItemData oldest;
    // addManyItems left the folder empty, so the item data is written here, with the type, source,
    // time and text of the row.
    oldest.md5 = items[0];
    oldest.type = 2;
    oldest.content = QStringLiteral("item 0");
    oldest.realText = oldest.content;
    oldest.source = QStringLiteral("zolq.exe");
    oldest.time = kDay0;
    oldest.version = 1;
    ASSERT_TRUE(writeItemData(&oldest));
    collect(items[0]);

    QMetaObject::invokeMethod(manager(), "onClearCacheData", Qt::DirectConnection);
    // Items 0 to 2 are beyond the newest thousand, but item 0 is a favourite and stays, so 1001
    // items are left.
    EXPECT_TRUE(history()->isItemExist(items[0]));
    EXPECT_TRUE(hasItemFolder(items[0]));
    EXPECT_FALSE(history()->isItemExist(items[1]));
    EXPECT_FALSE(history()->isItemExist(items[2]));
    EXPECT_TRUE(history()->isItemExist(items[3]));

    // Signing out ends the protection. Of the 1001 items left, item 0 is the oldest and the one
    // too many, so this second trim takes it and keeps item 3.
    signOut();
    QMetaObject::invokeMethod(manager(), "onClearCacheData", Qt::DirectConnection);
    EXPECT_FALSE(history()->isItemExist(items[0]));
    EXPECT_FALSE(hasItemFolder(items[0]));
    EXPECT_TRUE(history()->isItemExist(items[3]));
}

// ---- The forwarders ----

TEST_F(StoreServicesTest, TheForwardersAnswerFromBothStores)
{
    signIn(QLatin1String(kUser));
    const QString a = addHistoryItem(QStringLiteral("a"), kDay0);
    const QString b = addHistoryItem(QStringLiteral("b"), kDay0 + 1);
    // The order matters: the tag and the folder must exist before commands 27 and 43 give them to
    // the item, so each answer is awaited before the next request.
    collect(a);
    const QString folderId = createFolder(QStringLiteral("Box"));
    sendBase64Json(25, requestOf({{"requestKey", QStringLiteral("k")}, {"tag", QStringLiteral("red")}}));
    waitFor(25);
    sendBase64Json(
        27, requestOf({{"requestKey", QStringLiteral("k")}, {"id", a}, {"tag", QStringLiteral("red")}}));
    waitFor(27);
    sendBase64Json(43, requestOf({{"requestKey", QStringLiteral("k")}, {"id", a}, {"folderid", folderId}}));
    waitFor(43);

    EXPECT_EQ(manager()->queryCollectItemIds(QString()), QStringList{a});
    EXPECT_TRUE(manager()->isCollectItemExist(a));
    EXPECT_FALSE(manager()->isCollectItemExist(b));
    const QStringList folders = manager()->queryCollectFolders(QString());
    ASSERT_EQ(folders.size(), 1);
    // Folders come back as JSON texts that need parsing, while the folder maps below are already
    // variant maps.
    EXPECT_EQ(
        JsonHelper::convertStringToQJson(folders.first()).toVariantMap().value(QStringLiteral("folderid")),
        folderId);
    const QVariantList folderMaps = manager()->queryCollectFolderMaps(QString());
    ASSERT_EQ(folderMaps.size(), 1);
    EXPECT_EQ(folderMaps.first().toMap().value(QStringLiteral("id")).toString(), a);
    const QList<clpbrd::KxTagData> tags = manager()->queryCollectTags(QString());
    ASSERT_EQ(tags.size(), 1);
    EXPECT_EQ(tags.first().tag, QStringLiteral("red"));
    // The exact time of adding is unknown to the test, so it is only compared with the older base
    // time.
    EXPECT_GT(tags.first().timestamp, kDay0);
    const QVariantList tagMaps = manager()->queryCollectTagMaps(QString());
    ASSERT_EQ(tagMaps.size(), 1);
    EXPECT_EQ(tagMaps.first().toMap().value(QStringLiteral("tag")).toString(), QStringLiteral("red"));
    EXPECT_EQ(manager()->queryCollectUpdateRecords(QString()).size(), 1) << "the filing's update";
    EXPECT_TRUE(manager()->queryCollectUpdateRecords(QStringLiteral("1 = 1")).isEmpty())
        << "no text becomes a clause";

    KxMultiItemData row;
    EXPECT_TRUE(manager()->getLocalItem(a, &row));
    EXPECT_EQ(row.folderid, folderId);
    EXPECT_EQ(row.tag, QStringLiteral("red"));
    // An empty id, an unknown md5 and a null target each give false.
    EXPECT_FALSE(manager()->getLocalItem(QString(), &row));
    EXPECT_FALSE(manager()->getLocalItem(md5Of(QStringLiteral("none")), &row));
    EXPECT_FALSE(manager()->getLocalItem(a, nullptr));
    QStringList local = manager()->queryLocalItemIds(QString());
    local.sort();
    // The folder's id is expected among the items, because a folder is an entry of the history as
    // well. Both lists are sorted, since order is not the point here.
    QStringList expected = {a, b, folderId};
    expected.sort();
    EXPECT_EQ(local, expected);

    // Tombstones of both stores, and their removal.
    sendBase64Json(44, requestOf({{"requestKey", QStringLiteral("d")}, {"folderid", folderId}}));
    waitFor(44);
    // Deleting the item from the history also takes it out of the favourites, so both stores then
    // hold a tombstone for it.
    sendText(33, a);
    waitFor(33);
    EXPECT_EQ(manager()->getCollectDeletedFolderIds(QString()), QStringList{folderId});
    EXPECT_EQ(manager()->getCollectDeletedItemIds(QString()), QStringList{a});
    EXPECT_EQ(manager()->getCollectDeletedTagMapIds(QString()), QStringList{a});
    QStringList localDeleted = manager()->getLocalDeletedItemIds(QString());
    localDeleted.sort();
    expected = QStringList{a, folderId};
    expected.sort();
    EXPECT_EQ(localDeleted, expected);

    EXPECT_TRUE(manager()->removeCollectFolderDeleteRecord(folderId));
    EXPECT_TRUE(manager()->removeCollectDeleteRecord(a));
    EXPECT_TRUE(manager()->removeCollectTagMapDeleteRecord(a));
    EXPECT_TRUE(manager()->removeCollectUpdateRecord(a));
    EXPECT_TRUE(manager()->removeLocalDeleteRecord(a));
    EXPECT_TRUE(manager()->getCollectDeletedFolderIds(QString()).isEmpty());
    EXPECT_TRUE(manager()->getCollectDeletedItemIds(QString()).isEmpty());
    EXPECT_TRUE(manager()->getCollectDeletedTagMapIds(QString()).isEmpty());
    EXPECT_TRUE(manager()->queryCollectUpdateRecords(QString()).isEmpty());
    // The folder's tombstone in the history is still there: a removal affects the id it was given
    // and no other.
    EXPECT_EQ(manager()->getLocalDeletedItemIds(QString()), QStringList{folderId});
}

TEST_F(StoreServicesTest, AnEmptyConditionSelectsEveryRowNotOnlyTheFirstPage)
{
    // Rows come newest first. An offset of 40 without a limit skips items 44 down to 5 and leaves
    // items 4 to 0.
    const QStringList items = addManyItems(45);
    EXPECT_EQ(manager()->queryLocalItemIds(QString()).size(), 45);
    EXPECT_EQ(manager()->queryLocalItemIds(jsonText(requestOf({{"limit", 5}}))).size(), 5);
    EXPECT_EQ(manager()->queryLocalItemIds(jsonText(requestOf({{"offset", 40}}))),
              (QStringList{items[4], items[3], items[2], items[1], items[0]}));
}

TEST_F(StoreServicesTest, WithoutTheFavouritesManagerTheFavouritesAnswerNothing)
{
    signIn(QLatin1String(kUser));
    const QString a = addHistoryItem(QStringLiteral("a"), kDay0);
    collect(a);
    ASSERT_TRUE(manager()->isCollectItemExist(a));
    // The manager outlives the favourites object here, so from now on each favourites call has to
    // give its empty or false result without reaching that object.
    delete favourites();

    EXPECT_TRUE(manager()->queryCollectItemIds(QString()).isEmpty());
    EXPECT_TRUE(manager()->getCollectDeletedFolderIds(QString()).isEmpty());
    EXPECT_TRUE(manager()->queryCollectFolders(QString()).isEmpty());
    EXPECT_TRUE(manager()->queryCollectFolderMaps(QString()).isEmpty());
    EXPECT_TRUE(manager()->getCollectDeletedItemIds(QString()).isEmpty());
    EXPECT_TRUE(manager()->getCollectDeletedTagMapIds(QString()).isEmpty());
    EXPECT_TRUE(manager()->queryCollectTags(QString()).isEmpty());
    EXPECT_TRUE(manager()->queryCollectTagMaps(QString()).isEmpty());
    EXPECT_TRUE(manager()->queryCollectUpdateRecords(QString()).isEmpty());
    EXPECT_FALSE(manager()->isCollectItemExist(a));
    EXPECT_FALSE(manager()->removeCollectDeleteRecord(a));
    EXPECT_FALSE(manager()->removeCollectFolderDeleteRecord(a));
    EXPECT_FALSE(manager()->removeCollectTagMapDeleteRecord(a));
    EXPECT_FALSE(manager()->removeCollectUpdateRecord(a));
    // There is no result to compare; the test needs this call merely to return.
    manager()->removeCollectFolderMap(a);
    // The history still answers.
    EXPECT_EQ(manager()->queryLocalItemIds(QString()), QStringList{a});
    KxMultiItemData row;
    EXPECT_TRUE(manager()->getLocalItem(a, &row));
}

} // namespace
