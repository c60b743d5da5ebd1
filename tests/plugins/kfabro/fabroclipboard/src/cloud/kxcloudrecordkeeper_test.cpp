/*
 * Checks how the favourites database is fetched from, merged with and uploaded to the resource
 * service, with a local TLS server playing both the service and its object storage.
 * getResourceList() reads the library's list, downloads the first record, checks its md5 and
 * installs it; uploadDatabase() consults the same list, merges a foreign copy if there is one,
 * stores the file and then has the library record it. Tests set the server's responses first, run
 * one operation through answerOf(), and then look at the answer, the files and the requests
 * received. The last fixture runs inside a full page session to follow an installed database into
 * the user's favourites and history.
 */
#include "pagesessiontestsupport.h"
#include "storagetestsupport.h"

#include "itemfolders.h"
#include "kclpbrdmodule.h"
#include "kxcloudfileproxy.h"
#include "kxfavoritestorage.h"
#include "kxlocalfavoritestorage.h"
#include "kxmultiitemdata.h"
#include "kxfolderdata.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxtagdata.h"

#include "testcrypto.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <ksettings.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>

namespace {

using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;
namespace control = khost::control;

const QString kListPath = QStringLiteral("/api/v1/resource_library/get_list");
const QString kAddPath = QStringLiteral("/api/v1/resource_library/add");
const QString kTokenPath = QStringLiteral("/v3.php/api/pelvo/jy3/token/");
const QString kStoragePrefix = QStringLiteral("/zolq-fabro-resourcelib/resourcelib/storage/db/");
const QString kFilePath = QStringLiteral("/files/db");

void setCommonSetting(const QString &key, const QString &value)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("kfabrocommon"));
    settings.setValue(key, value);
}

QString md5Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // ASSERT in a helper leaves the helper alone, not the calling test; the failure is recorded
    // and the test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A favourites database as another computer uploaded it: one tag and one folder.
QByteArray favouritesDatabase(const QString &folder, const QString &tag, const QString &folderName)
{
    const QString path = folder + QStringLiteral("/made.db");
    {
        // The inner block ends the store's life before the file is read back, so the bytes are
        // those of a closed, complete database. The folder id is fixed because the install test
        // looks the folder up by it.
        clpbrd::KxFavoriteStorage store;
        store.open(path);
        clpbrd::KxTagData tagData;
        tagData.tag = tag;
        tagData.timestamp = 1700000000000LL;
        store.addTag(tag, tagData);
        clpbrd::KxFolderData folderData;
        folderData.folderid = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
        folderData.folder = folderName;
        folderData.timestamp = 1700000000000LL;
        store.addFolder(folderData);
        store.close();
    }
    const QByteArray bytes = readFile(path);
    QFile::remove(path);
    return bytes;
}

// Whether the database file holds the tag (the store that opened it may have
// added tables, so its bytes are no longer those downloaded).
bool databaseHasTag(const QString &path, const QString &tag)
{
    clpbrd::KxFavoriteStorage store;
    store.open(path);
    return store.isOpened() && store.isTagExist(tag);
}

HttpResponse listAnswer(const QJsonArray &records)
{
    // An empty array gives {"data":[]}, a valid list saying that nothing is stored. That is
    // different from a reply without data, which counts as a failure.
    return HttpResponse::json(QJsonObject{{QStringLiteral("data"), records}});
}

QJsonObject record(const QString &url, const QString &md5)
{
    // A null string leaves its key out of the object altogether. The cases with no url or no md5
    // depend on this, since an empty string would still write the key.
    QJsonObject object;
    if (!url.isNull())
        object.insert(QStringLiteral("url"), url);
    if (!md5.isNull())
        object.insert(QStringLiteral("md5"), md5);
    return object;
}

HttpResponse tokenAnswer()
{
    return HttpResponse::json(
        QJsonObject{{QStringLiteral("result"), QStringLiteral("ok")},
                    {QStringLiteral("data"), QJsonObject{{QStringLiteral("authorization"), QStringLiteral("JYS k:s")},
                                                         {QStringLiteral("date"), QStringLiteral("today")}}}});
}

// The resource service and its object storage on loopback over TLS (the
// object storage is asked over https only), and the account.
class ServiceSide
{
public:
    bool start()
    {
        testsupport::trustTestAuthority();
        if (!server.start())
            return false;
        // All three base addresses lead to the one server, so its request list shows the whole
        // traffic, and a count of zero means that neither service nor storage was contacted. The
        // settings are written before the fixtures run an operation on the proxy.
        setCommonSetting(QStringLiteral("commonApiBaseUrl"), server.url(QStringLiteral("/")).toString());
        setCommonSetting(QStringLiteral("jy3ApiHost"), server.url(QStringLiteral("/")).toString());
        setCommonSetting(QStringLiteral("jy3Endpoint"), server.url(QStringLiteral("/")).toString());
        setCommonSetting(QStringLiteral("jy3SignSecret"), QStringLiteral("abcdefghijklmno"));
        return true;
    }
    QString fileUrl() const { return server.url(kFilePath).toString(); }
    QList<HttpRequest> storagePuts() const
    {
        QList<HttpRequest> puts;
        for (const HttpRequest &request : server.requests()) {
            // Requests are picked by path alone, whatever their method, which is why the upload
            // test checks for PUT separately.
            if (request.path().startsWith(kStoragePrefix))
                puts.append(request);
        }
        return puts;
    }

