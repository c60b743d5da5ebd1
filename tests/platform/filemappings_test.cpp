#include <gtest/gtest.h>

#include <windows.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <cstring>

namespace {

std::u16string wide(const QString &text)
{
    return text.toStdU16String();
}

struct Handle
{
    HANDLE value = nullptr;
    explicit Handle(HANDLE handle) : value(handle) {}
    ~Handle()
    {
        if (value && value != INVALID_HANDLE_VALUE)
            CloseHandle(value);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE release()
    {
        HANDLE handle = value;
        value = nullptr;
        return handle;
    }
};

class FileMappingTest : public ::testing::Test
{
protected:
    QString path(const char *name) const { return m_dir.path() + QLatin1Char('/') + QLatin1String(name); }

    // A mapping name no other test (or test run) uses.
    static std::u16string uniqueName()
    {
        return wide(QStringLiteral("kplatform_test_") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    static HANDLE openReadWrite(const QString &file, DWORD disposition = OPEN_ALWAYS)
    {
        const std::u16string name = wide(file);
        return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, disposition, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    }

    static QByteArray fileContent(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void writeFile(const QString &file, const QByteArray &content)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    QTemporaryDir m_dir;
};

struct DispositionCase
{
    const char *name;
    DWORD disposition;
    bool fileExists;
    bool opens;
    DWORD lastError;
    const char *contentAfter; // nullptr: no file afterwards
};

void PrintTo(const DispositionCase &c, std::ostream *os)
{
    *os << c.name;
}

class CreateFileDisposition : public FileMappingTest, public ::testing::WithParamInterface<DispositionCase>
{
};

TEST_P(CreateFileDisposition, OpensCreatesOrRefusesAsWindowsDoes)
{
    const DispositionCase &c = GetParam();
    const QString file = path("f.bin");
    if (c.fileExists)
        writeFile(file, "old");
    SetLastError(12345);
    Handle handle(openReadWrite(file, c.disposition));
    EXPECT_EQ(handle.value != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(GetLastError(), c.lastError);
    EXPECT_EQ(QFile::exists(file), c.contentAfter != nullptr);
    if (c.contentAfter) {
        EXPECT_EQ(fileContent(file), QByteArray(c.contentAfter));
    }
}

const DispositionCase kDispositionCases[] = {
    {"OpenAlwaysCreates", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
    {"OpenAlwaysKeepsAndReportsTheFile", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
    {"CreateAlwaysTruncatesAndReports", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
    {"CreateNewRefusesAnExistingFile", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
    {"CreateNewCreates", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
    {"OpenExistingNeedsTheFile", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
    {"OpenExistingKeepsTheContent", OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
    {"TruncateExistingEmptiesIt", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    {"UnknownDisposition", 9, true, false, ERROR_INVALID_PARAMETER, "old"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CreateFileDisposition, ::testing::ValuesIn(kDispositionCases),
                         [](const ::testing::TestParamInfo<DispositionCase> &info) { return info.param.name; });

TEST_F(FileMappingTest, CreateFileInAMissingFolderOrOnAFolderFails)
{
    EXPECT_EQ(openReadWrite(path("missing/f.bin")), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(openReadWrite(m_dir.path(), OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST_F(FileMappingTest, AViewWritesTheFileAndAGrowingMappingAddsZeros)
{
    const QString file = path("state.ld");
    writeFile(file, "abc");
    Handle handle(openReadWrite(file));
    ASSERT_NE(handle.value, INVALID_HANDLE_VALUE);
    Handle mapping(CreateFileMappingW(handle.value, nullptr, PAGE_READWRITE, 0, 10000, nullptr));
    ASSERT_NE(mapping.value, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(QFile(file).size(), 10000);

    auto *view = static_cast<char *>(MapViewOfFile(mapping.value, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(QByteArray(view, 4), QByteArray("abc\0", 4));
    std::memcpy(view + 9990, "tail", 4);
    EXPECT_EQ(fileContent(file).mid(9990, 4), QByteArray("tail")) << "the view is the file's own pages";

    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(VirtualQuery(view, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.BaseAddress, view);
    EXPECT_EQ(info.AllocationBase, view);
    EXPECT_EQ(info.RegionSize % 4096, 0u);
    EXPECT_GE(info.RegionSize, 10000u);
    EXPECT_EQ(info.Type, DWORD(MEM_MAPPED));
    EXPECT_EQ(info.Protect, DWORD(PAGE_READWRITE));
    MEMORY_BASIC_INFORMATION inner{};
    ASSERT_EQ(VirtualQuery(view + 5000, &inner, sizeof(inner)), sizeof(inner));
    EXPECT_EQ(static_cast<char *>(inner.BaseAddress) + inner.RegionSize,
              static_cast<char *>(info.BaseAddress) + info.RegionSize);
    EXPECT_EQ(inner.AllocationBase, view);

    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_EQ(VirtualQuery(view, &info, sizeof(info)), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
}

struct MappingErrorCase
{
    const char *name;
    QByteArray content;
    DWORD fileAccess;
    DWORD protect;
    DWORD size;
    DWORD lastError;
};

void PrintTo(const MappingErrorCase &c, std::ostream *os)
{
    *os << c.name;
}

class CreateFileMappingError : public FileMappingTest, public ::testing::WithParamInterface<MappingErrorCase>
{
};

TEST_P(CreateFileMappingError, FailsWithTheWindowsCode)
{
    const MappingErrorCase &c = GetParam();
    const QString file = path("f.bin");
    writeFile(file, c.content);
    const std::u16string name = wide(file);
    Handle handle(CreateFileW(name.c_str(), c.fileAccess, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(handle.value, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileMappingW(handle.value, nullptr, c.protect, 0, c.size, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), c.lastError);
}

const MappingErrorCase kMappingErrorCases[] = {
    {"EmptyFileWithoutSize", QByteArray(), GENERIC_READ | GENERIC_WRITE, PAGE_READWRITE, 0, ERROR_FILE_INVALID},
    {"ReadOnlyHandleForAWritableMapping", "x", GENERIC_READ, PAGE_READWRITE, 0, ERROR_ACCESS_DENIED},
    {"ReadOnlyMappingCannotGrowTheFile", "x", GENERIC_READ, PAGE_READONLY, 100, ERROR_ACCESS_DENIED},
    {"UnknownProtection", "x", GENERIC_READ | GENERIC_WRITE, 0x40, 0, ERROR_INVALID_PARAMETER},
};

INSTANTIATE_TEST_SUITE_P(Cases, CreateFileMappingError, ::testing::ValuesIn(kMappingErrorCases),
                         [](const ::testing::TestParamInfo<MappingErrorCase> &info) { return info.param.name; });

TEST_F(FileMappingTest, BadHandlesAndViewsFail)
{
    Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    EXPECT_EQ(CreateFileMappingW(event.value, nullptr, PAGE_READWRITE, 0, 4096, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(MapViewOfFile(event.value, FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    Handle file(openReadWrite(path("v.bin")));
    Handle mapping(CreateFileMappingW(file.value, nullptr, PAGE_READWRITE, 0, 70000, nullptr));
    ASSERT_NE(mapping.value, nullptr);
    EXPECT_EQ(MapViewOfFile(mapping.value, FILE_MAP_READ, 0, 4096, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MAPPED_ALIGNMENT));
    EXPECT_EQ(MapViewOfFile(mapping.value, FILE_MAP_READ, 0, 0, 70001), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    auto *tail = static_cast<char *>(MapViewOfFile(mapping.value, FILE_MAP_READ, 0, 65536, 0));
    ASSERT_NE(tail, nullptr) << "the rest of the mapping from a granularity boundary";
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(VirtualQuery(tail, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.RegionSize, 8192u);
    EXPECT_EQ(info.Protect, DWORD(PAGE_READONLY));
    EXPECT_TRUE(UnmapViewOfFile(tail));

    Handle readOnlyMapping(CreateFileMappingW(file.value, nullptr, PAGE_READONLY, 0, 0, nullptr));
    ASSERT_NE(readOnlyMapping.value, nullptr);
    EXPECT_EQ(MapViewOfFile(readOnlyMapping.value, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST_F(FileMappingTest, ANameGivesOneMappingUntilItsLastHolderLetsGo)
{
    const std::u16string name = uniqueName();
    const QString file = path("named.ld");
    Handle handle(openReadWrite(file));
    Handle first(CreateFileMappingW(handle.value, nullptr, PAGE_READWRITE, 0, 4096, name.c_str()));
    ASSERT_NE(first.value, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));

    // Another file given with the same name still gets the first mapping.
    Handle otherFile(openReadWrite(path("other.ld")));
    Handle second(CreateFileMappingW(otherFile.value, nullptr, PAGE_READWRITE, 0, 8192, name.c_str()));
    ASSERT_NE(second.value, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(QFile(path("other.ld")).size(), 0) << "the second file is not mapped";

    auto *one = static_cast<char *>(MapViewOfFile(first.value, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    auto *two = static_cast<char *>(MapViewOfFile(second.value, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_TRUE(one && two);
    std::memcpy(one, "shared", 6);
    EXPECT_EQ(QByteArray(two, 6), QByteArray("shared"));

    Handle opened(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()));
    EXPECT_NE(opened.value, nullptr);
    CloseHandle(opened.release());
    CloseHandle(first.release());
    CloseHandle(second.release());
    UnmapViewOfFile(two);
    // A view alone keeps the mapping.
    Handle again(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()));
    EXPECT_NE(again.value, nullptr);
    CloseHandle(again.release());
    UnmapViewOfFile(one);

    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(fileContent(file).left(6), QByteArray("shared")) << "the file keeps what the views wrote";
}

TEST_F(FileMappingTest, NamesAreSharedWithTheOtherKernelObjects)
{
    const std::u16string name = uniqueName();
    Handle event(CreateEventW(nullptr, FALSE, FALSE, name.c_str()));
    Handle file(openReadWrite(path("e.bin")));
    EXPECT_EQ(CreateFileMappingW(file.value, nullptr, PAGE_READWRITE, 0, 4096, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

class Probe
{
public:
    QString run(const std::u16string &name, const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral(KPLATFORM_MAPPING_PROBE),
                      QStringList{QString::fromStdU16String(name)} + arguments);
        if (!process.waitForFinished(30000))
            return QStringLiteral("timeout");
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }
};

TEST_F(FileMappingTest, AnotherProcessSharesTheBytesOfANamedMapping)
{
    const std::u16string name = uniqueName();
    const QString file = path("cross.ld");
    Handle handle(openReadWrite(file));
    Handle mapping(CreateFileMappingW(handle.value, nullptr, PAGE_READWRITE, 0, 65536, name.c_str()));
    ASSERT_NE(mapping.value, nullptr);
    auto *view = static_cast<char *>(MapViewOfFile(mapping.value, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    std::memcpy(view, "from parent", 11);

    Probe probe;
    EXPECT_EQ(probe.run(name, {QStringLiteral("read"), QStringLiteral("11")}), QStringLiteral("from parent"));
    EXPECT_EQ(probe.run(name, {QStringLiteral("write"), QStringLiteral("from child!")}), QString());
    EXPECT_EQ(QByteArray(view, 11), QByteArray("from child!"));
    UnmapViewOfFile(view);
}

TEST_F(FileMappingTest, AMappingHeldByAnotherProcessIsJoinedAndEndsWithIt)
{
    const std::u16string name = uniqueName();
    const QString file = path("held.ld");
    QProcess holder;
    holder.start(QStringLiteral(KPLATFORM_MAPPING_PROBE),
                 {QString::fromStdU16String(name), QStringLiteral("hold"), file, QStringLiteral("4096"),
                  QStringLiteral("child data")});
    ASSERT_TRUE(holder.waitForStarted(10000));
    QByteArray out;
    while (!out.contains("ready") && holder.waitForReadyRead(10000))
        out += holder.readAllStandardOutput();
    ASSERT_TRUE(out.contains("created\nready")) << out.constData();

    {
        // Our own file handle does not matter: the name gives the child's mapping.
        Handle unrelated(openReadWrite(path("unrelated.ld")));
        Handle joined(CreateFileMappingW(unrelated.value, nullptr, PAGE_READWRITE, 0, 4096, name.c_str()));
        ASSERT_NE(joined.value, nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
        auto *view = static_cast<char *>(MapViewOfFile(joined.value, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(QByteArray(view, 10), QByteArray("child data"));
        UnmapViewOfFile(view);
    }
    // The child dies without closing anything: the name goes with it.
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

    // A new creator maps the file again and finds what was written.
    Handle handle(openReadWrite(file));
    Handle again(CreateFileMappingW(handle.value, nullptr, PAGE_READWRITE, 0, 4096, name.c_str()));
    ASSERT_NE(again.value, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    auto *view = static_cast<char *>(MapViewOfFile(again.value, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(QByteArray(view, 10), QByteArray("child data"));
    UnmapViewOfFile(view);
}

TEST_F(FileMappingTest, OwnMemoryCopiesFailInsteadOfFaulting)
{
    const QString file = path("short.ld");
    Handle handle(openReadWrite(file));
    Handle mapping(CreateFileMappingW(handle.value, nullptr, PAGE_READWRITE, 0, 8192, nullptr));
    auto *view = static_cast<char *>(MapViewOfFile(mapping.value, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    char buffer[16] = {};
    SIZE_T copied = 99;
    ASSERT_TRUE(WriteProcessMemory(GetCurrentProcess(), view, "abc", 3, &copied));
    EXPECT_EQ(copied, 3u);
    ASSERT_TRUE(ReadProcessMemory(GetCurrentProcess(), view, buffer, 3, &copied));
    EXPECT_EQ(QByteArray(buffer, 3), QByteArray("abc"));

    // Another program shortens the file: its pages are gone from under the view.
    ASSERT_TRUE(QFile::resize(file, 0));
    EXPECT_FALSE(ReadProcessMemory(GetCurrentProcess(), view, buffer, sizeof(buffer), &copied));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PARTIAL_COPY));
    EXPECT_EQ(copied, 0u);
    EXPECT_FALSE(WriteProcessMemory(GetCurrentProcess(), view, "x", 1, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PARTIAL_COPY));
    UnmapViewOfFile(view);

    EXPECT_FALSE(ReadProcessMemory(reinterpret_cast<HANDLE>(0x1234), buffer, buffer, 1, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

} // namespace

TEST_F(FileMappingTest, AMemoryMappingIsZerosSharedUnderItsNameWhileHeld)
{
    const std::u16string name = uniqueName();
    Handle first(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, name.c_str()));
    ASSERT_NE(first.value, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    Handle second(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, name.c_str()));
    ASSERT_NE(second.value, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));

    auto *one = static_cast<char *>(MapViewOfFile(first.value, FILE_MAP_ALL_ACCESS, 0, 0, 8));
    Handle opened(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()));
    ASSERT_NE(opened.value, nullptr);
    auto *two = static_cast<char *>(MapViewOfFile(opened.value, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_TRUE(one && two);
    EXPECT_EQ(QByteArray(one, 8), QByteArray(8, '\0'));
    std::memcpy(one, "state", 5);
    EXPECT_EQ(QByteArray(two, 5), QByteArray("state"));
    EXPECT_EQ(MapViewOfFile(first.value, FILE_MAP_ALL_ACCESS, 0, 0, 9), nullptr) << "beyond the mapping";

    CloseHandle(first.release());
    CloseHandle(second.release());
    CloseHandle(opened.release());
    UnmapViewOfFile(one);
    EXPECT_EQ(QByteArray(two, 5), QByteArray("state")) << "a view alone keeps the memory";
    UnmapViewOfFile(two);
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}
