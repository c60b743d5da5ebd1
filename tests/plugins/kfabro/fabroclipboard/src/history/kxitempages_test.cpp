#include "pagesessiontestsupport.h"

#include <kplatform/control.h>

#include "itemdata.h"
#include "itemfolders.h"
#include "kxlocalstorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using pagetest::base64;
using pagetest::fromBase64;
using pagetest::jsonText;
using pagetest::md5Of;
using pagetest::PageSessionTest;
using pagetest::requestOf;

namespace {

const qint64 kDay0 = 1700000000000;

QStringList md5sOf(const QVariantList &rows)
{
    QStringList md5s;
    for (const QVariant &row : rows)
        md5s << row.toMap().value(QStringLiteral("md5")).toString();
    return md5s;
}

class ItemListsTest : public PageSessionTest
{
protected:
    void collect(const QString &md5)
    {
        const int before = received(10).size();
        sendJson(10, requestOf({{"requestKey", QStringLiteral("c")}, {"md5", md5}, {"collect", true}}));
        ASSERT_EQ(waitFor(10, before).json().value(QStringLiteral("result")).toString(),
                  QStringLiteral("ok"));
    }

    void fileInto(const QString &md5, const QString &folderId)
    {
        const int before = received(43).size();
        sendBase64Json(43,
                       requestOf({{"requestKey", QStringLiteral("s")}, {"id", md5}, {"folderid", folderId}}));
        ASSERT_TRUE(waitFor(43, before).base64Json().value(QStringLiteral("data")).toBool());
    }

    QVariantMap list(const QVariantMap &request, int index = 0)
    {
        sendBase64Json(9, request);
        return waitFor(9, index).json();
    }

