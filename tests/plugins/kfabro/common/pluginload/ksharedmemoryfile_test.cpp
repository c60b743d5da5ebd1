/*
 * Exercises KSharedMemoryFile and its wrapper: how their names are built, how they report errors,
 * how they share bytes through a file, and how a lock file keeps objects and processes apart. Most
 * tests go through a fixture that points the log and the runtime folder at a temporary root and
 * shortens the lock limit, then undoes the environment and the limit afterwards. Tests within one
 * process open several objects on one key; tests across processes start a helper program and talk
 * to it over its standard input and output. Table-driven tests pair a row of inputs with the
 * expected error or lock folder. Keys must be unique for each test, since mapping names and lock
 * files are derived from them.
 */
#include <gtest/gtest.h>

#include "kfabrolog.h"
#include "ksharedmemoryfile.h"
#include "testsupport.h"

#include <ksettings.h>
#include <shlobj.h>
#include <windows.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

using fabro::detail::makePlatformSafeKey;

namespace {

// Uses lstat, so a link reports its own mode and not that of its target. A failed call gives -1,
// which can't equal a real mode, as those lie between 0 and 07777.
int modeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The mode is set by a separate chmod because mkpath leaves it to the umask. It also changes a
// folder that is already there, which the lock folder cases use to open up the runtime folder that
// SetUp() made private.
bool makeFolder(const QString &path, int mode)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// Each test gets a fresh object, and so its own root folder. The environment variable, the log
// instance and the lock limit belong to the whole process, so changes to the first and last of
// these must be undone in TearDown().
class SharedMemoryFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // logText() looks for plain text in the log file, so this is set before a log instance is
        // made.
        KCommonSettings settings;
        settings.setValue(QStringLiteral("FabroLogEnc"), false);
        // The log fixes its folder when it is made: this test's temporary folder.
        KFabroLog::releaseInstance();
        // Several tests wait for a lock that is held on purpose; 200 ms keeps them short. The
        // number also appears in the log line that one test looks for, so both must change
        // together.
        fabro::detail::setSharedMemoryFileLockTimeout(200);
        KFabroLog::releaseInstance(); // its lines go to this test's temporary folder
        // The test's own runtime folder, which its child processes inherit.
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        // qgetenv gives an empty array both for an unset and for an empty variable, so a separate
        // flag is needed to restore the right one of the two. Both are stored before the assertion
        // below, because TearDown() runs even when that fails.
        m_hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        ASSERT_TRUE(makeFolder(runtimeFolder(), 0700));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder()));
    }
    void TearDown() override
    {
        // The limit lives outside the fixture and would otherwise still be 200 ms for whatever
        // runs next in this process.
        fabro::detail::setSharedMemoryFileLockTimeout(3000);
        if (m_hadRuntime)
            qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    // Lies under the root, so it goes away with it. Tests that need another kind of runtime folder
    // change this one or point XDG_RUNTIME_DIR elsewhere.
    QString runtimeFolder() const { return m_root.path() + QStringLiteral("/run"); }
    // Where the lock files go without a runtime folder.
    static QString profileLockFolder()
    {
        WCHAR base[MAX_PATH] = {};
        // The flag has the base folder created when it is missing, but not kfabrolocks inside it.
        // The cases below rely on that: they put a folder, a link or a file in its place, or leave
        // it absent.
        SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, base);
        return QString::fromUtf16(base) + QStringLiteral("/kfabrolocks");
    }
    // Works the name out independently of the class under test: the MD5 of the key as hex, then
    // the safe form of that hex with the lock prefix. Tests use it to look for a lock file or to
    // plant a link where one will be made, so it must follow the naming of the tested code
    // exactly.
    static QString lockFileName(const QString &segmentKey)
    {
        const QString lockKey =
            QLatin1String(QCryptographicHash::hash(segmentKey.toUtf8(), QCryptographicHash::Md5).toHex());
        return makePlatformSafeKey(lockKey, QStringLiteral("kipc_sharedmemoryfilelock_")) +
               QStringLiteral(".lock");
    }

    // A key (file path) of this test alone: lock files and mapping names are made from it.
    QString key(const char *name = "pluginLoader.ld") const
    {
        // The name is appended after the UUID without a separator of folders, so a name with a
        // slash leads into a folder nobody made: "missing/c.ld" gives "<uuid>_missing/c.ld", which
        // the missing folder case needs.
        return m_root.path() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) +
               QLatin1Char('_') + QLatin1String(name);
    }

    static QString logText()
    {
        // A log that can't be opened gives an empty string, so a test that searches it fails at
        // its own expectation.
        QFile file(KFabroLog::instance()->logFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    testsupport::TemporaryRoot m_root;
    QByteArray m_oldRuntime;
    bool m_hadRuntime = false;
};

// Needs no fixture: the names are computed from the key alone, and nothing is created or attached.
TEST(SharedMemoryFileNames, TheMappingNameComesFromTheMd5OfTheKey)
{
    KSharedMemoryFile memory(QStringLiteral("abc"));
    // The MD5 of "abc" is 900150983cd24fb0d6963f7d28e17f72. Its letters, "cdfbdfdef", follow the
    // prefix, and the SHA-1 of the whole hex string comes last.
    EXPECT_EQ(memory.nativeKey(),
              QStringLiteral("kipc_sharedmemoryfile_cdfbdfdefb349e67445488ae1fad84633400057e759a46fb3"));
    // 22 characters of prefix, 9 letters kept from the MD5 and 40 hex digits of SHA-1 make 71. The
    // length varies with the number of letters in the MD5.
    EXPECT_EQ(memory.nativeKey().size(), 71);
    EXPECT_EQ(memory.key(), QStringLiteral("abc"));
    // An empty key gives an empty name, even without the prefix.
    EXPECT_EQ(makePlatformSafeKey(QString(), QStringLiteral("p_")), QString());
    // Only the letters survive: '-', '9' and '_' are dropped. The SHA-1 is taken from the full
    // key, so "aZ-9_b" and "aZb" still get different names.
    EXPECT_EQ(makePlatformSafeKey(QStringLiteral("aZ-9_b"), QStringLiteral("p_")),
              QStringLiteral("p_aZb") + QLatin1String(QCryptographicHash::hash("aZ-9_b", QCryptographicHash::Sha1)
                                                          .toHex()));
    // An empty key still has a lock key, the MD5 of nothing.
    KSharedMemoryFile empty{QString()};
    EXPECT_EQ(empty.nativeKey(), makePlatformSafeKey(QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"),
                                                     QStringLiteral("kipc_sharedmemoryfile_")));
}

// One row: a system error code with the error kind and message it must turn into.
struct SystemErrorCase
{
    // Becomes the last part of the test's name, so it must be unique in its table and made of
    // letters and digits.
    const char *name;
    unsigned code;
    KSharedMemoryFile::SharedMemoryError kind;
    const char *text;
};

// googletest finds this by the type of its argument, so it has to stay in the same namespace as
// the struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const SystemErrorCase &c, std::ostream *os)
{
    *os << c.name;
}

class SharedMemoryFileSystemError : public ::testing::TestWithParam<SystemErrorCase>
{
};

TEST_P(SharedMemoryFileSystemError, HasItsKindAndText)
{
    const SystemErrorCase &c = GetParam();
    QString text;
    // The function returns the kind and fills `text` with the message, which starts with the
    // operation name passed in, here "op".
    EXPECT_EQ(fabro::detail::sharedMemoryErrorOf(c.code, QStringLiteral("op"), text), c.kind);
    EXPECT_EQ(text, QString::fromLatin1(c.text));
}

// Three codes have a message of their own, two share "out of resources", and so on down to the
// last row, which stands for codes with no mapping: the message then carries the number, and
// ERROR_INVALID_HANDLE is 6.
const SystemErrorCase kSystemErrorCases[] = {
    {"AlreadyExists", ERROR_ALREADY_EXISTS, KSharedMemoryFile::AlreadyExists, "op: already exists"},
    {"FileNotFound", ERROR_FILE_NOT_FOUND, KSharedMemoryFile::NotFound, "op: doesn't exist"},
    {"CommitmentLimit", ERROR_COMMITMENT_LIMIT, KSharedMemoryFile::InvalidSize, "op: invalid size"},
    {"NoSystemResources", ERROR_NO_SYSTEM_RESOURCES, KSharedMemoryFile::OutOfResources, "op: out of resources"},
    {"NotEnoughMemory", ERROR_NOT_ENOUGH_MEMORY, KSharedMemoryFile::OutOfResources, "op: out of resources"},
    {"AccessDenied", ERROR_ACCESS_DENIED, KSharedMemoryFile::PermissionDenied, "op: permission denied"},
    {"AnyOther", ERROR_INVALID_HANDLE, KSharedMemoryFile::GeneralError, "op: unknown error 6"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SharedMemoryFileSystemError, ::testing::ValuesIn(kSystemErrorCases),
                         [](const ::testing::TestParamInfo<SystemErrorCase> &info) { return info.param.name; });

// One row: a key and size for which create() must fail, with the kind and message it must leave
// behind.
struct CreateFailureCase
{
    const char *name;
    const char *keyName; // nullptr: an empty key
    int size;
    KSharedMemoryFile::SharedMemoryError kind;
    const char *text;
};

void PrintTo(const CreateFailureCase &c, std::ostream *os)
{
    *os << c.name;
}

// Combines the fixture with the parameter interface. Deriving from TestWithParam as well would
// bring in ::testing::Test a second time, as the fixture already has it.
class SharedMemoryFileCreateFailure : public SharedMemoryFileTest,
                                      public ::testing::WithParamInterface<CreateFailureCase>
{
};

TEST_P(SharedMemoryFileCreateFailure, IsFinalForTheWrapper)
{
    const CreateFailureCase &c = GetParam();
    const QString segmentKey = c.keyName ? key(c.keyName) : QString();
    KSharedMemoryFile memory(segmentKey);
    // The bare object is tried first because it exposes the error; a wrapper given the same input
    // only shows that it has no segment.
    EXPECT_FALSE(memory.create(c.size));
    EXPECT_EQ(memory.error(), c.kind);
    EXPECT_EQ(memory.errorString(), QString::fromLatin1(c.text));
    EXPECT_FALSE(memory.isAttached());
    EXPECT_EQ(memory.data(), nullptr);

    KSharedMemoryFileWrapper wrapper(segmentKey, c.size, nullptr);
    EXPECT_EQ(wrapper.sharedMemory(), nullptr);
}

// Messages are compared exactly. Sizes 0 and -1 share one message, so the smallest size that can
// pass this check is above 0. The empty key fails with a file error and not a lock error, since it
// still has a lock name.
const CreateFailureCase kCreateFailureCases[] = {
    {"EmptyKey", nullptr, 4096, KSharedMemoryFile::FileError, "KSharedMemoryFile::create: file error"},
    {"ZeroSize", "a.ld", 0, KSharedMemoryFile::InvalidSize, "KSharedMemoryFile::create: create size is less then 0"},
    {"NegativeSize", "b.ld", -1, KSharedMemoryFile::InvalidSize,
     "KSharedMemoryFile::create: create size is less then 0"},
    {"MissingFolder", "missing/c.ld", 4096, KSharedMemoryFile::NotFound, "KSharedMemoryFile::create: createfile error"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SharedMemoryFileCreateFailure, ::testing::ValuesIn(kCreateFailureCases),
                         [](const ::testing::TestParamInfo<CreateFailureCase> &info) { return info.param.name; });

TEST_F(SharedMemoryFileTest, ASecondWrapperAttachesAndSharesTheBytes)
{
    const QString segmentKey = key();
    // No segment exists for this key yet, so the first wrapper has to create it, along with the
    // file behind it.
    KSharedMemoryFileWrapper first(segmentKey, 524288, nullptr);
    ASSERT_NE(first.sharedMemory(), nullptr);
    KSharedMemoryFile *one = first.sharedMemory();
    EXPECT_EQ(one->size(), 524288);
    EXPECT_EQ(QFile(segmentKey).size(), 524288) << "the file grew to the segment's size";

    KSharedMemoryFile probe(segmentKey);
    // Shows what the second wrapper meets: create() refuses an existing segment, so the wrapper
    // can only get one by attaching.
    EXPECT_FALSE(probe.create(524288));
    EXPECT_EQ(probe.error(), KSharedMemoryFile::AlreadyExists);
    EXPECT_EQ(probe.errorString(), QStringLiteral("KSharedMemoryFile::create: already exists"));

    KSharedMemoryFileWrapper second(segmentKey, 524288, nullptr);
    ASSERT_NE(second.sharedMemory(), nullptr);
    KSharedMemoryFile *two = second.sharedMemory();
    // Two different addresses for the same bytes. Were they equal, the comparison further down
    // would prove nothing about sharing.
    EXPECT_NE(one->data(), two->data());
    ASSERT_TRUE(one->lock());
    // "written by one" has 14 characters; the terminating zero is not copied, and the reader asks
    // for the same 14.
    std::memcpy(one->data(), "written by one", 14);
    ASSERT_TRUE(one->unlock());
    ASSERT_TRUE(two->lock());
    EXPECT_EQ(QByteArray(static_cast<const char *>(two->data()), 14), QByteArray("written by one"));
    ASSERT_TRUE(two->unlock());
}

TEST_F(SharedMemoryFileTest, TheFileKeepsTheBytesForTheNextCreator)
{
    const QString segmentKey = key();
    {
        // The wrapper ends with this block and takes the segment with it. If it lived on, create()
        // below would fail with AlreadyExists instead of reading the bytes back from the file.
        KSharedMemoryFileWrapper wrapper(segmentKey, 4096, nullptr);
        ASSERT_NE(wrapper.sharedMemory(), nullptr);
        std::memcpy(wrapper.sharedMemory()->data(), "last content", 12);
    }
    KSharedMemoryFile memory(segmentKey);
    ASSERT_TRUE(memory.create(4096)) << memory.errorString().toStdString();
    EXPECT_EQ(memory.error(), KSharedMemoryFile::NoError);
    EXPECT_EQ(QByteArray(static_cast<const char *>(memory.data()), 12), QByteArray("last content"));
}

TEST_F(SharedMemoryFileTest, AttachingWithoutACreatorFindsNothing)
{
    KSharedMemoryFile memory(key());
    // Attaching never makes a segment here: the error comes from opening the mapping, as its
    // message shows, so a creator has to come first.
    EXPECT_FALSE(memory.attach());
    EXPECT_EQ(memory.error(), KSharedMemoryFile::NotFound);
    EXPECT_EQ(memory.errorString(), QStringLiteral("KSharedMemoryFile::handle mappingHand: doesn't exist"));
}

TEST_F(SharedMemoryFileTest, LockingTwiceWarnsAndOneUnlockReleases)
{
    const QString segmentKey = key();
    KSharedMemoryFileWrapper first(segmentKey, 4096, nullptr);
    KSharedMemoryFileWrapper second(segmentKey, 4096, nullptr);
    KSharedMemoryFile *one = first.sharedMemory();
    KSharedMemoryFile *two = second.sharedMemory();
    ASSERT_TRUE(one && two);

    // Unlocking without holding the lock returns false but is not recorded as an error, so callers
    // can't tell it from error() alone.
    EXPECT_FALSE(one->unlock()) << "nothing to unlock";
    EXPECT_EQ(one->error(), KSharedMemoryFile::NoError);

    // Static, so that the handler below can reach it without a capture: only a lambda that
    // captures nothing converts to a QtMessageHandler. It is cleared because its content would
    // outlast a repeated run.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtWarningMsg)
                warnings.append(text);
        });
    ASSERT_TRUE(one->lock());
    // The second call succeeds with a warning but is not counted. Further down a single unlock()
    // frees the lock for the other object, and another unlock() returns false.
    EXPECT_TRUE(one->lock());
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, QStringList{QStringLiteral("KSharedMemoryFile::lock: already locked")});

    // The lock also excludes objects within one process: this call waits out the 200 ms and then
    // gives up.
    EXPECT_FALSE(two->lock()) << "held by the other segment object";
    EXPECT_EQ(two->error(), KSharedMemoryFile::LockError);
    EXPECT_EQ(two->errorString(), QStringLiteral("KSharedMemoryFile::lock: unable to lock"));
    EXPECT_TRUE(one->unlock());
    EXPECT_FALSE(one->unlock());
    EXPECT_TRUE(two->lock());
    EXPECT_TRUE(two->unlock());
}

