/*
 * Runs KFabroWebresUpdate against a local TLS server, from the choice of a configuration entry
 * through the check of the local folder to the record request, the download and the unpacking. The
 * fixture supplies a valid entry, record and zip, and the tests alter these inputs or the files on
 * disk before they call update(). Results are read from the returned flag and folder, the
 * downloadFinished signal, the posted events, the requests the server counted and the files under
 * the package root. A new KFabroWebresUpdate plays the part of a new process, since the state of a
 * plug-in is kept in the object. Configuration, files and counted requests carry over between the
 * turns of a loop, so a loop resets what its checks depend on.
 */
#include <gtest/gtest.h>

#include "kfabrocommonhelper.h"
#include "kfabrowebresstore.h"
#include "kfabrowebresupdate.h"

#include "testcrypto.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "ziptesting.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <ksettings.h>

#include <windows.h>

#include <shlobj.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;
using ziptesting::zipOf;
namespace control = khost::control;

namespace {

const QString kPlugin = QStringLiteral("kfont");
const QString kVersion = QStringLiteral("1.2.0");
// Four parts joined by underscores. The first, 7, names the folder kfont_7; the second must equal
// the version the plug-in asks for; the first three together, 7_1.2.0_js, are what the record
// service gets as the version.
const QString kEntry = QStringLiteral("7_1.2.0_js_x");
const QString kRecordPath = QStringLiteral("/record/v1/get");
const QString kPackagePath = QStringLiteral("/pkg.zip");

// Gives the digest as lower-case hex, the form in which the record's md5 field carries it.
QString md5Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// An unreadable file and an empty one both give an empty array, so comparing with non-empty
// content also proves that the file is there.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, because QFile::open does not. WriteOnly replaces the old
// content, which is how a seal gets overwritten below. A failed ASSERT leaves only this helper;
// the calling test goes on.
void writeFile(const QString &path, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Setting a file time needs an open file. ReadWrite keeps the content, whereas WriteOnly alone
// would empty the file.
void setWriteTime(const QString &path, const QDateTime &time)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

void setCommonSetting(const QString &key, const QVariant &value)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("kfabrocommon"));
    settings.setValue(key, value);
}

