/*
 * Runs the sync object's reconciliation against a simulated cloud and checks what is left in the
 * history, the item folders, the local store and the cloud folder. The fixture signs a user in,
 * builds the folder tree, opens the store and replaces the resource list request and the database
 * upload with stubs that succeed. A test then prepares items with copiedItem, turns some into
 * favourites with collect, and starts a run with a time stamp. A successful run removes items that
 * are no favourites; a failed or signed-out one must leave them. The last test checks the folder's
 * total size.
 */
#include "pagesessiontestsupport.h"

#include "itemfolders.h"
#include "kclpbrdmodule.h"
#include "kxcloudfileproxy.h"
#include "kxcloudfilesync.h"
#include "kxfavoritestorage.h"
#include "kxlocalstorage.h"
#include "kxmulticlipboarddatamgr.h"

#include "kfabroclock.h"

#include <khost/control.h>

#include <QDateTime>
#include <QTimer>

#include <optional>

namespace {

namespace control = khost::control;
const QString kUser = QStringLiteral("u1");
// Ends with the separator, so an md5 can be appended directly to form the full path of an
// automatic copy.
const QString kAutoPath = QStringLiteral("我的资源|Fabro采集|fabroclipboardcloud|");

class ReconcileTest : public pagetest::PageSessionTest
{
protected:
    void SetUp() override
    {
        PageSessionTest::SetUp();
        control::resetHoov();
        signIn(kUser);
        m_group = control::hoovAddGroup(kUser, QStringLiteral("special"), QStringLiteral("mine"));
        // "0" is the parent id of the group's top level. Each folder needs the id returned for the
        // one above it, so the tree has to be built from the top down.
        const QString resources = control::hoovAddFolder(m_group, QStringLiteral("0"), QStringLiteral("我的资源"));
        const QString fabro = control::hoovAddFolder(m_group, resources, QStringLiteral("Fabro采集"));
        control::hoovAddFolder(m_group, fabro, QStringLiteral("fabroclipboard"));
        m_autoFolder = control::hoovAddFolder(m_group, fabro, QStringLiteral("fabroclipboardcloud"));
        // Stands in for fetching the resource list: it makes sure the store is open and reports
        // success.
        proxy()->setResourceListRequest([this](clpbrd::KxCloudFileProxy::ReadyCallback answer) {
            clpbrd::KxFavoriteStorage *store = proxy()->favouriteStore();
            if (!store->isOpened())
                store->open(clpbrd::KxCloudFileProxy::cloudDatabasePath());
            // The answer is put off to the next turn of the event loop, so the caller is not
            // called back while still inside its own request.
            QTimer::singleShot(0, [answer] { answer(true); });
        });
        // Opened here as well because copiedItem writes to the store before any run has had the
        // chance to request the list.
        proxy()->favouriteStore()->open(clpbrd::KxCloudFileProxy::cloudDatabasePath());
        // The run ends with the database upload; the library is not what is tested here.
        sync()->setDatabaseUploader([](std::function<void(bool)> done) {
            QTimer::singleShot(0, [done] { done(true); });
        });
    }
    void TearDown() override
    {
        // Takes back replies a test has set, such as the failing getInfoList at the end of the
        // size test, before the base fixture shuts down.
        control::resetHoov();
        PageSessionTest::TearDown();
    }

    clpbrd::KxCloudFileProxy *proxy() const { return module()->cloudFileProxy(); }
    clpbrd::KxCloudFileSync *sync() const { return proxy()->cloudFileSync(); }

    // A history item whose automatic copy is in the cloud (and recorded so).
    QString copiedItem(const QString &text, const QByteArray &archive = "archive")
    {
        const QString md5 = addHistoryItem(text, 1700000000000LL);
        control::hoovAddFile(m_group, m_autoFolder, md5, archive);
        clpbrd::KxMultiItemData item;
        item.md5 = md5;
        item.realText = text;
        EXPECT_TRUE(proxy()->favouriteStore()->addAutoCloudItem(md5, &item));
        return md5;
    }
    // Makes the item a favourite the way a page does, by a message numbered 10, and waits for the
    // "ok".
    void collect(const QString &md5)
    {
        // The count is taken before sending, so it is the index of the new answer; answers to
        // earlier calls are not mistaken for it.
        const int before = received(10).size();
        sendJson(10, {{QStringLiteral("requestKey"), QStringLiteral("c")},
                      {QStringLiteral("md5"), md5},
                      {QStringLiteral("collect"), true}});
        ASSERT_EQ(waitFor(10, before).json().value(QStringLiteral("result")).toString(), QStringLiteral("ok"));
    }
    bool inCloud(const QString &md5) const
    {
        return !control::hoovFindEntry(m_group, kAutoPath + md5, QStringLiteral("file")).isEmpty();
    }

    // Returns the run's result, or an empty optional if no answer came within 15 seconds, so
    // silence is not taken for a reported failure. The answer must not come inside the call, and
    // the loop runs 50 ms longer to catch a second one.
    std::optional<bool> syncFromCloud(qint64 beforestamp)
    {
        std::optional<bool> answer;
        int answers = 0;
        sync()->syncFromCloud(beforestamp, [&](bool ok) {
            ++answers;
            answer = ok;
        });
        EXPECT_EQ(answers, 0) << "answered inside the call";
        testsupport::waitUntil([&] { return answers > 0; }, 15000);
        testsupport::processEventsFor(50);
        EXPECT_LE(answers, 1);
        return answer;
    }
    std::optional<std::pair<bool, qint64>> cloudFilesSize(qint64 beforestamp)
    {
        std::optional<std::pair<bool, qint64>> answer;
        sync()->getCloudFilesSize(beforestamp, [&](bool ok, qint64 size) { answer = std::make_pair(ok, size); });
        testsupport::waitUntil([&] { return answer.has_value(); }, 10000);
        return answer;
    }