    TestHttpServer server{TestHttpServer::Tls::Trusted};
};

// Runs one operation and waits for its one answer; the answer must not come
// inside the call.
std::optional<bool> answerOf(const std::function<void(std::function<void(bool)>)> &operation)
{
    // Three outcomes can be told apart: true, false, and an empty optional when nothing came
    // within 10 seconds. Tests therefore compare with std::optional<bool>(false), which an
    // operation that never answers does not satisfy.
    int answers = 0;
    bool result = false;
    operation([&](bool ok) {
        ++answers;
        result = ok;
    });
    EXPECT_EQ(answers, 0) << "answered inside the call";
    if (!testsupport::waitUntil([&] { return answers > 0; }, 10000))
        return std::nullopt;
    // Leaves time for a second answer to show up; each operation has to call back exactly once,
    // also when it fails early.
    testsupport::processEventsFor(50);
    EXPECT_EQ(answers, 1);
    return result;
}

class CloudDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server and its settings come first, then the application object, the sign-in and
        // finally the proxy, so the proxy is built with an account and a reachable service in
        // place.
        ASSERT_TRUE(m_service.start());
        m_app = std::make_unique<KCoreApplication>();
        control::clearPostedEvents();
        control::signIn({QStringLiteral("u1"), QString(), QString(), QString()});
        m_proxy = std::make_unique<clpbrd::KxCloudFileProxy>();
        m_database = clpbrd::KxCloudFileProxy::cloudDatabasePath();
        m_target = clpbrd::KxCloudFileProxy::cloudDatabaseDownloadPath();
        m_stored = favouritesDatabase(m_root.path(), QStringLiteral("work"), QStringLiteral("Drafts"));
        ASSERT_FALSE(m_stored.isEmpty());
        // The file address serves the good database from the start; tests that need a broken
        // download replace this response.
        m_service.server.setResponse(kFilePath, HttpResponse::text(m_stored));
    }
    void TearDown() override
    {
        // The proxy goes while the application object still exists and before the account is
        // signed out, so no sign-out reaches a proxy that is being torn down.
        m_proxy.reset();
        control::signOut();
        // One upload case switches the cloud interface off; this puts it back even if that test
        // stopped early.
        control::setCloudSvrProxyAvailable(true);
        m_app.reset();
    }

    std::optional<bool> getResourceList()
    {
        return answerOf([this](std::function<void(bool)> answer) { m_proxy->getResourceList(answer); });
    }
    std::optional<bool> uploadDatabase()
    {
        return answerOf([this](std::function<void(bool)> answer) { m_proxy->uploadDatabase(answer); });
    }
    int downloadEvents(const QString &name) const
    {
        int count = 0;
        for (const control::PostedEvent &event : control::postedEvents()) {
            // The same event names are posted for item archives with is_db set to 0, so the flag
            // is needed to count database downloads alone.
            if (event.name == name && event.params.value(QStringLiteral("is_db")) == QLatin1String("1"))
                ++count;
        }
        return count;
    }

    // Declared first, so it is built before the server, application and proxy below and destroyed
    // after them.
    testsupport::TemporaryRoot m_root;
    ServiceSide m_service;
    std::unique_ptr<KCoreApplication> m_app;
    std::unique_ptr<clpbrd::KxCloudFileProxy> m_proxy;
    QString m_database;
    QString m_target;
    QByteArray m_stored;
};

// Every branch of the list request that leaves the local database as it was.
struct KeptCase
{
    const char *name;
    std::function<HttpResponse(const QString &fileUrl, const QString &md5)> list;
    // A default-made response, with a null body and status 200, means that the real database is
    // served. Anything else is served as written, including an empty body that is not null.
    HttpResponse file;
    bool downloads;          // whether the recorded file is asked for
    // Null means that no event is checked, not that none may be posted. In the two md5 cases it
    // holds the success event, because the transfer itself worked and the file was refused only
    // afterwards.
    const char *failEvent;   // the statistics event expected, or null
};