class WebresUpdateTest : public ::testing::Test
{
public:
    // The order matters: the server has to run before its address goes into the configuration and
    // into the record's urls. A fatal failure in here makes gtest skip the test body.
    void SetUp() override
    {
        testsupport::trustTestAuthority();
        ASSERT_TRUE(m_server.start());
        // The package root is worked out once per process: under this test's profile.
        forgetWebresRoot();
        m_app.reset(new KCoreApplication);
        control::clearPostedEvents();
        WCHAR appData[MAX_PATH] = {};
        ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData), S_OK);
        // Put together here and not asked of the updater, so comparing a returned folder with
        // packageFolder() also checks where packages are kept.
        m_root = QString::fromUtf16(appData) + QStringLiteral("/varnex/darnu6/kfabrocommon/webres");
        ASSERT_TRUE(QDir().mkpath(m_root));
        control::setDomainUrl(QStringLiteral("webresrecord"), m_server.url(QString()).toString());
        setConfig(QStringLiteral("webRes"), kPlugin, kEntry);
        setPackage({{"version", kVersion.toUtf8()}, {"index.html", "<html>"}, {"js/app.js", "run()"}});
    }

    // Clears the configuration cache with each write, because loops change an entry after earlier
    // updaters have already read the old one.
    void setConfig(const QString &group, const QString &key, const QString &value)
    {
        control::setFabroAppConfigValue(group, key, value);
        control::clearFabroAppConfigCache();
    }
    // The package the service serves, and its record.
    void setPackage(const QList<QPair<QByteArray, QByteArray>> &entries)
    {
        // The zip comes first, since the record's md5 and size are taken from these exact bytes. A
        // test that changes the entries through setPackage() therefore still serves a matching
        // digest.
        m_zip = zipOf(entries, m_tmp.path() + QStringLiteral("/scratch.zip"));
        m_server.setResponse(kPackagePath, HttpResponse::text(m_zip));
        m_record = QJsonObject{{QStringLiteral("pass"), 1},
                               {QStringLiteral("id"), QStringLiteral("pkg-1")},
                               {QStringLiteral("rVersion"), QStringLiteral("7")},
                               {QStringLiteral("md5"), md5Hex(m_zip)},
                               {QStringLiteral("size"), m_zip.size()},
                               {QStringLiteral("urls"), QJsonArray{m_server.url(kPackagePath).toString()}},
                               {QStringLiteral("files"), QJsonArray{QStringLiteral("index.html")}}};
        serveRecord();
    }
    // The response holds a copy of m_record as it is now. After changing a field, call this again
    // or the server goes on answering with the old record.
    void serveRecord()
    {
        m_server.setResponse(kRecordPath,
                             HttpResponse::json({{QStringLiteral("data"), m_record},
                                                 {QStringLiteral("msg"), QStringLiteral("ok")}}));
    }
    // With the defaults this gives <root>/kfont_7, without a trailing slash.
    QString packageFolder(const QString &plugin = kPlugin,
                          const QString &rVersion = QStringLiteral("7")) const
    {
        return m_root + QLatin1Char('/') + plugin + QLatin1Char('_') + rVersion;
    }
    // A package as an earlier process left it: its files written at the install time.
    void installPackage(const QString &plugin, const QString &rVersion, const QDateTime &installed)
    {
        const QString folder = packageFolder(plugin, rVersion);
        for (const char *name : {"version", "index.html", "js/app.js"}) {
            writeFile(folder + QLatin1Char('/') + QLatin1String(name), kVersion.toUtf8());
            // Has to follow the write, which would otherwise leave the current time on the file.
            setWriteTime(folder + QLatin1Char('/') + QLatin1String(name), installed);
        }
        KFabroWebresRecord record;
        record.name = plugin;
        record.rVersion = rVersion;
        // The seal keeps whole seconds only, so callers pass an install time without a fraction.
        record.time = installed.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // The seal carries the same time as the files. That agreement is what makes the package
        // count as intact; tests break it by moving the time of one file.
        ASSERT_TRUE(writeWebresAttr(folder, record));
    }
    // Picks out the updater's own events in the order they were posted and strips the fields they
    // share, so that a test can compare the rest exactly, for example just apply = 0.
    QList<QHash<QString, QString>> events() const
    {
        QList<QHash<QString, QString>> list;
        for (const auto &event : control::postedEvents()) {
            if (event.name == QLatin1String("fabro_common_webres_update")) {
                // A copy: take() and remove() leave the posted event alone, and events() can be
                // called repeatedly in one test.
                QHash<QString, QString> fields = event.params;
                // This is a fixed 2.0 in each event and has nothing to do with the plug-in's
                // version, which is 1.2.0 here.
                EXPECT_EQ(fields.take(QStringLiteral("version")), QStringLiteral("2.0"));
                EXPECT_FALSE(fields.take(QStringLiteral("module_name")).isEmpty());
                fields.remove(QStringLiteral("templateuuid"));
                fields.remove(QStringLiteral("templateicv"));
                fields.remove(QStringLiteral("component"));
                list.append(fields);
            }
        }
        return list;
    }
    // Runs one update and waits for its downloadFinished when a record is asked for.
    bool runUpdate(KFabroWebresUpdate &updater, QString &folder, QList<bool> &finished,
                   const QString &plugin = kPlugin, const QString &version = kVersion)
    {
        // The connection lasts as long as the updater, so a second runUpdate() on the same object
        // would note each signal twice. Tests that need another run take a new updater.
        QObject::connect(&updater, &KFabroWebresUpdate::downloadFinished,
                         [&](bool ok) { finished.append(ok); });
        const bool valid = updater.update(plugin, folder, version, false);
        // The signal has to come from the event loop, after the caller has the result. The list
        // must be empty on entry: an old value would fail this check and also end the wait below
        // at once.
        EXPECT_TRUE(finished.isEmpty()) << "never inside update()";
        // Only a requested record leads to a downloadFinished. In the other states the wait would
        // run through its full eight seconds for nothing.
        if (updater.record(plugin).state == KFabroWebresUpdate::StateRequested) {
            EXPECT_TRUE(testsupport::waitUntil([&] { return !finished.isEmpty(); }, 8000));
        }
        // Gives a late or second signal time to arrive, so that a list with no entry or exactly
        // one means something.
        testsupport::processEventsFor(50);
        return valid;
    }

    // Declared first and so destroyed last, after the application and the server.
    testsupport::TemporaryRoot m_tmp;
    TestHttpServer m_server{TestHttpServer::Tls::Trusted};
    std::unique_ptr<KCoreApplication> m_app;
    QString m_root;
    QByteArray m_zip;
    // Kept as an object so that a test can replace a single field, such as md5 or rVersion, and
    // serve it again with serveRecord().
    QJsonObject m_record;
};

