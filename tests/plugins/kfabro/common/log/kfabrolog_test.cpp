/*
 * Drives the log through its public interface and checks the bytes it leaves on disk: which lines
 * are written, how they are laid out and encrypted, when the file rotates, and that threads do not
 * mix their lines. The fixture's SetUp empties the log folder, drops the stored switches and key,
 * and releases the log instance. A test then stores the settings it needs, logs through
 * KFabroLog::instance() and reads the file back with contents() or lines(). Settings have to be
 * stored before the log call that is meant to see them.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include "kfabrolog.h"

#include <kaesencrypt.h>
#include <khost/control.h>
#include <ksettings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <thread>
#include <vector>

namespace {

// The log's path is fixed when the instance is made, so one root serves every
// test of this process; each test starts from an empty log folder.
testsupport::TemporaryRoot &root()
{
    // The object is never deleted, so the folder stays usable for whatever still runs while the
    // process exits.
    static auto *instance = new testsupport::TemporaryRoot;
    return *instance;
}

class KFabroLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Called for its side effect: the first call makes the temporary root before settings are
        // opened or a log is made.
        root();
        khost::control::setAppName(QStringLiteral("zolq"));
        // This also takes away a .bak file left by a rotation in an earlier test.
        QDir(root().tempDir() + QStringLiteral("/kfabrolog")).removeRecursively();
        QDir().mkpath(root().tempDir() + QStringLiteral("/kfabrolog"));
        KCommonSettings settings;
        // The keys are removed, not set to false, so that a test can meet the log's own defaults.
        // LinesAreEncryptedByDefaultAndDecryptWithTheStoredKey depends on FabroLogEnc being
        // absent.
        settings.remove(QStringLiteral("FabroLogSwitch"));
        settings.remove(QStringLiteral("FabroLogEnc"));
        settings.remove(QLatin1String(KFabroLog::logKeySetting()));
        // A new log, which reads its key anew.
        KFabroLog::releaseInstance();
    }

    static void setSetting(const char *key, bool value)
    {
        KCommonSettings settings;
        settings.setValue(QLatin1String(key), value);
    }

    static QString path() { return KFabroLog::instance()->logFilePath(); }

    // A missing file and an empty one both give an empty array. A test that must tell them apart
    // asks QFileInfo::exists.
    static QByteArray contents()
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Splits at '\n' only, so every entry keeps its '\r', which the tests match or chop off. The
    // empty piece after the last newline is dropped: "a\r\nb\r\n" gives "a\r" and "b\r", and an
    // empty file gives no entries.
    static QList<QByteArray> lines()
    {
        QByteArray data = contents();
        if (data.startsWith("\xEF\xBB\xBF"))
            data.remove(0, 3);
        QList<QByteArray> result = data.split('\n');
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }
};

TEST_F(KFabroLogTest, FileLivesInTheKfabrologFolderOfTheTemporaryFolderNamedForTheApplication)
{
    EXPECT_EQ(path(), root().tempDir() + QStringLiteral("/kfabrolog/kfabrozolq.log"));
}

TEST_F(KFabroLogTest, InfoLinesNeedTheSwitch)
{
    KFabroLog::instance()->log(QStringLiteral("quiet"), KFabroLog::Info);
    // With the switch absent, an Info line must not even create the file.
    EXPECT_FALSE(QFileInfo::exists(path()));
    // The log instance made above stays in use, so a log that already exists has to notice these
    // changes.
    setSetting("FabroLogSwitch", true);
    setSetting("FabroLogEnc", false);
    KFabroLog::instance()->log(QStringLiteral("loud"), KFabroLog::Info);
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines().first().endsWith(" info loud\r"));
}

TEST_F(KFabroLogTest, WarningLinesAreWrittenWithoutTheSwitch)
{
    setSetting("FabroLogEnc", false);
    KFabroLog::instance()->log(QStringLiteral("refused"), KFabroLog::Warning);
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines().first().endsWith(" log_test warning refused\r")) << lines().first().constData();
}

TEST_F(KFabroLogTest, PlainLinesHaveTimeModuleLevelAndTextAndEndInCrLf)
{
    setSetting("FabroLogEnc", false);
    KFabroLog::instance()->log(QStringLiteral("first"), KFabroLog::Error);
    KFabroLog::instance()->log(QStringLiteral("second"), 2);
    const QByteArray data = contents();
    EXPECT_TRUE(data.startsWith("\xEF\xBB\xBF"));
    // The byte order mark belongs to the file and not to a line, so the second write must not add
    // another.
    EXPECT_EQ(data.count("\xEF\xBB\xBF"), 1);
    EXPECT_EQ(data.count("\r\n"), 2);
    const QList<QByteArray> all = lines();
    ASSERT_EQ(all.size(), 2);
    // Matches for example "2024-03-01 12:00:00 log_test error first\r", from the first character
    // to the last.
    const QRegularExpression shape(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d log_test error first\\r$"));
    EXPECT_TRUE(shape.match(QString::fromUtf8(all[0])).hasMatch()) << all[0].constData();
    // An unknown level is written like an error, with an empty level word.
    EXPECT_TRUE(all[1].endsWith(" log_test  second\r")) << all[1].constData();
}

TEST_F(KFabroLogTest, LinesAreEncryptedByDefaultAndDecryptWithTheStoredKey)
{
    KFabroLog::instance()->log(QStringLiteral("secret text"), KFabroLog::Error);
    KFabroLog::instance()->log(QStringLiteral("more"), KFabroLog::Error);
    const QList<QByteArray> all = lines();
    // Two entries show that each line is encrypted by itself and that the cipher text holds no
    // newline of its own.
    ASSERT_EQ(all.size(), 2);
    EXPECT_FALSE(contents().contains("secret"));
    KCommonSettings settings;
    const QByteArray key = settings.value(QLatin1String(KFabroLog::logKeySetting())).toString().toUtf8();
    // SetUp removed any stored key, so these 32 bytes were made and stored by the log on its first
    // encrypted line.
    ASSERT_EQ(key.size(), 32);
    QByteArray plain;
    // chopped(1) drops the '\r' that lines() leaves, which is not part of the cipher text.
    ASSERT_TRUE(KAesEncrypt::aesDecryptCBCMode(key, QByteArray(16, '\0'),
                                               QString::fromLatin1(all[0].chopped(1)), plain));
    EXPECT_TRUE(plain.endsWith(" error secret text")) << plain.constData();
}

// An installed key is kept whatever length the AES helper takes; the key is
// read once per log, and each test starts a new one.
class KFabroLogKeyTest : public KFabroLogTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(KFabroLogKeyTest, AnInstalledKeyIsKeptAndEncryptsTheLines)
{
    QByteArray installed;
    ASSERT_TRUE(KAesEncrypt::generateAesKey(installed, GetParam()));
    {
        KCommonSettings settings;
        settings.setValue(QLatin1String(KFabroLog::logKeySetting()), QString::fromLatin1(installed));
    }
    KFabroLog::instance()->log(QStringLiteral("secret text"), KFabroLog::Error);
    EXPECT_EQ(KFabroLog::logKey(), installed);
    KCommonSettings settings;
    // Read back from the settings as well, because a log that put its own key in place of the
    // installed one would show here.
    EXPECT_EQ(settings.value(QLatin1String(KFabroLog::logKeySetting())).toString().toLatin1(), installed);
    const QList<QByteArray> all = lines();
    ASSERT_EQ(all.size(), 1);
    QByteArray plain;
    ASSERT_TRUE(KAesEncrypt::aesDecryptCBCMode(installed, QByteArray(16, '\0'),
                                               QString::fromLatin1(all[0].chopped(1)), plain));
    EXPECT_TRUE(plain.endsWith(" error secret text")) << plain.constData();
}

// The three key lengths AES defines, in bytes: 128, 192 and 256 bits.
INSTANTIATE_TEST_SUITE_P(AesKeyLengths, KFabroLogKeyTest, ::testing::Values(16, 24, 32));

TEST_F(KFabroLogTest, AKeyTheHelperRefusesIsNotReplaced)
{
    {
        KCommonSettings settings;
        settings.setValue(QLatin1String(KFabroLog::logKeySetting()), QStringLiteral("short"));
    }
    KFabroLog::instance()->log(QStringLiteral("secret text"), KFabroLog::Error);
    KCommonSettings settings;
    EXPECT_EQ(settings.value(QLatin1String(KFabroLog::logKeySetting())).toString(), QStringLiteral("short"));
    // Whether a line is written at all with an unusable key is left open, since contents() may be
    // empty; the text just must not appear in plain form.
    EXPECT_FALSE(contents().contains("secret"));
}

TEST_F(KFabroLogTest, RotationHappensAboveOneMebibyte)
{
    setSetting("FabroLogEnc", false);
    // The size before the write decides: a file of exactly 1048576 bytes still gets the line
    // appended, and one byte more moves it to the .bak.
    const struct
    {
        qint64 size;
        bool rotates;
    } cases[] = {{1048576, false}, {1048577, true}};
    for (const auto &c : cases) {
        // Both cases use the same log instance and the same paths, so the files of the first case
        // have to go first.
        QFile::remove(path());
        QFile::remove(path() + QStringLiteral(".bak"));
        {
            QFile old(path() + QStringLiteral(".bak"));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            // These 12 bytes are the size expected below when the backup is left alone.
            old.write("older backup");
        }
        {
            QFile file(path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(static_cast<int>(c.size), 'x'));
        }
        KFabroLog::instance()->log(QStringLiteral("next"), KFabroLog::Error);
        const QByteArray data = contents();
        if (c.rotates) {
            EXPECT_EQ(QFileInfo(path() + QStringLiteral(".bak")).size(), c.size);
            EXPECT_TRUE(data.startsWith("\xEF\xBB\xBF"));
            EXPECT_TRUE(data.endsWith(" next\r\n"));
            // The new file holds just the mark and one line.
            EXPECT_LT(data.size(), 200);
        } else {
            EXPECT_EQ(QFileInfo(path() + QStringLiteral(".bak")).size(), 12);
            EXPECT_GT(data.size(), c.size);
            // The filler was written without a mark, so one at the start would mean that the log
            // had begun a new file.
            EXPECT_FALSE(data.startsWith("\xEF\xBB\xBF"));
        }
    }
}

TEST_F(KFabroLogTest, ConcurrentWritersNeverInterleaveLines)
{
    setSetting("FabroLogEnc", false);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        writers.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                KFabroLog::instance()->log(QStringLiteral("writer%1 line%2").arg(t).arg(i), KFabroLog::Error);
        });
    }
    for (auto &writer : writers)
        writer.join();
    const QList<QByteArray> all = lines();
    // Four writers with 50 lines each. The pattern below is anchored only at its end, so it is
    // this count that shows no two lines were joined.
    ASSERT_EQ(all.size(), 200);
    const QRegularExpression shape(QStringLiteral(" error writer\\d line\\d+\\r$"));
    for (const QByteArray &line : all)
        EXPECT_TRUE(shape.match(QString::fromUtf8(line)).hasMatch()) << line.constData();
}

} // namespace
