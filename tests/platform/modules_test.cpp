#include <gtest/gtest.h>

#include <windows.h>

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace {

QString moduleFileName(HMODULE module)
{
    WCHAR buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, buffer, MAX_PATH);
    return QString::fromUtf16(buffer, static_cast<int>(length));
}

TEST(Modules, NullNamesTheExecutable)
{
    EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleW(nullptr));
    EXPECT_EQ(QFileInfo(moduleFileName(nullptr)).fileName(), QStringLiteral("platform_test"));
    EXPECT_EQ(moduleFileName(GetModuleHandleW(nullptr)), moduleFileName(nullptr));
}

TEST(Modules, AnAddressNamesTheLibraryThatHoldsIt)
{
    HMODULE module = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&CreateWindowExW), &module));
    EXPECT_EQ(QFileInfo(moduleFileName(module)).fileName(), QStringLiteral("libkplatform.so"));
    // The system library names stand for the platform layer.
    EXPECT_EQ(GetModuleHandleW(u"USER32.DLL"), module);
    EXPECT_EQ(GetModuleHandleW(u"kernel32"), module);
}

TEST(Modules, GetProcAddressFindsExportedFunctions)
{
    HMODULE user32 = GetModuleHandleW(u"User32.dll");
    ASSERT_NE(user32, nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(user32, "ChangeWindowMessageFilterEx")),
              reinterpret_cast<void *>(&ChangeWindowMessageFilterEx));
    EXPECT_EQ(GetProcAddress(user32, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

TEST(Modules, UnknownModulesAreNotFound)
{
    EXPECT_EQ(GetModuleHandleW(u"nosuchmodule.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(LoadLibraryW(u"/nonexistent/library.so"), nullptr);
}

TEST(Modules, ShortBufferGetsATruncatedPathAndTheBufferSize)
{
    WCHAR buffer[4] = {};
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 4), 4u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(buffer[3], 0);
}

TEST(Modules, TempPathFollowsTmpAndEndsInASeparator)
{
    const QByteArray old = qgetenv("TMP");
    qputenv("TMP", "/var/tmp/kplatform");
    WCHAR buffer[MAX_PATH] = {};
    const DWORD length = GetTempPathW(MAX_PATH, buffer);
    EXPECT_EQ(QString::fromUtf16(buffer, static_cast<int>(length)), QStringLiteral("/var/tmp/kplatform/"));
    EXPECT_EQ(GetTempPathW(3, buffer), length + 1);
    qputenv("TMP", old);
}

} // namespace
