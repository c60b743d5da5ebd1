/*
 * Checks how the proxy finds folders in the simulated cloud, downloads an item's archive and
 * removes a file by name. Each request ends in a callback, which the fixture's list and download
 * helpers turn into a return value by running the event loop. A path is split at "|" and walked
 * from the top level of the user's special group, one getInfoList call per level, and the number
 * of recorded calls shows where a walk stopped. Further tests set failing replies and expect a
 * definite answer: false for a listing, code 1 for a download.
 */
#include "itemfolders.h"
#include "kxcloudfileproxy.h"

#include "testsupport.h"

#include <kcoreapplication.h>
#include <khoovresults.h>
#include <khost/control.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <optional>
#include <string>

namespace {

namespace control = khost::control;
namespace hoov = zolq::hoov;

const QString kUser = QStringLiteral("u1");
const QString kMd5A = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kMd5B = QStringLiteral("fedcba9876543210fedcba9876543210");

struct Listing
{
    // Starts as false with nothing filled in, which is also how a failed listing is expected to
    // look.
    bool ok = false;
    QString groupId;
    // The type is kept with the name because a file and a folder may share one name in the same
    // folder.
    QStringList names; // "type:name" of each entry, in the client's order
};

// Passes the length along, so the text does not depend on a terminating zero.
QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// A file that cannot be opened gives the same empty array as an empty file. The tests therefore
// compare with contents that are not empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The user's cloud documents: the special group with the clipboard's two
// folders, and a group of another kind beside it.
class CloudFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application object is made before the proxy and, in TearDown, outlives it.
        m_app = std::make_unique<KCoreApplication>();
        control::resetHoov();
        control::signIn({kUser, QString(), QString(), QString()});
        // Added ahead of the special group, so the right group has to be picked by its kind and
        // not for being the only or the first one made.
        control::hoovAddGroup(kUser, QStringLiteral("normal"), QStringLiteral("team"));
        m_group = control::hoovAddGroup(kUser, QStringLiteral("special"), QStringLiteral("mine"));
        m_resources = control::hoovAddFolder(m_group, QStringLiteral("0"), QStringLiteral("我的资源"));
        m_fabro = control::hoovAddFolder(m_group, m_resources, QStringLiteral("Fabro采集"));
        m_collect = control::hoovAddFolder(m_group, m_fabro, QStringLiteral("fabroclipboard"));
        m_auto = control::hoovAddFolder(m_group, m_fabro, QStringLiteral("fabroclipboardcloud"));
        // Each folder hangs on the id of its parent, so the last id is the one checked. A fatal
        // failure here makes GoogleTest skip the test body.
        ASSERT_FALSE(m_auto.isEmpty());
        m_proxy = std::make_unique<clpbrd::KxCloudFileProxy>();
    }
    void TearDown() override
    {
        // The proxy goes first, while the application and the sign-in it worked with still exist.
        // Resetting is harmless if SetUp stopped before creating it.
        m_proxy.reset();
        control::resetHoov();
        control::signOut();
        m_app.reset();
    }

    // Returns what the callback got, or an empty optional if it was not called in time. The result
    // is turned into strings inside the callback, so nothing of it has to be kept. An answer
    // within the call itself fails the test, and so does a second one in the 20 ms that follow.
    std::optional<Listing> list(const QString &path)
    {
        std::optional<Listing> answer;
        int answers = 0;
        m_proxy->listCloudFolder(path, [&](bool ok, const QString &groupId, const hoov::GetInfoListResult &result) {
            ++answers;
            Listing listing;
            listing.ok = ok;
            listing.groupId = groupId;
            for (const hoov::CloudItem &item : result.itemInfos)
                listing.names.append(fromUtf8(item.type) + QLatin1Char(':') + fromUtf8(item.name));
            answer = listing;
        });
        EXPECT_EQ(answers, 0) << "answered inside the call";
        testsupport::waitUntil([&] { return answers > 0; });
        testsupport::processEventsFor(20);
        EXPECT_LE(answers, 1);
        return answer;
    }

    // One helper for both downloads: the flag chooses between the collection folder and the
    // automatic one. The pair holds the code, 0 for success and 1 for failure, and the text, which
    // on failure is the md5 asked for. The checks on the callback are those of list.
    std::optional<std::pair<int, QString>> download(const QString &md5, bool collected)
    {
        std::optional<std::pair<int, QString>> answer;
        int answers = 0;
        auto callback = [&](int code, const QString &text) {
            ++answers;
            answer = std::make_pair(code, text);
        };
        if (collected)
            m_proxy->downloadCollectItemFile(md5, callback);
        else
            m_proxy->downloadCloudItemFile(md5, callback);
        EXPECT_EQ(answers, 0) << "answered inside the call";
        testsupport::waitUntil([&] { return answers > 0; }, 10000);
        testsupport::processEventsFor(20);
        EXPECT_LE(answers, 1);
        return answer;
    }

    // Counts since the last resetHoov, which is why tests that expect exact numbers reset before
    // each case.
    int callsOf(const QString &method) const { return control::hoovCalls().count(method); }

    // Declared first and so destroyed last, after the application and the proxy.
    testsupport::TemporaryRoot m_root;
    std::unique_ptr<KCoreApplication> m_app;
    std::unique_ptr<clpbrd::KxCloudFileProxy> m_proxy;
    QString m_group;
    QString m_resources;
    QString m_fabro;
    QString m_collect;
    QString m_auto;
};