TEST_F(SharedMemoryFileTest, ALockNotTakenInTimeFailsTheOperationAndIsLogged)
{
    const QString segmentKey = key();
    KSharedMemoryFileWrapper holder(segmentKey, 4096, nullptr);
    ASSERT_NE(holder.sharedMemory(), nullptr);
    ASSERT_TRUE(holder.sharedMemory()->lock());

    // A second creator needs the lock for create and attach alike.
    KSharedMemoryFileWrapper late(segmentKey, 4096, nullptr);
    EXPECT_EQ(late.sharedMemory(), nullptr);
    KSharedMemoryFile memory(segmentKey);
    EXPECT_FALSE(memory.attach());
    EXPECT_EQ(memory.error(), KSharedMemoryFile::LockError);
    EXPECT_EQ(memory.errorString(), QStringLiteral("KSharedMemoryFile::attach: unable to lock"));
    // The line names the operation that failed and the limit in force, here the 200 ms from
    // SetUp().
    EXPECT_TRUE(logText().contains(QStringLiteral("error KSharedMemoryFile::attach lock not taken within 200 ms")))
        << logText().toStdString();

    ASSERT_TRUE(holder.sharedMemory()->unlock());
    // A timeout leaves the object usable: the same one that just failed attaches once the lock is
    // free.
    EXPECT_TRUE(memory.attach());
    // The wait that ran out failed that try only: the wrapper's next use tries again.
    EXPECT_NE(late.sharedMemory(), nullptr);
}

