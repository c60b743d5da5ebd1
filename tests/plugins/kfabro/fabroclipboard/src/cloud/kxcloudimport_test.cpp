/*
 * Exercises loading clipboard items back from the cloud through KxCloudFileProxy, against a faked
 * cloud drive. The fixture signs in, builds the folder tree and replaces the proxy's readiness
 * request with a stub whose answer a test can choose. A test seeds rows in the favourites store
 * and archives in the cloud, calls load(), and compares the answer code and md5s with the item
 * folders on disk, the posted statistics events and the recorded cloud calls. Seeding has to come
 * before load(), because the rows in the store decide what is fetched.
 */
#include "pagesessiontestsupport.h"

#include "itemarchive.h"
#include "itemdata.h"
#include "itemfolders.h"
#include "kclpbrdmodule.h"
#include "kxcloudfileproxy.h"
#include "kxcloudfilesync.h"
#include "kxfavoritestorage.h"
#include "kxlocalstorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"

#include <khost/control.h>
#include <kplatform/control.h>

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <optional>
#include <utility>
#include <vector>

namespace {

namespace control = khost::control;
const QString kUser = QStringLiteral("u1");
const int kImportMessage = 30;

struct LoadAnswer
{
    int code = -1;
    QStringList md5s; // of the loaded items, sorted
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An archive whose entries are named exactly as given, as another program may write them.
QByteArray rawArchive(const QString &path, const std::vector<std::pair<QByteArray, QByteArray>> &entries)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded with
    // EXPECT and an empty array is returned by hand.
    EXPECT_TRUE(zip);
    if (!zip)
        return QByteArray();
    for (const auto &entry : entries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, entry.first.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0);
        zipWriteInFileInZip(zip, entry.second.constData(), static_cast<unsigned>(entry.second.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    // The bytes are read after zipClose, which writes the central directory; before that the file
    // is not a complete archive. Removing the file afterwards lets a test pass the same path
    // again.
    const QByteArray bytes = readFile(path);
    QFile::remove(path);
    return bytes;
}

class CloudImportTest : public pagetest::PageSessionTest
{
protected:
    void SetUp() override
    {
        PageSessionTest::SetUp();
        control::resetHoov();
        signIn(kUser);
        const QString group = control::hoovAddGroup(kUser, QStringLiteral("special"), QStringLiteral("mine"));
        const QString resources = control::hoovAddFolder(group, QStringLiteral("0"), QStringLiteral("我的资源"));
        const QString fabro = control::hoovAddFolder(group, resources, QStringLiteral("Fabro采集"));
        m_group = group;
        m_collectFolder = control::hoovAddFolder(group, fabro, QStringLiteral("fabroclipboard"));
        m_autoFolder = control::hoovAddFolder(group, fabro, QStringLiteral("fabroclipboardcloud"));
        // The store as a readiness check leaves it: matching the library.
        proxy()->setResourceListRequest([this](clpbrd::KxCloudFileProxy::ReadyCallback answer) {
            ++m_readinessChecks;
            clpbrd::KxFavoriteStorage *store = proxy()->favouriteStore();
            if (!store->isOpened())
                store->open(clpbrd::KxCloudFileProxy::cloudDatabasePath());
            // The answer is given on a later turn of the event loop, as a real network reply would
            // be. m_ready is read when the timer fires, so a test may change it up to that moment.
            QTimer::singleShot(0, [answer, this] { answer(m_ready); });
        });
        // Opened here as well as in the stub, because cloudItem() and addRow() insert rows before
        // any load has triggered a readiness check.
        proxy()->favouriteStore()->open(clpbrd::KxCloudFileProxy::cloudDatabasePath());
        control::clearPostedEvents();
    }
    void TearDown() override
    {
        // The network state is set through a free function, not a member, so a test that went
        // offline must not leave it so for the next one.
        kplatform::control::setNetworkConnected(true);
        control::resetHoov();
        PageSessionTest::TearDown();
    }

    clpbrd::KxCloudFileProxy *proxy() const { return module()->cloudFileProxy(); }

    // A history item whose folder went to the cloud as its archive and is gone here.
    QString cloudItem(const QString &text, bool collected, bool inCloud = true)
    {
        const QString md5 = addHistoryItem(text, 1700000000000LL);
        const QString archive = m_session.root().path() + QStringLiteral("/") + md5 + QStringLiteral(".zip");
        EXPECT_TRUE(zipDirectory(archive, itemFolder(md5)));
        // With inCloud false the row is still added below but no file stands behind it, which is
        // how a test gets a record whose archive is missing in the cloud.
        if (inCloud)
            control::hoovAddFile(m_group, collected ? m_collectFolder : m_autoFolder, md5, readFile(archive));
        QFile::remove(archive);
        EXPECT_TRUE(QDir(itemFolder(md5)).removeRecursively());
        addRow(md5, text, collected);
        return md5;
    }
    void addRow(const QString &md5, const QString &text, bool collected)
    {
        clpbrd::KxMultiItemData item;
        item.md5 = md5;
        item.type = 2;
        item.realText = text;
        item.time = 1700000000000LL;
        clpbrd::KxFavoriteStorage *store = proxy()->favouriteStore();
        // Collected items and automatically stored ones are added through different calls of the
        // same store; the flag must agree with the folder the archive was put in and with the flag
        // later given to load().
        EXPECT_TRUE(collected ? store->insert(md5, &item) : store->addAutoCloudItem(md5, &item));
    }

    std::optional<LoadAnswer> load(bool collected, const QVariantMap &query = QVariantMap())
    {
        // Stays empty if no answer arrives within 15 seconds, so callers check has_value() before
        // they read the code.
        std::optional<LoadAnswer> answer;
        int answers = 0;
        auto callback = [&](int code, const QVariantList &items) {
            ++answers;
            LoadAnswer a;
            a.code = code;
            for (const QVariant &item : items)
                a.md5s.append(item.toMap().value(QStringLiteral("md5")).toString());
            // Lists are compared whole, so both sides are sorted and the order in which items
            // finish does not matter. A test expecting several md5s has to sort its own list too.
            a.md5s.sort();
            answer = a;
        };
        const QString text = pagetest::jsonText(query);
        if (collected)
            proxy()->loadCollectItem(text, callback);
        else
            proxy()->loadCloudItem(text, callback);
        testsupport::waitUntil([&] { return answers > 0; }, 15000);
        // Once the first answer is in, the loop runs a little longer so that a second, unwanted
        // one would be counted. No answer at all is reported through the empty optional, hence at
        // most one here rather than exactly one.
        testsupport::processEventsFor(50);
        EXPECT_LE(answers, 1);
        return answer;
    }

    QList<control::PostedEvent> events(const QString &name) const
    {
        QList<control::PostedEvent> found;
        for (const control::PostedEvent &event : control::postedEvents()) {
            if (event.name == name)
                found.append(event);
        }
        return found;
    }

    QString m_group;
    QString m_collectFolder;
    QString m_autoFolder;
    int m_readinessChecks = 0;
    bool m_ready = true;
};

TEST_F(CloudImportTest, EveryMissingItemIsLoadedWithCodeZero)
{
    const QString a = cloudItem(QStringLiteral("first"), false);
    const QString b = cloudItem(QStringLiteral("second"), false);
    QStringList expected{a, b};
    expected.sort();
    const auto answer = load(false, {{QStringLiteral("limit"), 10}, {QStringLiteral("showstate"), 1}});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->code, 0);
    EXPECT_EQ(answer->md5s, expected);
    EXPECT_TRUE(hasItemData(a, false));
    EXPECT_TRUE(hasItemData(b, false));
    EXPECT_FALSE(QFileInfo::exists(getAutoCloudFilesDir() + QDir::separator() + a)) << "the archive goes";
    EXPECT_EQ(waitFor(kImportMessage).json().value(QStringLiteral("favorite")), QVariant(false));
    const auto successes = events(QStringLiteral("fabro_aifabrostorage_downloadsucces"));
    // One event covers the whole load: obj_num is 2 for the two items, not one event per item.
    // is_db is 0 because these are item archives rather than the favourites database.
    ASSERT_EQ(successes.size(), 1);
    EXPECT_EQ(successes[0].params.value(QStringLiteral("obj_num")), QStringLiteral("2"));
    EXPECT_EQ(successes[0].params.value(QStringLiteral("is_db")), QStringLiteral("0"));
    EXPECT_NE(successes[0].params.value(QStringLiteral("obj_size")), QStringLiteral("0"));

    // Everything is present now: nothing to load, no cloud traffic, no message.
    clearReceived();
    // Clears the calls recorded by the first load, so that the empty list checked below speaks for
    // the second load alone.
    control::resetHoov();
    const auto again = load(false);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->code, 0);
    EXPECT_TRUE(again->md5s.isEmpty());
    EXPECT_TRUE(control::hoovCalls().isEmpty());
    EXPECT_TRUE(noneArrives(kImportMessage));
}

TEST_F(CloudImportTest, AMissingCloudFileGivesCodeOneHundredAndDropsItsRecord)
{
    const QString a = cloudItem(QStringLiteral("one"), false);
    const QString b = cloudItem(QStringLiteral("two"), false);
    // Its row exists but no archive was uploaded. Of three rows two can be loaded, and the answer
    // is code 100 together with the two md5s that succeeded: a partial result is still delivered.
    const QString gone = cloudItem(QStringLiteral("gone"), false, false);
    QStringList expected{a, b};
    expected.sort();
    const auto answer = load(false);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->code, 100);
    EXPECT_EQ(answer->md5s, expected);
    const auto failures = events(QStringLiteral("fabro_aifabrostorage_downloadfail"));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].params.value(QStringLiteral("obj_num")), QStringLiteral("1"));
    // The task is looked for by channel and operation; dropping the record is queued as pending
    // work rather than expected to be finished when the answer comes.
    bool queued = false;
    for (const clpbrd::CloudFilesTask &task : proxy()->cloudFileSync()->pendingTasks())
        queued = queued || (task.channel == clpbrd::CloudFilesChannelAuto && task.operation == 2);
    EXPECT_TRUE(queued) << "the record of " << gone.toStdString() << " is to go";
}

