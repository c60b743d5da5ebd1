#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(VersionInfo, TheSessionIsWindowsTen)
{
    const auto verify = [](DWORD major, DWORD minor, WORD servicePack, BYTE condition) {
        OSVERSIONINFOEXW info{};
        info.dwOSVersionInfoSize = sizeof(info);
        info.dwMajorVersion = major;
        info.dwMinorVersion = minor;
        info.wServicePackMajor = servicePack;
        ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, condition);
        mask = VerSetConditionMask(mask, VER_MINORVERSION, condition);
        mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, condition);
        return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) !=
               FALSE;
    };
    EXPECT_TRUE(verify(6, 0, 0, VER_GREATER_EQUAL)) << "Vista or later";
    EXPECT_TRUE(verify(6, 1, 1, VER_GREATER_EQUAL)) << "the minor version counts only under an equal major";
    EXPECT_TRUE(verify(10, 0, 0, VER_EQUAL));
    EXPECT_FALSE(verify(10, 1, 0, VER_GREATER_EQUAL));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OLD_WIN_VERSION));
    EXPECT_TRUE(verify(11, 0, 0, VER_LESS));

    OSVERSIONINFOEXW info{};
    info.dwBuildNumber = 19045;
    EXPECT_TRUE(
        VerifyVersionInfoW(&info, VER_BUILDNUMBER, VerSetConditionMask(0, VER_BUILDNUMBER, VER_EQUAL)));
    EXPECT_FALSE(VerifyVersionInfoW(&info, VER_BUILDNUMBER, 0)) << "a tested type needs a condition";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

} // namespace