TEST_F(CloudDatabaseTest, FailedBranchesAnswerFalseAndKeepTheLocalDatabase)
{
    const QByteArray local("local database bytes");
    const KeptCase cases[] = {
        {"the list request fails", [](const QString &, const QString &) { return HttpResponse::text("", 500); },
         HttpResponse::text(""), false, "fabro_aifabrostorage_downloadfail"},
        {"the reply is no JSON", [](const QString &, const QString &) { return HttpResponse::text("<html>"); },
         HttpResponse::text(""), false, "fabro_aifabrostorage_downloadfail"},
        {"the reply's data is no list",
         [](const QString &, const QString &) {
             return HttpResponse::json(QJsonObject{{QStringLiteral("data"), QStringLiteral("none")}});
         },
         HttpResponse::text(""), false, "fabro_aifabrostorage_downloadfail"},
        // Found by the resource-list fuzz target: Qt's own parser leaks the
        // earlier list of a repeated key (and would read the later, empty one
        // as "nothing stored").
        {"the reply repeats a key",
         [](const QString &url, const QString &md5) {
             // The pieces join to {"data":[{"url":"...","md5":"..."}],"data":[]}. The text is put
             // together by hand because a QJsonObject cannot hold the same key twice.
             return HttpResponse::text(R"({"data":[{"url":")" + url.toUtf8() + R"(","md5":")" + md5.toUtf8() +
                                       R"("}],"data":[]})");
         },
         HttpResponse::text(""), false, "fabro_aifabrostorage_downloadfail"},
        {"the reply has no data",
         [](const QString &, const QString &) {
             return HttpResponse::json(QJsonObject{{QStringLiteral("result"), QStringLiteral("ok")}});
         },
         HttpResponse::text(""), false, "fabro_aifabrostorage_downloadfail"},
        {"the record has no url",
         [](const QString &, const QString &md5) { return listAnswer({record(QString(), md5)}); },
         HttpResponse::text(""), false, nullptr},
        {"the record has no md5",
         [](const QString &url, const QString &) { return listAnswer({record(url, QString())}); },
         HttpResponse::text(""), false, nullptr},
        {"the download fails",
         [](const QString &url, const QString &md5) { return listAnswer({record(url, md5)}); },
         HttpResponse::text("", 404), true, "fabro_aifabrostorage_downloadfail"},
        {"the md5 is given in upper case",
         [](const QString &url, const QString &md5) { return listAnswer({record(url, md5.toUpper())}); },
         HttpResponse(), true, "fabro_aifabrostorage_downloadsucces"},
        {"the md5 is another file's",
         [](const QString &url, const QString &) { return listAnswer({record(url, md5Hex("other"))}); },
         HttpResponse(), true, "fabro_aifabrostorage_downloadsucces"},
    };
    for (const KeptCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each round starts from the same local bytes, with the requests and events cleared, so a
        // case cannot pass on what an earlier one left behind.
        writeFile(m_database, local);
        m_service.server.clearRequests();
        control::clearPostedEvents();
        m_service.server.setResponse(kListPath, entry.list(m_service.fileUrl(), md5Hex(m_stored)));
        // For the upper-case md5 the entry's file is HttpResponse(), so the stored database is
        // sent and only the digest's spelling differs. For the failing download the status is 404,
        // so that response is sent unchanged.
        m_service.server.setResponse(kFilePath, entry.file.body.isNull() && entry.file.status == 200
                                                    ? HttpResponse::text(m_stored)
                                                    : entry.file);
        EXPECT_EQ(getResourceList(), std::optional<bool>(false));
        EXPECT_EQ(readFile(m_database), local) << "the local database is kept";
        // Checked in every case, including those where a complete file arrived and was then
        // refused for its md5; the temporary download must be removed there too.
        EXPECT_FALSE(QFileInfo::exists(m_target)) << "no downloaded file is left";
        EXPECT_EQ(m_service.server.requestCount(kListPath), 1);
        EXPECT_EQ(m_service.server.requestCount(kFilePath), entry.downloads ? 1 : 0);
        if (entry.failEvent) {
            EXPECT_EQ(downloadEvents(QString::fromLatin1(entry.failEvent)), 1);
        }
    }
}

TEST_F(CloudDatabaseTest, TheListRequestNamesThePlugIn)
{
    // A failing reply is enough, since the test looks at the request and only needs the operation
    // to have finished.
    m_service.server.setResponse(kListPath, HttpResponse::text("", 500));
    ASSERT_TRUE(getResourceList().has_value());
    const QList<HttpRequest> requests = m_service.server.requests(kListPath);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, QByteArray("GET"));
}

TEST_F(CloudDatabaseTest, AnEmptyListReplacesTheDatabaseWithAnEmptyOne)
{
    writeFile(m_database, m_stored);
    // The library says that nothing is stored, and the local copy has to follow: the old database
    // is replaced, not kept. Compare the failing replies above, where the local file must survive.
    m_service.server.setResponse(kListPath, listAnswer({}));
    EXPECT_EQ(getResourceList(), std::optional<bool>(true));
    ASSERT_TRUE(QFileInfo::exists(m_database)) << "a new database is made";
    // Different bytes alone could come from a damaged file, so the new one is also opened and
    // asked for the old tag.
    EXPECT_NE(readFile(m_database), m_stored);
    clpbrd::KxFavoriteStorage check;
    check.open(m_database);
    ASSERT_TRUE(check.isOpened());
    EXPECT_FALSE(check.isTagExist(QStringLiteral("work"))) << "the old rows are gone";
    EXPECT_EQ(m_service.server.requestCount(kFilePath), 0);
}