    QString m_group;
    QString m_autoFolder;
};

// Follows one loose item and one favourite through the same run. The loose one must vanish from
// the history, its folder, the cloud and the store, while the favourite keeps its history entry
// and cloud copy. The extra folder is named by an md5 but is no file, and must not upset the run.
TEST_F(ReconcileTest, ItemsOfTheCloudCopyThatAreNoFavouritesGoHereAndThere)
{
    const QString loose = copiedItem(QStringLiteral("loose"));
    const QString favourite = copiedItem(QStringLiteral("favourite"));
    collect(favourite);
    control::hoovAddFolder(m_group, m_autoFolder, pagetest::md5Of(QStringLiteral("a folder")));
    clearReceived();

    EXPECT_EQ(syncFromCloud(0), std::optional<bool>(true));
    EXPECT_FALSE(history()->isItemExist(loose));
    EXPECT_FALSE(hasItemFolder(loose));
    EXPECT_FALSE(inCloud(loose)) << "its cloud copy is removed by the run that follows";
    EXPECT_FALSE(proxy()->favouriteStore()->isAutoCloudItemExist(loose));
    EXPECT_TRUE(history()->isItemExist(favourite));
    EXPECT_TRUE(inCloud(favourite));
}

// A listing that failed must not be read as a cloud folder without files. One item serves all
// three cases, since each has to leave it untouched.
TEST_F(ReconcileTest, AFailedListingDeletesNothing)
{
    const QString loose = copiedItem(QStringLiteral("loose"));
    struct Case
    {
        const char *name;
        const char *method;
        control::HoovReply reply;
        int state;
    };
    const Case cases[] = {
        {"the listing fails", "getInfoList", control::HoovReply::Fail, 0},
        {"the listing reports a state", "getInfoList", control::HoovReply::Answer, 3},
        {"the group call fails", "getGroupInfoList", control::HoovReply::Fail, 0},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        // Lifts the failure of the previous case but keeps the stored files, as the last check of
        // this test relies on.
        control::resetHoov();
        // A non-zero state means the call does answer but reports that state; the reply field is
        // used only when the state is zero.
        if (entry.state)
            control::setHoovResultState(QString::fromLatin1(entry.method), entry.state);
        else
            control::setHoovReply(QString::fromLatin1(entry.method), entry.reply);
        EXPECT_EQ(syncFromCloud(0), std::optional<bool>(false)) << "a failure is no success";
        EXPECT_TRUE(history()->isItemExist(loose));
        EXPECT_TRUE(hasItemFolder(loose));
        EXPECT_TRUE(sync()->pendingTasks().isEmpty());
    }
    control::resetHoov();
    EXPECT_TRUE(inCloud(loose));
}

// The item is prepared while signed in, so there is something a run could wrongly delete.
TEST_F(ReconcileTest, SignedOutNothingIsDeletedOrQueued)
{
    const QString loose = copiedItem(QStringLiteral("loose"));
    signOut();
    EXPECT_EQ(syncFromCloud(0), std::optional<bool>(false));
    EXPECT_TRUE(history()->isItemExist(loose));
    EXPECT_TRUE(inCloud(loose));
}

TEST_F(ReconcileTest, FilesChangedBeforeTheStampAreLeftAlone)
{
    const QString loose = copiedItem(QStringLiteral("loose"));
    // One hour ahead, 3600000 ms, which makes the files just added older than the stamp. The run
    // succeeds all the same: having nothing to do is no failure.
    const qint64 later = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
    EXPECT_EQ(syncFromCloud(later), std::optional<bool>(true));
    EXPECT_TRUE(history()->isItemExist(loose));
    EXPECT_TRUE(inCloud(loose));
}

TEST_F(ReconcileTest, AFolderOfFavouritesOnlyChangesNothing)
{
    const QString favourite = copiedItem(QStringLiteral("favourite"));
    collect(favourite);
    EXPECT_EQ(syncFromCloud(0), std::optional<bool>(true));
    EXPECT_TRUE(history()->isItemExist(favourite));
    EXPECT_TRUE(inCloud(favourite));
}

// 100 and 23 bytes give 123, and the subfolder adds nothing. A stamp of -5 acts like 0 and takes
// in both files; one an hour ahead leaves out both and gives a successful 0. A failed listing also
// gives 0, so only the flag tells an empty folder from an error. The failure is set last because
// it stays in force.
TEST_F(ReconcileTest, TheSizeAddsUpTheFilesOfTheFolder)
{
    copiedItem(QStringLiteral("a"), QByteArray(100, 'a'));
    copiedItem(QStringLiteral("b"), QByteArray(23, 'b'));
    control::hoovAddFolder(m_group, m_autoFolder, QStringLiteral("sub"));
    EXPECT_EQ(cloudFilesSize(0), std::make_optional(std::make_pair(true, qint64(123))));
    EXPECT_EQ(cloudFilesSize(-5), std::make_optional(std::make_pair(true, qint64(123))));
    const qint64 later = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
    EXPECT_EQ(cloudFilesSize(later), std::make_optional(std::make_pair(true, qint64(0))));
    control::setHoovReply(QStringLiteral("getInfoList"), control::HoovReply::Fail);
    EXPECT_EQ(cloudFilesSize(0), std::make_optional(std::make_pair(false, qint64(0))));
}

} // namespace