// One path with the outcome of its walk. The number of listings tells a walk that stopped early
// from one that went to the end.
struct PathCase
{
    const char *name;
    QString path;
    bool ok;
    QStringList names;
    int listings; // getInfoList calls of the walk
};

// A walk lists the top level and then each folder it enters, so a path of three names takes four
// listings and the empty path one. A trailing separator adds none: two names, three listings. An
// empty segment stops the walk and still succeeds, with the contents of the folder reached so far.
// A name that is not found ends in false after the listing in which it was missing, so a wrong
// letter case in the second name gives two.
TEST_F(CloudFolderTest, APathIsWalkedFolderByFolder)
{
    control::hoovAddFile(m_group, m_collect, kMd5A, "a");
    // Bears the same name as a folder beside it, so the expected listing has two entries that
    // differ only in type.
    control::hoovAddFile(m_group, m_fabro, QStringLiteral("fabroclipboard"), "a file, not the folder");
    const QString fabroFolders = QStringLiteral("folder:fabroclipboard,folder:fabroclipboardcloud,file:fabroclipboard");
    const PathCase cases[] = {
        {"the empty path lists the top level", QString(), true, {QStringLiteral("folder:我的资源")}, 1},
        {"the collection folder", clpbrd::KxCloudFileProxy::collectCloudFolder(), true,
         {QStringLiteral("file:") + kMd5A}, 4},
        {"the auto-cloud folder is empty", clpbrd::KxCloudFileProxy::autoCloudFolder(), true, {}, 4},
        {"a trailing separator changes nothing", QStringLiteral("我的资源|Fabro采集|"), true,
         fabroFolders.split(QLatin1Char(',')), 3},
        {"an empty segment ends the walk", QStringLiteral("我的资源||fabroclipboard"), true,
         {QStringLiteral("folder:Fabro采集")}, 2},
        {"names compare with their letter case", QStringLiteral("我的资源|fabro采集"), false, {}, 2},
        {"a missing folder fails", QStringLiteral("我的资源|Fabro采集|none"), false, {}, 3},
    };
    for (const PathCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        // Sets the call counts back to zero; the folders and files added above stay, or the later
        // cases would find nothing.
        control::resetHoov();
        const std::optional<Listing> listing = list(entry.path);
        ASSERT_TRUE(listing.has_value());
        EXPECT_EQ(listing->ok, entry.ok);
        // On failure the group id is expected empty too, even though the group had been found
        // before the walk failed.
        EXPECT_EQ(listing->groupId, entry.ok ? m_group : QString());
        QStringList names = listing->names;
        EXPECT_EQ(names, entry.names);
        EXPECT_EQ(callsOf(QStringLiteral("getGroupInfoList")), 1);
        EXPECT_EQ(callsOf(QStringLiteral("getInfoList")), entry.listings);
    }
}

