/*
 * Calls the cloud sync's report methods directly and checks the statistics event each one posts,
 * as captured by khost::control. The fixture gives each test a signed-in user and a fresh proxy,
 * and clears the captured events. The tests then write files of known length into the clipboard's
 * home and temp folders, so the expected obj_size can be added up by hand. Each report has to be
 * followed by one onlyEvent call, which reads the captured list, expects a single entry and
 * empties it for the next step.
 */
#include <gtest/gtest.h>

#include "storagetestsupport.h"
#include "testsupport.h"

#include "itemfolders.h"
#include "kxcloudfileproxy.h"
#include "kxcloudfilesync.h"

#include <khost/control.h>

#include <QFile>

using namespace clpbrd;

namespace {

// 32 lower-case hexadecimal characters, the form in which an archive name is accepted as an md5.
const QString kA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString kB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");

void writeFile(const QString &path, int bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

class CloudSyncStatisticsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::storageRoot();
        m_user = std::make_unique<testsupport::SignedInUser>(QStringLiteral("1001"));
        m_proxy = std::make_unique<KxCloudFileProxy>();
        // Leftovers from an earlier test would add to the reported sizes, so the database and both
        // archives are removed first.
        QFile::remove(getClipboardHomeDir() + QStringLiteral("fabro_clipbrd.db"));
        for (const QString &md5 : {kA, kB})
            QFile::remove(getClipboardTempDir() + md5);
        // Comes last, so that events posted while the user and proxy are set up are not taken for
        // the first report's.
        khost::control::clearPostedEvents();
    }
    void TearDown() override
    {
        m_proxy.reset();
        m_user.reset();
    }

    KxCloudFileSync *sync() { return m_proxy->cloudFileSync(); }

    // The one event sent since the last clear.
    khost::control::PostedEvent onlyEvent()
    {
        const QList<khost::control::PostedEvent> events = khost::control::postedEvents();
        // A non-fatal check, since this function must return a value; an empty list gives a
        // default event, and the caller's comparisons then fail.
        EXPECT_EQ(events.size(), 1);
        khost::control::clearPostedEvents();
        return events.isEmpty() ? khost::control::PostedEvent{} : events.first();
    }

    std::unique_ptr<testsupport::SignedInUser> m_user;
    std::unique_ptr<KxCloudFileProxy> m_proxy;
};

using Params = QHash<QString, QString>;

TEST_F(CloudSyncStatisticsTest, EachOperationSendsItsEventWithItsParameters)
{
    // The common report adds its own fields; these are the ones the sync sets.
    auto subset = [](const Params &sent, const Params &expected) {
        for (auto it = expected.begin(); it != expected.end(); ++it)
            EXPECT_EQ(sent.value(it.key()), it.value()) << it.key().toStdString();
    };
    // The sizes differ so that obj_size shows which files were counted: 10 + 32 = 42 for both
    // archives, 4096 for the database.
    writeFile(getClipboardTempDir() + kA, 10);
    writeFile(getClipboardTempDir() + kB, 32);
    writeFile(getClipboardHomeDir() + QStringLiteral("fabro_clipbrd.db"), 4096);

    sync()->reportDownloadFail(7, 3, false);
    khost::control::PostedEvent event = onlyEvent();
    EXPECT_EQ(event.name, QStringLiteral("fabro_aifabrostorage_downloadfail"));
    subset(event.params, {{"is_db", "0"}, {"fail_reason", "7"}, {"obj_num", "3"}});

    // The size is above the 32-bit range, so it arrives unchanged only if it is kept in 64 bits
    // throughout.
    sync()->reportDownloadSuccess(1, 5000000000LL, true);
    event = onlyEvent();
    EXPECT_EQ(event.name, QStringLiteral("fabro_aifabrostorage_downloadsucces"));
    subset(event.params, {{"is_db", "1"}, {"obj_num", "1"}, {"obj_size", "5000000000"}});

    sync()->reportUploadFail(kB, 2, false);
    event = onlyEvent();
    EXPECT_EQ(event.name, QStringLiteral("fabro_aifabrostorage_uploadfail"));
    subset(event.params, {{"is_db", "0"}, {"fail_reason", "2"}, {"obj_size", "32"}});

    sync()->reportUploadFail(kB, 1, true);
    subset(onlyEvent().params, {{"is_db", "1"}, {"obj_size", "4096"}});

    sync()->reportUploadSuccess({kA, kB}, false);
    event = onlyEvent();
    EXPECT_EQ(event.name, QStringLiteral("fabro_aifabrostorage_uploadsucces"));
    subset(event.params, {{"is_db", "0"}, {"obj_num", "2"}, {"obj_size", "42"}});

    // A database upload is one object whatever the list holds: the count is 1, not 2, and the size
    // is 4096, not 42.
    sync()->reportUploadSuccess({kA, kB}, true);
    subset(onlyEvent().params, {{"is_db", "1"}, {"obj_num", "1"}, {"obj_size", "4096"}});
}

TEST_F(CloudSyncStatisticsTest, MissingFilesAndNamesThatAreNoMd5CountNothing)
{
    const struct
    {
        const char *name;
        QStringList md5s;
        const char *count;
        const char *size;
    } rows[] = {
        {"empty list", {}, "0", "0"},
        {"archive deleted", {kA}, "1", "0"},
        {"a path instead of an md5", {QStringLiteral("../outside")}, "1", "0"},
        {"upper-case md5", {kA.toUpper()}, "1", "0"},
    };
    // These files exist on purpose: a size of 0 for the upper-case name and the path then means
    // the name was refused, not that the file was absent. The count still includes such names,
    // because it is the length of the list.
    writeFile(getClipboardHomeDir() + QStringLiteral("fabro_clipbrd.db"), 100);
    writeFile(getClipboardTempDir() + kA.toUpper(), 100);
    writeFile(getClipboardTempDir() + QStringLiteral("../outside"), 100);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        sync()->reportUploadSuccess(row.md5s, false);
        const Params params = onlyEvent().params;
        EXPECT_EQ(params.value(QStringLiteral("obj_num")), QLatin1String(row.count));
        EXPECT_EQ(params.value(QStringLiteral("obj_size")), QLatin1String(row.size));
    }
    sync()->reportUploadFail(kB, 4, false);
    EXPECT_EQ(onlyEvent().params.value(QStringLiteral("obj_size")), QStringLiteral("0"));
    QFile::remove(getClipboardHomeDir() + QStringLiteral("fabro_clipbrd.db"));
    sync()->reportUploadSuccess({}, true);
    EXPECT_EQ(onlyEvent().params.value(QStringLiteral("obj_size")), QStringLiteral("0"));
}

} // namespace
