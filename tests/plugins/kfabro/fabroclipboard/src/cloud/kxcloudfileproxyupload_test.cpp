/*
 * Checks how the cloud proxy uploads archives and removes cloud entries, using a client whose
 * replies, delays and call record the tests control. An upload starts with one call, then queries
 * the transfer's state until it ends, and answers its callback once with 0 or 1. A removal is a
 * single call whose reply is reduced to 0 or 1. The last fixture opens the favourites store and
 * shows that deleting a favourite removes its local folder but not its row. Replies have to be
 * scripted before the call they are meant for.
 */
#include "cloudproxytestsupport.h"

#include "itemfolders.h"
#include "kxfavoritestorage.h"
#include "kxmultiitemdata.h"

#include <khoovresults.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <string>
#include <vector>

using clipboardtest::CloudProxyTest;
using khost::control::HoovReply;
using testsupport::processEventsFor;
using testsupport::waitUntil;

namespace {

namespace hoov = zolq::hoov;

// The bar separates folder levels, and cloudEntry() adds the file name after one more bar. The
// text is not ASCII, so it has to be read with fromUtf8.
const char kCollectFolder[] = "我的资源|Fabro采集|fabroclipboard";
// 32 lower-case hex digits, the form removeCollectItem() accepts; the store tests show that upper
// case or 31 digits are refused.
const char kMd5[] = "0123456789abcdef0123456789abcdef";

// One call of the upload callback. The result is 0 for success and 1 for failure, and the text is
// empty in both.
struct UploadAnswer
{
    int result;
    QString text;
};

class CloudProxyUploadTest : public CloudProxyTest
{
protected:
    // The account and the group are in place before the proxy is made. The client is reset last,
    // so that a test starts from its default replies.
    void SetUp() override
    {
        signIn(QStringLiteral("u1"));
        specialGroup();
        makeProxy();
        khost::control::resetHoov();
    }

    // Answers are appended, not overwritten, so a test can tell a missing answer from a repeated
    // one.
    void upload(const QString &localPath)
    {
        m_proxy->uploadFileToCloud(QString::fromUtf8(kCollectFolder), localPath,
                                   [this](int result, const QString &text) {
                                       m_uploads.push_back({result, text});
                                   });
    }

    void remove(const QString &id, const QString &fileId)
    {
        m_proxy->remove(m_groupId, id, fileId, [this](int result) { m_removals.push_back(result); });
    }

    // Gives the id of an entry in the collect folder, or an empty string if there is none of that
    // name and type.
    QString cloudEntry(const QString &name, const QString &type = QStringLiteral("file"))
    {
        return khost::control::hoovFindEntry(m_groupId, QString::fromUtf8(kCollectFolder) + '|' + name, type);
    }

