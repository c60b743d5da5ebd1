#include <gtest/gtest.h>

#include <windows.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace {

std::u16string wide(const char *path)
{
    return QString::fromLocal8Bit(path).toStdU16String();
}

// The version block of a file, empty when it has none.
std::vector<char> versionBlock(const std::u16string &path)
{
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    if (size == 0)
        return {};
    std::vector<char> block(size);
    EXPECT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    return block;
}

// The text at a sub-block path, or "<none>" when VerQueryValueW finds nothing.
QString queryText(const std::vector<char> &block, const char16_t *subBlock)
{
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), subBlock, &value, &length))
        return QStringLiteral("<none>");
    const auto *text = static_cast<const char16_t *>(value);
    // The length counts the terminating zero, as on Windows.
    EXPECT_GT(length, 0u);
    EXPECT_EQ(text[length - 1], 0);
    return QString::fromUtf16(text, static_cast<int>(length) - 1);
}

std::vector<DWORD> translations(const std::vector<char> &block)
{
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length))
        return {};
    std::vector<DWORD> pairs(length / sizeof(DWORD));
    memcpy(pairs.data(), value, pairs.size() * sizeof(DWORD));
    return pairs;
}

TEST(VersionResource, OurLibrariesCarryTheProjectVersion)
{
    const std::vector<char> block = versionBlock(wide(PLATFORM_LIBRARY));
    ASSERT_FALSE(block.empty());

    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    memcpy(&fixed, value, sizeof(fixed));
    EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed.dwFileType, VFT_DLL);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0u);

    EXPECT_EQ(translations(block), std::vector<DWORD>{0x04b00409u});
    EXPECT_EQ(queryText(block, u"\\StringFileInfo\\040904b0\\FileVersion"), QStringLiteral("1, 0, 0, 0"));
    EXPECT_EQ(queryText(block, u"\\StringFileInfo\\040904b0\\OriginalFilename"),
              QStringLiteral("libkplatform.so"));
}

TEST(VersionResource, EachTranslationHasItsOwnTableAndMissingEntriesAreNotFound)
{
    const std::vector<char> block = versionBlock(wide(VERSION_FIXTURE_TABLES));
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(translations(block), (std::vector<DWORD>{0x04b00409u, 0x04b00804u}));

    struct Case
    {
        const char16_t *subBlock;
        const char *text;
    };
    const Case cases[] = {
        {u"\\StringFileInfo\\040904b0\\FileVersion", "6, 1, 0, 2"},
        {u"\\StringFileInfo\\080404b0\\FileVersion", "9, 9, 9, 9"},
        {u"\\StringFileInfo\\080404b0\\CompanyName", "Other"},
        {u"\\StringFileInfo\\040904b0\\CompanyName", "<none>"}, // only in the other table
        {u"\\StringFileInfo\\040904b0\\ProductName", "Fixture \"quoted\" \\ back"},
        {u"\\stringfileinfo\\040904B0\\fileversion", "6, 1, 0, 2"}, // names ignore case
        {u"/StringFileInfo/040904b0/FileVersion", "6, 1, 0, 2"},
        {u"\\StringFileInfo\\041104b0\\FileVersion", "<none>"},
        {u"\\NoSuchBlock", "<none>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(queryText(block, c.subBlock), QString::fromUtf8(c.text))
            << QString::fromUtf16(c.subBlock).toStdString();

    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    VS_FIXEDFILEINFO fixed;
    memcpy(&fixed, value, sizeof(fixed));
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00060001u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00000002u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x00070000u);
}

TEST(VersionResource, FilesWithoutARecordHaveNoVersionResource)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    const QString cut = dir.filePath(QStringLiteral("cut.so"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x7f"
                   "ELF but not really");
    }
    {
        // The first bytes of a real library: its section headers are gone.
        QFile source(QString::fromLocal8Bit(VERSION_FIXTURE_TABLES));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(source.read(4096));
    }
    struct Case
    {
        QString path;
        DWORD error;
    };
    const Case cases[] = {
        {QString::fromLocal8Bit(VERSION_FIXTURE_PLAIN), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {text, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {cut, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {dir.filePath(QStringLiteral("missing.so")), ERROR_FILE_NOT_FOUND},
    };
    for (const Case &c : cases) {
        const std::u16string path = c.path.toStdU16String();
        DWORD handle = 0;
        EXPECT_EQ(GetFileVersionInfoSizeW(path.c_str(), &handle), 0u) << c.path.toStdString();
        EXPECT_EQ(GetLastError(), c.error) << c.path.toStdString();
        char buffer[64] = {};
        EXPECT_FALSE(GetFileVersionInfoW(path.c_str(), 0, sizeof(buffer), buffer));
    }
    EXPECT_EQ(GetFileVersionInfoSizeW(nullptr, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(VersionResource, TooSmallABufferFailsInsteadOfGettingACutBlock)
{
    const std::u16string path = wide(VERSION_FIXTURE_TABLES);
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size, 0x55);
    EXPECT_FALSE(GetFileVersionInfoW(path.c_str(), 0, size - 1, block.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(block.front(), 0x55);
}

TEST(VersionResource, ACorruptBlockFindsNothing)
{
    std::vector<char> block = versionBlock(wide(VERSION_FIXTURE_TABLES));
    ASSERT_GT(block.size(), 200u);
    // The string table claims to run past its parent.
    const size_t at = [&] {
        const char16_t key[] = u"040904b0";
        for (size_t i = 0; i + sizeof(key) < block.size(); i += 2) {
            if (memcmp(block.data() + i, key, sizeof(key) - 2) == 0)
                return i - 6;
        }
        return size_t(0);
    }();
    ASSERT_NE(at, 0u);
    const WORD huge = 0xfff0;
    memcpy(block.data() + at, &huge, sizeof(huge));
    LPVOID value = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\FileVersion", &value, &length));
}

} // namespace
