#include <gtest/gtest.h>

#include "kfabrolog.h"
#include "ksharedmemoryfile.h"
#include "testsupport.h"

#include <ksettings.h>
#include <windows.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <cstring>

using fabro::detail::makePlatformSafeKey;

namespace {

class SharedMemoryFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KCommonSettings settings;
        settings.setValue(QStringLiteral("FabroLogEnc"), false);
        // The log fixes its folder when it is made: this test's temporary folder.
        KFabroLog::releaseInstance();
        fabro::detail::setSharedMemoryFileLockTimeout(200);
    }

    // A key (file path) of this test alone: lock files and mapping names are made from it.
    QString key(const char *name = "pluginLoader.ld") const
    {
        return m_root.path() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) +
               QLatin1Char('_') + QLatin1String(name);
    }

    static QString logText()
    {
        QFile file(KFabroLog::instance()->logFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    testsupport::TemporaryRoot m_root;
};

TEST(SharedMemoryFileNames, TheMappingNameComesFromTheMd5OfTheKey)
{
    KSharedMemoryFile memory(QStringLiteral("abc"));
    EXPECT_EQ(memory.nativeKey(),
              QStringLiteral("kipc_sharedmemoryfile_cdfbdfdefb349e67445488ae1fad84633400057e759a46fb3"));
    EXPECT_EQ(memory.nativeKey().size(), 71);
    EXPECT_EQ(memory.key(), QStringLiteral("abc"));
    EXPECT_EQ(makePlatformSafeKey(QString(), QStringLiteral("p_")), QString());
    EXPECT_EQ(makePlatformSafeKey(QStringLiteral("aZ-9_b"), QStringLiteral("p_")),
              QStringLiteral("p_aZb") + QLatin1String(QCryptographicHash::hash("aZ-9_b", QCryptographicHash::Sha1)
                                                          .toHex()));
    // An empty key still has a lock key, the MD5 of nothing.
    KSharedMemoryFile empty{QString()};
    EXPECT_EQ(empty.nativeKey(), makePlatformSafeKey(QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"),
                                                     QStringLiteral("kipc_sharedmemoryfile_")));
}

struct SystemErrorCase
{
    const char *name;
    unsigned code;
    KSharedMemoryFile::SharedMemoryError kind;
    const char *text;
};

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
    EXPECT_EQ(fabro::detail::sharedMemoryErrorOf(c.code, QStringLiteral("op"), text), c.kind);
    EXPECT_EQ(text, QString::fromLatin1(c.text));
}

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

class SharedMemoryFileCreateFailure : public SharedMemoryFileTest,
                                      public ::testing::WithParamInterface<CreateFailureCase>
{
};

TEST_P(SharedMemoryFileCreateFailure, IsFinalForTheWrapper)
{
    const CreateFailureCase &c = GetParam();
    const QString segmentKey = c.keyName ? key(c.keyName) : QString();
    KSharedMemoryFile memory(segmentKey);
    EXPECT_FALSE(memory.create(c.size));
    EXPECT_EQ(memory.error(), c.kind);
    EXPECT_EQ(memory.errorString(), QString::fromLatin1(c.text));
    EXPECT_FALSE(memory.isAttached());
    EXPECT_EQ(memory.data(), nullptr);

    KSharedMemoryFileWrapper wrapper(segmentKey, c.size, nullptr);
    EXPECT_EQ(wrapper.sharedMemory(), nullptr);
}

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
    KSharedMemoryFileWrapper first(segmentKey, 524288, nullptr);
    ASSERT_NE(first.sharedMemory(), nullptr);
    KSharedMemoryFile *one = first.sharedMemory();
    EXPECT_EQ(one->size(), 524288);
    EXPECT_EQ(QFile(segmentKey).size(), 524288) << "the file grew to the segment's size";

    KSharedMemoryFile probe(segmentKey);
    EXPECT_FALSE(probe.create(524288));
    EXPECT_EQ(probe.error(), KSharedMemoryFile::AlreadyExists);
    EXPECT_EQ(probe.errorString(), QStringLiteral("KSharedMemoryFile::create: already exists"));

    KSharedMemoryFileWrapper second(segmentKey, 524288, nullptr);
    ASSERT_NE(second.sharedMemory(), nullptr);
    KSharedMemoryFile *two = second.sharedMemory();
    EXPECT_NE(one->data(), two->data());
    ASSERT_TRUE(one->lock());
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

    EXPECT_FALSE(one->unlock()) << "nothing to unlock";
    EXPECT_EQ(one->error(), KSharedMemoryFile::NoError);

    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtWarningMsg)
                warnings.append(text);
        });
    ASSERT_TRUE(one->lock());
    EXPECT_TRUE(one->lock());
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, QStringList{QStringLiteral("KSharedMemoryFile::lock: already locked")});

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
    EXPECT_TRUE(logText().contains(QStringLiteral("error KSharedMemoryFile::attach lock not taken within 200 ms")))
        << logText().toStdString();

    ASSERT_TRUE(holder.sharedMemory()->unlock());
    EXPECT_TRUE(memory.attach());
}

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
        ASSERT_TRUE(holder.sharedMemory()->lock());
    }
    MEMORY_BASIC_INFORMATION info{};
    EXPECT_EQ(VirtualQuery(view, &info, sizeof(info)), 0u) << "the view went with its segment";
    EXPECT_TRUE(holder.sharedMemory()->unlock());
}

TEST_F(SharedMemoryFileTest, SettingAKeyKeepsOrReplacesTheSegment)
{
    const QString segmentKey = key();
    KSharedMemoryFile memory(segmentKey);
    ASSERT_TRUE(memory.create(4096));
    const QString nativeKey = memory.nativeKey();
    memory.setKey(segmentKey);
    EXPECT_TRUE(memory.isAttached());
    const QString other = key("other.ld");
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

class ProbeProcess
{
public:
    explicit ProbeProcess(const QStringList &arguments)
    {
        m_process.start(QStringLiteral(SHARED_MEMORY_FILE_PROBE), arguments);
    }
    ~ProbeProcess()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    // Reads the probe's output until it holds `text`.
    bool waitFor(const QByteArray &text)
    {
        while (!m_output.contains(text) && m_process.waitForReadyRead(10000))
            m_output += m_process.readAllStandardOutput();
        return m_output.contains(text);
    }
    QByteArray finish()
    {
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
    EXPECT_EQ(QByteArray(static_cast<const char *>(memory->data()), 11), QByteArray("by childent"));

    // The child holds the lock: ours is not taken in time; once it has died without
    // unlocking, the lock is free again.
    ProbeProcess holder({segmentKey, QStringLiteral("524288"), QStringLiteral("hold")});
    ASSERT_TRUE(holder.waitFor("locked"));
    EXPECT_FALSE(memory->lock());
    EXPECT_EQ(memory->error(), KSharedMemoryFile::LockError);
    holder.process().kill();
    ASSERT_TRUE(holder.process().waitForFinished(10000));
    EXPECT_TRUE(memory->lock());
    EXPECT_TRUE(memory->unlock());
}

} // namespace