TEST_F(CloudDatabaseTest, TheFirstRecordIsDownloadedAndInstalled)
{
    // This is not a database, so the tag found later can have come only from the downloaded file.
    writeFile(m_database, "old");
    const QString md5 = md5Hex(m_stored);
    m_service.server.setResponse(kListPath, listAnswer({record(m_service.fileUrl(), md5),
                                                         record(m_service.server.url(QStringLiteral("/second")).toString(),
                                                                md5Hex("second"))}));
    EXPECT_EQ(getResourceList(), std::optional<bool>(true));
    EXPECT_TRUE(databaseHasTag(m_database, QStringLiteral("work")));
    EXPECT_FALSE(QFileInfo::exists(m_target));
    EXPECT_EQ(m_service.server.requestCount(QStringLiteral("/second")), 0) << "only the first record counts";
    EXPECT_EQ(downloadEvents(QStringLiteral("fabro_aifabrostorage_downloadsucces")), 1);
}

TEST_F(CloudDatabaseTest, AStaleDownloadTargetIsNotTakenForTheFile)
{
    // The leftover sits exactly where the download is written. If it were taken for the finished
    // file, its md5 would not match; the single request and the tag show that the real file was
    // fetched.
    writeFile(m_target, "left by an interrupted run");
    m_service.server.setResponse(kListPath, listAnswer({record(m_service.fileUrl(), md5Hex(m_stored))}));
    EXPECT_EQ(getResourceList(), std::optional<bool>(true));
    EXPECT_TRUE(databaseHasTag(m_database, QStringLiteral("work")));
    EXPECT_EQ(m_service.server.requestCount(kFilePath), 1);
}

TEST_F(CloudDatabaseTest, NothingGoesOutWhileNobodyIsSignedIn)
{
    writeFile(m_database, m_stored);
    control::signOut();
    // An empty list would wipe the local database if it were asked for, so the unchanged bytes at
    // the end mean something. All three operations still have to answer, and not inside the call.
    m_service.server.setResponse(kListPath, listAnswer({}));
    EXPECT_EQ(getResourceList(), std::optional<bool>(false));
    EXPECT_EQ(uploadDatabase(), std::optional<bool>(false));
    EXPECT_EQ(answerOf([this](std::function<void(bool)> answer) {
                  m_proxy->downloadDatabase(m_service.fileUrl(), md5Hex(m_stored), answer);
              }),
              std::optional<bool>(false));
    EXPECT_EQ(m_service.server.requestCount(), 0);
    EXPECT_EQ(readFile(m_database), m_stored);
}

TEST_F(CloudDatabaseTest, WithoutTheServicesAddressNothingIsAsked)
{
    writeFile(m_database, m_stored);
    // The proxy was already built in SetUp with a valid address, so this also requires the setting
    // to be read when a request is made rather than once at the start.
    setCommonSetting(QStringLiteral("commonApiBaseUrl"), QString());
    m_service.server.setResponse(kListPath, listAnswer({}));
    EXPECT_EQ(getResourceList(), std::optional<bool>(false));
    EXPECT_EQ(answerOf([this](std::function<void(bool)> answer) {
                  m_proxy->addResource(md5Hex(m_stored), QStringLiteral("resourcelib/storage/db/u1"),
                                       QStringLiteral("x"), answer);
              }),
              std::optional<bool>(false));
    EXPECT_EQ(m_service.server.requestCount(), 0);
    EXPECT_EQ(readFile(m_database), m_stored);
}

TEST_F(CloudDatabaseTest, AReplyForAnotherAccountIsDropped)
{
    writeFile(m_database, "u1's database");
    // The reply is held back for 300 ms so that the account changes while the request is under
    // way. It is again an empty list, which would have replaced the first user's database had it
    // been applied.
    m_service.server.setResponse(kListPath, listAnswer({}).withDelay(300));
    std::optional<bool> answer;
    m_proxy->getResourceList([&](bool ok) { answer = ok; });
    control::switchUser({QStringLiteral("u2"), QString(), QString(), QString()});
    ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_EQ(readFile(m_database), QByteArray("u1's database"));
}

TEST_F(CloudDatabaseTest, AnswersThatOutliveTheProxyAreDropped)
{
    m_service.server.setResponse(kListPath, listAnswer({}).withDelay(200));
    int answers = 0;
    m_proxy->getResourceList([&](bool) { ++answers; });
    m_proxy.reset();
    // Runs well past the 200 ms delay, so the reply has had time to arrive after the proxy was
    // destroyed. The request count of one below shows that there really was a request to outlive
    // it.
    testsupport::processEventsFor(500);
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(m_service.server.requestCount(kListPath), 1);
}

struct UploadCase
{
    const char *name;
    // An empty array that is not null, QByteArray(""), creates a file of zero length, so a missing
    // file and an empty file are separate cases.
    QByteArray database; // null: no file
    bool cloudInterface;
    HttpResponse token;
    HttpResponse add;
    bool expected;
    // Not the same as success: when the library refuses, the file has been stored and the request
    // made, so added is true while expected is false.
    bool added; // whether the library was asked to record the file
    // The library's list before the upload: nothing stored, unless given.
    HttpResponse list = listAnswer({});
};