using Fields = QHash<QString, QString>;

// Follows one package through three calls: the first installs it, the second on the same object
// answers from the stored state, and the third on a new object checks the files on disk. update()
// tells whether a package is usable at the moment of the call, so it gives false here even though
// the install then succeeds.
TEST_F(WebresUpdateTest, AMissingPackageIsFetchedCheckedUnpackedAndSealed)
{
    KFabroWebresUpdate updater;
    // A value that is no folder, so the comparison below shows that update() filled it in before
    // the download was done.
    QString folder = QStringLiteral("unchanged");
    QList<bool> finished;
    EXPECT_FALSE(runUpdate(updater, folder, finished));
    EXPECT_EQ(folder, packageFolder());
    EXPECT_EQ(finished, QList<bool>{true});
    EXPECT_EQ(updater.record(kPlugin).state, KFabroWebresUpdate::StateInstalled);
    // One event for each phase: apply = 0 as no local package is usable, config = 1 as the record
    // is accepted, then a single event for download, digest, unpacking and version check. Keys are
    // compared exactly, including the spelling downlod.
    EXPECT_EQ(events(), (QList<Fields>{{{QStringLiteral("apply"), QStringLiteral("0")}},
                                       {{QStringLiteral("config"), QStringLiteral("1")}},
                                       {{QStringLiteral("downlod"), QStringLiteral("1")},
                                        {QStringLiteral("md5"), QStringLiteral("1")},
                                        {QStringLiteral("unzip"), QStringLiteral("1")},
                                        {QStringLiteral("dll_version"), QStringLiteral("1")}}}));
    EXPECT_EQ(readFile(packageFolder() + QStringLiteral("/js/app.js")), QByteArray("run()"));
    EXPECT_EQ(readFile(packageFolder() + QStringLiteral("/download.zip")), m_zip) << "the zip stays";

    // What went to the record service.
    ASSERT_EQ(m_server.requestCount(kRecordPath), 1);
    // The ASSERT before this line keeps first() from being called on an empty list.
    const HttpRequest request = m_server.requests(kRecordPath).first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    // Decoded fully, since the value may be percent-encoded in the address while buildRmspParam()
    // gives it plain.
    EXPECT_EQ(request.query().queryItemValue(QStringLiteral("rmsp"), QUrl::FullyDecoded),
              buildRmspParam(kPlugin));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // The whole body is compared, so an extra field would fail too. The type is auto because the
    // last argument of update() was false; true sends manual, as the configuration test shows.
    EXPECT_EQ(body, (QJsonObject{{QStringLiteral("name"), kPlugin},
                                 {QStringLiteral("version"), QStringLiteral("7_1.2.0_js")},
                                 {QStringLiteral("type"), QStringLiteral("auto")}}));

    // The seal records the install.
    KFabroWebresRecord sealed;
    // Reads the seal back through the same function the local check relies on, rather than only
    // testing that the file exists.
    ASSERT_TRUE(readWebresAttr(packageFolder(), sealed));
    EXPECT_EQ(sealed.id, QStringLiteral("pkg-1"));
    EXPECT_EQ(sealed.md5, md5Hex(m_zip));
    // The time is taken from the running clock and cannot be predicted, so only its format is
    // checked.
    EXPECT_FALSE(QDateTime::fromString(sealed.time, QStringLiteral("yyyy-MM-dd hh:mm:ss")).isNull());

    // The same process answers from the record.
    control::clearPostedEvents();
    folder.clear();
    // Still false although the package is now installed, but the folder is filled in. No event is
    // posted, which shows that the local check did not run a second time.
    EXPECT_FALSE(updater.update(kPlugin, folder, kVersion, false));
    EXPECT_EQ(folder, packageFolder());
    EXPECT_TRUE(events().isEmpty());

    // The next process finds the package intact.
    KFabroWebresUpdate next;
    finished.clear();
    // The new object has no stored state and must judge the folder itself. It accepts the seal and
    // the file times, so the record count stays at the one request of the first run.
    EXPECT_TRUE(runUpdate(next, folder, finished));
    EXPECT_EQ(next.record(kPlugin).state, KFabroWebresUpdate::StateValid);
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_EQ(m_server.requestCount(kRecordPath), 1);
    EXPECT_EQ(events(), (QList<Fields>{{{QStringLiteral("apply"), QStringLiteral("1")}}}));
}