    // An item folder as the cloud sync leaves it in the user's collect folder.
    QString addDownloadedCollectItem(const QString &userId, const QString &text, int type)
    {
        const QString md5 = md5Of(text);
        const QString folder = collectItemFolderPath(userId, md5);
        EXPECT_TRUE(QDir().mkpath(folder));
        clpbrd::KxMultiItemData item;
        item.md5 = md5;
        item.type = type;
        item.content = text;
        item.realText = text;
        item.source = QStringLiteral("qir.exe");
        item.time = kDay0;
        item.version = 1;
        QFile data(folder + QStringLiteral("/itemdata"));
        EXPECT_TRUE(data.open(QIODevice::WriteOnly));
        data.write(jsonText({{QStringLiteral("md5"), md5},
                             {QStringLiteral("content"), text},
                             {QStringLiteral("type"), type},
                             {QStringLiteral("source"), item.source},
                             {QStringLiteral("time"), item.time},
                             {QStringLiteral("realText"), text},
                             {QStringLiteral("deletemark"), false},
                             {QStringLiteral("version"), 1}})
                       .toUtf8());
        return md5;
    }
};

TEST_F(ItemListsTest, AFolderEntryArrivesAsAFolderObjectWithItsNewestItems)
{
    const QString folderId = createFolder(QStringLiteral("\u5de5\u4f5c"), 5);
    QStringList items;
    for (int i = 0; i < 5; ++i) {
        items << addHistoryItem(QStringLiteral("filed %1").arg(i), kDay0 + i);
        fileInto(items.last(), folderId);
    }
    const QString loose = addHistoryItem(QStringLiteral("loose"), kDay0 - 1);

    const QVariantMap answer = list(requestOf({{"requestKey", QStringLiteral("r9")}, {"showstate", 1}}));
    const QVariantList rows = answer.value(QStringLiteral("data")).toList();
    ASSERT_EQ(rows.size(), 1) << "the folder entry is the only row of show state 1";
    const QVariantMap folder = rows.first().toMap();
    EXPECT_EQ(folder.value(QStringLiteral("folderid")).toString(), folderId);
    EXPECT_EQ(fromBase64(folder.value(QStringLiteral("folder"))), QStringLiteral("\u5de5\u4f5c"));
    EXPECT_EQ(folder.value(QStringLiteral("count")).toInt(), 5);
    EXPECT_EQ(folder.value(QStringLiteral("type")).toInt(), 5);
    EXPECT_FALSE(folder.contains(QStringLiteral("md5")));
    clpbrd::KxMultiItemData entry;
    ASSERT_TRUE(history()->get(folderId, &entry));
    EXPECT_EQ(folder.value(QStringLiteral("timestamp")).toLongLong(), entry.time);
    // Filing dates the items "now": four of the five, newest first.
    const QStringList preview = md5sOf(folder.value(QStringLiteral("preview")).toList());
    EXPECT_EQ(preview.size(), 4);
    for (const QString &md5 : preview)
        EXPECT_TRUE(items.contains(md5));

    const QVariantMap all = list(requestOf({{"requestKey", QStringLiteral("all")}}), 1);
    const QVariantList allRows = all.value(QStringLiteral("data")).toList();
    ASSERT_EQ(allRows.size(), 7);
    const QVariantMap looseRow = allRows.last().toMap();
    EXPECT_EQ(looseRow.value(QStringLiteral("md5")).toString(), loose);
    for (const char *key : {"md5", "tag", "timestamp", "folderid", "showstate", "userid", "used"})
        EXPECT_TRUE(looseRow.contains(QLatin1String(key))) << key;
    EXPECT_EQ(all.value(QStringLiteral("clipbrdInfo")).toMap().value(QStringLiteral("count")).toInt(), 1)
        << "filed items have show state 3";
}

TEST_F(ItemListsTest, AFolderEntryWithoutItsFolderIsLeftOutButCounted)
{
    clpbrd::KxMultiItemData entry;
    entry.type = 0x100;
    entry.showstate = 1;
    entry.time = kDay0;
    entry.realText = QStringLiteral("gone");
    ASSERT_TRUE(history()->insert(QStringLiteral("{11111111-2222-3333-4444-555555555555}"), &entry));
    addHistoryItem(QStringLiteral("kept"), kDay0);
    const QVariantMap answer = list(requestOf({{"requestKey", QStringLiteral("r")}}));
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")).toInt(), 2);
    EXPECT_EQ(answer.value(QStringLiteral("data")).toList().size(), 1);
}

TEST_F(ItemListsTest, EveryCollectedItemIsMarkedNotOnlyTheNewestFortyFavourites)
{
    signIn(QStringLiteral("1001"));
    QStringList items;
    for (int i = 0; i < 41; ++i) {
        items << addHistoryItem(QStringLiteral("item %1").arg(i), kDay0 + i);
        collect(items.last());
    }
    const QString loose = addHistoryItem(QStringLiteral("not collected"), kDay0 - 10);

    // The oldest collected item and the loose one, past the newest forty.
    const QVariantMap answer = list(requestOf({{"requestKey", QStringLiteral("old")}, {"offset", 40}}));
    const QVariantList rows = answer.value(QStringLiteral("data")).toList();
    ASSERT_EQ(md5sOf(rows), (QStringList{items.first(), loose}));
    EXPECT_TRUE(rows.at(0).toMap().value(QStringLiteral("favorite")).toBool());
    EXPECT_FALSE(rows.at(1).toMap().contains(QStringLiteral("favorite")));
}

TEST_F(ItemListsTest, TheAnswerEchoesTheRequestKeyAndPagesByForty)
{
    for (int i = 0; i < 45; ++i)
        addHistoryItem(QStringLiteral("item %1").arg(i), kDay0 + i);
    const QVariantMap answer = list(requestOf({{"limit", 100}}));
    EXPECT_EQ(answer.value(QStringLiteral("requestKey")).toString(), QString());
    EXPECT_TRUE(answer.contains(QStringLiteral("requestKey")));
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")).toInt(), 45);
    EXPECT_EQ(answer.value(QStringLiteral("data")).toList().size(), 40);
    const QVariantMap info = answer.value(QStringLiteral("clipbrdInfo")).toMap();
    EXPECT_EQ(info.value(QStringLiteral("count")).toInt(), 45);
    EXPECT_EQ(info.value(QStringLiteral("preview")).toList().size(), 4);
    EXPECT_EQ(info.value(QStringLiteral("item")).toMap().value(QStringLiteral("md5")).toString(),
              md5Of(QStringLiteral("item 44")));
}

TEST_F(ItemListsTest, AnEmptyHistoryHasAnEmptySummaryWithoutItem)
{
    const QVariantMap answer = list(requestOf({{"requestKey", QStringLiteral("e")}}));
    EXPECT_TRUE(answer.value(QStringLiteral("data")).toList().isEmpty());
    const QVariantMap info = answer.value(QStringLiteral("clipbrdInfo")).toMap();
    EXPECT_EQ(info.value(QStringLiteral("count")).toInt(), 0);
    EXPECT_TRUE(info.value(QStringLiteral("preview")).toList().isEmpty());
    EXPECT_FALSE(info.contains(QStringLiteral("item")));
}

struct CloudSwitchCase
{
    const char *name;
    bool signedIn;
    bool resourceToCloud;
    bool onlyFavorite;
    bool loads;
};

TEST_F(ItemListsTest, TheCloudLoadFollowsTheSwitchesAndTheLogin)
{
    const CloudSwitchCase cases[] = {
        {"SignedInAndAllowed", true, true, false, true},
        {"OnlyFavourites", true, true, true, false},
        {"NoCloud", true, false, false, false},
        {"NobodySignedIn", false, true, false, false},
    };
    int answers = 0;
    int loads = 0;
    // Offline, so that the proxy's load answers at once: code 1, no rows.
    kplatform::control::setNetworkConnected(false);
    for (const CloudSwitchCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        if (entry.signedIn)
            signIn(QStringLiteral("1001"));
        else
            signOut();
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("resourceToCloud"), entry.resourceToCloud);
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("onlyfavorite"), entry.onlyFavorite);
        const QString request = jsonText(requestOf({{"requestKey", QString::fromLatin1(entry.name)}}));
        sendBytes(9, request.toUtf8().toBase64());
        EXPECT_EQ(waitFor(9, answers++).json().value(QStringLiteral("requestKey")).toString(),
                  QString::fromLatin1(entry.name));
        // The delayed try without a login comes after 500 ms.
        testsupport::processEventsFor(entry.signedIn ? 100 : 700);
        if (!entry.loads) {
            EXPECT_EQ(received(29).size(), loads);
            continue;
        }
        const QVariantMap loaded = waitFor(29, loads++).base64Json();
        EXPECT_EQ(loaded.value(QStringLiteral("code")).toInt(), 1);
        EXPECT_FALSE(loaded.value(QStringLiteral("favorite")).toBool());
        EXPECT_EQ(loaded.value(QStringLiteral("count")).toInt(), 0);
        EXPECT_EQ(loaded.value(QStringLiteral("query_condition")).toString(), request);
        EXPECT_FALSE(loaded.value(QStringLiteral("hasClipbrdItem")).toBool());
        EXPECT_FALSE(loaded.value(QStringLiteral("hasMorvuItem")).toBool());
        EXPECT_TRUE(loaded.value(QStringLiteral("folderChangeInfo")).toMap().isEmpty());
    }
    kplatform::control::setNetworkConnected(true);
}

