// The cloud sync from end to end: the module in a host profile, the pages'
// commands, the stand-in cloud documents of the host and the resource service
// (its library and object storage) on loopback. A second computer of the same
// user is a second host profile whose cloud documents are the first one's.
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
#include "kxsyncstateinfo.h"
#include "kxtagdata.h"

#include "kfabrolog.h"
#include "testcrypto.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <khost/khostprofile.h>
#include <ksettings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <memory>

namespace {

using testsupport::HttpRequest;
using testsupport::HttpResponse;
namespace control = khost::control;

const QString kUser = QStringLiteral("u1");
const QString kCollectPath = QStringLiteral("我的资源|Fabro采集|fabroclipboard|");
const int kSyncWaitMs = 30000;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// The resource service: the library's records (newest first) and the objects
// stored in its object storage, as a real service keeps them between requests;
// over TLS, as the object storage is asked over https only.
class ResourceService
{
public:
    bool start()
    {
        testsupport::trustTestAuthority();
        m_server.setHandler([this](const HttpRequest &request) { return answer(request); });
        return m_server.start();
    }
    QString baseUrl() const { return m_server.url(QStringLiteral("/")).toString(); }

    // The database file the library records last; empty when none.
    QByteArray latestDatabase() const
    {
        QMutexLocker lock(&m_mutex);
        return m_records.isEmpty() ? QByteArray() : m_objects.value(m_records.first());
    }
    int recordCount() const
    {
        QMutexLocker lock(&m_mutex);
        return m_records.size();
    }
    // From now on the list shows only the records there are now, until it is
    // released: what a computer that started now lists while others store
    // later copies, as one that keeps running does.
    void markList()
    {
        QMutexLocker lock(&m_mutex);
        m_marked = m_records.size();
    }
    void holdList(bool hold)
    {
        QMutexLocker lock(&m_mutex);
        m_holding = hold;
    }

private:
    HttpResponse answer(const HttpRequest &request)
    {
        QMutexLocker lock(&m_mutex);
        const QString path = request.path();
        if (path == QLatin1String("/api/v1/resource_library/get_list")) {
            QJsonArray records;
            const QStringList listed = m_holding ? m_records.mid(m_records.size() - m_marked) : m_records;
            for (const QString &objectPath : listed)
                records.append(QJsonObject{{QStringLiteral("url"), m_server.url(objectPath).toString()},
                                           {QStringLiteral("md5"), m_md5s.value(objectPath)}});
            return HttpResponse::json(QJsonObject{{QStringLiteral("data"), records}});
        }
        if (path == QLatin1String("/api/v1/resource_library/add")) {
            const QMap<QString, QString> form = request.formFields();
            const QString objectPath = QStringLiteral("/zolq-fabro-resourcelib/") + form.value(QStringLiteral("url"));
            if (!m_objects.contains(objectPath))
                return HttpResponse::json(QJsonObject{{QStringLiteral("result"), QStringLiteral("no object")}});
            m_records.prepend(objectPath);
            m_md5s.insert(objectPath, form.value(QStringLiteral("md5")));
            return HttpResponse::json(QJsonObject{{QStringLiteral("result"), QStringLiteral("ok")}});
        }
        if (path == QLatin1String("/v3.php/api/pelvo/jy3/token/"))
            return HttpResponse::json(QJsonObject{
                {QStringLiteral("result"), QStringLiteral("ok")},
                {QStringLiteral("data"), QJsonObject{{QStringLiteral("authorization"), QStringLiteral("JYS k:s")},
                                                     {QStringLiteral("date"), QStringLiteral("today")}}}});
        if (path.startsWith(QLatin1String("/zolq-fabro-resourcelib/"))) {
            if (request.method == "PUT") {
                m_objects.insert(path, request.body);
                return HttpResponse::text("");
            }
            if (m_objects.contains(path))
                return HttpResponse::text(m_objects.value(path));
        }
        return HttpResponse::text("", 404);
    }