// The file "x" is added before the folder "x", so a walk that compared names alone would stop at
// the file. Finding "inside" shows that the type is compared as well.
TEST_F(CloudFolderTest, AFileIsNoFolderToWalkInto)
{
    const QString parent = control::hoovAddFolder(m_group, m_resources, QStringLiteral("order"));
    control::hoovAddFile(m_group, parent, QStringLiteral("x"), "a file listed first");
    const QString folder = control::hoovAddFolder(m_group, parent, QStringLiteral("x"));
    control::hoovAddFile(m_group, folder, QStringLiteral("inside"), "1");
    const std::optional<Listing> listing = list(QStringLiteral("我的资源|order|x"));
    ASSERT_TRUE(listing.has_value());
    EXPECT_TRUE(listing->ok);
    EXPECT_EQ(listing->names, QStringList{QStringLiteral("file:inside")});
}

// The two folders hold different files, so the name in the listing tells which one was entered.
// Their contents are not merged either.
TEST_F(CloudFolderTest, OfTwoFoldersOfOneNameTheFirstIsTaken)
{
    const QString first = control::hoovAddFolder(m_group, m_resources, QStringLiteral("twin"));
    const QString second = control::hoovAddFolder(m_group, m_resources, QStringLiteral("twin"));
    control::hoovAddFile(m_group, first, QStringLiteral("in-first"), "1");
    control::hoovAddFile(m_group, second, QStringLiteral("in-second"), "2");
    const std::optional<Listing> listing = list(QStringLiteral("我的资源|twin"));
    ASSERT_TRUE(listing.has_value());
    EXPECT_TRUE(listing->ok);
    EXPECT_EQ(listing->names, QStringList{QStringLiteral("file:in-first")});
}

// Each of the two calls a walk depends on can go wrong in two ways: the call fails, or it answers
// with a non-zero state. All four must look alike to the caller, with no group id and no partial
// names.
TEST_F(CloudFolderTest, FailuresOfTheClientEndInFalse)
{
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"the group call fails",
         [] { control::setHoovReply(QStringLiteral("getGroupInfoList"), control::HoovReply::Fail); }},
        {"the group call reports a state", [] { control::setHoovResultState(QStringLiteral("getGroupInfoList"), 3); }},
        {"a listing fails", [] { control::setHoovReply(QStringLiteral("getInfoList"), control::HoovReply::Fail); }},
        {"a listing reports a state", [] { control::setHoovResultState(QStringLiteral("getInfoList"), 3); }},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        control::resetHoov();
        entry.arrange();
        const std::optional<Listing> listing = list(clpbrd::KxCloudFileProxy::collectCloudFolder());
        ASSERT_TRUE(listing.has_value());
        EXPECT_FALSE(listing->ok);
        EXPECT_TRUE(listing->groupId.isEmpty());
        EXPECT_TRUE(listing->names.isEmpty());
    }
}

// The second user has a group, but none of the special kind. The walk must end after the group
// call, without listing a folder of the other group, hence no getInfoList call.
TEST_F(CloudFolderTest, AUserWithoutASpecialGroupHasNoFolders)
{
    control::signOut();
    control::signIn({QStringLiteral("u2"), QString(), QString(), QString()});
    control::hoovAddGroup(QStringLiteral("u2"), QStringLiteral("normal"), QStringLiteral("team"));
    const std::optional<Listing> listing = list(QString());
    ASSERT_TRUE(listing.has_value());
    EXPECT_FALSE(listing->ok);
    EXPECT_EQ(callsOf(QStringLiteral("getInfoList")), 0);
}