TEST_F(ItemListsTest, CloudHistoryRowsEnterWhenMissingAndValid)
{
    signIn(QStringLiteral("1001"));
    const QString folderId = createFolder(QStringLiteral("cloud"));
    const QString known = addHistoryItem(QStringLiteral("known"), kDay0);
    const QString filed = md5Of(QStringLiteral("filed in the cloud"));
    const QString morvu = md5Of(QStringLiteral("page copy"));
    const QString ordinary = md5Of(QStringLiteral("ordinary"));
    QVariantList rows;
    rows << requestOf({{"md5", known}, {"type", QStringLiteral("2")}, {"showstate", 2}});
    rows << requestOf({{"md5", filed},
                       {"type", QStringLiteral("2")},
                       {"showstate", 0},
                       {"folderid", folderId},
                       {"userid", QString()},
                       {"timestamp", QStringLiteral("1700000000500")}});
    rows << requestOf({{"md5", morvu}, {"type", QStringLiteral("18")}, {"showstate", 0}});
    rows << requestOf({{"md5", ordinary}, {"type", QStringLiteral("2")}, {"showstate", 0}});
    rows << requestOf({{"md5", QStringLiteral("../../outside")}, {"type", QStringLiteral("2")}});
    rows << requestOf({{"md5", ordinary.toUpper()}, {"type", QStringLiteral("2")}});
    const QString request = QStringLiteral("{\"requestKey\":\"cloud\"}");
    manager()->onCloudItemsLoaded(request, 0, rows);

    const QVariantMap answer = waitFor(29).base64Json();
    EXPECT_EQ(answer.value(QStringLiteral("code")).toInt(), 0);
    EXPECT_FALSE(answer.value(QStringLiteral("favorite")).toBool());
    EXPECT_EQ(answer.value(QStringLiteral("count")).toInt(), 6);
    EXPECT_EQ(answer.value(QStringLiteral("query_condition")).toString(), request);
    EXPECT_TRUE(answer.value(QStringLiteral("hasClipbrdItem")).toBool());
    EXPECT_TRUE(answer.value(QStringLiteral("hasMorvuItem")).toBool());
    QVariantMap folders;
    folders.insert(folderId, 1);
    EXPECT_EQ(answer.value(QStringLiteral("folderChangeInfo")).toMap(), folders);

    clpbrd::KxMultiItemData row;
    ASSERT_TRUE(history()->get(filed, &row));
    EXPECT_EQ(row.showstate, 3);
    EXPECT_EQ(row.userid, QStringLiteral("1001"));
    EXPECT_EQ(row.folderid, folderId);
    clpbrd::KxMultiItemData page;
    ASSERT_TRUE(history()->get(morvu, &page));
    EXPECT_EQ(page.showstate, 1);
    clpbrd::KxMultiItemData plain;
    ASSERT_TRUE(history()->get(ordinary, &plain));
    EXPECT_EQ(plain.showstate, 2);
    EXPECT_TRUE(plain.userid.isEmpty());
    EXPECT_FALSE(history()->isItemExist(QStringLiteral("../../outside")));
}

