/*
 * Checks the functions that turn raw cloud answers into plain values: a JSON resource list, the
 * state of a download or upload task, and a folder listing. They are fed values built in the test,
 * with no client or event loop involved. The tables concentrate on malformed input, which has to
 * end in a defined result such as an unreadable list or a fixed task code. The listing functions
 * hand back pointers into the listing they were given, so that listing must outlive their results.
 */
#include "kxcloudanswers.h"

#include <hoov_types.h>
#include <hoovclient_types.h>

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>

namespace {

namespace hoov = zolq::hoov;

using clpbrd::ResourceListReply;

// 32 lower-case hex digits, the one form accepted as an item name; the array has a 33rd byte, the
// closing NUL.
const char kMd5[] = "0123456789abcdef0123456789abcdef";

struct ListCase
{
    const char *name;
    QByteArray reply;
    // Separate from empty: a readable answer with no records is well formed and empty, while an
    // unreadable one is not well formed and also reports empty.
    bool wellFormed;
    bool empty;
    QString url;
    QString md5;
};

TEST(ResourceListReplyTest, ReadsTheFirstRecordOfAWellFormedAnswerOnly)
{
    // Only index 0 of the list is looked at. In [7, {...}] the first record is no object, so url
    // and md5 stay blank and the usable second record is not taken instead; the list still counts
    // as not empty.
    const ListCase cases[] = {
        {"an empty list", R"({"result":"ok","data":[]})", true, true, QString(), QString()},
        {"two records: the first counts", R"({"data":[{"url":"a/b","md5":"m1"},{"url":"c","md5":"m2"}]})", true,
         false, "a/b", "m1"},
        {"a record without fields", R"({"data":[{}]})", true, false, QString(), QString()},
        {"a record that is no object", R"({"data":[7,{"url":"x","md5":"y"}]})", true, false, QString(), QString()},
        {"fields that are no texts", R"({"data":[{"url":5,"md5":["m"]}]})", true, false, QString(), QString()},
        {"data that is no list", R"({"data":{"url":"x","md5":"y"}})", false, true, QString(), QString()},
        {"no data", R"({"result":"ok"})", false, true, QString(), QString()},
        {"a list at the top", R"([{"data":[]}])", false, true, QString(), QString()},
        {"no JSON", "<html>", false, true, QString(), QString()},
        {"nothing", "", false, true, QString(), QString()},
        // Found by the fuzz target: Qt's own parser leaks the earlier value of
        // a repeated key; such an answer is refused.
        {"a repeated key, as found", R"({"data":[{"url":"a"}],"data":[]})", false, true, QString(), QString()},
        {"a repeated key in a record", R"({"data":[{"url":"a","url":"b","md5":"m"}]})", false, true, QString(),
         QString()},
        {"cut short", R"({"data":[{"url":"x")", false, true, QString(), QString()},
    };
    for (const ListCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        const ResourceListReply list = clpbrd::readResourceListReply(entry.reply);
        EXPECT_EQ(list.wellFormed, entry.wellFormed);
        EXPECT_EQ(list.empty, entry.empty);
        // QString compares a null string equal to an empty one, so this does not tell a missing
        // field from a blank one.
        EXPECT_EQ(list.url, entry.url);
        EXPECT_EQ(list.md5, entry.md5);
    }
}

TEST(CloudTransferStateTest, DownloadStateTextsGiveTheTaskCode)
{
    // A text is a state word, a bar and a JSON object. Code 1 needs finished or notask with a
    // non-empty success list, even if something failed too; finished with only failures gives 2;
    // whatever else is listed here gives 3. The split is at the first bar, so a bar inside a name
    // such as x|y stays part of the JSON.
    const struct
    {
        // A byte array and not a C string, because one row has NUL bytes inside and gives its
        // length, 47, explicitly; read as a C string it would end at the first of them.
        QByteArray text;
        int code;
    } cases[] = {
        {R"(finished|{"success":["a"],"failed":[]})", 1},
        {R"(notask|{"success":[{"id":1}]})", 1},
        {R"(finished|{"success":[],"failed":["a"]})", 2},
        {R"(finished|{"success":["a"],"failed":["b"]})", 1},
        {R"(finished|{"success":[],"failed":[]})", 3},
        {R"(running|{"success":["a"]})", 3},
        {R"(finished|{"success":["x|y"]})", 1},
        {R"(finished|not json)", 3},
        {R"(finished|{"success":"a"})", 3},
        {"finished", 3},
        {"", 3},
        {R"(|{"success":["a"]})", 3},
        // The fuzz target's finding, shortened: keys that differ only after a
        // raw NUL are one key to Qt's parser, which leaked the first's list.
        // Such an answer is unreadable.
        {QByteArray("finished|{\"success\":[\"a|b\"],\"\0x\":[\"c\"],\"\0y\":[]}", 47), 3},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.text.constData());
        EXPECT_EQ(clpbrd::downloadTaskCode(QString::fromUtf8(entry.text)), entry.code);
    }
}