// Checks that a segment is unmapped even when its owner can't get the lock while going away.
TEST_F(SharedMemoryFileTest, ASegmentGoneWhileAnotherHoldsTheLockLeavesNoViewBehind)
{
    const QString segmentKey = key();
    KSharedMemoryFileWrapper holder(segmentKey, 4096, nullptr);
    ASSERT_NE(holder.sharedMemory(), nullptr);
    void *view = nullptr;
    {
        KSharedMemoryFileWrapper other(segmentKey, 4096, nullptr);
        ASSERT_NE(other.sharedMemory(), nullptr);
        view = other.sharedMemory()->data();
        // Taken last in the block, so that `other` is destroyed while the lock is held by someone
        // else.
        ASSERT_TRUE(holder.sharedMemory()->lock());
    }
    MEMORY_BASIC_INFORMATION info{};
    // The pointer is used only as an address and never read through. A result of 0 bytes means
    // that no view is found there; the holder's own view lies elsewhere and stays mapped.
    EXPECT_EQ(VirtualQuery(view, &info, sizeof(info)), 0u) << "the view went with its segment";
    EXPECT_TRUE(holder.sharedMemory()->unlock());
}

TEST_F(SharedMemoryFileTest, SettingAKeyKeepsOrReplacesTheSegment)
{
    const QString segmentKey = key();
    KSharedMemoryFile memory(segmentKey);
    ASSERT_TRUE(memory.create(4096));
    const QString nativeKey = memory.nativeKey();
    // Setting the key the object already has must not drop its segment.
    memory.setKey(segmentKey);
    EXPECT_TRUE(memory.isAttached());
    const QString other = key("other.ld");
    // A different key detaches at once: pointer and size are reset, and the new key has no segment
    // until create() is called again.
    memory.setKey(other);
    EXPECT_FALSE(memory.isAttached());
    EXPECT_EQ(memory.data(), nullptr);
    EXPECT_EQ(memory.size(), 0);
    EXPECT_NE(memory.nativeKey(), nativeKey);
    EXPECT_EQ(memory.key(), other);
    EXPECT_FALSE(memory.detach()) << "nothing attached";
    ASSERT_TRUE(memory.create(4096));
    EXPECT_TRUE(memory.detach());
    EXPECT_FALSE(memory.isAttached());
}

