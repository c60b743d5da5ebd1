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

TEST(HoovWire, AStringUpToTheInputsLengthIsRead)
{
    hoov::GetStorageInfoArg arg;
    arg.userId = std::string(1 << 20, 'u');
    hoov::GetStorageInfoArg read;
    ASSERT_TRUE(hoov::readRecord(hoov::writeRecord(arg), read));
    EXPECT_EQ(read.userId.size(), size_t(1) << 20);
}

} // namespace