TEST(CloudTransferStateTest, UploadStateRecordsGiveTheirStatus)
{
    EXPECT_EQ(clpbrd::uploadTaskCode(nullptr), 2) << "no answer";
    // The status text is read as a number and returned as the code, 0 if it is missing or not
    // numeric. It counts only when the call itself succeeded: a failed call gives 2 even with
    // status 1 in its map.
    const struct
    {
        const char *name;
        hoov::IpcResultCode::type state;
        std::map<std::string, std::string> values;
        int code;
    } cases[] = {
        {"finished", hoov::IpcResultCode::Succeeded, {{"status", "1"}}, 1},
        {"failed", hoov::IpcResultCode::Succeeded, {{"status", "2"}}, 2},
        {"running", hoov::IpcResultCode::Succeeded, {{"status", "3"}}, 3},
        {"no status", hoov::IpcResultCode::Succeeded, {{"taskId", "1"}}, 0},
        {"a status that is no number", hoov::IpcResultCode::Succeeded, {{"status", "done"}}, 0},
        {"a failed call", hoov::IpcResultCode::FailedOnRpc, {{"status", "1"}}, 2},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        hoov::HoovIpcResult result;
        result.state = entry.state;
        result.resultMap = entry.values;
        EXPECT_EQ(clpbrd::uploadTaskCode(&result), entry.code);
    }
}

hoov::CloudItem entry(const std::string &type, const std::string &name, qint64 size = 0, qint64 mtime = 0)
{
    hoov::CloudItem item;
    item.type = type;
    item.name = name;
    // Derived from type and name, so two entries alike in both also share their id.
    item.id = type + ":" + name;
    item.size = size;
    item.mtime = mtime;
    return item;
}

TEST(CloudListingTest, FindsTheFirstEntryOfTheTypeAndName)
{
    hoov::GetInfoListResult listing;
    listing.itemInfos = {entry("file", "Docs"), entry("folder", "Docs"), entry("folder", "Docs"),
                         entry("folder", "文件")};
    // The two equal folders would otherwise have the same id.
    listing.itemInfos[2].id = "second";
    const hoov::CloudItem *folder = clpbrd::findCloudEntry(listing, "folder", QStringLiteral("Docs"));
    ASSERT_NE(folder, nullptr);
    // Compares addresses, not contents: the result points at the listing's own element, and the
    // first of two equal folders wins.
    EXPECT_EQ(folder, &listing.itemInfos[1]);
    // The listing holds names as UTF-8 bytes, which have to match the QString beyond ASCII too.
    // The next two lookups show that case matters and that type and name must match in the same
    // entry.
    EXPECT_EQ(clpbrd::findCloudEntry(listing, "folder", QStringLiteral("文件")), &listing.itemInfos[3]);
    EXPECT_EQ(clpbrd::findCloudEntry(listing, "folder", QStringLiteral("docs")), nullptr);
    EXPECT_EQ(clpbrd::findCloudEntry(listing, "file", QStringLiteral("文件")), nullptr);
}

TEST(CloudListingTest, CountsFilesFromTheStampAndSumsTheirSizesWithoutWrapping)
{
    const qint64 largest = std::numeric_limits<qint64>::max();
    hoov::GetInfoListResult listing;
    // From stamp 0 the files a, c and d count and the folder does not. From stamp 100 a still
    // counts, as the limit is inclusive, but d with 50 is too old. The sum over the three files is
    // 10 + 0 + 5 = 15.
    listing.itemInfos = {entry("file", "a", 10, 100), entry("folder", "b", 1000, 200), entry("file", "c", -7, 300),
                         entry("file", "d", 5, 50)};
    EXPECT_EQ(clpbrd::countedCloudFiles(listing, 0).size(), 3);
    const QList<const hoov::CloudItem *> recent = clpbrd::countedCloudFiles(listing, 100);
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent[0]->name, "a");
    EXPECT_EQ(recent[1]->name, "c");
    EXPECT_EQ(clpbrd::cloudFilesSize(clpbrd::countedCloudFiles(listing, 0)), 15) << "a negative size counts nothing";

    // The second size would take the sum 4 past the largest qint64, so the sum stops at that value
    // and the third file leaves it there. This assignment also replaces the items the pointers in
    // recent refer to, so recent must not be used from here on.
    listing.itemInfos = {entry("file", "a", largest - 1), entry("file", "b", 5), entry("file", "c", 3)};
    EXPECT_EQ(clpbrd::cloudFilesSize(clpbrd::countedCloudFiles(listing, 0)), largest);
}

TEST(CloudListingTest, OnlyAnItemMd5NameStandsForAnItem)
{
    const struct
    {
        // A std::string keeps an embedded NUL. That row has 16 + 1 + 15 = 32 bytes, so its length
        // is right and only a check of each character refuses it. Its literal is split because \0
        // followed by 12 would be read as one octal escape.
        std::string name;
        QString md5;
    } cases[] = {
        {kMd5, QString::fromLatin1(kMd5)},
        {"0123456789ABCDEF0123456789abcdef", QString()},
        {std::string("../") + kMd5, QString()},
        {std::string(kMd5) + ".zip", QString()},
        {std::string(kMd5, 31), QString()},
        {std::string("0123456789abcdef\0" "123456789abcdef", 32), QString()},
        {"", QString()},
    };
    // Named c, unlike the loops above, because the body calls the helper entry.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clpbrd::listedItemMd5(entry("file", c.name)), c.md5);
    }
}

} // namespace