    testsupport::TestHttpServer m_server{testsupport::TestHttpServer::Tls::Trusted};
    mutable QMutex m_mutex;
    QStringList m_records;
    int m_marked = 0;
    bool m_holding = false;
    QMap<QString, QByteArray> m_objects;
    QMap<QString, QString> m_md5s;
};

// A database's bytes opened as a favourites store.
class StoredDatabase
{
public:
    StoredDatabase(const QByteArray &bytes, const QString &folder) : m_path(folder + QStringLiteral("/stored.db"))
    {
        QFile::remove(m_path);
        writeFile(m_path, bytes);
        m_store.open(m_path);
    }
    ~StoredDatabase()
    {
        m_store.close();
        QFile::remove(m_path);
    }
    clpbrd::KxFavoriteStorage &store() { return m_store; }

private:
    QString m_path;
    clpbrd::KxFavoriteStorage m_store;
};

class CloudSyncEndToEndTest : public pagetest::PageSessionTest
{
protected:
    void SetUp() override
    {
        // The log fixes its folder when it is made: this test's session, whose
        // log the page session reads, not a folder an earlier test took away.
        KFabroLog::releaseInstance();
        PageSessionTest::SetUp();
        ASSERT_TRUE(m_service.start());
        control::resetHoov();
        configure();
        signIn(kUser);
        m_group = control::hoovAddGroup(kUser, QStringLiteral("special"), QStringLiteral("mine"));
        const QString resources = control::hoovAddFolder(m_group, QStringLiteral("0"), QStringLiteral("我的资源"));
        const QString fabro = control::hoovAddFolder(m_group, resources, QStringLiteral("Fabro采集"));
        control::hoovAddFolder(m_group, fabro, QStringLiteral("fabroclipboard"));
        control::hoovAddFolder(m_group, fabro, QStringLiteral("fabroclipboardcloud"));
    }
    void TearDown() override
    {
        control::resetHoov();
        PageSessionTest::TearDown();
        if (!m_firstRoot.isEmpty())
            khost::HostProfile::setRoot(QString());
    }

    // The settings of the profile in use: the service's addresses, runs at once.
    void configure()
    {
        KPluginsSettings common;
        common.beginGroup(QStringLiteral("kfabrocommon"));
        common.setValue(QStringLiteral("commonApiBaseUrl"), m_service.baseUrl());
        common.setValue(QStringLiteral("jy3ApiHost"), m_service.baseUrl());
        common.setValue(QStringLiteral("jy3Endpoint"), m_service.baseUrl());
        common.setValue(QStringLiteral("jy3SignSecret"), QStringLiteral("abcdefghijklmno"));
        common.endGroup();
        KPluginsSettings clipboard;
        clipboard.beginGroup(QStringLiteral("multiclipboard"));
        clipboard.setValue(QStringLiteral("cloudsyncdeley"), 0);
    }

    clpbrd::KxCloudFileProxy *proxy() const { return module()->cloudFileProxy(); }

    QString collectedItem(const QString &text)
    {
        const QString md5 = addHistoryItem(text, 1700000000000LL + text.size());
        setCollected(md5, true);
        return md5;
    }
    void setCollected(const QString &md5, bool collected)
    {
        const int before = received(10).size();
        sendJson(10, {{QStringLiteral("requestKey"), QStringLiteral("c")},
                      {QStringLiteral("md5"), md5},
                      {QStringLiteral("collect"), collected}});
        EXPECT_EQ(waitFor(10, before).json().value(QStringLiteral("result")).toString(), QStringLiteral("ok"));
    }
    void addTag(const QString &md5, const QString &tag)
    {
        const int added = received(25).size();
        sendBase64Json(25, {{QStringLiteral("requestKey"), QStringLiteral("t")}, {QStringLiteral("tag"), tag}});
        waitFor(25, added);
        const int set = received(27).size();
        sendBase64Json(27, {{QStringLiteral("requestKey"), QStringLiteral("s")},
                            {QStringLiteral("id"), md5},
                            {QStringLiteral("tag"), tag}});
        waitFor(27, set);
    }
    void fileInto(const QString &md5, const QString &folderId)
    {
        const int before = received(43).size();
        sendBase64Json(43, {{QStringLiteral("requestKey"), QStringLiteral("f")},
                            {QStringLiteral("id"), md5},
                            {QStringLiteral("folderid"), folderId}});
        EXPECT_TRUE(waitFor(43, before).base64Json().value(QStringLiteral("data")).toBool());
    }
    void syncNow() { proxy()->triggerCloudSync(true); }