TEST_F(ItemListsTest, CloudRowsAllKnownChangeNothing)
{
    const QString a = addHistoryItem(QStringLiteral("a"), kDay0);
    const QString b = addHistoryItem(QStringLiteral("b"), kDay0 + 1);
    manager()->onCloudItemsLoaded(
        QStringLiteral("{}"), 0,
        {requestOf({{"md5", a}, {"type", QStringLiteral("2")}}),
         requestOf({{"md5", b}, {"type", QStringLiteral("16")}, {"folderid", QStringLiteral("{x}")}})});
    const QVariantMap answer = waitFor(29).base64Json();
    EXPECT_EQ(answer.value(QStringLiteral("count")).toInt(), 2);
    EXPECT_FALSE(answer.value(QStringLiteral("hasClipbrdItem")).toBool());
    EXPECT_FALSE(answer.value(QStringLiteral("hasMorvuItem")).toBool());
    EXPECT_TRUE(answer.value(QStringLiteral("folderChangeInfo")).toMap().isEmpty());
}

TEST_F(ItemListsTest, CloudFavouritesComeIntoTheFavouritesAndTheHistory)
{
    signIn(QStringLiteral("1001"));
    const QString folderId = createFolder(QStringLiteral("fav"));
    const QString downloaded =
        addDownloadedCollectItem(QStringLiteral("1001"), QStringLiteral("from the cloud"), 2);
    const QString missing = md5Of(QStringLiteral("never downloaded"));
    QVariantList rows;
    rows << requestOf({{"md5", downloaded},
                       {"tag", base64(QStringLiteral("\u7ea2;blue"))},
                       {"timestamp", QStringLiteral("1700000000999")},
                       {"folderid", folderId},
                       {"userid", QString()},
                       {"used", 3},
                       {"showstate", 0}});
    rows << requestOf({{"md5", missing}, {"timestamp", QStringLiteral("1")}});
    rows << requestOf({{"md5", QStringLiteral("../default/x")}});
    manager()->onCloudCollectItemsLoaded(QStringLiteral("{\"requestKey\":\"f\"}"), 0, rows);

    const QVariantMap answer = waitFor(29).base64Json();
    EXPECT_TRUE(answer.value(QStringLiteral("favorite")).toBool());
    EXPECT_EQ(answer.value(QStringLiteral("count")).toInt(), 3);
    EXPECT_TRUE(answer.value(QStringLiteral("hasClipbrdItem")).toBool());
    EXPECT_FALSE(answer.value(QStringLiteral("hasMorvuItem")).toBool());
    QVariantMap folders;
    folders.insert(folderId, 1);
    EXPECT_EQ(answer.value(QStringLiteral("folderChangeInfo")).toMap(), folders);

    // In the history: its folder copied, its row with the cloud's values.
    EXPECT_TRUE(QFileInfo(itemFolder(downloaded) + QStringLiteral("/itemdata")).isFile());
    clpbrd::KxMultiItemData row;
    ASSERT_TRUE(history()->get(downloaded, &row));
    EXPECT_EQ(row.time, 1700000000999);
    EXPECT_EQ(row.folderid, folderId);
    EXPECT_EQ(row.showstate, 3);
    EXPECT_EQ(row.userid, QStringLiteral("1001"));
    EXPECT_FALSE(history()->isItemExist(missing));
    EXPECT_FALSE(hasItemFolder(missing));

    // In the favourites.
    sendText(11, QStringLiteral("{\"requestKey\":\"fav-list\"}"));
    const QVariantMap favourites = waitFor(11).json();
    EXPECT_EQ(favourites.value(QStringLiteral("requestkey")).toString(), QStringLiteral("fav-list"));
    const QVariantList favouriteRows = favourites.value(QStringLiteral("data")).toList();
    ASSERT_EQ(favouriteRows.size(), 1);
    EXPECT_EQ(favouriteRows.first().toMap().value(QStringLiteral("md5")).toString(), downloaded);
}

TEST_F(ItemListsTest, TheFavouritesListIsTheFavouritesStoresAnswer)
{
    signIn(QStringLiteral("1001"));
    const QString a = addHistoryItem(QStringLiteral("a"), kDay0);
    const QString b = addHistoryItem(QStringLiteral("b"), kDay0 + 5);
    addHistoryItem(QStringLiteral("c"), kDay0 + 9);
    collect(a);
    collect(b);
    sendText(11, QStringLiteral("{\"requestKey\":\"k11\",\"limit\":1}"));
    const QVariantMap answer = waitFor(11).json();
    EXPECT_EQ(answer.value(QStringLiteral("requestkey")).toString(), QStringLiteral("k11"));
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")).toInt(), 2);
    EXPECT_EQ(md5sOf(answer.value(QStringLiteral("data")).toList()), QStringList{b});
    // Then the cloud's favourites; the proxy answers at once without rows.
    EXPECT_TRUE(waitFor(29).base64Json().value(QStringLiteral("favorite")).toBool());

    signOut();
    sendText(11, QStringLiteral("{\"requestKey\":\"k11\"}"));
    EXPECT_TRUE(waitFor(11, 1).json().isEmpty()) << "nobody's favourites";
}

} // namespace