TEST_F(CloudImportTest, RowsThatCannotNameAFolderOrWereDeletedAreNotFetched)
{
    const QString kept = cloudItem(QStringLiteral("kept"), false);
    const QString deleted = cloudItem(QStringLiteral("deleted here"), false);
    // The archive is in the cloud, so the delete record in the history is the one thing that keeps
    // this item from being fetched. The download count of one at the end shows that it was not
    // even asked for.
    ASSERT_TRUE(history()->addDeleteRecord(deleted));
    addRow(QStringLiteral("../../../outside"), QStringLiteral("bad"), false);
    const auto answer = load(false);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->code, 100) << "the row without a usable md5 is not loaded";
    EXPECT_EQ(answer->md5s, QStringList{kept});
    EXPECT_FALSE(hasItemData(deleted, false));
    EXPECT_EQ(control::hoovCalls().count(QStringLiteral("downloadCloudFilesEx")), 1);
}

TEST_F(CloudImportTest, AnArchiveCannotWriteOutsideTheItemsFolder)
{
    const QString md5 = pagetest::md5Of(QStringLiteral("slip"));
    const QString archivePath = m_session.root().path() + QStringLiteral("/slip.zip");
    // The first archive mixes a path that climbs four levels with an absolute one. The second has
    // a harmless entry followed by one made of parent steps alone, which leaves no name to write
    // to and so must fail the whole unpack.
    control::hoovAddFile(m_group, m_autoFolder, md5,
                         rawArchive(archivePath, {{"../../../../escaped.txt", "x"}, {"/abs.txt", "y"}}));
    addRow(md5, QStringLiteral("slip"), false);
    const QString onlyParent = pagetest::md5Of(QStringLiteral("only a parent"));
    control::hoovAddFile(m_group, m_autoFolder, onlyParent, rawArchive(archivePath, {{"itemdata", "x"}, {"../..", "nameless"}}));
    addRow(onlyParent, QStringLiteral("only a parent"), false);

    const auto answer = load(false);
    ASSERT_TRUE(answer.has_value());
    const QString itemFolder = getDefaultItemDir() + md5;
    // The climb is tried at one, two, three and four levels, so a partly shortened path that still
    // left the item folder would be noticed as well.
    for (const QString &escaped : {QStringLiteral("/../../../../escaped.txt"), QStringLiteral("/../escaped.txt"),
                                   QStringLiteral("/../../escaped.txt"), QStringLiteral("/../../../escaped.txt")})
        EXPECT_FALSE(QFileInfo::exists(QDir::cleanPath(itemFolder + escaped))) << escaped.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/abs.txt")));
    EXPECT_EQ(answer->code, 100);
    EXPECT_FALSE(answer->md5s.contains(onlyParent)) << "an entry with nothing left fails the unpack";
    EXPECT_TRUE(QFileInfo::exists(getAutoCloudFilesDir() + QDir::separator() + onlyParent))
        << "a failed unpack leaves the archive";
}