    bool inCloud(const QString &md5) const
    {
        return !control::hoovFindEntry(m_group, kCollectPath + md5, QStringLiteral("file")).isEmpty();
    }
    // Whether the library's latest database records the item (and, when given,
    // the tag and the folder).
    bool databaseHolds(const QString &md5, const QString &tag = QString(), const QString &folderId = QString())
    {
        const QByteArray bytes = m_service.latestDatabase();
        if (bytes.isEmpty())
            return false;
        StoredDatabase stored(bytes, m_session.root().path());
        if (!stored.store().isItemExist(md5))
            return false;
        if (!tag.isEmpty() && !stored.store().isTagExist(tag))
            return false;
        return folderId.isEmpty() || stored.store().isFolderExist(folderId);
    }
    bool databaseLacks(const QString &md5)
    {
        const QByteArray bytes = m_service.latestDatabase();
        if (bytes.isEmpty())
            return false;
        StoredDatabase stored(bytes, m_session.root().path());
        return stored.store().isOpened() && !stored.store().isItemExist(md5);
    }

    // Ends the module here and starts it on the other computer of the same
    // user (or on this one again): another host profile and temporary folder,
    // the same cloud documents, the same resource service.
    void moveTo(const QString &root)
    {
        const QString cloud = khost::HostProfile::dataDir() + QStringLiteral("/hoov");
        // The computer is left once its sync has settled: no task queued, no run working.
        clpbrd::KxCloudFileSync *sync = proxy()->cloudFileSync();
        EXPECT_TRUE(testsupport::waitUntil(
            [sync] { return sync->pendingTasks().isEmpty() && !sync->syncState()->isDoing(); }, kSyncWaitMs));
        testsupport::processEventsFor(200);
        clpbrd::KClpBrdModule::destroyInstance();
        m_host.reset();
        if (m_firstRoot.isEmpty())
            m_firstRoot = khost::HostProfile::root();
        QDir().mkpath(root + QStringLiteral("/profile"));
        QDir().mkpath(root + QStringLiteral("/tmp"));
        khost::HostProfile::setRoot(root + QStringLiteral("/profile"));
        qputenv("TMP", (root + QStringLiteral("/tmp")).toLocal8Bit());
        qputenv("TMPDIR", (root + QStringLiteral("/tmp")).toLocal8Bit());
        const QString here = khost::HostProfile::dataDir() + QStringLiteral("/hoov");
        // The same computer started again keeps its cloud documents as they are.
        if (QDir(here).canonicalPath() != QDir(cloud).canonicalPath()) {
            QDir(here).removeRecursively();
            ASSERT_TRUE(copyDirectory(cloud, here));
        }
        control::resetHoov();
        m_host = std::make_unique<KCoreApplication>();
        configure();
        clpbrd::KClpBrdModule::instance()->start();
        signIn(kUser);
    }

    // Waits until this computer's record is in line with the library.
    void waitUntilReady()
    {
        // Shared: a check that answers after the wait still has somewhere to write.
        const auto ready = std::make_shared<bool>(false);
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                if (!*ready)
                    proxy()->checkCloudDatabase(false, [ready](bool ok) { *ready = *ready || ok; });
                return *ready;
            },
            kSyncWaitMs));
    }
    // The page lists the favourites: those in the cloud become this computer's too.
    void listFavourites()
    {
        clearReceived();
        sendText(11, QStringLiteral("{\"requestKey\":\"favourites\"}"));
        waitFor(29);
    }

    ResourceService m_service;
    QString m_group;
    QString m_firstRoot;
};