// Each case arranges the package folder and states whether update() may accept it. A refused
// folder is not the end: the record is requested and the package installed afresh, so those cases
// finish with true.
TEST_F(WebresUpdateTest, TheLocalPackageDecidesWhetherARecordIsAskedFor)
{
    // Built from whole seconds to match what the seal can store. An hour back keeps it well apart
    // from files written during the test.
    const QDateTime installed = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600);
    const struct
    {
        const char *name;
        std::function<void(WebresUpdateTest *)> prepare;
        // The expected result of update(). It also fixes the rest: true means no request and no
        // signal, false means one request and one successful signal.
        bool valid;
    } cases[] = {
        {"intact", [&](WebresUpdateTest *t) { t->installPackage(kPlugin, QStringLiteral("7"), installed); },
         true},
        {"written within two seconds",
         [&](WebresUpdateTest *t) {
             t->installPackage(kPlugin, QStringLiteral("7"), installed);
             // Two seconds is the largest difference still accepted; the last case uses three and
             // is refused. The file lies in a subfolder, so the check has to look below the top
             // level.
             setWriteTime(t->packageFolder() + QStringLiteral("/js/app.js"), installed.addSecs(2));
         },
         true},
        {"no folder (state 2)", [](WebresUpdateTest *) {}, false},
        {"no seal (state 3)",
         [&](WebresUpdateTest *t) {
             t->installPackage(kPlugin, QStringLiteral("7"), installed);
             // __attr is the seal. Without it the files count for nothing, even though they are
             // complete and have the right times.
             QFile::remove(t->packageFolder() + QStringLiteral("/__attr"));
         },
         false},
        {"a damaged seal (state 3)",
         [&](WebresUpdateTest *t) {
             t->installPackage(kPlugin, QStringLiteral("7"), installed);
             writeFile(t->packageFolder() + QStringLiteral("/__attr"), "garbage!garbage!");
         },
         false},
        {"a file written three seconds late (state 4)",
         [&](WebresUpdateTest *t) {
             t->installPackage(kPlugin, QStringLiteral("7"), installed);
             setWriteTime(t->packageFolder() + QStringLiteral("/js/app.js"), installed.addSecs(3));
         },
         false},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        // Removes what the case before left behind, including a package it downloaded. Otherwise
        // the case without a folder would find the one of its predecessor.
        removePath(m_root);
        QDir().mkpath(m_root);
        control::clearPostedEvents();
        // Makes the request count below belong to this case alone.
        m_server.clearRequests();
        entry.prepare(this);
        KFabroWebresUpdate updater;
        QString folder;
        QList<bool> finished;
        EXPECT_EQ(runUpdate(updater, folder, finished), entry.valid);
        EXPECT_EQ(folder, packageFolder());
        EXPECT_EQ(m_server.requestCount(kRecordPath), entry.valid ? 0 : 1);
        EXPECT_EQ(finished, entry.valid ? QList<bool>() : QList<bool>{true});
        ASSERT_FALSE(events().isEmpty());
        // Only the first event is the verdict on the local folder. A refused folder is followed by
        // the events of the download.
        EXPECT_EQ(events().first().value(QStringLiteral("apply")),
                  entry.valid ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

TEST_F(WebresUpdateTest, WithoutTheFileCheckAReadableSealSuffices)
{
    const QDateTime installed = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600);
    installPackage(kPlugin, QStringLiteral("7"), installed);
    // Sixty seconds is far beyond the accepted two, so with the file check on this package would
    // be refused.
    setWriteTime(packageFolder() + QStringLiteral("/js/app.js"), installed.addSecs(60));
    setCommonSetting(QStringLiteral("webResCheck"), false);
    KFabroWebresUpdate updater;
    QString folder;
    QList<bool> finished;
    EXPECT_TRUE(runUpdate(updater, folder, finished));
    // Counted over all paths, so neither a record nor a package was asked for.
    EXPECT_EQ(m_server.requestCount(), 0);
}

// Checks what update() settles before any answer arrives: the switch, the choice of the entry and
// the folder. It calls update() directly instead of runUpdate(), as the outcome of the request
// does not matter here.
TEST_F(WebresUpdateTest, TheConfigurationChoosesThePackage)
{
    const struct
    {
        const char *name;
        // The switch for the whole feature. Both 1 and 01 turn it on, while 0 stops the update
        // without an event.
        QString webres;
        // Entries are separated by semicolons and the first that holds the version wins. In
        // x;;8_1.2.0_p_q;9_1.2.0_r_s the x and the empty entry are passed over, 8 is taken and the
        // folder is kfont_8. With an empty version no match is needed, so 6_a_b_c gives kfont_6.
        QString entries;
        QString version;
        int state;
        // Having no entry for this version is normal and posts nothing. An entry that does hold
        // the version but is malformed, such as a_1.2.0_c with three parts, is reported with
        // config_code 1.
        QList<Fields> events;
        QString folder; // empty: the output stays as it was
    } cases[] = {
        {"switched off",
         QStringLiteral("0"),
         kEntry,
         kVersion,
         KFabroWebresUpdate::StateSwitchedOff,
         {},
         QString()},
        {"no entry",
         QStringLiteral("1"),
         QString(),
         kVersion,
         KFabroWebresUpdate::StateNoConfig,
         {},
         QString()},
        {"no entry of this version",
         QStringLiteral("1"),
         QStringLiteral("7_9.9.9_a_b"),
         kVersion,
         KFabroWebresUpdate::StateNoConfig,
         {},
         QString()},
        {"three parts",
         QStringLiteral("1"),
         QStringLiteral("a_1.2.0_c"),
         kVersion,
         KFabroWebresUpdate::StateNoConfig,
         {{{QStringLiteral("config"), QStringLiteral("0")},
           {QStringLiteral("config_code"), QStringLiteral("1")}}},
         QString()},
        {"an rVersion that is no version",
         QStringLiteral("1"),
         QStringLiteral("..x_1.2.0_c_d"),
         kVersion,
         KFabroWebresUpdate::StateNoConfig,
         {{{QStringLiteral("config"), QStringLiteral("0")},
           {QStringLiteral("config_code"), QStringLiteral("1")}}},
         QString()},
        {"the first entry holding the version",
         QStringLiteral("01"),
         QStringLiteral("x;;8_1.2.0_p_q;9_1.2.0_r_s"),
         kVersion,
         KFabroWebresUpdate::StateRequested,
         {{{QStringLiteral("apply"), QStringLiteral("0")}}},
         QStringLiteral("kfont_8")},
        {"an empty version takes the first entry",
         QStringLiteral("1"),
         QStringLiteral("6_a_b_c;8_1.2.0_p_q"),
         QString(),
         KFabroWebresUpdate::StateRequested,
         {{{QStringLiteral("apply"), QStringLiteral("0")}}},
         QStringLiteral("kfont_6")},
    };
    // The delay keeps the answer from changing the state before it is compared, and the 503 ends
    // the matter without a download.
    m_server.setResponse(kRecordPath, HttpResponse::text("busy", 503).withDelay(100));
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        control::clearPostedEvents();
        // Both values are set in each turn, because those of the turn before are still stored.
        setConfig(QStringLiteral("KFabroCommon"), QStringLiteral("webres"), entry.webres);
        setConfig(QStringLiteral("webRes"), kPlugin, entry.entries);
        // Destroyed at the end of the turn, while its request may still be under way. The wait
        // after the loop shows that the request reaches the server all the same.
        KFabroWebresUpdate updater;
        QString folder = QStringLiteral("before");
        EXPECT_FALSE(updater.update(kPlugin, folder, entry.version, true));
        EXPECT_EQ(updater.record(kPlugin).state, entry.state);
        EXPECT_EQ(events(), entry.events);
        EXPECT_EQ(folder, entry.folder.isEmpty() ? QStringLiteral("before")
                                                 : m_root + QLatin1Char('/') + entry.folder);
    }
    // Two of the cases end in StateRequested, and only those may send anything.
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_server.requestCount(kRecordPath) == 2; }));
    QStringList versions;
    for (const HttpRequest &request : m_server.requests(kRecordPath)) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        versions.append(body.value(QStringLiteral("version")).toString());
        EXPECT_EQ(body.value(QStringLiteral("type")).toString(), QStringLiteral("manual"));
    }
    // The two requests may arrive in either order.
    versions.sort();
    // The fourth part of the entry is cut off: 6_a_b_c becomes 6_a_b and 8_1.2.0_p_q becomes
    // 8_1.2.0_p.
    EXPECT_EQ(versions, (QStringList{QStringLiteral("6_a_b"), QStringLiteral("8_1.2.0_p")}));
    EXPECT_FALSE(QFileInfo::exists(m_root + QStringLiteral("/kfont_..x")));
}