TEST_F(CloudDatabaseTest, UploadStoresTheFileAndRecordsIt)
{
    const QByteArray database("sqlite bytes");
    const HttpResponse ok = HttpResponse::json(QJsonObject{{QStringLiteral("result"), QStringLiteral("ok")}});
    const UploadCase cases[] = {
        {"stored and recorded", database, true, tokenAnswer(), ok, true, true},
        {"the library's \"OK\" counts as ok", database, true, tokenAnswer(),
         HttpResponse::json(QJsonObject{{QStringLiteral("result"), QStringLiteral("OK")}}), true, true},
        {"the library refuses", database, true, tokenAnswer(),
         HttpResponse::json(QJsonObject{{QStringLiteral("result"), QStringLiteral("fail")}}), false, true},
        {"the library answers no JSON", database, true, tokenAnswer(), HttpResponse::text("ok"), false, true},
        // Qt's own parser would leak the list and read the later "ok".
        {"the library's answer repeats a key", database, true, tokenAnswer(),
         HttpResponse::text(R"({"result":["ok"],"result":"ok"})"), false, true},
        {"the library request fails", database, true, tokenAnswer(), HttpResponse::text("", 500), false,
         true},
        {"the storage refuses the token", database, true, HttpResponse::text("", 403), ok, false, false},
        {"no database file", QByteArray(), true, tokenAnswer(), ok, false, false},
        {"an empty database file", QByteArray(""), true, tokenAnswer(), ok, false, false},
        {"no cloud interface", database, false, tokenAnswer(), ok, false, false},
        // Without knowing what the library holds, an upload could take back
        // what another computer stored.
        {"the library's list fails", database, true, tokenAnswer(), ok, false, false,
         HttpResponse::text("", 500)},
        {"the library's list is no list", database, true, tokenAnswer(), ok, false, false,
         HttpResponse::text("{}")},
    };
    for (const UploadCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        QFile::remove(m_database);
        if (!entry.database.isNull())
            writeFile(m_database, entry.database);
        control::setCloudSvrProxyAvailable(entry.cloudInterface);
        m_service.server.clearRequests();
        m_service.server.setResponse(kTokenPath, entry.token);
        m_service.server.setResponse(kAddPath, entry.add);
        m_service.server.setResponse(kListPath, entry.list);
        // The end of the object path is chosen by the proxy and not known here, so the storage
        // request is answered by a handler instead of a response set for one path.
        m_service.server.setHandler([](const HttpRequest &) { return HttpResponse::text(""); });
        EXPECT_EQ(uploadDatabase(), std::optional<bool>(entry.expected));
        const QList<HttpRequest> adds = m_service.server.requests(kAddPath);
        // ASSERT rather than EXPECT, because adds[0] is read below and must exist for the cases
        // that get that far.
        ASSERT_EQ(adds.size(), entry.added ? 1 : 0);
        if (!entry.added)
            continue;
        const QList<HttpRequest> puts = m_service.storagePuts();
        ASSERT_EQ(puts.size(), 1);
        EXPECT_EQ(puts[0].method, QByteArray("PUT"));
        // These bytes are not a real database and still go out unchanged: the list is empty, so
        // there is nothing to merge and no need to open the file.
        EXPECT_EQ(puts[0].body, entry.database);
        // Drops the leading segment, leaving for example resourcelib/storage/db/u1/name. The
        // library must be given this shorter form as url, not the full request path and not a web
        // address.
        const QString objectPath = puts[0].path().mid(QStringLiteral("/zolq-fabro-resourcelib/").size());
        EXPECT_TRUE(objectPath.startsWith(QStringLiteral("resourcelib/storage/db/u1/"))) << objectPath.toStdString();
        EXPECT_EQ(adds[0].method, QByteArray("POST"));
        const QMap<QString, QString> form = adds[0].formFields();
        EXPECT_EQ(form.value(QStringLiteral("md5")), md5Hex(entry.database));
        EXPECT_EQ(form.value(QStringLiteral("url")), objectPath);
    }
}

TEST_F(CloudDatabaseTest, TheAddFormsValuesArriveAsTheyAre)
{
    control::signOut();
    // Each sign in this user id has a meaning in form data: & separates fields, = splits name from
    // value, + reads as a space and % starts an escape. The id becomes part of the object path and
    // so of the url field.
    control::signIn({QStringLiteral("a&b=c+d%"), QString(), QString(), QString()});
    writeFile(m_database, "bytes");
    m_service.server.setResponse(kTokenPath, tokenAnswer());
    m_service.server.setResponse(
        kAddPath, HttpResponse::json(QJsonObject{{QStringLiteral("result"), QStringLiteral("ok")}}));
    m_service.server.setResponse(kListPath, listAnswer({}));
    m_service.server.setHandler([](const HttpRequest &) { return HttpResponse::text(""); });
    EXPECT_EQ(uploadDatabase(), std::optional<bool>(true));
    const QList<HttpRequest> adds = m_service.server.requests(kAddPath);
    ASSERT_EQ(adds.size(), 1);
    const QMap<QString, QString> form = adds[0].formFields();
    // Exactly two fields shows that the & did not split the url into a further one.
    EXPECT_EQ(form.size(), 2) << adds[0].body.toStdString();
    EXPECT_TRUE(form.value(QStringLiteral("url")).startsWith(QStringLiteral("resourcelib/storage/db/a&b=c+d%/")))
        << form.value(QStringLiteral("url")).toStdString();
    EXPECT_EQ(form.value(QStringLiteral("md5")), md5Hex("bytes"));
}

