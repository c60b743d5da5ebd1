/*
 * Checks command line splitting, dropped file lists, shell folders, disk space and file copying
 * against the results Windows programs expect. Small helpers turn the C-style calls into strings
 * and build the memory blocks that the calls read, while tables hold many of the edge cases. The
 * folder tests point the platform at a temporary root, a process-wide setting that their fixture
 * sets and clears around each test. The disk and copy tests use real temporary directories and
 * compare the results with what Qt reports.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include <kplatform/control.h>
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Returns an empty list when the call fails, so a failure shows up as a mismatch with the expected
// arguments.
std::vector<std::u16string> split(const std::u16string &commandLine)
{
    int count = -1;
    LPWSTR *arguments = CommandLineToArgvW(commandLine.c_str(), &count);
    std::vector<std::u16string> result;
    if (!arguments)
        return result;
    for (int i = 0; i < count; ++i)
        result.emplace_back(arguments[i]);
    EXPECT_EQ(arguments[count], nullptr) << "the array ends with a null";
    // The pointers and the texts they point to share one allocation, so a single LocalFree
    // releases them all, and only after the texts have been copied.
    EXPECT_EQ(LocalFree(arguments), nullptr);
    return result;
}

struct SplitCase
{
    const char *name;
    std::u16string commandLine;
    std::vector<std::u16string> arguments;
};

// Tests print a case by its name.
void PrintTo(const SplitCase &value, std::ostream *out)
{
    *out << value.name;
}

// The first argument has simpler rules: backslashes escape nothing, and it ends at a blank or, if
// quoted, at the closing quote. In later arguments an even run of backslashes before a quote is
// halved and the quote opens or closes a part; with an odd run the last one makes the quote
// literal. So three give one backslash and a quote, and four give two and open a part. Inside a
// part, two quotes give one quote and close the part. C++ escaping doubles each backslash in these
// texts.
const SplitCase kSplitCases[] = {
    {"BlanksSeparate", u"prog.exe a b", {u"prog.exe", u"a", u"b"}},
    {"TabsAndRunsOfBlanksSeparate", u"prog\ta \t  b", {u"prog", u"a", u"b"}},
    {"TrailingBlanksAddNothing", u"prog a   ", {u"prog", u"a"}},
    {"QuotesProtectBlanks", u"prog \"hello there.txt\"", {u"prog", u"hello there.txt"}},
    {"BackslashesBeforeALetterAreLiteral", u"prog C:\\dir\\file.txt", {u"prog", u"C:\\dir\\file.txt"}},
    {"ABackslashEscapesAQuote", u"prog \"hello\\\"there\"", {u"prog", u"hello\"there"}},
    {"TwoBackslashesBeforeAQuoteGiveOne", u"prog \"hello\\\\\"", {u"prog", u"hello\\"}},
    {"ThreeBackslashesBeforeAQuoteGiveOneAndTheQuote", u"prog a\\\\\\\"b", {u"prog", u"a\\\"b"}},
    {"FourBackslashesBeforeAQuoteGiveTwoAndOpenAPart",
     u"prog a\\\\\\\\\"b c\" d",
     {u"prog", u"a\\\\b c", u"d"}},
    {"BackslashesAtTheEndAreLiteral", u"prog a\\\\", {u"prog", u"a\\\\"}},
    {"QuotedPartsJoinTheirNeighbours", u"prog a\"b c\"d", {u"prog", u"ab cd"}},
    {"AnEmptyQuotedPartIsAnArgument", u"prog \"\" x", {u"prog", u"", u"x"}},
    {"TwoQuotesInsideGiveAQuoteAndEndThePart", u"prog \"a\"\"b c\"", {u"prog", u"a\"b", u"c"}},
    {"ThreeQuotesInsideGiveAQuoteAndStayInside", u"prog \"a\"\"\"b c\"", {u"prog", u"a\"b c"}},
    {"ThreeQuotesOutsideGiveAQuote", u"prog \"\"\"a\"\"\"", {u"prog", u"\"a\""}},
    {"AnUnclosedQuoteRunsToTheEnd", u"prog \"a b", {u"prog", u"a b"}},
    {"TheProgramNameKeepsItsBackslashes", u"\"C:\\Program Files\\a\\\" b", {u"C:\\Program Files\\a\\", u"b"}},
    {"TheProgramNameEndsAtItsClosingQuote", u"\"p\"x y", {u"p", u"x", u"y"}},
    {"TheProgramNameHasNoEscapes", u"C:\\a\\\"b c", {u"C:\\a\\\"b", u"c"}},
    {"ALeadingBlankMakesAnEmptyProgramName", u" a b", {u"", u"a", u"b"}},
    {"TheHostCommandLine",
     u"zolq.exe /tr=2 -qc:aGVsbG8= \"/name=a b\"",
     {u"zolq.exe", u"/tr=2", u"-qc:aGVsbG8=", u"/name=a b"}},
};

class CommandLineTest : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(CommandLineTest, SplitsWithWindowsRules)
{
    EXPECT_EQ(split(GetParam().commandLine), GetParam().arguments);
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTest, ::testing::ValuesIn(kSplitCases),
                         [](const ::testing::TestParamInfo<SplitCase> &info) { return info.param.name; });

TEST(CommandLine, AnEmptyCommandLineNamesTheExecutable)
{
    WCHAR module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    // The single argument expected is the full path of the running module, not just its file name.
    EXPECT_EQ(split(u""), (std::vector<std::u16string>{module}));
}

TEST(CommandLine, TheCountIsRequired)
{
    EXPECT_EQ(CommandLineToArgvW(u"a b", nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A file list in global memory: the header, then the names as given (already
// with their NULs and the final empty name, or deliberately without).
HDROP fileList(DWORD pFiles, BOOL wide, const std::string &names, size_t extraHeaderBytes = 0)
{
    DROPFILES header{};
    // The offset is stored as given and not compared with where the names really go, which is
    // after the header and extraHeaderBytes. A caller can therefore describe a broken list.
    header.pFiles = pFiles;
    header.fWide = wide;
    std::vector<char> bytes(sizeof(header) + extraHeaderBytes);
    std::memcpy(bytes.data(), &header, sizeof(header));
    bytes.insert(bytes.end(), names.begin(), names.end());
    // The handle of a moveable block is not its address, so the bytes are copied through
    // GlobalLock. The handle itself serves as the HDROP, and the caller frees it with GlobalFree.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return static_cast<HDROP>(block);
}

std::string wideBytes(const std::u16string &text)
{
    // The explicit size carries NULs inside the text along; building from the pointer alone would
    // stop at the first one. Each unit gives two bytes.
    return std::string(reinterpret_cast<const char *>(text.data()), text.size() * sizeof(char16_t));
}

std::u16string queryFile(HDROP list, UINT index)
{
    // Without a buffer the call returns the length without the NUL, so the second call needs one
    // unit more, which the resize then drops again.
    const UINT length = DragQueryFileW(list, index, nullptr, 0);
    std::u16string name(length + 1, u'\0');
    EXPECT_EQ(DragQueryFileW(list, index, &name[0], length + 1), length);
    name.resize(length);
    return name;
}

TEST(DroppedFiles, AWideListGivesItsCountNamesAndLengths)
{
    // The NULs are added as single characters because a literal is read only up to its first NUL.
    // The result is two ended names and then the empty name that closes the list.
    const std::u16string names = std::u16string(u"C:\\a.txt") + u'\0' + u"D:\\b c.doc" + u'\0' + u'\0';
    HDROP list = fileList(sizeof(DROPFILES), TRUE, wideBytes(names));
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    EXPECT_EQ(DragQueryFileW(list, 0xFFFFFFFF, nullptr, 0), 2u);
    EXPECT_EQ(DragQueryFileW(list, 0, nullptr, 0), 8u);
    EXPECT_EQ(queryFile(list, 0), u"C:\\a.txt");
    EXPECT_EQ(queryFile(list, 1), u"D:\\b c.doc");
    WCHAR shortBuffer[4];
    // Four units hold three characters and the NUL, so the name is cut and the returned length is
    // that of the cut text.
    EXPECT_EQ(DragQueryFileW(list, 1, shortBuffer, 4), 3u);
    EXPECT_EQ(std::u16string(shortBuffer), u"D:\\");
    // Valid indexes are 0 and 1 here, so an index equal to the count gives no name.
    EXPECT_EQ(DragQueryFileW(list, 2, shortBuffer, 4), 0u);
    GlobalFree(list);
}

// The length is passed along because the text contains NULs: 5 bytes for the folder, 2 for each
// accented letter, 1 for the letter between them and 2 NULs make 12. Each two-byte sequence must
// come back as one UTF-16 unit.
TEST(DroppedFiles, EightBitNamesAreTheLocalEncoding)
{
    // A header longer than DROPFILES is allowed: pFiles says where the names are.
    HDROP list = fileList(sizeof(DROPFILES) + 4, FALSE, std::string("/tmp/\xc3\xa9t\xc3\xa9\0\0", 12), 4);
    EXPECT_EQ(DragQueryFileW(list, 0xFFFFFFFF, nullptr, 0), 1u);
    EXPECT_EQ(queryFile(list, 0), u"/tmp/\u00e9t\u00e9");
    GlobalFree(list);
}

struct BadList
{
    const char *name;
    DWORD pFiles;
    std::string names;
};

// A list with a fault anywhere must count as empty, not as the names that could be read before the
// fault: in TheLastNameHasNoEnd the first name is complete and still must not be returned.
TEST(DroppedFiles, AListThatRunsPastItsBlockIsNoList)
{
    // The header takes 20 bytes and the names of the first case 6, so offset 400 lies far outside
    // the block, while offset 4 points back into the header. The last case has 3 bytes of names,
    // which is one unit and half of the next, so its terminator is incomplete.
    const BadList cases[] = {
        {"NamesStartPastTheEnd", 400, wideBytes(std::u16string(u"a") + u'\0' + u'\0')},
        {"NamesStartInsideTheHeader", 4, wideBytes(std::u16string(u"a") + u'\0' + u'\0')},
        {"TheLastNameHasNoEnd", sizeof(DROPFILES), wideBytes(std::u16string(u"a") + u'\0' + u"bc")},
        {"TheListHasNoEmptyName", sizeof(DROPFILES), wideBytes(std::u16string(u"a") + u'\0')},
        {"AnOddByteIsNoUnit", sizeof(DROPFILES), wideBytes(u"a") + std::string(1, '\0')},
    };
    for (const BadList &bad : cases) {
        // Adds the case's name to a failure message, since the checks in the loop look the same
        // for each case.
        SCOPED_TRACE(bad.name);
        HDROP list = fileList(bad.pFiles, TRUE, bad.names);
        EXPECT_EQ(DragQueryFileW(list, 0xFFFFFFFF, nullptr, 0), 0u);
        EXPECT_EQ(DragQueryFileW(list, 0, nullptr, 0), 0u);
        GlobalFree(list);
    }
    // Neither a null list nor a value that is no memory handle may be read; both count as empty.
    EXPECT_EQ(DragQueryFileW(nullptr, 0xFFFFFFFF, nullptr, 0), 0u);
    EXPECT_EQ(DragQueryFileW(reinterpret_cast<HDROP>(0x1234), 0xFFFFFFFF, nullptr, 0), 0u);
}

// Gives a marker text on failure, which none of the expected paths equals. The argument may carry
// flags such as CSIDL_FLAG_CREATE besides the folder's number.
std::u16string folder(int csidl)
{
    WCHAR path[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return u"<failed>";
    return path;
}

class ShellFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { kplatform::control::setFolderRoot(m_root.path().toStdU16String()); }
    // Runs before m_root is destroyed, so the platform stops using the directory before it is
    // removed.
    void TearDown() override { kplatform::control::setFolderRoot(std::u16string()); }
    // Builds the expected path: the platform puts a shell folder below the root, with user and
    // machine parts inside it.
    std::u16string under(const QString &relative) const
    {
        return (m_root.path() + QStringLiteral("/shell/") + relative).toStdU16String();
    }

    QTemporaryDir m_root;
};

TEST_F(ShellFolderTest, FoldersLieInTheProfileUnderTheRootAndExist)
{
    struct Case
    {
        int csidl;
        const char *relative;
    };
    // Most cases do not ask for creation, yet their folders must exist after the call. The last
    // one repeats the first with CSIDL_FLAG_CREATE to show that the flag leaves the path
    // unchanged.
    const Case cases[] = {
        {CSIDL_APPDATA, "user/AppData/Roaming"},
        {CSIDL_LOCAL_APPDATA, "user/AppData/Local"},
        {CSIDL_PERSONAL, "user/Documents"},
        {CSIDL_DESKTOPDIRECTORY, "user/Desktop"},
        {CSIDL_PROFILE, "user"},
        {CSIDL_COMMON_APPDATA, "machine/ProgramData"},
        {CSIDL_PROGRAM_FILES, "machine/Program Files"},
        {CSIDL_APPDATA | CSIDL_FLAG_CREATE, "user/AppData/Roaming"},
    };
    for (const auto &folderCase : cases) {
        const std::u16string path = folder(folderCase.csidl);
        EXPECT_EQ(path, under(QString::fromUtf8(folderCase.relative))) << folderCase.relative;
        EXPECT_TRUE(QFileInfo(QString::fromStdU16String(path)).isDir()) << folderCase.relative;
    }
    WCHAR path[MAX_PATH] = {};
    // This older call reports success as a BOOL, not as an HRESULT, hence the different check.
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_MYPICTURES, TRUE));
    EXPECT_EQ(std::u16string(path), under(QStringLiteral("user/Pictures")));
}

TEST_F(ShellFolderTest, AnUnknownFolderIsAnInvalidArgument)
{
    // Filled beforehand, so that the empty text found afterwards shows that the failing call
    // cleared the buffer.
    WCHAR path[MAX_PATH] = {u'x'};
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x00FE, nullptr, SHGFP_TYPE_CURRENT, path), E_INVALIDARG);
    EXPECT_EQ(path[0], 0);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, nullptr), E_INVALIDARG);
}

TEST_F(ShellFolderTest, KnownFoldersAreTheShellFoldersInTaskMemory)
{
    struct Case
    {
        const KNOWNFOLDERID *id;
        int csidl;
    };
    const Case cases[] = {
        {&FOLDERID_RoamingAppData, CSIDL_APPDATA},
        {&FOLDERID_LocalAppData, CSIDL_LOCAL_APPDATA},
        {&FOLDERID_ProgramData, CSIDL_COMMON_APPDATA},
        {&FOLDERID_Documents, CSIDL_PERSONAL},
        {&FOLDERID_Desktop, CSIDL_DESKTOPDIRECTORY},
        {&FOLDERID_Profile, CSIDL_PROFILE},
        {&FOLDERID_System, CSIDL_SYSTEM},
        {&FOLDERID_PublicDocuments, CSIDL_COMMON_DOCUMENTS},
    };
    // The expected path comes from folder(), so the two ways of asking must agree on each pair.
    for (const Case &known : cases) {
        PWSTR path = nullptr;
        // Stops the test on failure, because path is read as a string right after. The string
        // belongs to the caller, who frees it with CoTaskMemFree.
        ASSERT_EQ(SHGetKnownFolderPath(*known.id, KF_FLAG_DEFAULT, nullptr, &path), S_OK) << known.csidl;
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(std::u16string(path), folder(known.csidl));
        EXPECT_TRUE(QFileInfo(QString::fromStdU16String(path)).isDir());
        CoTaskMemFree(path);
    }
    // The ids are Windows' own.
    WCHAR text[40] = {};
    // The returned count includes the NUL: 36 characters of digits and dashes, 2 braces and the
    // NUL make 39.
    ASSERT_EQ(StringFromGUID2(FOLDERID_RoamingAppData, text, 40), 39);
    EXPECT_EQ(std::u16string(text), u"{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}");

    // Starts as a non-null value, so the check for null below shows that the failing call wrote to
    // it.
    PWSTR path = reinterpret_cast<PWSTR>(1);
    const GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(SHGetKnownFolderPath(unknown, 0, nullptr, &path), E_INVALIDARG);
    EXPECT_EQ(path, nullptr) << "nothing to free after a failure";
    EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_Music, 0, nullptr, nullptr), E_INVALIDARG);

    // KF_FLAG_DONT_VERIFY names the folder without making it.
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_Videos, KF_FLAG_DONT_VERIFY, nullptr, &path), S_OK);
    EXPECT_EQ(std::u16string(path), under(QStringLiteral("user/Videos")));
    // The root is new for this test and nothing before this asked for the videos folder, so it can
    // only exist if the call above made it.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdU16String(path)));
    CoTaskMemFree(path);
}

TEST_F(ShellFolderTest, WithoutARootTheEnvironmentNamesIt)
{
    QTemporaryDir environmentRoot;
    // The root set by the fixture has to be cleared first, as this test is about the case where
    // none is set.
    kplatform::control::setFolderRoot(std::u16string());
    // Set while the process is already running, so the check below holds only if the platform
    // reads the variable after this point.
    qputenv("KFABRO_HOST_ROOT", environmentRoot.path().toLocal8Bit());
    EXPECT_EQ(folder(CSIDL_APPDATA),
              (environmentRoot.path() + QStringLiteral("/shell/user/AppData/Roaming")).toStdU16String());
    // The environment belongs to the whole process, so a value left here would reach later tests
    // and name a directory that is gone.
    qunsetenv("KFABRO_HOST_ROOT");
}

TEST(DiskSpace, TheRealFileSystemIsReported)
{
    QTemporaryDir directory;
    ULARGE_INTEGER available{}, total{}, free{};
    const std::u16string path = directory.path().toStdU16String();
    ASSERT_TRUE(GetDiskFreeSpaceExW(path.c_str(), &available, &total, &free));
    const QStorageInfo storage(directory.path());
    // Only the total is compared exactly. Free space can change between the two queries, so for it
    // just the order is checked: available to the caller, at most free, at most total.
    EXPECT_EQ(total.QuadPart, static_cast<ULONGLONG>(storage.bytesTotal()));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    EXPECT_LE(available.QuadPart, free.QuadPart);
    EXPECT_TRUE(GetDiskFreeSpaceExW(nullptr, &available, nullptr, nullptr)) << "the current directory";
}

TEST(DiskSpace, OnlyAnExistingDirectoryCanBeAsked)
{
    QTemporaryDir directory;
    QFile file(directory.path() + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ULARGE_INTEGER available{};
    const std::u16string filePath = file.fileName().toStdU16String();
    // A path that exists but is a file gives a different error from one that does not exist, and
    // callers can tell them apart by it.
    EXPECT_FALSE(GetDiskFreeSpaceExW(filePath.c_str(), &available, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    const std::u16string missing = (directory.path() + QStringLiteral("/missing")).toStdU16String();
    EXPECT_FALSE(GetDiskFreeSpaceExW(missing.c_str(), &available, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

class CopyFileTest : public ::testing::Test
{
protected:
    QString path(const char *name) const
    {
        return m_directory.path() + QLatin1Char('/') + QString::fromUtf8(name);
    }
    static std::u16string wide(const QString &path) { return path.toStdU16String(); }
    // A failed ASSERT leaves only this helper and not the test that called it; the macro also
    // requires the function to return void.
    static void write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The marker is none of the contents the tests write, so an unreadable file cannot pass for an
    // expected one.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir m_directory;
};

TEST_F(CopyFileTest, CopiesTheContentAndTheModificationTime)
{
    const QByteArray content(200000, 'z');
    write(path("source"), content);
    QFile source(path("source"));
    ASSERT_TRUE(source.open(QIODevice::ReadWrite));
    // Three days back, so a copy stamped with the moment of copying would not match.
    const QDateTime past = QDateTime::currentDateTime().addDays(-3);
    // Set after the content was written, since writing would move the time forward again. The file
    // has to be open for this call.
    ASSERT_TRUE(source.setFileTime(past, QFileDevice::FileModificationTime));
    source.close();

    ASSERT_TRUE(CopyFileW(wide(path("source")).c_str(), wide(path("copy")).c_str(), TRUE));
    EXPECT_EQ(read(path("copy")), content);
    // Compared in whole seconds, which leaves out fractions that the copy may not carry over
    // exactly.
    EXPECT_EQ(QFileInfo(path("copy")).lastModified().toSecsSinceEpoch(), past.toSecsSinceEpoch());
}

TEST_F(CopyFileTest, AnExistingTargetIsKeptOrReplacedAsAsked)
{
    write(path("source"), "new");
    write(path("target"), "old");
    // With TRUE as the last argument an existing target makes the copy fail, with FALSE it is
    // replaced. The refusal is tried first, while the old content is still there to be checked.
    EXPECT_FALSE(CopyFileW(wide(path("source")).c_str(), wide(path("target")).c_str(), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(read(path("target")), QByteArray("old"));
    ASSERT_TRUE(CopyFileW(wide(path("source")).c_str(), wide(path("target")).c_str(), FALSE));
    EXPECT_EQ(read(path("target")), QByteArray("new"));
}

TEST_F(CopyFileTest, CopyingAFileOntoItselfLeavesItIntact)
{
    write(path("self"), "precious");
    // Replacing is allowed here, so only recognising the same file prevents the loss: opening it
    // as a target would empty it before it was read as the source.
    EXPECT_FALSE(CopyFileW(wide(path("self")).c_str(), wide(path("self")).c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(read(path("self")), QByteArray("precious"));
}

TEST_F(CopyFileTest, MissingPlacesAreReported)
{
    write(path("source"), "x");
    EXPECT_FALSE(CopyFileW(wide(path("missing")).c_str(), wide(path("copy")).c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The source exists this time and the target's folder does not, which gives the path error
    // instead of the file error above.
    EXPECT_FALSE(CopyFileW(wide(path("source")).c_str(), wide(path("no/such/folder")).c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(CopyFileW(wide(m_directory.path()).c_str(), wide(path("copy")).c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "a directory is no file to copy";
    // Two of the failed copies named this target, and neither may leave even an empty file behind.
    EXPECT_FALSE(QFileInfo::exists(path("copy")));
}

} // namespace