// The config_code tells the failures apart: 2 for text that is no JSON, 3 for a failed request, 4
// for a record that did not pass and 5 for JSON that is no object. For codes 4 and 5 the event
// also carries the requested version and a message, with a fixed text if the server gave none.
TEST_F(WebresUpdateTest, RefusedRecordsFailTheUpdate)
{
    const Fields notJson{{QStringLiteral("config"), QStringLiteral("0")},
                         {QStringLiteral("config_code"), QStringLiteral("2")}};
    const struct
    {
        const char *name;
        HttpResponse answer;
        Fields fields;
    } cases[] = {
        {"not JSON", HttpResponse::text("<html>"), notJson},
        {"a JSON array",
         HttpResponse::text("[1,2]"),
         {{QStringLiteral("config"), QStringLiteral("0")},
          {QStringLiteral("config_code"), QStringLiteral("5")},
          {QStringLiteral("reply_msg"), QStringLiteral("[1,2]")},
          {QStringLiteral("req_version"), QStringLiteral("7_1.2.0_js")}}},
        {"not passed",
         HttpResponse::json({{QStringLiteral("data"), QJsonObject{{QStringLiteral("pass"), 0}}},
                             {QStringLiteral("msg"), QStringLiteral("busy")}}),
         {{QStringLiteral("config"), QStringLiteral("0")},
          {QStringLiteral("config_code"), QStringLiteral("4")},
          {QStringLiteral("reply_msg"), QStringLiteral("busy")},
          {QStringLiteral("req_version"), QStringLiteral("7_1.2.0_js")}}},
        {"no data and no message",
         HttpResponse::json({{QStringLiteral("x"), 1}}),
         {{QStringLiteral("config"), QStringLiteral("0")},
          {QStringLiteral("config_code"), QStringLiteral("4")},
          {QStringLiteral("reply_msg"), QStringLiteral("server not reply")},
          {QStringLiteral("req_version"), QStringLiteral("7_1.2.0_js")}}},
        {"a failed request",
         HttpResponse::text("down", 500),
         {{QStringLiteral("config"), QStringLiteral("0")},
          {QStringLiteral("config_code"), QStringLiteral("3")}}},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        control::clearPostedEvents();
        m_server.setResponse(kRecordPath, entry.answer);
        KFabroWebresUpdate updater;
        QString folder;
        QList<bool> finished;
        EXPECT_FALSE(runUpdate(updater, folder, finished));
        EXPECT_EQ(finished, QList<bool>{false});
        EXPECT_EQ(updater.record(kPlugin).state, KFabroWebresUpdate::StateFailed);
        // The complete list is compared, so a refused record must not be followed by a download
        // event.
        EXPECT_EQ(events(), (QList<Fields>{{{QStringLiteral("apply"), QStringLiteral("0")}}, entry.fields}));
    }
    EXPECT_EQ(m_server.requestCount(kPackagePath), 0);
}