// Runs the helper program with a key, a size, a command and sometimes an argument to it. All
// output is collected from the start, so text seen by waitFor() is still part of what finish()
// returns.
class ProbeProcess
{
public:
    explicit ProbeProcess(const QStringList &arguments,
                          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        // The path must be a string literal defined by the build, as QStringLiteral accepts
        // nothing else. Starting doesn't wait, so a test that depends on the child's progress has
        // to call waitFor() first.
        m_process.start(QStringLiteral(SHARED_MEMORY_FILE_PROBE), arguments);
    }
    // Also runs when an assertion leaves the test early, so that a child told to hold the lock
    // doesn't live on and block later steps.
    ~ProbeProcess()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    // True means that QProcess accepted the whole line, not that the child has read it.
    bool send(const QByteArray &line) { return m_process.write(line) == line.size(); }
    // Reads the probe's output until it holds `text`.
    bool waitFor(const QByteArray &text)
    {
        // Text that has already arrived returns without waiting. The 10 seconds apply to each wait
        // for new output and not to the whole loop; a timeout or the end of the process stops it,
        // and the result is then false.
        while (!m_output.contains(text) && m_process.waitForReadyRead(10000))
            m_output += m_process.readAllStandardOutput();
        return m_output.contains(text);
    }
    QByteArray finish()
    {
        // Closing the channel gives a child that reads its input an end of file, so it isn't left
        // waiting for another line.
        m_process.closeWriteChannel();
        m_process.waitForFinished(30000);
        return m_output + m_process.readAllStandardOutput();
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};

TEST_F(SharedMemoryFileTest, AWrapperInAChildProcessSharesTheSegmentAndItsLock)
{
    const QString segmentKey = key();
    KSharedMemoryFileWrapper wrapper(segmentKey, 524288, nullptr);
    KSharedMemoryFile *memory = wrapper.sharedMemory();
    ASSERT_NE(memory, nullptr);
    ASSERT_TRUE(memory->lock());
    std::memcpy(memory->data(), "from parent", 11);
    ASSERT_TRUE(memory->unlock());

    {
        ProbeProcess reader({segmentKey, QStringLiteral("524288"), QStringLiteral("read"), QStringLiteral("11")});
        EXPECT_EQ(reader.finish(), QByteArray("valid\nfrom parent\n"));
    }
    {
        ProbeProcess writer({segmentKey, QStringLiteral("524288"), QStringLiteral("write"), QStringLiteral("by child")});
        EXPECT_EQ(writer.finish(), QByteArray("valid\n"));
    }
    // The child overwrites only 8 of the 11 bytes: "by child" replaces "from par", and "ent"
    // remains from the parent's text.
    EXPECT_EQ(QByteArray(static_cast<const char *>(memory->data()), 11), QByteArray("by childent"));

    // The child holds the lock: ours is not taken in time; once it has died without
    // unlocking, the lock is free again.
    ProbeProcess holder({segmentKey, QStringLiteral("524288"), QStringLiteral("hold")});
    // Without this wait the parent could take the lock before the child does, and the next
    // expectation would fail.
    ASSERT_TRUE(holder.waitFor("locked"));
    EXPECT_FALSE(memory->lock());
    EXPECT_EQ(memory->error(), KSharedMemoryFile::LockError);
    // Killed, the child can't run its own unlock. The wait that follows matters too, as the lock
    // is freed only once the process has really ended.
    holder.process().kill();
    ASSERT_TRUE(holder.process().waitForFinished(10000));
    EXPECT_TRUE(memory->lock());
    EXPECT_TRUE(memory->unlock());
}

// ---- Where the lock lies ----

enum class LockPlace
{
    Runtime, // the runtime folder
    Profile, // "kfabrolocks" in the local application-data folder
    Refused  // nowhere: create fails with PermissionDenied
};

// One row: a way to prepare the folders and the place where the lock must then lie. The function
// runs after SetUp() and before any segment is made, and may change XDG_RUNTIME_DIR, which
// TearDown() restores.
struct LockFolderCase
{
    const char *name;
    // Prepares the folders of the case: the runtime folder (which SetUp made
    // private and named in XDG_RUNTIME_DIR), the profile's lock folder, and a
    // spare folder for link targets. False: the case cannot be set up here.
    bool (*prepare)(const QString &runtime, const QString &profileLocks, const QString &spare);
    LockPlace place;
};

void PrintTo(const LockFolderCase &c, std::ostream *os)
{
    *os << c.name;
}

// The target need not exist: a later test links to a missing file to see whether it gets created.
bool linkTo(const QString &target, const QString &link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// Another user's: needs the right to give a folder away, which root has.
bool giveAway(const QString &path)
{
    return ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
}

// The rows spell out one rule. The runtime folder counts only if it is named by an absolute path,
// is no link, belongs to the user and is closed to others; otherwise the profile's folder takes
// over. There a wrong mode is corrected, but a link, a file or a foreign owner ends in refusal, as
// no further place is tried.
const LockFolderCase kLockFolderCases[] = {
    {"PrivateRuntimeFolder", [](const QString &, const QString &, const QString &) { return true; },
     LockPlace::Runtime},
    {"NoRuntimeFolder",
     [](const QString &, const QString &, const QString &) {
         qunsetenv("XDG_RUNTIME_DIR");
         return true;
     },
     LockPlace::Profile},
    {"RuntimeFolderOpenToOthers",
     [](const QString &runtime, const QString &, const QString &) { return makeFolder(runtime, 0755); },
     LockPlace::Profile},
    {"RuntimeFolderIsALink",
     [](const QString &runtime, const QString &, const QString &spare) {
         // The link leads to the private runtime folder, which would be accepted under its own
         // name, so the link alone decides this case.
         const QString link = spare + QStringLiteral("/runlink");
         qputenv("XDG_RUNTIME_DIR", QFile::encodeName(link));
         return linkTo(runtime, link);
     },
     LockPlace::Profile},
    {"RelativeRuntimeFolder",
     [](const QString &, const QString &, const QString &) {
         // "run" is the last part of the real runtime folder's name, but without a leading path it
         // must not be used.
         qputenv("XDG_RUNTIME_DIR", "run");
         return true;
     },
     LockPlace::Profile},
    {"RuntimeFolderOfAnotherUser",
     [](const QString &runtime, const QString &, const QString &) { return giveAway(runtime); },
     LockPlace::Profile},
    {"ProfileFolderWithAnotherModeIsClosed",
     [](const QString &, const QString &profileLocks, const QString &) {
         qunsetenv("XDG_RUNTIME_DIR");
         // The folder starts out open to everyone; the test later expects to find it with mode
         // 0700.
         return makeFolder(profileLocks, 0777);
     },
     LockPlace::Profile},
    {"ProfileFolderIsALink",
     [](const QString &, const QString &profileLocks, const QString &spare) {
         qunsetenv("XDG_RUNTIME_DIR");
         // The target is private and the user's own, so nothing but the link can cause the
         // refusal. The test also looks into this target for a stray lock file.
         return makeFolder(spare + QStringLiteral("/target"), 0700) &&
                linkTo(spare + QStringLiteral("/target"), profileLocks);
     },
     LockPlace::Refused},
    {"ProfileFolderIsAFile",
     [](const QString &, const QString &profileLocks, const QString &) {
         qunsetenv("XDG_RUNTIME_DIR");
         QFile file(profileLocks);
         return file.open(QIODevice::WriteOnly);
     },
     LockPlace::Refused},
    {"ProfileFolderOfAnotherUser",
     [](const QString &, const QString &profileLocks, const QString &) {
         qunsetenv("XDG_RUNTIME_DIR");
         return makeFolder(profileLocks, 0700) && giveAway(profileLocks);
     },
     LockPlace::Refused},
};

class SharedMemoryFileLockFolder : public SharedMemoryFileTest,
                                   public ::testing::WithParamInterface<LockFolderCase>
{
};

TEST_P(SharedMemoryFileLockFolder, IsTheUsersOwnOrNone)
{
    const LockFolderCase &c = GetParam();
    const QString spare = m_root.path() + QStringLiteral("/spare");
    ASSERT_TRUE(makeFolder(spare, 0700));
    // Called before the case is prepared, as it also creates the parent folder in which some cases
    // place their link or file.
    const QString profileLocks = profileLockFolder();
    if (!c.prepare(runtimeFolder(), profileLocks, spare))
        GTEST_SKIP() << "cannot be set up without root";

    const QString segmentKey = key();
    KSharedMemoryFileWrapper wrapper(segmentKey, 4096, nullptr);
    KSharedMemoryFile *memory = wrapper.sharedMemory();
    if (c.place == LockPlace::Refused) {
        EXPECT_EQ(memory, nullptr);
        // The wrapper yields only a null pointer, so a bare object is needed to see the reason.
        KSharedMemoryFile probe(segmentKey);
        EXPECT_FALSE(probe.create(4096));
        EXPECT_EQ(probe.error(), KSharedMemoryFile::PermissionDenied);
        EXPECT_EQ(probe.errorString(),
                  QStringLiteral("KSharedMemoryFilePrivate::initKey: unable to set key on lock"));
        // The lock comes before the data file: when it is refused, not even an empty file may
        // appear under the key.
        EXPECT_FALSE(QFile::exists(segmentKey)) << "nothing was opened without a lock";
        // In the cases without a link this folder doesn't exist and counts as empty, so the check
        // holds for them too.
        EXPECT_TRUE(QDir(spare + QStringLiteral("/target")).isEmpty()) << "no lock file through the link";
        EXPECT_TRUE(logText().contains(QStringLiteral("KSharedMemoryFilePrivate::initKey lock refused")));
        return;
    }
    ASSERT_NE(memory, nullptr);
    ASSERT_TRUE(memory->lock());
    const QString expected = (c.place == LockPlace::Runtime ? runtimeFolder() : profileLocks) +
                             QLatin1Char('/') + lockFileName(segmentKey);
    EXPECT_TRUE(QFile::exists(expected)) << expected.toStdString();
    // A lock file there would depend on each process's temporary folder, and two processes with
    // different ones would not exclude each other.
    EXPECT_TRUE(QDir(m_root.tempDir()).entryList(QDir::Files).isEmpty()) << "nothing in the temporary folder";
    if (c.place == LockPlace::Profile) {
        EXPECT_EQ(modeOf(profileLocks), 0700);
        // A runtime folder that was passed over must stay untouched, or the lock could lie in two
        // places.
        EXPECT_FALSE(QFile::exists(runtimeFolder() + QLatin1Char('/') + lockFileName(segmentKey)));
    }
    EXPECT_TRUE(memory->unlock());
}

TEST_F(SharedMemoryFileTest, ALinkInThePlaceOfTheLockFileIsRefused)
{
    const QString segmentKey = key();
    const QString target = m_root.path() + QStringLiteral("/elsewhere");
    // The link sits exactly where the lock file would be made, and its target doesn't exist.
    // Following it would create that target, which is what the last expectation looks for.
    ASSERT_TRUE(linkTo(target, runtimeFolder() + QLatin1Char('/') + lockFileName(segmentKey)));
    KSharedMemoryFile memory(segmentKey);
    EXPECT_FALSE(memory.create(4096));
    EXPECT_EQ(memory.error(), KSharedMemoryFile::PermissionDenied);
    EXPECT_FALSE(memory.attach());
    // No segment exists here, yet the error is not NotFound: attach() too checks the lock before
    // it looks for the mapping.
    EXPECT_EQ(memory.error(), KSharedMemoryFile::PermissionDenied);
    EXPECT_FALSE(QFile::exists(target));
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedMemoryFileLockFolder, ::testing::ValuesIn(kLockFolderCases),
                         [](const ::testing::TestParamInfo<LockFolderCase> &info) { return info.param.name; });

// ---- The lock across processes ----

struct ChildLockCase
{
    const char *name;
    bool runtimeFolder; // false: the children find the lock folder through the profile
};

void PrintTo(const ChildLockCase &c, std::ostream *os)
{
    *os << c.name;
}

class SharedMemoryFileChildLock : public SharedMemoryFileTest,
                                  public ::testing::WithParamInterface<ChildLockCase>
{
protected:
    // A child's environment with a temporary folder of its own.
    QProcessEnvironment childEnvironment(const QString &tempName, int lockMs = 0) const
    {
        // Starts from the current environment, so the children inherit the runtime folder set by
        // SetUp() unless it is removed below.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString temp = m_root.path() + QLatin1Char('/') + tempName;
        QDir().mkpath(temp);
        environment.insert(QStringLiteral("TMPDIR"), temp);
        environment.insert(QStringLiteral("TMP"), temp);
        if (!GetParam().runtimeFolder) {
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            // Leads the children to this test's profile, so that they arrive at the same lock
            // folder as the parent.
            environment.insert(QStringLiteral("KFABRO_HOST_ROOT"), m_root.profileDir());
        }
        // With the default of 0 the variable isn't set at all, and the child keeps whatever limit
        // it has.
        if (lockMs > 0)
            environment.insert(QStringLiteral("SHARED_MEMORY_FILE_PROBE_LOCK_MS"), QString::number(lockMs));
        return environment;
    }
};

TEST_P(SharedMemoryFileChildLock, ExcludesAProcessWithAnotherTemporaryFolder)
{
    // The parent has to drop the variable as well, and before its wrapper is made; otherwise it
    // would lock in the runtime folder while the children lock in the profile.
    if (!GetParam().runtimeFolder)
        qunsetenv("XDG_RUNTIME_DIR");
    const QString segmentKey = key();
    KSharedMemoryFileWrapper wrapper(segmentKey, 4096, nullptr);
    KSharedMemoryFile *memory = wrapper.sharedMemory();
    ASSERT_NE(memory, nullptr);
    ASSERT_TRUE(memory->lock());
    std::memcpy(memory->data(), "original", 8);
    ASSERT_TRUE(memory->unlock());
    const QStringList write{segmentKey, QStringLiteral("4096"), QStringLiteral("write"), QStringLiteral("intruder")};

    ProbeProcess holder({segmentKey, QStringLiteral("4096"), QStringLiteral("hold")}, childEnvironment("tmpA"));
    ASSERT_TRUE(holder.waitFor("locked"));
    {
        // It cannot even make its wrapper while the other holds the lock.
        ProbeProcess writer(write, childEnvironment("tmpB", 300));
        // "invalid" is the child's word for a wrapper without a segment. Its limit of 300 ms keeps
        // this expected failure short.
        EXPECT_EQ(writer.finish(), QByteArray("invalid\n"));
    }
    EXPECT_EQ(QByteArray(static_cast<const char *>(memory->data()), 8), QByteArray("original"));
    EXPECT_FALSE(memory->lock()) << "nor can we, with a third temporary folder";

    holder.process().kill();
    ASSERT_TRUE(holder.process().waitForFinished(10000));
    ProbeProcess writer(write, childEnvironment("tmpB"));
    // The same command as before now succeeds, which shows that the held lock stopped it earlier
    // and not its different temporary folder.
    EXPECT_EQ(writer.finish(), QByteArray("valid\n"));
    EXPECT_EQ(QByteArray(static_cast<const char *>(memory->data()), 8), QByteArray("intruder"));
}

const ChildLockCase kChildLockCases[] = {
    {"InTheRuntimeFolder", true},
    {"InTheProfile", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SharedMemoryFileChildLock, ::testing::ValuesIn(kChildLockCases),
                         [](const ::testing::TestParamInfo<ChildLockCase> &info) { return info.param.name; });

TEST_F(SharedMemoryFileTest, EveryOneOfADozenProcessesStartedAtOnceGetsTheSharedState)
{
    const int count = 12;
    const QString segmentKey = key();
    KSharedMemoryFileWrapper wrapper(segmentKey, 4096, nullptr);
    KSharedMemoryFile *memory = wrapper.sharedMemory();
    ASSERT_NE(memory, nullptr);
    // These 4 bytes are the counter that the children raise, so it must be 0 before they start.
    std::memset(memory->data(), 0, 4);

    // Each makes its wrapper while we hold the lock beyond its time limit, so
    // every first try fails; once we let go, all ask again at the same time.
    ASSERT_TRUE(memory->lock());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SHARED_MEMORY_FILE_PROBE_LOCK_MS"), QStringLiteral("200"));
    // Held by pointer because a ProbeProcess contains a QProcess, which can be neither copied nor
    // moved into a growing vector.
    std::vector<std::unique_ptr<ProbeProcess>> children;
    for (int i = 0; i < count; ++i)
        children.push_back(std::make_unique<ProbeProcess>(
            QStringList{segmentKey, QStringLiteral("4096"), QStringLiteral("count")}, environment));
    // Every child must have failed once before the lock is released. One that started late would
    // otherwise succeed at its first try and never print "invalid".
    for (auto &child : children)
        ASSERT_TRUE(child->waitFor("invalid\n"));
    ASSERT_TRUE(memory->unlock());
    for (auto &child : children)
        ASSERT_TRUE(child->send("go\n"));

    // The whole output is compared, so each child must show the failed try, the successful retry
    // and its count, in this order and nothing else.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(children[size_t(i)]->finish(), QByteArray("invalid\nvalid\ncounted\n")) << "child " << i;
    ASSERT_TRUE(memory->lock());
    quint32 counted = 0;
    std::memcpy(&counted, memory->data(), sizeof(counted));
    // Adding is a read followed by a write. If two children both read 5 without the lock, both
    // would write 6 and the total would end at 11 instead of 12.
    EXPECT_EQ(counted, quint32(count)) << "each added under the lock, none lost";
    EXPECT_TRUE(memory->unlock());
}


} // namespace