    std::vector<UploadAnswer> m_uploads;
    std::vector<int> m_removals;
};

TEST_F(CloudProxyUploadTest, AnUploadAnswersWhenItsTransferHasEnded)
{
    khost::control::setHoovTransferSteps(3);
    const QString path = writeLocalFile(QLatin1String(kMd5), "archive bytes");
    upload(path);
    // The callback must not run inside the call itself.
    EXPECT_TRUE(m_uploads.empty());
    ASSERT_TRUE(waitUntil([&] { return !m_uploads.empty(); }, 8000));
    EXPECT_EQ(m_uploads.front().result, 0);
    EXPECT_TRUE(m_uploads.front().text.isEmpty());
    const QString entry = cloudEntry(QLatin1String(kMd5));
    ASSERT_FALSE(entry.isEmpty());
    // The content is reached in two steps: the path gives the entry id, and that gives the file
    // id.
    EXPECT_EQ(khost::control::hoovFileContent(khost::control::hoovFileId(m_groupId, entry)),
              QByteArray("archive bytes"));
    const QStringList calls = khost::control::hoovCalls();
    EXPECT_EQ(calls.first(), QStringLiteral("hoovIpcCall:uploadFileToCloud"));
    // The whole argument text is compared, so a renamed, added or missing argument fails here. The
    // local path has to be absolute.
    EXPECT_EQ(khost::control::hoovCallArguments().first(),
              QStringLiteral("HoovIpcArg(nameSpace=, method=uploadFileToCloud, argMap={cloudDir: ") +
                  QString::fromUtf8(kCollectFolder) + QStringLiteral(", fileName: ") + kMd5 +
                  QStringLiteral(", filePath: ") + QFileInfo(path).absoluteFilePath() +
                  QStringLiteral(", hideRecord: true, userId: u1})"));
    // Only the two ends are compared, because the task id between them is chosen by the client.
    const QString query = khost::control::hoovCallArguments().at(1);
    EXPECT_TRUE(query.startsWith(QStringLiteral("HoovIpcArg(nameSpace=, method=getTaskState, argMap={taskId: ")));
    EXPECT_TRUE(query.endsWith(QStringLiteral(", userId: u1})")));
    // Stored at the fourth state query: three steps, then the file.
    EXPECT_EQ(calls.count(QStringLiteral("hoovIpcCall:getTaskState")), 4);
    // The table is empty: polling has stopped.
    processEventsFor(700);
    // Both counts are taken again after the wait: a query still repeating would raise the four,
    // and a second answer would raise the one.
    EXPECT_EQ(m_uploads.size(), 1u);
    EXPECT_EQ(khost::control::hoovCalls().count(QStringLiteral("hoovIpcCall:getTaskState")), 4);
}

TEST_F(CloudProxyUploadTest, UploadFailures)
{
    // steer scripts the client for one failure. transferStarted tells failures of the start call,
    // after which no state may be queried, from those of the transfer itself.
    struct Case
    {
        const char *name;
        std::function<void(const QString &path)> steer;
        bool pathExists;
        bool transferStarted;
    };
    const QString start = QStringLiteral("hoovIpcCall:uploadFileToCloud");
    const std::vector<Case> cases = {
        {"start refused", [&](const QString &) { khost::control::setHoovReply(start, HoovReply::Refuse); }, true,
         false},
        {"start failed", [&](const QString &) { khost::control::setHoovReply(start, HoovReply::Fail); }, true,
         false},
        {"start answered another state", [&](const QString &) { khost::control::setHoovResultState(start, 5); },
         true, false},
        {"start never answered", [&](const QString &) { khost::control::setHoovReply(start, HoovReply::Never); },
         true, false},
        {"no such local file", [](const QString &) {}, false, false},
        {"transfer state refused",
         [](const QString &) { khost::control::setHoovReply("hoovIpcCall:getTaskState", HoovReply::Refuse); },
         true, true},
        {"transfer failed",
         [](const QString &path) {
             // The client cannot read the file when it comes to store it.
             khost::control::setHoovTransferSteps(2);
             // The start is answered without delay and the file is deleted 50 ms later, so the
             // upload begins with the file present and fails only when the client comes to store
             // it, after two steps.
             khost::control::setHoovReplyDelay("hoovIpcCall:uploadFileToCloud", 0);
             QTimer::singleShot(50, [path] { QFile::remove(path); });
         },
         true, true},
    };
    // Shortens the wait for a call that is never answered, so that this row ends well within the
    // 5000 allowed below.
    setProxySetting(QStringLiteral("cloudCallTimeout"), 200);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        khost::control::resetHoov();
        m_uploads.clear();
        // The rows share one path, so the row without a local file has to delete what an earlier
        // row wrote.
        const QString path = m_session.root().tempDir() + QLatin1Char('/') + QLatin1String(kMd5);
        if (c.pathExists)
            writeLocalFile(QLatin1String(kMd5), "bytes");
        else
            QFile::remove(path);
        // Comes after the file is written, because the last row's timer deletes it, and before the
        // upload, because the start call already needs the scripted reply.
        c.steer(path);
        upload(path);
        // Even a missing local file is reported later, not from within the call.
        EXPECT_TRUE(m_uploads.empty());
        ASSERT_TRUE(waitUntil([&] { return !m_uploads.empty(); }, 5000));
        EXPECT_EQ(m_uploads.front().result, 1);
        EXPECT_TRUE(m_uploads.front().text.isEmpty());
        EXPECT_EQ(khost::control::hoovCalls().contains(QStringLiteral("hoovIpcCall:getTaskState")),
                  c.transferStarted);
        // Longer than the call timeout of 200, so a timeout still pending after the answer would
        // show up as a second one.
        processEventsFor(300);
        EXPECT_EQ(m_uploads.size(), 1u);
    }
}

