#include <gtest/gtest.h>

#include <hoovclient_types.h>
#include <hoovwire.h>

#include <sys/resource.h>

#include <functional>
#include <string>

namespace {

namespace hoov = zolq::hoov;

// The process's peak resident size in KiB.
long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string bytes(std::initializer_list<unsigned char> values)
{
    return std::string(values.begin(), values.end());
}

hoov::CloudItem item(const std::string &id)
{
    hoov::CloudItem cloudItem;
    cloudItem.groupId = "7";
    cloudItem.parentId = "0";
    cloudItem.id = id;
    cloudItem.name = "item " + id + ".txt";
    cloudItem.__set_category({"a", "b"});
    cloudItem.__set_extraParam({{"k", "v"}});
    return cloudItem;
}

TEST(HoovWire, RecordsRoundTrip)
{
    hoov::GetInfoListResult result;
    result.userId = "u1";
    for (int i = 0; i < 2000; ++i)
        result.itemInfos.push_back(item(std::to_string(i)));
    result.__set_extraParam({{"cursor", std::string(100000, 'c')}});
    hoov::GetInfoListResult read;
    ASSERT_TRUE(hoov::readRecord(hoov::writeRecord(result), read));
    EXPECT_TRUE(read == result);

    hoov::HoovIpcResult ipc;
    ipc.resultMap = {{"a", "1"}, {"b", std::string(70000, 'x')}};
    hoov::HoovIpcResult ipcRead;
    ASSERT_TRUE(hoov::readRecord(hoov::writeRecord(ipc), ipcRead));
    EXPECT_TRUE(ipcRead == ipc);
}

// A few bytes that claim a huge string or container: refused before anything
// of that size is allocated (without the bounds these ask Thrift for gigabytes,
// and the largest throw std::bad_alloc).
TEST(HoovWire, SmallInputsClaimingHugeSizesAreRefused)
{
    struct Case
    {
        const char *name;
        std::string input;
        std::function<bool(const std::string &)> read;
    };
    auto as = [](auto record) {
        return [record](const std::string &input) mutable { return hoov::readRecord(input, record); };
    };
    const Case cases[] = {
        {"string of 1.8 GB in 8 bytes", bytes({0x0B, 0x00, 0x01, 0x6B, 0x6B, 0x6B, 0x6B, 0x00}),
         as(hoov::GetInfoListArg())},
        {"skipped string of an unknown field", bytes({0x0B, 0x00, 0x63, 0x7F, 0xFF, 0xFF, 0xF0, 0x41}),
         as(hoov::RemoveResult())},
        {"list of 2^31-1 items", bytes({0x0F, 0x00, 0x03, 0x0C, 0x7F, 0xFF, 0xFF, 0xFF, 0x00}),
         as(hoov::GetInfoListResult())},
        {"list of 2^31-1 strings", bytes({0x0F, 0x00, 0x01, 0x0B, 0x7F, 0xFF, 0xFF, 0xFF, 0x00}),
         as(hoov::GetWorkspaceStatusArg())},
        {"list of 2^30 groups", bytes({0x0F, 0x00, 0x02, 0x0C, 0x40, 0x00, 0x00, 0x00, 0x00}),
         as(hoov::GetGroupInfoListResult())},
        {"map of 2^31-1 pairs", bytes({0x0D, 0x00, 0x03, 0x0B, 0x0B, 0x7F, 0xFF, 0xFF, 0xFF}),
         as(hoov::HoovIpcArg())},
        // Records count as 0 bytes in Thrift's own check: 99999 of them would
        // be allocated (70 MB) before the first is read.
        {"list of 99999 records in 12 bytes",
         bytes({0x0F, 0x00, 0x03, 0x0C, 0x00, 0x01, 0x86, 0x9F, 0x00, 0x00, 0x00, 0x00}),
         as(hoov::GetInfoListResult())},
        // As a fuzzer found it: 24941 records claimed after a user id.
        {"list of 24941 records after a user id",
         bytes({0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x00,
                0x03, 0x0C, 0x00, 0x00, 0x61, 0x6D, 0x65, 0x2E, 0x64, 0x6F, 0x63, 0x78, 0x0B, 0x00, 0x06}),
         as(hoov::GetInfoListResult())},
        {"more entries than the bytes could hold",
         bytes({0x0F, 0x00, 0x03, 0x0C, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00}),
         as(hoov::GetInfoListResult())},
        {"a list beyond the entry limit", [] {
             std::string input = bytes({0x0F, 0x00, 0x01, 0x03, 0x00, 0x01, 0x86, 0xA1}); // 100001 bytes
             input.append(100001, '\0');
             input.push_back('\0');
             return input;
         }(),
         as(hoov::GetWorkspaceStatusArg())},
        {"truncated", hoov::writeRecord(item("1")).substr(0, 20), as(hoov::CloudItem())},
        {"empty", std::string(), as(hoov::CloudItem())},
    };
    const long peakBefore = peakResidentKiB();
    for (const Case &c : cases)
        EXPECT_FALSE(c.read(c.input)) << c.name;
    EXPECT_LT(peakResidentKiB() - peakBefore, 64 * 1024) << "KiB allocated for the refused inputs";
}

// Thrift's reader casts a type byte to its type enumeration unchecked: a byte
// that names no type must be refused before (UBSan reports the cast).
TEST(HoovWire, TypeBytesThatNameNoTypeAreRefused)
{
    struct Case
    {
        const char *name;
        std::string input;
    };
    // Field 12 of a CloudItem ("deleted") with type byte 0x28, as a fuzzer found it.
    std::string found = hoov::writeRecord(item("1"));
    const std::string deleted = bytes({0x02, 0x00, 0x0C});
    ASSERT_NE(found.find(deleted), std::string::npos);
    found[found.find(deleted)] = 0x28;
    const Case cases[] = {
        {"field of a CloudItem", found},
        {"field header", bytes({0x28, 0x00, 0x01, 0x00})},
        {"map key", bytes({0x0D, 0x00, 0x1E, 0x28, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00})},
        {"map value", bytes({0x0D, 0x00, 0x1E, 0x0B, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00})},
        {"list element", bytes({0x0F, 0x00, 0x14, 0x28, 0x00, 0x00, 0x00, 0x00, 0x00})},
        {"set element of a skipped field", bytes({0x0E, 0x00, 0x63, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00})},
        {"field of a skipped struct", bytes({0x0C, 0x00, 0x63, 0x1F, 0x00, 0x01, 0x00, 0x00})},
    };
    for (const Case &c : cases) {
        hoov::CloudItem record;
        EXPECT_FALSE(hoov::readRecord(c.input, record)) << c.name;
    }

    // Fields of known types that the record does not know are still skipped.
    std::string unknown = hoov::writeRecord(item("2"));
    unknown.insert(unknown.size() - 1, bytes({0x0C, 0x00, 0x63, 0x0B, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                                                0x78, 0x00, 0x0F, 0x00, 0x64, 0x08, 0x00, 0x00, 0x00, 0x00}));
    hoov::CloudItem read;
    ASSERT_TRUE(hoov::readRecord(unknown, read));
    EXPECT_EQ(read.id, "2");
}

// The smallest records of the interface take exactly the bytes a list of
// records is allowed per entry.
TEST(HoovWire, ListsOfTheSmallestRecordsAreRead)
{
    hoov::DownloadCloudFilesExArg arg;
    arg.fileInfo.resize(3);
    arg.fileInfo[1].fileId = "f";
    hoov::GetWorkspaceStatusResult status;
    status.workspaces.resize(2);
    hoov::DownloadCloudFilesExArg readArg;
    ASSERT_TRUE(hoov::readRecord(hoov::writeRecord(arg), readArg));
    ASSERT_EQ(readArg.fileInfo.size(), 3u);
    EXPECT_EQ(readArg.fileInfo[1].fileId, "f");
    hoov::GetWorkspaceStatusResult readStatus;
    ASSERT_TRUE(hoov::readRecord(hoov::writeRecord(status), readStatus));
    EXPECT_EQ(readStatus.workspaces.size(), 2u);
}

TEST(HoovWire, AStringUpToTheInputsLengthIsRead)
{
    hoov::GetStorageInfoArg arg;
    arg.userId = std::string(1 << 20, 'u');
    hoov::GetStorageInfoArg read;
    ASSERT_TRUE(hoov::readRecord(hoov::writeRecord(arg), read));
    EXPECT_EQ(read.userId.size(), size_t(1) << 20);
}

} // namespace