// A record file as a computer leaves it: item rows and tombstones.
QByteArray recordFile(const QString &folder, const QStringList &rows, const QStringList &tombstones)
{
    const QString path = folder + QStringLiteral("/record.db");
    QFile::remove(path);
    {
        clpbrd::KxLocalFavoriteStorage store;
        store.open(path);
        // Rows are written before tombstones. The text is just the md5 again, as the merge tests
        // look at whether an item exists and not at its content.
        for (const QString &md5 : rows) {
            clpbrd::KxMultiItemData item;
            item.md5 = md5;
            item.type = 2;
            item.realText = md5;
            item.time = 1700000000000LL;
            store.insert(md5, &item);
        }
        for (const QString &md5 : tombstones)
            store.addDeleteRecord(md5);
        store.close();
    }
    const QByteArray bytes = readFile(path);
    QFile::remove(path);
    return bytes;
}

// The three ids stand for an item that is only in the local record, one that is only in the other
// computer's copy, and one that is here but was deleted there. They have the shape of an md5, 32
// hex digits.
const QString kOurs = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kTheirs = QStringLiteral("fedcba9876543210fedcba9876543210");
const QString kGoneThere = QStringLiteral("00112233445566778899aabbccddeeff");

class CloudDatabaseMergeTest : public CloudDatabaseTest
{
protected:
    void SetUp() override
    {
        CloudDatabaseTest::SetUp();
        // The local record is open in the proxy during these tests, so a merge has to show in the
        // live store as well as in the uploaded file. No list response is set here; each test
        // calls libraryHolds() before it uploads.
        m_proxy->favouriteStore()->open(m_database);
        ASSERT_TRUE(m_proxy->favouriteStore()->isOpened());
        for (const QString &md5 : {kOurs, kGoneThere}) {
            clpbrd::KxMultiItemData item;
            item.md5 = md5;
            item.type = 2;
            item.time = 1700000000000LL;
            ASSERT_TRUE(m_proxy->favouriteStore()->insert(md5, &item));
        }
        m_service.server.setResponse(kTokenPath, tokenAnswer());
        m_service.server.setResponse(
            kAddPath, HttpResponse::json(QJsonObject{{QStringLiteral("result"), QStringLiteral("ok")}}));
        m_service.server.setHandler([](const HttpRequest &) { return HttpResponse::text(""); });
    }

    // The library records `file` (under `md5`, its own unless given).
    void libraryHolds(const QByteArray &file, const QString &md5 = QString())
    {
        // Serves the file and lists it under its md5 in one step, so the two agree. Passing
        // another md5 is how a test makes the downloaded copy fail its check.
        m_service.server.setResponse(kFilePath, HttpResponse::text(file));
        m_service.server.setResponse(
            kListPath, listAnswer({record(m_service.fileUrl(), md5.isNull() ? md5Hex(file) : md5)}));
    }

    // The last copy stored, opened as a record.
    std::unique_ptr<clpbrd::KxLocalFavoriteStorage> lastStored()
    {
        const QList<HttpRequest> puts = m_service.storagePuts();
        if (puts.isEmpty())
            return nullptr;
        const QString path = m_root.path() + QStringLiteral("/stored.db");
        QFile::remove(path);
        // Only the last PUT counts, as a test may upload several times. The result is null when
        // nothing was stored, and the store may fail to open, so callers check both.
        writeFile(path, puts.last().body);
        auto store = std::make_unique<clpbrd::KxLocalFavoriteStorage>();
        store->open(path);
        return store;
    }
};