TEST_F(CloudProxyUploadTest, AStartedUploadWithoutATaskIdRegistersNoTransfer)
{
    // Keeps the client silent so that the test can deliver a reply of its own making.
    khost::control::setHoovReply("hoovIpcCall:uploadFileToCloud", HoovReply::Never);
    upload(writeLocalFile(QLatin1String(kMd5), "bytes"));
    // Left as constructed, it reports a started upload but carries no task id, so there is no
    // transfer to follow.
    hoov::HoovIpcResult result;
    ASSERT_TRUE(replyToLastCall("onHoovIpcResult", true, result));
    // No wait is needed: the callback runs while the reply is being delivered.
    ASSERT_EQ(m_uploads.size(), 1u);
    EXPECT_EQ(m_uploads.front().result, 1);
    processEventsFor(700);
    EXPECT_FALSE(khost::control::hoovCalls().contains(QStringLiteral("hoovIpcCall:getTaskState")));
}

TEST_F(CloudProxyUploadTest, AnUploadWhoseProxyWentNeverAnswers)
{
    // The delay keeps the start call open while the proxy is destroyed. The reply falls due after
    // 50 ms, well within the 300 ms that follow, and must then reach nobody.
    khost::control::setHoovReplyDelay("hoovIpcCall:uploadFileToCloud", 50);
    upload(writeLocalFile(QLatin1String(kMd5), "bytes"));
    m_proxy.reset();
    processEventsFor(300);
    EXPECT_TRUE(m_uploads.empty());
}

TEST_F(CloudProxyUploadTest, RemovalAnswers)
{
    // A removal answers 0 only if the call went through, the state is 0 and the status is empty or
    // "ok" in any case. One condition missing is enough for 1, as with "not found" in an otherwise
    // good reply.
    struct Case
    {
        const char *name;
        bool ok;
        int state;
        const char *status;
        int answer;
    };
    const std::vector<Case> cases = {
        {"ok", true, 0, "ok", 0},
        {"OK in capitals", true, 0, "OK", 0},
        {"Ok mixed", true, 0, "Ok", 0},
        {"no status", true, 0, "", 0},
        {"another status", true, 0, "not found", 1},
        {"another state", true, hoov::IpcResultCode::FailedOnInvalidParameters, "ok", 1},
        {"failed on the way", false, 0, "ok", 1},
    };
    // The client stays silent in every row, and the reply is delivered by hand.
    khost::control::setHoovReply("remove", HoovReply::Never);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_removals.clear();
        remove(QStringLiteral("7"), QStringLiteral("8"));
        hoov::RemoveResult result;
        result.state = static_cast<hoov::IpcResultCode::type>(c.state);
        result.status = c.status;
        ASSERT_TRUE(replyToLastCall("onRemoveResult", c.ok, result));
        EXPECT_EQ(m_removals, std::vector<int>{c.answer});
    }
}

TEST_F(CloudProxyUploadTest, RemovalInTheCloud)
{
    const QString folder = khost::control::hoovAddFolder(m_groupId, QStringLiteral("0"), QStringLiteral("f"));
    const QString entry = khost::control::hoovAddFile(m_groupId, folder, QLatin1String(kMd5), "bytes");
    const QString fileId = khost::control::hoovFileId(m_groupId, entry);
    remove(entry, fileId);
    ASSERT_TRUE(waitUntil([&] { return !m_removals.empty(); }));
    EXPECT_EQ(m_removals, std::vector<int>{0});
    // Comparing the full list also proves that a removal takes exactly one call.
    EXPECT_EQ(khost::control::hoovCallArguments(),
              QStringList{QStringLiteral("RemoveArg(userId=u1, groupId=%1, id=%2, taskId=, parentId=, fileType=, "
                                         "fileId=%3, removeCompletely=0, showErrorBubble=1, filePath=, "
                                         "extraParam={})")
                              .arg(m_groupId, entry, fileId)});
    EXPECT_TRUE(khost::control::hoovFindEntry(m_groupId, QStringLiteral("f|") + kMd5, "file").isEmpty());
    // Gone already: the client answers a failure.
    remove(entry, fileId);
    // The first answer is still in the list, so the second is awaited by size.
    ASSERT_TRUE(waitUntil([&] { return m_removals.size() == 2; }));
    EXPECT_EQ(m_removals.back(), 1);
    struct Steer
    {
        const char *name;
        HoovReply reply;
    };
    // Bounds the row in which the client never replies.
    setProxySetting(QStringLiteral("cloudCallTimeout"), 150);
    for (const Steer &s : {Steer{"refused", HoovReply::Refuse}, Steer{"never", HoovReply::Never},
                           Steer{"failed", HoovReply::Fail}}) {
        SCOPED_TRACE(s.name);
        khost::control::setHoovReply("remove", s.reply);
        m_removals.clear();
        remove(entry, fileId);
        EXPECT_TRUE(m_removals.empty());
        ASSERT_TRUE(waitUntil([&] { return !m_removals.empty(); }));
        EXPECT_EQ(m_removals, std::vector<int>{1});
    }
}