// The two archives go to different local folders, each under its md5 as the file name. Their
// contents differ, so a download taken from or saved to the wrong place would show.
TEST_F(CloudFolderTest, AnItemsArchiveArrivesInItsTemporaryFolder)
{
    control::hoovAddFile(m_group, m_collect, kMd5A, "collected archive");
    control::hoovAddFile(m_group, m_auto, kMd5B, "auto archive");
    const auto collected = download(kMd5A, true);
    ASSERT_TRUE(collected.has_value());
    EXPECT_EQ(collected->first, 0);
    EXPECT_EQ(readFile(getCloudFilesDir() + QDir::separator() + kMd5A), QByteArray("collected archive"));
    const auto automatic = download(kMd5B, false);
    ASSERT_TRUE(automatic.has_value());
    EXPECT_EQ(automatic->first, 0);
    EXPECT_EQ(readFile(getAutoCloudFilesDir() + QDir::separator() + kMd5B), QByteArray("auto archive"));
}

// In each case no file can be fetched: it is missing, only a folder has its name, the listing
// failed, or the name is no md5. The caller gets code 1 with the name it asked for, so it can tell
// which item failed.
TEST_F(CloudFolderTest, AnItemThatCannotBeFetchedAnswersOneWithItsMd5)
{
    control::hoovAddFolder(m_group, m_collect, kMd5B); // a folder of the name, not the file
    struct Case
    {
        const char *name;
        QString md5;
        std::function<void()> arrange;
        // False in each case here: once no file has been found, a download request without one
        // must not be sent.
        bool downloadAsked;
    };
    const Case cases[] = {
        {"the folder holds no such file", kMd5A, [] {}, false},
        {"only a folder of that name", kMd5B, [] {}, false},
        {"the listing fails: no empty request follows", kMd5A,
         [] { control::setHoovReply(QStringLiteral("getInfoList"), control::HoovReply::Fail); }, false},
        {"a name that is no md5 is not looked up", QStringLiteral("../../x"), [] {}, false},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        // Clears the calls and the failing reply of the case before; otherwise the last case would
        // run with the listing still failing.
        control::resetHoov();
        entry.arrange();
        const auto answer = download(entry.md5, true);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->first, 1);
        EXPECT_EQ(answer->second, entry.md5);
        EXPECT_EQ(callsOf(QStringLiteral("downloadCloudFilesEx")), entry.downloadAsked ? 1 : 0);
    }
}

// The file is found this time and only the download itself reports a state. The answer is the same
// as for a missing file, and nothing may be left in the local folder that could pass for a
// finished archive.
TEST_F(CloudFolderTest, ARefusedDownloadAnswersOne)
{
    control::hoovAddFile(m_group, m_auto, kMd5A, "archive");
    control::setHoovResultState(QStringLiteral("downloadCloudFilesEx"), 3);
    const auto answer = download(kMd5A, false);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::make_pair(1, kMd5A));
    EXPECT_FALSE(QFileInfo::exists(getAutoCloudFilesDir() + QDir::separator() + kMd5A));
}

// A folder and a file share one md5 as their name. Only the file may go, so the same path is
// looked up once per type afterwards.
TEST_F(CloudFolderTest, RemovingAFileByNameTakesOnlyTheFileOfThatName)
{
    control::hoovAddFolder(m_group, m_auto, kMd5A);
    control::hoovAddFile(m_group, m_auto, kMd5A, "archive");
    std::optional<int> answer;
    m_proxy->removeCloudFile(clpbrd::KxCloudFileProxy::autoCloudFolder(), kMd5A, [&](int code) { answer = code; });
    // Fatal if no answer comes, because the next line reads the optional.
    ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, 0);
    const QString path = QStringLiteral("我的资源|Fabro采集|fabroclipboardcloud|") + kMd5A;
    EXPECT_TRUE(control::hoovFindEntry(m_group, path, QStringLiteral("file")).isEmpty());
    EXPECT_FALSE(control::hoovFindEntry(m_group, path, QStringLiteral("folder")).isEmpty());
}

} // namespace