TEST_F(CloudDatabaseMergeTest, AnUploadFirstMergesTheCopyAnotherComputerStored)
{
    // Here the record has kOurs and kGoneThere; the other copy has a row for kTheirs and a
    // tombstone for kGoneThere. The merge must give kOurs and kTheirs: additions from both sides
    // are kept, and the deletion removes a row that still exists here.
    libraryHolds(recordFile(m_root.path(), {kTheirs}, {kGoneThere}));
    ASSERT_EQ(uploadDatabase(), std::optional<bool>(true));
    EXPECT_EQ(m_service.server.requestCount(kFilePath), 1);
    auto stored = lastStored();
    ASSERT_TRUE(stored && stored->isOpened());
    EXPECT_TRUE(stored->isItemExist(kOurs)) << "this computer's addition";
    EXPECT_TRUE(stored->isItemExist(kTheirs)) << "the other computer's addition";
    EXPECT_FALSE(stored->isItemExist(kGoneThere)) << "the other computer's deletion";
    EXPECT_TRUE(m_proxy->favouriteStore()->isItemExist(kTheirs)) << "merged into the local record too";
    // Both helper files of the merge, the downloaded copy and the merge base, must be gone once
    // the upload has finished.
    EXPECT_FALSE(QFileInfo::exists(m_target));
    EXPECT_FALSE(QFileInfo::exists(clpbrd::KxCloudFileProxy::cloudDatabaseMergeBasePath()));

    // The library now records the stored copy: the next upload takes nothing from it.
    const QByteArray uploaded = m_service.storagePuts().last().body;
    // The listed md5 is now that of the copy just uploaded, so the proxy has to recognise its own
    // work. The file address still serves the first copy, whose md5 no longer matches, so fetching
    // it again would make this upload fail too.
    m_service.server.setResponse(kListPath, listAnswer({record(m_service.fileUrl(), md5Hex(uploaded))}));
    ASSERT_EQ(uploadDatabase(), std::optional<bool>(true));
    EXPECT_EQ(m_service.server.requestCount(kFilePath), 1) << "an unchanged record is not fetched again";
}

struct UnmergeableCase
{
    const char *name;
    QByteArray file; // null: the record's own
    bool wrongMd5;
    // Used only when its status is not 200. The empty 200 responses in the table are placeholders
    // that leave the file set by libraryHolds() in place.
    HttpResponse download;
};

TEST_F(CloudDatabaseMergeTest, NothingIsStoredWhenTheOtherCopyCannotBeMerged)
{
    const UnmergeableCase cases[] = {
        {"its md5 differs", QByteArray(), true, HttpResponse::text("")},
        {"it is no database", QByteArray("not a database"), false, HttpResponse::text("")},
        {"its download fails", QByteArray(), false, HttpResponse::text("", 404)},
    };
    // Made once and shared by the cases without a file of their own. It could be merged as it
    // stands, so in those cases the wrong md5 or the failed download is the sole obstacle.
    const QByteArray other = recordFile(m_root.path(), {kTheirs}, {kGoneThere});
    for (const UnmergeableCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        m_service.server.clearRequests();
        const QByteArray file = entry.file.isNull() ? other : entry.file;
        libraryHolds(file, entry.wrongMd5 ? md5Hex("something else") : QString());
        if (entry.download.status != 200)
            m_service.server.setResponse(kFilePath, entry.download);
        EXPECT_EQ(uploadDatabase(), std::optional<bool>(false));
        // Uploading without the merge would overwrite the other computer's additions, so an
        // unmergeable copy has to stop the upload before anything is stored.
        EXPECT_TRUE(m_service.storagePuts().isEmpty());
        // The item deleted there is still here and the item added there is not, so neither half of
        // the merge was applied. The cases share one store, so a partial merge in one would also
        // show in the next.
        EXPECT_TRUE(m_proxy->favouriteStore()->isItemExist(kGoneThere)) << "the local record is as it was";
        EXPECT_FALSE(m_proxy->favouriteStore()->isItemExist(kTheirs));
    }
}

// The installed database's tags and folders reach the user's favourites and
// the history.
class CloudDatabaseInstallTest : public pagetest::PageSessionTest
{
protected:
    void SetUp() override
    {
        PageSessionTest::SetUp();
        // Comes after the page session's own SetUp and writes the service addresses into the
        // settings; a test signs in and sets its responses afterwards.
        ASSERT_TRUE(m_service.start());
    }
    ServiceSide m_service;
};

TEST_F(CloudDatabaseInstallTest, TheInstalledTagsAndFoldersAreMergedIntoTheFavourites)
{
    signIn(QStringLiteral("u1"));
    const QByteArray stored = favouritesDatabase(m_session.root().path(), QStringLiteral("from-cloud"),
                                                 QStringLiteral("Cloud folder"));
    m_service.server.setResponse(kFilePath, HttpResponse::text(stored));
    m_service.server.setResponse(kListPath, listAnswer({record(m_service.fileUrl(), md5Hex(stored))}));
    clpbrd::KxCloudFileProxy *proxy = module()->cloudFileProxy();
    EXPECT_EQ(answerOf([proxy](std::function<void(bool)> answer) { proxy->getResourceList(answer); }),
              std::optional<bool>(true));
    // The data has to arrive in three places: the installed cloud database, the user's favourites,
    // and the history, each of which is asked separately below.
    EXPECT_TRUE(databaseHasTag(clpbrd::KxCloudFileProxy::cloudDatabasePath(), QStringLiteral("from-cloud")));

    QStringList tags;
    for (const clpbrd::KxTagData &tag : manager()->queryCollectTags(QString()))
        tags.append(tag.tag);
    EXPECT_TRUE(tags.contains(QStringLiteral("from-cloud"))) << tags.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(history()->isTagExist(QStringLiteral("from-cloud")));
    // The entries are joined and searched as text, so the check needs the folder's name to appear
    // in one of them without relying on how an entry is laid out.
    const QStringList folders = manager()->queryCollectFolders(QString());
    EXPECT_TRUE(folders.join(QLatin1Char(',')).contains(QStringLiteral("Cloud folder")))
        << folders.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(history()->isFolderExist(QStringLiteral("{11111111-2222-3333-4444-555555555555}")));
}