TEST_F(CloudProxyUploadTest, TheRemovalStepTakesTheFirstEntryOfTheWantedTypeAndName)
{
    // The listing is the caller's: its entries may come from anywhere.
    const QString folder = khost::control::hoovAddFolder(m_groupId, QStringLiteral("0"), QStringLiteral("x"));
    const QString inner = khost::control::hoovAddFile(m_groupId, folder, QStringLiteral("x"), "inner");
    const QString top = khost::control::hoovAddFile(m_groupId, QStringLiteral("0"), QStringLiteral("x"), "top");
    const auto item = [&](const QString &id, const char *type) {
        hoov::CloudItem entry;
        entry.id = id.toStdString();
        entry.name = "x";
        entry.type = type;
        entry.fileId = khost::control::hoovFileId(m_groupId, id).toStdString();
        return entry;
    };
    hoov::GetInfoListResult listing;
    // The folder comes first, so a match by name alone would remove it. The inner file precedes
    // the top one, so it is the one to go.
    listing.itemInfos = {item(folder, "folder"), item(inner, "file"), item(top, "file")};

    struct Case
    {
        const char *name;
        bool ok;
        const char *type;
        const char *entryName;
        int answer;
        bool removesCall;
    };
    // A failed listing answers 1, as nothing is known about the entry. An entry that is not listed
    // answers 0 without a call, since there is nothing left to remove; "X" falls under this
    // because names are compared with case.
    const std::vector<Case> cases = {
        {"failed listing", false, "file", "x", 1, false},
        {"no such name", true, "file", "y", 0, false},
        {"names differ in case", true, "file", "X", 0, false},
        {"first file", true, "file", "x", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reset does not touch the entries added above: the last row still finds its file to
        // remove.
        khost::control::resetHoov();
        m_removals.clear();
        m_proxy->removeListedEntry(c.ok, m_groupId, listing, QLatin1String(c.type), QString::fromUtf8(c.entryName),
                                   [this](int result) { m_removals.push_back(result); });
        // Only a row that calls the client has to wait; the others answer before
        // removeListedEntry() returns.
        if (c.removesCall) {
            ASSERT_TRUE(waitUntil([&] { return !m_removals.empty(); }));
        }
        EXPECT_EQ(m_removals, std::vector<int>{c.answer});
        EXPECT_EQ(khost::control::hoovCalls().contains(QStringLiteral("remove")), c.removesCall);
    }
    // Only the first file went; the folder and the top-level file stay.
    EXPECT_TRUE(khost::control::hoovFindEntry(m_groupId, QStringLiteral("x|x"), "file").isEmpty());
    EXPECT_FALSE(khost::control::hoovFindEntry(m_groupId, QStringLiteral("x"), "file").isEmpty());
    EXPECT_FALSE(khost::control::hoovFindEntry(m_groupId, QStringLiteral("x"), "folder").isEmpty());
}

// Adds an open favourites store, so that a test can compare a favourite's row with its local
// folder.
class CloudProxyStoreTest : public CloudProxyUploadTest
{
protected:
    void SetUp() override
    {
        CloudProxyUploadTest::SetUp();
        m_proxy->favouriteStore()->open(getClipboardHomeDir() + QStringLiteral("fabro_clipbrd.db"));
        ASSERT_TRUE(m_proxy->favouriteStore()->isOpened());
    }

    // Creates both halves of a favourite, the row in the store and the folder on disk. Signed-in
    // user and folder must match, so the folder is made for u1.
    void addItem(const QString &md5)
    {
        clpbrd::KxMultiItemData item;
        item.md5 = md5;
        item.type = 2;
        item.realText = QStringLiteral("text");
        ASSERT_TRUE(m_proxy->favouriteStore()->insert(md5, &item));
        ASSERT_TRUE(QDir().mkpath(collectItemFolderPath(QStringLiteral("u1"), md5)));
    }
};

// The row is the record that the archive is in the cloud: without it the
// favourite's tombstone would never become the archive's removal.
TEST_F(CloudProxyStoreTest, ADeletedFavouriteLeavesItsFolderAndKeepsItsRowUntilTheCloudIsDone)
{
    // A second favourite shows that only the named folder is deleted.
    const QString other = QStringLiteral("fedcba9876543210fedcba9876543210");
    addItem(QLatin1String(kMd5));
    addItem(other);
    QStringList md5s = m_proxy->getCollectMd5List();
    // Sorted because the order of the list is not part of what is tested.
    md5s.sort();
    EXPECT_EQ(md5s, (QStringList{QLatin1String(kMd5), other}));
    m_proxy->removeCollectItem(QLatin1String(kMd5));
    md5s = m_proxy->getCollectMd5List();
    md5s.sort();
    EXPECT_EQ(md5s, (QStringList{QLatin1String(kMd5), other}));
    // The row still counts as existing although its folder is gone, so callers cannot take it as
    // proof of local files.
    EXPECT_TRUE(m_proxy->isItemExist(QLatin1String(kMd5)));
    EXPECT_FALSE(QFileInfo::exists(collectItemFolderPath(QStringLiteral("u1"), QLatin1String(kMd5))));
    EXPECT_TRUE(QFileInfo::exists(collectItemFolderPath(QStringLiteral("u1"), other)));
}

TEST_F(CloudProxyStoreTest, NothingIsRemovedForATextThatIsNoMd5)
{
    addItem(QLatin1String(kMd5));
    const QString collect = getUserCollectDir(QStringLiteral("u1"));
    // A folder beside the collect folder that "../" would reach.
    const QString outside = QDir::cleanPath(collect + QStringLiteral("../keep"));
    ASSERT_TRUE(QDir().mkpath(outside));
    // Four texts that must be refused: a path leading out of the collect folder, an md5 in upper
    // case, an empty text and one that is a digit short. A folder name built from them unchecked
    // could point outside an item's own folder.
    for (const QString &text : {QStringLiteral("../keep"), QString(kMd5).toUpper(), QString(),
                                QStringLiteral("0123456789abcdef0123456789abcde")}) {
        SCOPED_TRACE(text.toStdString());
        m_proxy->removeCollectItem(text);
        EXPECT_TRUE(QFileInfo::exists(outside));
        // The collect folder is checked too, as an empty name would add nothing to its path.
        EXPECT_TRUE(QFileInfo::exists(collect));
        EXPECT_EQ(m_proxy->getCollectMd5List(), QStringList{QLatin1String(kMd5)});
    }
}

TEST_F(CloudProxyStoreTest, SignedOutTheStoreIsLeftAlone)
{
    addItem(QLatin1String(kMd5));
    khost::control::signOut();
    // Without an account the list is empty even though the row is still stored.
    EXPECT_TRUE(m_proxy->getCollectMd5List().isEmpty());
    m_proxy->removeCollectItem(QLatin1String(kMd5));
    // Signing in as the same user brings the row back into view, which shows that the removal
    // requested while signed out changed neither the row nor the folder.
    signIn(QStringLiteral("u1"));
    EXPECT_EQ(m_proxy->getCollectMd5List(), QStringList{QLatin1String(kMd5)});
    EXPECT_TRUE(QFileInfo::exists(collectItemFolderPath(QStringLiteral("u1"), QLatin1String(kMd5))));
}

} // namespace