// The configured entry is valid here, so the refusal concerns the rVersion in the server's answer.
// It has to come before the value is used in a path, since both climbing values would otherwise
// become part of a folder name.
TEST_F(WebresUpdateTest, AServerVersionThatIsNoVersionNamesNoFolder)
{
    for (const char *rVersion : {"../../escape", "7/../../x", "", "7.a"}) {
        SCOPED_TRACE(rVersion);
        control::clearPostedEvents();
        m_record.insert(QStringLiteral("rVersion"), QLatin1String(rVersion));
        serveRecord();
        KFabroWebresUpdate updater;
        QString folder;
        QList<bool> finished;
        EXPECT_FALSE(runUpdate(updater, folder, finished));
        EXPECT_EQ(finished, QList<bool>{false});
        // Fatal on purpose, because last() needs an entry.
        ASSERT_EQ(events().size(), 2);
        EXPECT_EQ(events().last().value(QStringLiteral("config_code")), QStringLiteral("4"));
        // Code 4 also covers a record that did not pass; the message is what tells the two apart.
        EXPECT_EQ(events().last().value(QStringLiteral("reply_msg")), QStringLiteral("bad rVersion"));
    }
    EXPECT_EQ(m_server.requestCount(kPackagePath), 0);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(m_root).absolutePath() + QStringLiteral("/escape")));
    // Not even an empty package folder may be left behind by a refused record.
    EXPECT_EQ(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(WebresUpdateTest, AForgedMd5InstallsNothing)
{
    // A well-formed digest of other data, so it is the comparison that fails and not the format.
    m_record.insert(QStringLiteral("md5"), md5Hex("another package"));
    serveRecord();
    KFabroWebresUpdate updater;
    QString folder;
    QList<bool> finished;
    EXPECT_FALSE(runUpdate(updater, folder, finished));
    EXPECT_EQ(finished, QList<bool>{false});
    // There is no unzip key at all: the work stops at the digest, before the archive is opened.
    EXPECT_EQ(events().last(), (Fields{{QStringLiteral("downlod"), QStringLiteral("1")},
                                       {QStringLiteral("md5"), QStringLiteral("0")}}));
    EXPECT_FALSE(QFileInfo::exists(packageFolder() + QStringLiteral("/version"))) << "not unpacked";
    EXPECT_FALSE(QFileInfo::exists(packageFolder() + QStringLiteral("/__attr"))) << "not sealed";
    KFabroWebresUpdate next;
    folder.clear();
    finished.clear();
    EXPECT_FALSE(runUpdate(next, folder, finished)) << "the next process asks again";
    // One request from each run. As nothing was sealed, the second updater cannot take the folder
    // for an installed package.
    EXPECT_EQ(m_server.requestCount(kRecordPath), 2);
}

TEST_F(WebresUpdateTest, AnArchiveThatClimbsOutIsRefused)
{
    // setPackage() computes the md5 anew, so the digest matches and the refusal has to come from
    // the unpacking.
    setPackage({{"version", kVersion.toUtf8()}, {"../../evil.js", "steal()"}});
    KFabroWebresUpdate updater;
    QString folder;
    QList<bool> finished;
    EXPECT_FALSE(runUpdate(updater, folder, finished));
    EXPECT_EQ(finished, QList<bool>{false});
    EXPECT_EQ(events().last(), (Fields{{QStringLiteral("downlod"), QStringLiteral("1")},
                                       {QStringLiteral("md5"), QStringLiteral("1")},
                                       {QStringLiteral("unzip"), QStringLiteral("0")},
                                       {QStringLiteral("unzip_code"), QStringLiteral("-3")}}));
    // Two steps up from <root>/kfont_7 is the parent of the package root, which is where the entry
    // would land.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(m_root).absolutePath() + QStringLiteral("/evil.js")));
    EXPECT_FALSE(QFileInfo::exists(packageFolder() + QStringLiteral("/__attr")));
}

TEST_F(WebresUpdateTest, ThePackageMustBeMeantForThePluginsVersion)
{
    // The added newline is the only difference from the expected version, so the content of the
    // version file is compared without trimming.
    setPackage({{"version", kVersion.toUtf8() + "\n"}, {"index.html", "<html>"}});
    KFabroWebresUpdate updater;
    QString folder;
    QList<bool> finished;
    EXPECT_FALSE(runUpdate(updater, folder, finished));
    EXPECT_EQ(finished, QList<bool>{false});
    EXPECT_EQ(events().last().value(QStringLiteral("dll_version")), QStringLiteral("0"));
    // By now the files are unpacked, but without a seal the next local check refuses the folder.
    EXPECT_FALSE(QFileInfo::exists(packageFolder() + QStringLiteral("/__attr")));
}

// Installing kfont_7 should clear away kfont_5 and nothing else. The neighbours are chosen to
// catch a loose match: kfontx_6 shares the beginning of the name and old_kfont_6 contains kfont_6.
TEST_F(WebresUpdateTest, OnlyThePluginsOwnOldFolderGoes)
{
    const QDateTime installed = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600);
    // Another plug-in whose name starts with this one's, another that holds it, and this one's old package.
    installPackage(QStringLiteral("kfontx"), QStringLiteral("6"), installed);
    installPackage(QStringLiteral("old_kfont"), QStringLiteral("6"), installed);
    // Begins with kfont_ just as a package folder does, but notes is no version, so the folder is
    // not an old package.
    writeFile(m_root + QStringLiteral("/kfont_notes/readme.txt"));
    installPackage(kPlugin, QStringLiteral("5"), installed);
    KFabroWebresUpdate updater;
    QString folder;
    QList<bool> finished;
    EXPECT_FALSE(runUpdate(updater, folder, finished));
    EXPECT_EQ(finished, QList<bool>{true});
    EXPECT_FALSE(QFileInfo::exists(packageFolder(kPlugin, QStringLiteral("5"))));
    EXPECT_TRUE(QFileInfo::exists(packageFolder(QStringLiteral("kfontx"), QStringLiteral("6")) +
                                  QStringLiteral("/__attr")));
    EXPECT_TRUE(QFileInfo::exists(packageFolder(QStringLiteral("old_kfont"), QStringLiteral("6")) +
                                  QStringLiteral("/__attr")));
    EXPECT_TRUE(QFileInfo::exists(m_root + QStringLiteral("/kfont_notes/readme.txt")));
    EXPECT_TRUE(QFileInfo::exists(packageFolder() + QStringLiteral("/__attr")));
}

