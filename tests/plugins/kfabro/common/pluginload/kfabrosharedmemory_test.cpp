/*
 * Tests reading settings by group and key from a JSON text in a shared memory segment. The process
 * keeps one record holding the segment and a flag that lets it create the segment, so the fixture
 * resets both for each test. A read comes first and creates the segment, publish() then overwrites
 * it through a second handle, and later reads must see the new text. One test has another handle
 * create the segment beforehand instead.
 */
#include <gtest/gtest.h>

#include "kfabrosharedmemory.h"

#include <QByteArray>
#include <QSharedMemory>
#include <QTemporaryDir>

#include <cstring>

namespace {

// Qt names its segments from files in the temporary folder: a folder of this
// test keeps its "fabro_shared_memory" apart from other tests running meanwhile.
class FabroSharedMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldTmpDir = qgetenv("TMPDIR");
        // Must come before setKey() below, which works out the segment's name from the temporary
        // folder in force at that moment.
        qputenv("TMPDIR", m_dir.path().toLocal8Bit());
        // The record is the process's: each test meets it as a new process does,
        // with the segment's name in this test's folder.
        FabroSharedMemory &shared = fabroSharedMemory();
        shared.memory->setKey(QStringLiteral("fabro_shared_memory"));
        shared.mayCreate = true;
    }
    void TearDown() override
    {
        // While Qt's key file still exists: the last one to detach removes the segment.
        fabroSharedMemory().memory->detach();
        qputenv("TMPDIR", m_oldTmpDir);
    }

    // Another module of the suite writes the segment.
    static void publish(const QByteArray &bytes)
    {
        // Attaches without creating, so a read must have made the segment first. The assertions
        // leave just this helper; the calling test goes on after a failure.
        QSharedMemory writer(QStringLiteral("fabro_shared_memory"));
        ASSERT_TRUE(writer.attach());
        ASSERT_TRUE(writer.lock());
        // Zeroing the whole segment first ends a short text with a zero byte and leaves no tail of
        // a longer earlier one. Text beyond the segment's size is cut off.
        std::memset(writer.data(), 0, static_cast<size_t>(writer.size()));
        std::memcpy(writer.data(), bytes.constData(), static_cast<size_t>(qMin(bytes.size(), writer.size())));
        ASSERT_TRUE(writer.unlock());
    }

    QTemporaryDir m_dir;
    QByteArray m_oldTmpDir;
};

TEST_F(FabroSharedMemoryTest, TheFirstReadCreatesAnEmptySegmentThatOthersFillLater)
{
    EXPECT_EQ(readFabroSharedMemoryText(), QString());
    EXPECT_EQ(getFabroSharedMemoryValue(QStringLiteral("kfabrocore"), QStringLiteral("zolq_previewId")), QString());
    QSharedMemory probe(QStringLiteral("fabro_shared_memory"));
    ASSERT_TRUE(probe.attach(QSharedMemory::ReadOnly)) << "this process created the segment";
    EXPECT_GE(probe.size(), 1024);
    EXPECT_EQ(QByteArray(static_cast<const char *>(probe.constData()), 1024), QByteArray(1024, '\0'));
    // Creating the segment uses up the permission, so the flag has to be false after the first
    // read.
    EXPECT_FALSE(fabroSharedMemory().mayCreate);

    publish(R"({"kfabrocore":{"zolq_previewId":"true","zolq_initresource":1},"vuvora":{"beautifyAnalyse":"1"}})");
    EXPECT_EQ(getFabroSharedMemoryValue(QStringLiteral("kfabrocore"), QStringLiteral("zolq_previewId")),
              QStringLiteral("true"));
    // The JSON number 1 and the string "1" further down both come back as the text "1".
    EXPECT_EQ(getFabroSharedMemoryValue(QStringLiteral("kfabrocore"), QStringLiteral("zolq_initresource")),
              QStringLiteral("1"));
    EXPECT_EQ(getFabroSharedMemoryValue(QStringLiteral("vuvora"), QStringLiteral("beautifyAnalyse")),
              QStringLiteral("1"));
}

// One segment text with the lookup made in it; an empty value stands for a lookup that finds
// nothing.
struct ValueCase
{
    const char *name;
    const char *content;
    const char *group;
    const char *key;
    const char *value;
};

// GoogleTest finds this by argument type and prints the case's name instead of the struct's raw
// bytes.
void PrintTo(const ValueCase &c, std::ostream *os)
{
    *os << c.name;
}

// Each case runs as a test of its own, so the inherited SetUp and TearDown give it a fresh
// segment.
class FabroSharedMemoryValue : public FabroSharedMemoryTest, public ::testing::WithParamInterface<ValueCase>
{
};

TEST_P(FabroSharedMemoryValue, ReadsAsText)
{
    const ValueCase &c = GetParam();
    readFabroSharedMemoryText();
    publish(c.content);
    EXPECT_EQ(getFabroSharedMemoryValue(QLatin1String(c.group), QLatin1String(c.key)), QLatin1String(c.value));
}

// The names become part of the test names, so they must be unique and hold just letters and
// digits.
const ValueCase kValueCases[] = {
    {"TrueReadsAsTrue", R"({"g":{"k":true}})", "g", "k", "true"},
    {"FalseReadsAsFalse", R"({"g":{"k":false}})", "g", "k", "false"},
    {"NumberReadsAsItsText", R"({"g":{"k":1}})", "g", "k", "1"},
    {"StringAsItIs", R"({"g":{"k":"1"}})", "g", "k", "1"},
    {"MissingKey", R"({"g":{"k":"1"}})", "g", "other", ""},
    {"MissingGroup", R"({"g":{"k":"1"}})", "h", "k", ""},
    {"GroupThatIsNoObject", R"({"g":"k"})", "g", "k", ""},
    {"TextThatIsNoJson", "{not json", "g", "k", ""},
    {"JsonThatIsNoObject", R"(["g"])", "g", "k", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, FabroSharedMemoryValue, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase> &info) { return info.param.name; });

TEST_F(FabroSharedMemoryTest, ASegmentWithoutZeroByteEndsAtItsEnd)
{
    readFabroSharedMemoryText();
    QSharedMemory probe(QStringLiteral("fabro_shared_memory"));
    ASSERT_TRUE(probe.attach());
    const QByteArray head = R"({"g":{"k":")";
    const QByteArray tail = R"("}})";
    // Fills the text to exactly the segment's size: head has 11 bytes and tail 3, so a segment of
    // 1024 bytes would get 1010 of filler. No zero byte is left to stop the read.
    const QByteArray filler(probe.size() - head.size() - tail.size(), 'x');
    publish(head + filler + tail);
    EXPECT_EQ(readFabroSharedMemoryText().size(), probe.size());
    EXPECT_EQ(getFabroSharedMemoryValue(QStringLiteral("g"), QStringLiteral("k")), QString::fromLatin1(filler));
}

TEST_F(FabroSharedMemoryTest, ASegmentHeldByAnotherIsReadNotCreated)
{
    QSharedMemory other(QStringLiteral("fabro_shared_memory"));
    ASSERT_TRUE(other.create(64));
    // 15 characters of JSON and the literal's closing zero make 16 bytes.
    std::memcpy(other.data(), R"({"g":{"k":"v"}})", 16);
    EXPECT_EQ(getFabroSharedMemoryValue(QStringLiteral("g"), QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_TRUE(fabroSharedMemory().mayCreate) << "nothing was created";
}

} // namespace
