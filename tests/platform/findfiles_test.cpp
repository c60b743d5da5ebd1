#include <gtest/gtest.h>

#include <windows.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

std::u16string wide(const QString &text)
{
    return text.toStdU16String();
}

void writeFile(const QString &path, const QByteArray &data = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

qint64 fileTimeToMSecs(const FILETIME &time)
{
    const quint64 units = (quint64(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<qint64>(units / 10000) - 11644473600000LL;
}

struct Listed
{
    QString name;
    DWORD attributes;
};

std::vector<Listed> list(const QString &pattern, DWORD &error, FINDEX_INFO_LEVELS level = FindExInfoBasic)
{
    std::vector<Listed> listed;
    WIN32_FIND_DATAW data{};
    const std::u16string text = wide(pattern);
    HANDLE find = FindFirstFileExW(reinterpret_cast<LPCWSTR>(text.c_str()), level, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    error = find == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (find == INVALID_HANDLE_VALUE)
        return listed;
    do {
        listed.push_back({QString::fromUtf16(data.cFileName), data.dwFileAttributes});
        EXPECT_EQ(data.cAlternateFileName[0], 0) << "no short names";
    } while (FindNextFileW(find, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    return listed;
}

QStringList namesOf(const std::vector<Listed> &listed)
{
    QStringList names;
    for (const Listed &entry : listed)
        names.append(entry.name);
    return names;
}

class FindFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path();
        ASSERT_TRUE(QDir(m_root).mkdir(QStringLiteral("Sub")));
        writeFile(m_root + QStringLiteral("/b.txt"), "hello");
        writeFile(m_root + QStringLiteral("/A.js"));
        writeFile(m_root + QStringLiteral("/.hidden"));
        ASSERT_TRUE(QFile::link(m_root + QStringLiteral("/Sub"), m_root + QStringLiteral("/link")));
    }

    QTemporaryDir m_dir;
    QString m_root;
};

TEST_F(FindFilesTest, AttributesAndTimesOfFilesFoldersAndLinks)
{
    const QDateTime written = QDateTime::fromString(QStringLiteral("2024-05-06T07:08:09Z"), Qt::ISODate);
    QFile file(m_root + QStringLiteral("/b.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    file.close();

    WIN32_FILE_ATTRIBUTE_DATA data{};
    const std::u16string plain = wide(m_root + QStringLiteral("\\b.txt"));
    ASSERT_TRUE(GetFileAttributesExW(reinterpret_cast<LPCWSTR>(plain.c_str()), GetFileExInfoStandard, &data))
        << "a backslash separates as on Windows";
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(fileTimeToMSecs(data.ftLastWriteTime), written.toMSecsSinceEpoch());

    const struct
    {
        const char *name;
        DWORD attributes;
    } cases[] = {{"Sub", FILE_ATTRIBUTE_DIRECTORY},
                 {".hidden", FILE_ATTRIBUTE_HIDDEN},
                 {"link", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT}};
    for (const auto &entry : cases) {
        const std::u16string path = wide(m_root + QLatin1Char('/') + QLatin1String(entry.name));
        ASSERT_TRUE(
            GetFileAttributesExW(reinterpret_cast<LPCWSTR>(path.c_str()), GetFileExInfoStandard, &data))
            << entry.name;
        EXPECT_EQ(data.dwFileAttributes, entry.attributes) << entry.name;
    }

    const std::u16string missing = wide(m_root + QStringLiteral("/none"));
    EXPECT_FALSE(
        GetFileAttributesExW(reinterpret_cast<LPCWSTR>(missing.c_str()), GetFileExInfoStandard, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(
        GetFileAttributesExW(reinterpret_cast<LPCWSTR>(plain.c_str()), GetFileExMaxInfoLevel, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(FindFilesTest, ListingComesDotsFirstThenByNameIgnoringCase)
{
    DWORD error = 0;
    const std::vector<Listed> listed = list(m_root + QStringLiteral("\\*"), error);
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(namesOf(listed),
              (QStringList{QStringLiteral("."), QStringLiteral(".."), QStringLiteral(".hidden"),
                           QStringLiteral("A.js"), QStringLiteral("b.txt"), QStringLiteral("link"),
                           QStringLiteral("Sub")}));
    EXPECT_EQ(listed[0].attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(listed[6].attributes, FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FindFilesTest, PatternsMatchTheLastPartIgnoringCase)
{
    const struct
    {
        const char *pattern;
        QStringList names;
    } cases[] = {{"/*.TXT", {QStringLiteral("b.txt")}},
                 {"/?.js", {QStringLiteral("A.js")}},
                 {"/a.JS", {QStringLiteral("A.js")}},
                 {"/Sub/../b*", {QStringLiteral("b.txt")}}};
    for (const auto &entry : cases) {
        DWORD error = 0;
        EXPECT_EQ(namesOf(list(m_root + QLatin1String(entry.pattern), error)), entry.names) << entry.pattern;
    }
}

TEST_F(FindFilesTest, FailuresNameTheirCause)
{
    DWORD error = 0;
    EXPECT_TRUE(list(m_root + QStringLiteral("/*.none"), error).empty());
    EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(list(m_root + QStringLiteral("/missing/*"), error).empty());
    EXPECT_EQ(error, DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(list(m_root + QStringLiteral("/*"), error, FindExInfoMaxInfoLevel).empty());
    EXPECT_EQ(error, DWORD(ERROR_INVALID_PARAMETER));

    WIN32_FIND_DATAW data{};
    int notAHandle = 0;
    EXPECT_FALSE(FindNextFileW(reinterpret_cast<HANDLE>(&notAHandle), &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FindClose(reinterpret_cast<HANDLE>(&notAHandle)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(FindFilesTest, AListingIsASnapshotAndClosesOnce)
{
    WIN32_FIND_DATAW data{};
    const std::u16string pattern = wide(m_root + QStringLiteral("/*.txt"));
    HANDLE find = FindFirstFileExW(reinterpret_cast<LPCWSTR>(pattern.c_str()), FindExInfoStandard, &data,
                                   FindExSearchNameMatch, nullptr, 0);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    writeFile(m_root + QStringLiteral("/c.txt"));
    EXPECT_FALSE(FindNextFileW(find, &data)) << "an entry made after the start is not listed";
    EXPECT_TRUE(FindClose(find));
    EXPECT_FALSE(FindClose(find));
}

} // namespace