// Covers both connections of an update, the one for the record and the one for the package. A
// failed record request ends with config_code 3, a failed download with downlod = 0.
TEST_F(WebresUpdateTest, OnlyVerifiedTlsDeliversPackages)
{
    TestHttpServer plain;
    ASSERT_TRUE(plain.start());
    TestHttpServer untrusted(TestHttpServer::Tls::Untrusted);
    ASSERT_TRUE(untrusted.start());
    // The plain server could answer both requests properly, so a failure can only come from the
    // refusal to use it.
    plain.setResponse(kRecordPath, HttpResponse::json({{QStringLiteral("data"), m_record}}));
    plain.setResponse(kPackagePath, HttpResponse::text(m_zip));
    untrusted.setResponse(kPackagePath, HttpResponse::text(m_zip));

    const struct
    {
        const char *name;
        QString recordService;
        // Left empty for the plain record service, where no record arrives and the addresses are
        // not reached.
        QStringList urls;
        Fields last;
    } cases[] = {
        {"a plain record service",
         plain.url(QString()).toString(),
         {},
         {{QStringLiteral("config"), QStringLiteral("0")},
          {QStringLiteral("config_code"), QStringLiteral("3")}}},
        {"plain package addresses",
         m_server.url(QString()).toString(),
         {plain.url(kPackagePath).toString()},
         {{QStringLiteral("downlod"), QStringLiteral("0")}}},
        {"an untrusted certificate",
         m_server.url(QString()).toString(),
         {untrusted.url(kPackagePath).toString()},
         {{QStringLiteral("downlod"), QStringLiteral("0")}}},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        control::clearPostedEvents();
        control::setDomainUrl(QStringLiteral("webresrecord"), entry.recordService);
        // Only the addresses change; digest and size still fit the package, so the connection
        // alone decides.
        m_record.insert(QStringLiteral("urls"), QJsonArray::fromStringList(entry.urls));
        serveRecord();
        KFabroWebresUpdate updater;
        QString folder;
        QList<bool> finished;
        EXPECT_FALSE(runUpdate(updater, folder, finished));
        EXPECT_EQ(finished, QList<bool>{false});
        EXPECT_EQ(events().last(), entry.last);
        EXPECT_FALSE(QFileInfo::exists(packageFolder() + QStringLiteral("/version")));
    }
    // Zero requests means the address is refused before anything is sent, not after an answer has
    // come in.
    EXPECT_EQ(plain.requestCount(), 0) << "nothing is asked over plain http";
}