TEST_F(CloudImportTest, CollectedItemsGoToTheCollectFolderAndTheHistory)
{
    const QString md5 = cloudItem(QStringLiteral("collected"), true);
    const auto answer = load(true);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->code, 0);
    EXPECT_EQ(answer->md5s, QStringList{md5});
    EXPECT_TRUE(hasItemData(md5, true));
    // Both checks must hold: the item's data is present for the favourites and for the history.
    EXPECT_TRUE(hasItemData(md5, false));
    EXPECT_EQ(waitFor(kImportMessage).json().value(QStringLiteral("favorite")), QVariant(true));
}

TEST_F(CloudImportTest, OfflineOrNotReadyLoadsNothing)
{
    cloudItem(QStringLiteral("waiting"), false);
    kplatform::control::setNetworkConnected(false);
    std::optional<int> code;
    proxy()->loadCloudItem(QString(), [&](int c, const QVariantList &items) {
        code = c;
        EXPECT_TRUE(items.isEmpty());
    });
    // Read straight after the call with no event processing, so the callback must already have run
    // inside loadCloudItem.
    EXPECT_EQ(code, std::optional<int>(1)) << "offline answers at once";
    EXPECT_TRUE(control::hoovCalls().isEmpty());

    kplatform::control::setNetworkConnected(true);
    // The cloud file and the row are still there from above, so the readiness answer is what stops
    // the load. This case gives 100, whereas being offline gives 1.
    m_ready = false;
    const auto notReady = load(false);
    ASSERT_TRUE(notReady.has_value());
    EXPECT_EQ(notReady->code, 100);
    EXPECT_TRUE(notReady->md5s.isEmpty());
    EXPECT_TRUE(control::hoovCalls().isEmpty());
}

} // namespace