TEST_F(CloudSyncEndToEndTest, ACollectedItemReachesTheCloudWithItsDatabaseRecord)
{
    const QString md5 = collectedItem(QStringLiteral("collected on the first computer"));
    syncNow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return inCloud(md5) && databaseHolds(md5); }, kSyncWaitMs))
        << "in the cloud: " << inCloud(md5) << ", records: " << m_service.recordCount() << ", calls: "
        << control::hoovCalls().join(QLatin1Char(',')).toStdString();

    // The cloud file is the item folder's archive.
    const QString fileId =
        control::hoovFileId(m_group, control::hoovFindEntry(m_group, kCollectPath + md5, QStringLiteral("file")));
    const QString archive = m_session.root().path() + QStringLiteral("/got.zip");
    writeFile(archive, control::hoovFileContent(fileId));
    const QString unpacked = m_session.root().path() + QStringLiteral("/unpacked");
    ASSERT_TRUE(unzipToDir(archive, unpacked));
    EXPECT_EQ(readFile(unpacked + QStringLiteral("/13_1")), QByteArray("collected on the first computer"));
    EXPECT_TRUE(QFileInfo::exists(unpacked + QStringLiteral("/itemdata")));
}

struct DeletionCase
{
    const char *name;
    // Command 33 with both md5 at once, else command 6 for each.
    bool together;
};

TEST_F(CloudSyncEndToEndTest, DeletedFavouritesLeaveTheCloudHoweverThePageDeletesThem)
{
    const DeletionCase rows[] = {
        {"one at a time (command 6)", false},
        {"together (command 33)", true},
    };
    for (const DeletionCase &row : rows) {
        SCOPED_TRACE(row.name);
        const QString a = collectedItem(QStringLiteral("first deleted ") + QLatin1String(row.name));
        const QString b = collectedItem(QStringLiteral("second deleted ") + QLatin1String(row.name));
        syncNow();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return inCloud(a) && inCloud(b) && databaseHolds(a) && databaseHolds(b); }, kSyncWaitMs));

        if (row.together) {
            const int before = received(33).size();
            sendText(33, a + QLatin1Char(';') + b);
            waitFor(33, before);
        } else {
            for (const QString &md5 : {a, b}) {
                const int before = received(6).size();
                sendText(6, md5);
                waitFor(6, before);
            }
        }
        EXPECT_FALSE(manager()->isCollectItemExist(a));
        EXPECT_FALSE(manager()->isCollectItemExist(b));
        syncNow();
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return !inCloud(a) && !inCloud(b) && databaseLacks(a) && databaseLacks(b); }, kSyncWaitMs))
            << "in the cloud: " << inCloud(a) << " " << inCloud(b);
    }
}

TEST_F(CloudSyncEndToEndTest, TheSecondComputerOfTheUserFollowsTheFirst)
{
    // First computer: a favourite with a tag, in a folder.
    const QString md5 = collectedItem(QStringLiteral("shared between computers"));
    const QString folderId = createFolder(QStringLiteral("Projects"));
    ASSERT_FALSE(folderId.isEmpty());
    fileInto(md5, folderId);
    addTag(md5, QStringLiteral("red"));
    syncNow();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return inCloud(md5) && databaseHolds(md5, QStringLiteral("red"), folderId); }, kSyncWaitMs))
        << "in the cloud: " << inCloud(md5) << ", records: " << m_service.recordCount() << ", calls: "
        << control::hoovCalls().join(QLatin1Char(',')).toStdString();

    // Second computer: its sync brings the database; the tag and the folder
    // appear among the favourites, the item when the page lists them.
    QTemporaryDir second;
    moveTo(second.path());
    syncNow();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            bool tagged = false;
            for (const clpbrd::KxTagData &tag : manager()->queryCollectTags(QString()))
                tagged = tagged || tag.tag == QLatin1String("red");
            return tagged && manager()->queryCollectFolders(QString()).join(QLatin1Char(',')).contains(folderId);
        },
        kSyncWaitMs));
    clearReceived();
    sendText(11, QStringLiteral("{\"requestKey\":\"favourites\"}"));
    waitFor(29);
    EXPECT_TRUE(manager()->isCollectItemExist(md5));
    EXPECT_TRUE(hasItemData(md5, false));

    // First computer again: the favourite is deleted, its tombstone synced.
    moveTo(m_firstRoot.section(QLatin1Char('/'), 0, -2));
    setCollected(md5, false);
    syncNow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !inCloud(md5) && databaseLacks(md5); }, kSyncWaitMs))
        << "in the cloud: " << inCloud(md5);

    // Second computer: after its sync the item is gone there too.
    moveTo(second.path());
    syncNow();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !manager()->isCollectItemExist(md5); }, kSyncWaitMs));
}