TEST_F(WebresUpdateTest, NamesThatAreNoPathComponentAreRefused)
{
    // Gives the climbing name a valid entry, so that its refusal cannot be put down to a lack of
    // configuration.
    setConfig(QStringLiteral("webRes"), QStringLiteral("../up"), kEntry);
    KFabroWebresUpdate updater;
    for (const QString &name :
         {QString(), QStringLiteral("../up"), QStringLiteral("a/b"), QStringLiteral("..")}) {
        QString folder = QStringLiteral("before");
        EXPECT_FALSE(updater.update(name, folder, kVersion, false)) << name.toStdString();
        // A refused name leaves the output as it was, just as a case without a usable entry does.
        EXPECT_EQ(folder, QStringLiteral("before"));
    }
    testsupport::processEventsFor(50);
    // Not even the apply event is posted, so the name is tested before the local package is looked
    // at.
    EXPECT_TRUE(events().isEmpty());
    EXPECT_EQ(m_server.requestCount(), 0);
}

TEST_F(WebresUpdateTest, AnswersAfterTheUpdaterWentAreIgnored)
{
    // The record is valid and would lead to a download. The delay makes sure that the updater is
    // gone before the answer arrives.
    m_server.setResponse(kRecordPath,
                         HttpResponse::json({{QStringLiteral("data"), m_record}}).withDelay(200));
    auto *updater = new KFabroWebresUpdate;
    QString folder;
    updater->update(kPlugin, folder, kVersion, false);
    delete updater;
    // Proves that the request was really sent; otherwise the check at the end would hold for the
    // wrong reason.
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_server.requestCount(kRecordPath) == 1; }));
    // Longer than the 200 ms delay, so the answer comes in while events are still processed and a
    // handler using the deleted object would run here.
    testsupport::processEventsFor(400);
    EXPECT_EQ(m_server.requestCount(kPackagePath), 0);
}

} // namespace