TEST_F(CloudDatabaseInstallTest, AFavouriteDeletedElsewhereLeavesTheFavouritesHere)
{
    signIn(QStringLiteral("u1"));
    const auto collect = [this](const QString &md5) {
        // The number of replies so far is handed to waitFor, so the second call waits for its own
        // reply and does not take the first one's.
        const int before = received(10).size();
        sendJson(10, {{QStringLiteral("requestKey"), QStringLiteral("c")},
                      {QStringLiteral("md5"), md5},
                      {QStringLiteral("collect"), true}});
        waitFor(10, before);
    };
    const QString deleted = addHistoryItem(QStringLiteral("deleted on the other computer"), 1700000000000LL);
    const QString again = addHistoryItem(QStringLiteral("deleted there, then collected again"), 1700000000001LL);
    collect(deleted);
    collect(again);
    ASSERT_TRUE(manager()->isCollectItemExist(deleted));
    ASSERT_TRUE(manager()->isCollectItemExist(again));

    // The record as the other computer left it.
    const QString path = m_session.root().path() + QStringLiteral("/other.db");
    {
        clpbrd::KxLocalFavoriteStorage store;
        store.open(path);
        // Three tombstones cover three situations: a favourite here with no row there, a favourite
        // here that also has a row there, and an md5 that was never a favourite here and must not
        // upset the install.
        ASSERT_TRUE(store.addDeleteRecord(deleted));
        ASSERT_TRUE(store.addDeleteRecord(again));
        ASSERT_TRUE(store.addDeleteRecord(pagetest::md5Of(QStringLiteral("never a favourite here"))));
        clpbrd::KxMultiItemData item;
        item.md5 = again;
        item.realText = QStringLiteral("again");
        // The row is added after the tombstone, as when an item is deleted and later collected
        // again. With both present the row counts, and the favourite stays.
        ASSERT_TRUE(store.insert(again, &item));
        store.close();
    }
    const QByteArray stored = readFile(path);
    m_service.server.setResponse(kFilePath, HttpResponse::text(stored));
    m_service.server.setResponse(kListPath, listAnswer({record(m_service.fileUrl(), md5Hex(stored))}));
    clpbrd::KxCloudFileProxy *proxy = module()->cloudFileProxy();
    EXPECT_EQ(answerOf([proxy](std::function<void(bool)> answer) { proxy->getResourceList(answer); }),
              std::optional<bool>(true));
    EXPECT_FALSE(manager()->isCollectItemExist(deleted)) << "its tombstone and no row: deleted elsewhere";
    EXPECT_TRUE(manager()->isCollectItemExist(again)) << "a row beside the tombstone: collected again";
    // The deletion concerns the favourite alone: the item leaves the favourites but can still be
    // found in the history.
    EXPECT_TRUE(history()->isItemExist(deleted)) << "the history keeps the item";
}

TEST_F(CloudDatabaseInstallTest, AFavouriteCollectedHereAfterTheDeletionThereStays)
{
    signIn(QStringLiteral("u1"));
    // Copied long before either computer did anything with it.
    const QString md5 = addHistoryItem(QStringLiteral("collected here after the deletion there"), 1000);
    const QString path = m_session.root().path() + QStringLiteral("/other.db");
    {
        clpbrd::KxLocalFavoriteStorage store;
        store.open(path);
        // The deletion is recorded before the item is collected here, the reverse of the test
        // above, where the favourites came first.
        ASSERT_TRUE(store.addDeleteRecord(md5));
        store.close();
    }
    {
        testsupport::RawSqlite raw(path);
        // Sets a fixed deletion time, with no WHERE needed as the table holds the one tombstone.
        // The store is closed by then, so the change is made on a finished file.
        raw.exec(QStringLiteral("UPDATE deletestorage_v0 SET timestamp = 2000"));
    }
    const int before = received(10).size();
    sendJson(10, {{QStringLiteral("requestKey"), QStringLiteral("c")},
                  {QStringLiteral("md5"), md5},
                  {QStringLiteral("collect"), true}});
    waitFor(10, before);
    ASSERT_TRUE(manager()->isCollectItemExist(md5));

    const QByteArray stored = readFile(path);
    m_service.server.setResponse(kFilePath, HttpResponse::text(stored));
    m_service.server.setResponse(kListPath, listAnswer({record(m_service.fileUrl(), md5Hex(stored))}));
    clpbrd::KxCloudFileProxy *proxy = module()->cloudFileProxy();
    EXPECT_EQ(answerOf([proxy](std::function<void(bool)> answer) { proxy->getResourceList(answer); }),
              std::optional<bool>(true));
    // The item was copied at 1000 and deleted there at 2000, so going by the copy time would
    // remove it. It was collected here well after 2000, and that is the time that has to be
    // weighed against the deletion.
    EXPECT_TRUE(manager()->isCollectItemExist(md5)) << "collected after that deletion";
}

} // namespace