// ---- Two computers of one user that both change favourites between their syncs ----

struct TwoComputersCase
{
    const char *name;
    // Whether the computer that syncs first is the one the favourites began on.
    bool firstIsTheOriginal;
};

class CloudSyncTwoComputersTest : public CloudSyncEndToEndTest,
                                  public ::testing::WithParamInterface<TwoComputersCase>
{
};

// The computer that syncs second still holds the record as both began with
// it; its upload must not take back what the first one stored meanwhile.
TEST_P(CloudSyncTwoComputersTest, BothComputersAdditionsAndDeletionsSurvive)
{
    // Both computers begin with the favourites x and y in the cloud.
    const QString x = collectedItem(QStringLiteral("x, deleted by the first to sync"));
    const QString y = collectedItem(QStringLiteral("y, deleted by the second to sync"));
    syncNow();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return inCloud(x) && inCloud(y) && databaseHolds(x) && databaseHolds(y); }, kSyncWaitMs));
    QTemporaryDir secondDir;
    const QString second = secondDir.path();
    moveTo(second);
    waitUntilReady();
    listFavourites();
    ASSERT_TRUE(manager()->isCollectItemExist(x));
    ASSERT_TRUE(manager()->isCollectItemExist(y));
    const QString original = m_firstRoot.section(QLatin1Char('/'), 0, -2);
    const QString first = GetParam().firstIsTheOriginal ? original : second;
    const QString last = GetParam().firstIsTheOriginal ? second : original;
    m_service.markList();

    // The first to sync deletes x and collects w.
    moveTo(first);
    waitUntilReady();
    setCollected(x, false);
    const QString w = collectedItem(QStringLiteral("w, collected by the first to sync"));
    syncNow();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !inCloud(x) && inCloud(w) && databaseLacks(x) && databaseHolds(w); }, kSyncWaitMs));

    // The second has been running since before: its record is the one both
    // began with. It deletes y and collects z.
    m_service.holdList(true);
    moveTo(last);
    waitUntilReady();
    m_service.holdList(false);
    ASSERT_TRUE(proxy()->isItemExist(x)) << "the second computer's record predates the first one's sync";
    setCollected(y, false);
    const QString z = collectedItem(QStringLiteral("z, collected by the second to sync"));
    syncNow();
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            return databaseHolds(w) && databaseHolds(z) && databaseLacks(x) && databaseLacks(y) &&
                   inCloud(w) && inCloud(z) && !inCloud(x) && !inCloud(y) &&
                   !manager()->isCollectItemExist(x);
        },
        kSyncWaitMs))
        << "w recorded: " << databaseHolds(w) << ", x gone: " << databaseLacks(x)
        << ", x a favourite here: " << manager()->isCollectItemExist(x);
    EXPECT_TRUE(manager()->isCollectItemExist(z));

    // The first computer follows the second's deletion and keeps its own addition.
    moveTo(first);
    syncNow();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !manager()->isCollectItemExist(y); }, kSyncWaitMs));
    EXPECT_TRUE(manager()->isCollectItemExist(w));
    EXPECT_FALSE(manager()->isCollectItemExist(x));
}

INSTANTIATE_TEST_SUITE_P(Orders, CloudSyncTwoComputersTest,
                         ::testing::Values(TwoComputersCase{"TheOriginalSyncsFirst", true},
                                           TwoComputersCase{"TheOriginalSyncsSecond", false}),
                         [](const ::testing::TestParamInfo<TwoComputersCase> &info) {
                             return info.param.name;
                         });

} // namespace
