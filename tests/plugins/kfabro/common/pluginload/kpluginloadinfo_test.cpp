/*
 * Checks how KPluginLoadInfo keeps trigger stamps, load stamps and version lists for each plug-in,
 * shares them as JSON in a memory segment and decides from them which related plug-ins to load.
 * The first tests read and write plain byte arrays, then a mapped file that another process
 * changes as well. The later ones cover trimming of the lists, the order of the switches and the
 * decision itself, mostly through tables of cases. The clock is fixed at kNowSecs, so an age in
 * seconds gives an exact stamp. Configuration goes through configure(), and cases that alter the
 * type table run in a process of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kfabroclock.h"
#include "kfabrolog.h"
#include "kfabropluginloadhelper.h"
#include "kpluginloadinfo.h"
#include "kpluginloadtypes.h"
#include "ksharedmemoryfile.h"
#include "testsupport.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <kpluginmanager.h>
#include <ksettings.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtEndian>

#include <cstring>
#include <functional>
#include <memory>

namespace control = khost::control;

namespace {

// Noon in local time. The log test compares local date strings, so its result does not depend on
// the time zone; one day earlier is 29 February, as 2024 is a leap year.
const qint64 kNowSecs = QDateTime(QDate(2024, 3, 1), QTime(12, 0)).toSecsSinceEpoch();
const qint64 kDay = 86400;

// Lets the tables below speak of plug-ins by number while the names come from the code under test.
QString plugin(int number)
{
    return pluginNameByNumber(QString::number(number));
}

// For example repeated(60, 10) stands for sixty triggers, all ten seconds old.
QList<qint64> repeated(int count, qint64 age)
{
    QList<qint64> ages;
    for (int i = 0; i < count; ++i)
        ages.append(age);
    return ages;
}

// Drops order and duplicates. A test that cares about duplicates must compare the size of the list
// as well, as the decision test does.
QSet<QString> asSet(const QStringList &list)
{
    return QSet<QString>(list.begin(), list.end());
}

// A segment of `size` bytes laid out as the state segment is.
QByteArray segmentWith(const QByteArray &text, int size, char filler = '\0')
{
    // The layout is eight bytes of little-endian length, then the text, then filler. A text of 50
    // bytes in a segment of 512 fills bytes 8 to 57. The caller must pass a size of at least the
    // text plus eight, because the copies do not check it.
    QByteArray segment(size, filler);
    const qint64 length = qToLittleEndian<qint64>(text.size());
    std::memcpy(segment.data(), &length, sizeof(length));
    std::memcpy(segment.data() + 8, text.constData(), static_cast<size_t>(text.size()));
    return segment;
}

// Takes the length from the header as it stands, so use it only after a write that succeeded.
QByteArray textOf(const QByteArray &segment)
{
    const qint64 length = qFromLittleEndian<qint64>(segment.constData());
    return segment.mid(8, static_cast<int>(length));
}

class PluginLoadInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QCoreApplication::setApplicationName(QStringLiteral("zolq"));
        // The clock counts milliseconds while the stamps are in seconds, hence the factor.
        fabro::detail::setFixedClock(kNowSecs * 1000);
        KCommonSettings settings;
        settings.setValue(QStringLiteral("FabroLogSwitch"), true);
        // logText() reads the file as plain text, so this has to be off.
        settings.setValue(QStringLiteral("FabroLogEnc"), false);
        // The log fixes its folder when it is made: this test's temporary folder.
        KFabroLog::releaseInstance();
    }
    // The fixed clock is not part of the fixture object and would otherwise stay in force for
    // later tests of the same process.
    void TearDown() override { fabro::detail::resetClock(); }

    // Clears the cache after the write, so that a value already read in this process does not hide
    // the new one.
    static void configure(const QString &group, const QString &key, const QString &value)
    {
        control::setFabroAppConfigValue(group, key, value);
        control::clearFabroAppConfigCache();
    }

    // Gives an empty string if the log cannot be opened, which then fails the contains() checks.
    static QString logText()
    {
        QFile file(KFabroLog::instance()->logFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Writes the stamps directly, past the window and the limit that recordTrigger() applies. They
    // are stored in the order given, so pass the youngest age first. The other fields of the entry
    // are kept, which lets setLoadStamp() be combined with it.
    static void setTriggers(KPluginLoadInfo &info, const QString &name, const QList<qint64> &ages)
    {
        QVariantMap entry = info.loaderInfo.value(name).toMap();
        QVariantList stamps;
        for (qint64 age : ages)
            stamps.append(kNowSecs - age);
        entry.insert(QStringLiteral("triggerStamps"), stamps);
        // value() gave a copy of the entry, so the changed map has to be put back.
        info.loaderInfo.insert(name, entry);
    }

    // Takes a stamp in seconds since the epoch, not an age as setTriggers() does. That way a case
    // can also name a time in the future.
    static void setLoadStamp(KPluginLoadInfo &info, const QString &name, qint64 stamp)
    {
        QVariantMap entry = info.loaderInfo.value(name).toMap();
        entry.insert(QStringLiteral("loadStamp"), stamp);
        info.loaderInfo.insert(name, entry);
    }

    testsupport::TemporaryRoot m_root;
};

// ---- The state on a plain byte array ----

TEST_F(PluginLoadInfoTest, AFreshSegmentReadsAsEmptyAndBecomesValidAtTheFirstWrite)
{
    const QByteArray segment(4096, '\0');
    KPluginLoadInfo info;
    // Filled beforehand to show that a failed read clears the old state instead of leaving it.
    info.version = 7;
    info.loaderInfo.insert(QStringLiteral("x"), QVariantMap());
    EXPECT_FALSE(info.readFrom(segment));
    EXPECT_EQ(info.version, 0u);
    EXPECT_TRUE(info.loaderInfo.isEmpty());

    info.recordTrigger(plugin(3));
    // writeTo() changes the bytes of the array in place although it is const. The tests on mapped
    // memory depend on this, as their array is only a view.
    ASSERT_TRUE(info.writeTo(segment));
    // The write sets the version. Until then it is 0, which marks a state that was not read from a
    // valid segment.
    EXPECT_EQ(info.version, 1u);
    KPluginLoadInfo again;
    ASSERT_TRUE(again.readFrom(segment));
    EXPECT_EQ(again.version, 1u);
    EXPECT_EQ(again.triggerCount(plugin(3)), 1);
    // Looks at the raw JSON as well, because the text is shared between processes and its keys are
    // part of the format.
    const QJsonObject json = QJsonDocument::fromJson(textOf(segment)).object();
    EXPECT_EQ(json.value(QStringLiteral("version")).toInt(), 1);
    EXPECT_EQ(json.value(QStringLiteral("loaderInfo"))
                  .toObject()
                  .value(plugin(3))
                  .toObject()
                  .value(QStringLiteral("triggerStamps"))
                  .toArray()
                  .first()
                  .toDouble(),
              double(kNowSecs));
}

struct ReadCase
{
    const char *name;
    QByteArray segment;
    // Whether the read must succeed. The valid segments contain an entry, so the test can also
    // judge the result by whether loaderInfo is empty.
    bool valid;
};

// gtest finds this by the argument type and prints the case name; without it a failure would show
// the raw bytes of the struct.
void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class PluginLoadInfoRead : public PluginLoadInfoTest, public ::testing::WithParamInterface<ReadCase>
{
};

TEST_P(PluginLoadInfoRead, AcceptsOnlyAWholeVersionOneState)
{
    const ReadCase &c = GetParam();
    KPluginLoadInfo info;
    // An entry from before the read, which must be gone afterwards whether the segment is valid or
    // not.
    info.loaderInfo.insert(QStringLiteral("stale"), QVariantMap());
    EXPECT_EQ(info.readFrom(c.segment), c.valid);
    EXPECT_EQ(info.version, c.valid ? 1u : 0u);
    EXPECT_EQ(info.loaderInfo.isEmpty(), !c.valid);
}

// Builds a valid segment and then overwrites only its length, so nothing else can be the reason
// for a refusal. In 512 bytes the longest possible text is 504, which makes 505 the first length
// that is too big.
QByteArray withLength(qint64 length, int size)
{
    QByteArray segment = segmentWith(R"({"version":1,"loaderInfo":{"a":{}}})", size);
    const qint64 header = qToLittleEndian(length);
    std::memcpy(segment.data(), &header, sizeof(header));
    return segment;
}

// Has to stay above kReadCases: both are initialised at start-up in the order in which they stand
// here.
const QByteArray kValidText = R"({"version":1,"loaderInfo":{"a":{"loadStamp":5}}})";

// The second case fills its segment to the last byte, which must still be accepted. HeaderOnly has
// the eight bytes of length and no room for text. A version that is absent is refused just like a
// different one.
const ReadCase kReadCases[] = {
    {"Valid", segmentWith(kValidText, 512), true},
    {"ValidFillingTheSegment", segmentWith(kValidText, kValidText.size() + 8), true},
    {"HeaderOnly", QByteArray(8, '\0'), false},
    {"ZeroLength", withLength(0, 512), false},
    {"NegativeLength", withLength(-5, 512), false},
    {"LengthBeyondTheSegment", withLength(505, 512), false},
    {"AnotherVersion", segmentWith(R"({"version":2,"loaderInfo":{"a":{}}})", 512), false},
    {"NoVersion", segmentWith(R"({"loaderInfo":{"a":{}}})", 512), false},
    {"NotJson", segmentWith("{\"version\":1,", 512), false},
    // Another program's state that names a key twice, as a fuzzer found it:
    // Qt's parser would leak the first list.
    {"RepeatedKey",
     segmentWith(R"({"loaderInfo":{"p":{"triggerStamps":[1700000],"triggerStamps":[1700000000000]}},"version":1})",
                 512),
     false},
};

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PluginLoadInfoRead, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase> &info) { return info.param.name; });

TEST_F(PluginLoadInfoTest, AnotherVersionIsReplacedByTheNextWrite)
{
    const QByteArray segment = segmentWith(R"({"version":2,"loaderInfo":{"old":{"loadStamp":1}}})", 512);
    KPluginLoadInfo info;
    // A state of another version is treated as no state: the read fails and leaves the object
    // empty, so the write below starts from nothing.
    EXPECT_FALSE(info.readFrom(segment));
    info.recordLoadStamp(QStringLiteral("new"));
    ASSERT_TRUE(info.writeTo(segment));
    KPluginLoadInfo again;
    ASSERT_TRUE(again.readFrom(segment));
    // Only the new key is left, so the old entry was replaced and not merged.
    EXPECT_EQ(again.loaderInfo.keys(), QStringList{QStringLiteral("new")});
}

TEST_F(PluginLoadInfoTest, AWriteLeavesTheBytesAfterTheTextAndRefusesWhatDoesNotFit)
{
    // A filler other than zero makes a stray write behind the text visible.
    const QByteArray segment(256, 'z');
    KPluginLoadInfo info;
    info.recordLoadStamp(QStringLiteral("a"));
    ASSERT_TRUE(info.writeTo(segment));
    const int used = 8 + textOf(segment).size();
    EXPECT_EQ(segment.mid(used), QByteArray(256 - used, 'z'));

    const QByteArray before(segment.constData(), segment.size()); // a copy of its own, not shared
    KPluginLoadInfo large;
    // One record of more than 300 characters cannot fit into 256 bytes.
    large.loaderInfo.insert(QStringLiteral("big"),
                            QVariantMap{{QStringLiteral("mockedLoadLists"), QVariantList{QString(300, QLatin1Char('v'))}}});
    EXPECT_FALSE(large.writeTo(segment)) << "not trimmed: short of the cap, but longer than the segment";
    EXPECT_EQ(segment, before);
    // A write that fails for lack of room also leaves the object as it was, so no record is lost
    // from it.
    EXPECT_EQ(large.loaderInfo.size(), 1);
}

// Each record holds about 200,000 characters. All three together exceed the cap, and after the
// removal of the first one the other two fit, so dropping stops there.
TEST_F(PluginLoadInfoTest, AnOverlongStateDropsWholeRecordsAlphabeticallyFirstFirst)
{
    KPluginLoadInfo info;
    const QVariantList versions{QString(200000, QLatin1Char('v'))};
    // Inserted out of order, so that the removal of a shows the order of the names and not that of
    // the insertion.
    for (const char *name : {"c", "a", "b"})
        info.loaderInfo.insert(QLatin1String(name), QVariantMap{{QStringLiteral("historyLoadLists"), versions}});
    // Larger than the cap, so it is the cap that forces records out and not the end of the
    // segment.
    const QByteArray segment(kPluginLoaderStateSize + 1000, '\0');
    ASSERT_TRUE(info.writeTo(segment));
    // writeTo() also drops the records from the object itself, which afterwards matches what was
    // stored.
    EXPECT_EQ(info.loaderInfo.keys(), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_LE(textOf(segment).size(), kPluginLoaderStateSize);
    KPluginLoadInfo again;
    ASSERT_TRUE(again.readFrom(segment));
    EXPECT_EQ(again.loaderInfo.keys(), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
}

TEST_F(PluginLoadInfoTest, AReadFaultOfTheSegmentIsAFailure)
{
    // The segment's file is shortened by another program while it is mapped.
    const QString path = m_root.path() + QStringLiteral("/pluginLoader.ld");
    KSharedMemoryFileWrapper wrapper(path, kPluginLoaderStateSize, nullptr);
    KSharedMemoryFile *memory = wrapper.sharedMemory();
    ASSERT_NE(memory, nullptr);
    // A view without a copy: it shows the mapped memory itself and may be used only while the
    // wrapper lives.
    const QByteArray view = QByteArray::fromRawData(static_cast<const char *>(memory->data()), memory->size());
    KPluginLoadInfo info;
    info.recordTrigger(plugin(3));
    ASSERT_TRUE(info.writeTo(view));
    // Shows that the same view can be read before the file is cut, so the failure below comes from
    // the resize.
    ASSERT_TRUE(KPluginLoadInfo().readFrom(view));

    // The mapping stays but there is no file content behind it any more. Touching it raises a
    // fault, which readFrom() and writeTo() have to turn into false instead of ending the process.
    ASSERT_TRUE(QFile::resize(path, 0));
    KPluginLoadInfo faulted;
    EXPECT_FALSE(faulted.readFrom(view));
    EXPECT_TRUE(faulted.loaderInfo.isEmpty());
    EXPECT_FALSE(info.writeTo(view)) << "a write that faults fails as well";
}

TEST_F(PluginLoadInfoTest, TheStateIsSharedWithAWrapperInAChildProcess)
{
    const QString path = m_root.path() + QStringLiteral("/pluginLoader.ld");
    KSharedMemoryFileWrapper wrapper(path, kPluginLoaderStateSize, nullptr);
    KSharedMemoryFile *memory = wrapper.sharedMemory();
    ASSERT_NE(memory, nullptr);
    const QByteArray view = QByteArray::fromRawData(static_cast<const char *>(memory->data()), memory->size());
    // The lock covers the whole sequence of read, change and write. Without it another process
    // could write in between, and its changes would be lost.
    ASSERT_TRUE(memory->lock());
    KPluginLoadInfo mine;
    mine.readFrom(view);
    mine.recordTrigger(plugin(3));
    ASSERT_TRUE(mine.writeTo(view));
    // Released before the child starts, as the child works on the same file.
    ASSERT_TRUE(memory->unlock());

    QProcess child;
    // The helper program gets the file, its size, a command and a plug-in name, and reports each
    // step on a line of its own.
    child.start(QStringLiteral(SHARED_MEMORY_FILE_PROBE),
                {path, QString::number(kPluginLoaderStateSize), QStringLiteral("trigger"), plugin(4)});
    ASSERT_TRUE(child.waitForFinished(30000));
    // The line valid shows that the child recognised the state written above; written shows that
    // it stored its own.
    EXPECT_EQ(child.readAllStandardOutput(), QByteArray("valid\nwritten\n"));

    ASSERT_TRUE(memory->lock());
    KPluginLoadInfo shared;
    // Read again from memory into a new object, so both counts below come from the segment.
    EXPECT_TRUE(shared.readFrom(view));
    ASSERT_TRUE(memory->unlock());
    EXPECT_EQ(shared.triggerCount(plugin(3)), 1) << "the child read ours before it wrote";
    EXPECT_EQ(shared.triggerCount(plugin(4)), 1);
}

// ---- Triggers and version lists ----

TEST_F(PluginLoadInfoTest, TriggersAreKeptNewestFirstInsideTheWindow)
{
    KPluginLoadInfo info;
    // One, six and eight days old. With the window of seven days the last one has expired, but
    // nothing removes it yet.
    setTriggers(info, plugin(3), {kDay, 6 * kDay, 8 * kDay});
    EXPECT_EQ(info.triggerCount(plugin(3)), 3) << "an old stamp stays until the plug-in is triggered again";
    info.recordTrigger(plugin(3));
    info.recordTrigger(plugin(3));
    const QVariantList stamps = info.loaderInfo.value(plugin(3)).toMap().value(QStringLiteral("triggerStamps")).toList();
    // Two new stamps plus those of one and six days. The one of eight days went when the plug-in
    // was triggered again.
    ASSERT_EQ(stamps.size(), 4);
    EXPECT_EQ(stamps[0].toLongLong(), kNowSecs);
    EXPECT_EQ(stamps[1].toLongLong(), kNowSecs) << "two triggers in one second both count";
    EXPECT_EQ(stamps[3].toLongLong(), kNowSecs - 6 * kDay);
    EXPECT_EQ(info.daysSinceLastTrigger(plugin(3)), 0);

    KPluginLoadInfo many;
    QList<qint64> ages;
    for (int i = 0; i < 60; ++i)
        ages.append(i);
    // Sixty stamps with ages from 0 to 59 seconds, more than the limit of fifty.
    setTriggers(many, plugin(4), ages);
    many.recordTrigger(plugin(4));
    EXPECT_EQ(many.triggerCount(plugin(4)), 50);
    // The new stamp takes the first place, so 49 old ones remain, with ages 0 to 48. The oldest
    // kept is therefore 48 seconds old.
    EXPECT_EQ(many.loaderInfo.value(plugin(4)).toMap().value(QStringLiteral("triggerStamps")).toList().last(),
              QVariant(kNowSecs - 48));
}

TEST_F(PluginLoadInfoTest, RecentTriggersHonourTheWindowAndTheMaximum)
{
    // The last two stamps are one second apart on either side of the limit: three days less one
    // second is inside the window, exactly three days is not. They are doubles because that is how
    // numbers come back from JSON.
    const QVariantList stamps{double(kNowSecs - 10), double(kNowSecs - 2 * kDay), double(kNowSecs - 3 * kDay + 1),
                              double(kNowSecs - 3 * kDay)};
    EXPECT_EQ(KPluginLoadInfo::recentTriggers(stamps, 3, 50).size(), 3);
    // The maximum keeps the front of the list, which holds the newest stamps.
    EXPECT_EQ(KPluginLoadInfo::recentTriggers(stamps, 3, 2), stamps.mid(0, 2));
    EXPECT_TRUE(KPluginLoadInfo::recentTriggers(stamps, 0, 50).isEmpty()) << "no stamp is younger than now";
    KPluginLoadInfo info;
    setTriggers(info, plugin(5), {3 * kDay + 5});
    // Only full days count, so three days and five seconds give 3.
    EXPECT_EQ(info.daysSinceLastTrigger(plugin(5)), 3);
    // A plug-in that was not triggered gives 0 too, the same as one triggered today. The number
    // alone does not tell the two apart.
    EXPECT_EQ(info.daysSinceLastTrigger(plugin(6)), 0);
}

// Stamps of another program's state beyond any real time, as a fuzzer found
// them (1.7e26 overflowed the conversion to an integer): they read as 0, long
// expired.
TEST_F(PluginLoadInfoTest, StampsBeyondAnyRealTimeReadAsLongExpired)
{
    const QByteArray text =
        R"({"loaderInfo":{"p":{"loadStamp":3400000000000,"triggerStamps":[170000000000061700000100000]}},"version":1})";
    KPluginLoadInfo info;
    ASSERT_TRUE(info.readFrom(segmentWith(text, 512)));
    // The stamp reads as 0, so the result is the number of days from the epoch to the fixed clock.
    EXPECT_EQ(info.daysSinceLastTrigger(QStringLiteral("p")), kNowSecs / kDay);
    const struct
    {
        const char *name;
        double stamp;
        // How many stamps a window of three days keeps. A stamp in the future counts as young and
        // is kept as long as it is within the accepted range; beyond that range it reads as 0 and
        // falls out.
        int kept;
    } cases[] = {
        {"far future", 1.7e26, 0},
        {"far past", -1.7e26, 0},
        {"just beyond the largest stamp", 2e15, 0},
        {"just below the largest stamp, in the future", 9.9e14, 1},
        {"now", double(kNowSecs), 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KPluginLoadInfo::recentTriggers({c.stamp}, 3, 50).size(), c.kept) << c.name;
}

TEST_F(PluginLoadInfoTest, VersionListsGrowByOneEntryPerEvent)
{
    KCoreApplication app;
    control::addPlugin(QStringLiteral("KFabroFont"), QStringLiteral("/f"), KPlugin::StateLoaded);
    KPlugin *host = app.getPluginMgr()->getPlugin(QStringLiteral("KFabroFont"));
    KPluginLoadInfo info;
    EXPECT_FALSE(info.addHistoryLoad(nullptr));
    // A plug-in without a version is refused, so no empty entry gets into the list.
    EXPECT_FALSE(info.addHistoryLoad(host)) << "no version yet";
    // The capital letter is deliberate: name and version are stored in lower case, as the key
    // kfabrofont and the value 12.1.a show.
    control::setPluginProp(QStringLiteral("KFabroFont"), QStringLiteral("version"), QStringLiteral("12.1.A"));
    EXPECT_TRUE(info.addHistoryLoad(host));
    // The same version again is added again. The list records events and is not a set of versions.
    EXPECT_TRUE(info.addHistoryLoad(host));
    EXPECT_TRUE(info.addMockedLoad(host));
    const QVariantMap entry = info.loaderInfo.value(QStringLiteral("kfabrofont")).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("historyLoadLists")).toList(),
              (QVariantList{QStringLiteral("12.1.a"), QStringLiteral("12.1.a")}));
    EXPECT_EQ(entry.value(QStringLiteral("mockedLoadLists")).toList(), QVariantList{QStringLiteral("12.1.a")});

    EXPECT_TRUE(info.isHistoryLoaded(QStringLiteral("KFabroFont")));
    EXPECT_TRUE(info.isMockedLoaded(QStringLiteral("KFabroFont")));
    // The check asks the host for the installed version and looks that up in the list, so an
    // update of the plug-in makes the old entry irrelevant.
    control::setPluginProp(QStringLiteral("KFabroFont"), QStringLiteral("version"), QStringLiteral("12.2"));
    EXPECT_FALSE(info.isHistoryLoaded(QStringLiteral("KFabroFont"))) << "another installed version";
    control::setPluginProp(QStringLiteral("KFabroFont"), QStringLiteral("version"), QStringLiteral("12.1.a"));
    // Without the plug-in manager there is no installed version to look up, so the answer is false
    // although the entry is still there.
    control::setPluginManagerLoaded(false);
    EXPECT_FALSE(info.isHistoryLoaded(QStringLiteral("KFabroFont")));
    control::setPluginManagerLoaded(true);
    // The stored key is in lower case, but the host is asked with the name as given and knows only
    // KFabroFont.
    EXPECT_FALSE(info.isHistoryLoaded(QStringLiteral("kfabrofont"))) << "the host does not know that name";
}

// ---- The switch ----

struct SwitchCase
{
    const char *name;
    bool developer;
    QList<QPair<QString, QString>> configuration; // "group/key" -> value
    // Whether the configuration service can be reached. Without it the preload is off, unless the
    // developer setting turns it on.
    bool configService;
    bool on;
};

void PrintTo(const SwitchCase &c, std::ostream *os)
{
    *os << c.name;
}

class PluginPreloadSwitch : public PluginLoadInfoTest, public ::testing::WithParamInterface<SwitchCase>
{
};

TEST_P(PluginPreloadSwitch, IsTestedInItsOrder)
{
    const SwitchCase &c = GetParam();
    KPluginsSettings settings;
    // Written for both values, so that a case does not depend on the default or on what was stored
    // before.
    settings.setValue(QStringLiteral("kfabrocommon/pluginLoaderDev"), c.developer);
    settings.sync();
    // Splits at the first slash: KFabroCommon/pluginLoader becomes the group KFabroCommon and the
    // key pluginLoader.
    for (const auto &entry : c.configuration)
        configure(entry.first.section(QLatin1Char('/'), 0, 0), entry.first.section(QLatin1Char('/'), 1), entry.second);
    control::setFabroAppConfigAvailable(c.configService);
    EXPECT_EQ(isPluginPreloadOn(plugin(3)), c.on);
}

const QString kTypeSwitch = QStringLiteral("KFabroCommon/pluginLoader_%fabro");
// This belongs to plugin(3), the one the test asks about. A case that sets the switch of another
// plug-in would change nothing.
const QString kOwnSwitch = QStringLiteral("kfabrofont/pluginLoader");

// Type switch and own switch must both be on, while the master switch counts as on unless it is
// set to 0. A value is read as a number: 2 is on, yes is off. The developer setting comes first
// and overrides even a master switch of 0.
const SwitchCase kSwitchCases[] = {
    {"AllDefaultsAreOff", false, {}, true, false},
    {"TypeAndPluginOn", false, {{kTypeSwitch, QStringLiteral("1")}, {kOwnSwitch, QStringLiteral("2")}}, true, true},
    {"TypeOnly", false, {{kTypeSwitch, QStringLiteral("1")}}, true, false},
    {"PluginOnly", false, {{kOwnSwitch, QStringLiteral("1")}}, true, false},
    {"MasterOff",
     false,
     {{QStringLiteral("KFabroCommon/pluginLoader"), QStringLiteral("0")},
      {kTypeSwitch, QStringLiteral("1")},
      {kOwnSwitch, QStringLiteral("1")}},
     true,
     false},
    {"NoNumberIsOff", false, {{kTypeSwitch, QStringLiteral("yes")}, {kOwnSwitch, QStringLiteral("1")}}, true, false},
    {"DeveloperOverride", true, {{QStringLiteral("KFabroCommon/pluginLoader"), QStringLiteral("0")}}, true, true},
    {"NoConfigurationService", false, {{kTypeSwitch, QStringLiteral("1")}, {kOwnSwitch, QStringLiteral("1")}}, false,
     false},
    {"DeveloperWithoutConfigurationService", true, {}, false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, PluginPreloadSwitch, ::testing::ValuesIn(kSwitchCases),
                         [](const ::testing::TestParamInfo<SwitchCase> &info) { return info.param.name; });

// ---- The decision ----

struct DecisionCase
{
    const char *name;
    // Number of the plug-in that was just triggered. It shares a type with the candidates and is
    // not a candidate itself, however often it was triggered.
    int trigger;
    // plug-in number -> ages of its stored triggers (seconds before now)
    QMap<int, QList<qint64>> triggers;
    // plug-in number -> its load stamp
    QMap<int, qint64> loadStamps;
    // A group such as #4 is replaced by the name of plug-in 4, so #4/pluginLoadCount sets its own
    // count.
    QList<QPair<QString, QString>> configuration; // "group/key" -> value
    QList<int> expected;
};

void PrintTo(const DecisionCase &c, std::ostream *os)
{
    *os << c.name;
}

class PluginLoadDecision : public PluginLoadInfoTest, public ::testing::WithParamInterface<DecisionCase>
{
};

// Builds the state of the case from scratch, asks needLoadPlugins() and compares the names without
// regard to their order.
TEST_P(PluginLoadDecision, NamesTheRelatedPluginsToLoad)
{
    const DecisionCase &c = GetParam();
    // A lambda, so that the same steps can run either in this process or in one of their own.
    const auto decide = [&] {
        for (const auto &entry : c.configuration) {
            const QString group = entry.first.section(QLatin1Char('/'), 0, 0);
            configure(group.startsWith(QLatin1Char('#')) ? plugin(group.mid(1).toInt()) : group,
                      entry.first.section(QLatin1Char('/'), 1), entry.second);
        }
        KPluginLoadInfo info;
        for (auto it = c.triggers.cbegin(); it != c.triggers.cend(); ++it)
            setTriggers(info, plugin(it.key()), it.value());
        for (auto it = c.loadStamps.cbegin(); it != c.loadStamps.cend(); ++it)
            setLoadStamp(info, plugin(it.key()), it.value());
        QSet<QString> expected;
        for (int number : c.expected)
            expected.insert(plugin(number));
        const QStringList result = info.needLoadPlugins(plugin(c.trigger));
        EXPECT_EQ(asSet(result), expected);
        EXPECT_EQ(result.size(), expected.size()) << "each candidate is tested once";
    };
    // The type table is built once per process, from the configuration of that
    // time: a case that configures it runs in a process of its own, which
    // leaves the built-in table to the others.
    const bool configuresTypes = std::any_of(c.configuration.cbegin(), c.configuration.cend(), [](const auto &entry) {
        // Matches the list of types as well as the definition of a single type, such as
        // KFabroCommon/%x. Both go into the table that is built only once.
        return entry.first == QLatin1String("KFabroCommon/pluginLoadTypes") ||
               entry.first.startsWith(QLatin1String("KFabroCommon/%"));
    });
    // Running such a case here would either find the table already built and ignore the
    // configuration, or leave a changed table to the cases that follow.
    if (configuresTypes)
        testsupport::inOwnProcess(decide);
    else
        decide();
}

// Without configuration the window is seven days, so a trigger six days old counts and one of
// eight does not. A negative own count falls back to the common one, which is three: two triggers
// fail and three pass. The load limit is in hours and is one by default, so a load 1800 seconds
// ago holds a plug-in back and one 3601 seconds ago does not. A limit of 0 lifts this, except for
// a load stamp in the future. A count of 0 is met even by an empty window.
const DecisionCase kDecisionCases[] = {
    {"EveryPluginTriggeredOnceRecently", 3, {{3, {0}}, {4, {kDay}}, {10, {6 * kDay}}, {19, {8 * kDay}}}, {}, {}, {4, 10}},
    {"TheTriggerIsNeverAResult", 2, {{2, {0, 0, 0}}, {5, {0}}}, {}, {}, {5}},
    {"NothingTriggeredNothingLoaded", 3, {}, {}, {}, {}},
    {"TheNeverPreloadPluginIsNeverDecided", 3, {{11, {0, 0, 0}}, {12, {0}}}, {}, {}, {12}},
    {"ACountOfZeroMakesEveryCandidateAHit", 3, {}, {},
     {{QStringLiteral("#4/pluginLoadCount"), QStringLiteral("0")},
      {QStringLiteral("#5/pluginLoadCount"), QStringLiteral("0")},
      {QStringLiteral("KFabroCommon/pluginLoadTypes"), QStringLiteral("%text")}},
     {4, 5}},
    {"ANegativeOwnCountTakesTheCommonOne", 3, {{4, {0, 0}}, {5, {0, 0, 0}}}, {},
     {{QStringLiteral("#4/pluginLoadCount"), QStringLiteral("-1")},
      {QStringLiteral("#5/pluginLoadCount"), QStringLiteral("-1")}},
     {5}},
    {"TheCommonCountIsConfigurable", 3, {{4, {0, 0}}}, {},
     {{QStringLiteral("#4/pluginLoadCount"), QStringLiteral("-1")},
      {QStringLiteral("KFabroCommon/pluginLoadCount"), QStringLiteral("2")}},
     {4}},
    {"OnlyTheFiftyNewestStampsCount", 3, {{4, repeated(60, 10)}}, {},
     {{QStringLiteral("#4/pluginLoadCount"), QStringLiteral("51")}}, {}},
    {"FiftyStampsReachACountOfFifty", 3, {{4, repeated(60, 10)}}, {},
     {{QStringLiteral("#4/pluginLoadCount"), QStringLiteral("50")}}, {4}},
    {"ADayWindowOfZeroIsEmpty", 3, {{4, {0}}, {5, {0}}}, {},
     {{QStringLiteral("#4/pluginLoadDay"), QStringLiteral("0")},
      {QStringLiteral("#5/pluginLoadDay"), QStringLiteral("0")},
      {QStringLiteral("#5/pluginLoadCount"), QStringLiteral("0")}},
     {5}},
    {"TheCommonWindowIsConfigurable", 3, {{4, {2 * kDay}}}, {},
     {{QStringLiteral("KFabroCommon/pluginLoadDay"), QStringLiteral("1")},
      {QStringLiteral("#4/pluginLoadDay"), QStringLiteral("-3")}},
     {}},
    {"ARecentLoadKeepsAPluginBack", 3, {{4, {0}}, {5, {0}}}, {{4, kNowSecs - 1800}, {5, kNowSecs - 3601}}, {}, {5}},
    {"ALoadLimitOfZeroSwitchesTheLimitOff", 3, {{4, {0}}}, {{4, kNowSecs}},
     {{QStringLiteral("KFabroCommon/pluginLoadLimit"), QStringLiteral("0")}}, {4}},
    {"ALongerLoadLimit", 3, {{4, {0}}}, {{4, kNowSecs - 5 * 3600}},
     {{QStringLiteral("KFabroCommon/pluginLoadLimit"), QStringLiteral("6")}}, {}},
    {"ALoadStampInTheFutureKeepsThePluginBack", 3, {{4, {0}}}, {{4, kNowSecs + 60}},
     {{QStringLiteral("KFabroCommon/pluginLoadLimit"), QStringLiteral("0")}}, {}},
    {"OnlyPluginsOfTheTriggersTypes", 3, {{4, {0}}, {10, {0}}}, {},
     {{QStringLiteral("KFabroCommon/pluginLoadTypes"), QStringLiteral("%text;%table")}}, {4}},
    {"APluginInTwoSharedTypesIsTestedOnce", 3, {{2, {0}}}, {},
     {{QStringLiteral("KFabroCommon/pluginLoadTypes"), QStringLiteral("%text;%template;%x")},
      {QStringLiteral("KFabroCommon/%x"), QStringLiteral("3;2")}},
     {2}},
    {"ATriggerOutsideEveryType", 21, {{4, {0}}}, {}, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PluginLoadDecision, ::testing::ValuesIn(kDecisionCases),
                         [](const ::testing::TestParamInfo<DecisionCase> &info) { return info.param.name; });

// The three candidates differ only in how far the host has loaded them. A report is expected for
// the loaded and the loading one, and none for plug-in 6, which is not loaded.
TEST_F(PluginLoadInfoTest, ALoadedCandidateBelowItsCountIsReportedNotReturned)
{
    KCoreApplication app;
    control::addPlugin(plugin(4), QStringLiteral("/p4"), KPlugin::StateLoaded);
    control::addPlugin(plugin(5), QStringLiteral("/p5"), KPlugin::StateLoading);
    control::addPlugin(plugin(6), QStringLiteral("/p6"), KPlugin::StateNotLoaded);
    for (int number : {4, 5, 6})
        configure(plugin(number), QStringLiteral("pluginLoadCount"), QStringLiteral("3"));
    KPluginLoadInfo info;
    // Two triggers against a count of three, so plug-in 4 would not be chosen on its own merits.
    setTriggers(info, plugin(4), {kDay, 2 * kDay});
    // Creates the helper before the events are cleared, so that the list below holds only what the
    // decision posts.
    ASSERT_NE(KFabroPluginLoadHelper::instance(), nullptr);
    control::clearPostedEvents();

    EXPECT_TRUE(info.needLoadPlugins(plugin(3)).isEmpty());
    EXPECT_EQ(KPluginManager::getInstance()->getPlugin(plugin(6))->state(), int(KPlugin::StateNotLoaded))
        << "the decision only asks";
    QHash<QString, QHash<QString, QString>> reports;
    for (const control::PostedEvent &event : control::postedEvents()) {
        // Keyed by plug-in name, so the key set shows which plug-ins were reported, but not how
        // often.
        if (event.name == QLatin1String("fabro_common_plugin_autoload"))
            reports.insert(event.params.value(QStringLiteral("plugin_name")), event.params);
    }
    EXPECT_EQ(asSet(reports.keys()), (QSet<QString>{plugin(4), plugin(5)}));
    const QHash<QString, QString> report = reports.value(plugin(4));
    EXPECT_EQ(report.value(QStringLiteral("plugin_from")), plugin(3));
    // Not the version of the plug-in, for which none was set here.
    EXPECT_EQ(report.value(QStringLiteral("version")), QStringLiteral("2"));
    EXPECT_EQ(report.value(QStringLiteral("plugin_type")), QStringLiteral("%fabro"));
    EXPECT_EQ(report.value(QStringLiteral("statistday")), QStringLiteral("7"));
    // The window of seven days contains both triggers; the limit of three beside it is the count
    // configured above.
    EXPECT_EQ(report.value(QStringLiteral("showcount")), QStringLiteral("2"));
    EXPECT_EQ(report.value(QStringLiteral("showlimit")), QStringLiteral("3"));
    EXPECT_EQ(report.value(QStringLiteral("loadlimit")), QStringLiteral("1"));
    // Days since the newest trigger, which is one day old.
    EXPECT_EQ(report.value(QStringLiteral("lastspan")), QStringLiteral("1"));
    // The list in the log starts with the newest stamp, the one of a day ago.
    EXPECT_TRUE(logText().contains(QStringLiteral("KPluginLoadInfo::needLoadPlugins timeLimit: triggerStamps: [") +
                                   QString::number(kNowSecs - kDay)))
        << logText().toStdString();
    // The same two stamps as local dates: one and two days before noon on 1 March.
    EXPECT_TRUE(logText().contains(QStringLiteral("triggerDateTime: [\"2024-02-29 12:00:00\",\"2024-02-28 12:00:00\"]"
                                                  " hitCount: 2 dayLimit: 7 countLimit: 3")));
}

// A mocked load is noted while the preload is switched off, in place of a real one. Once the
// switch is on the note no longer counts, so that the plug-in can really be loaded.
TEST_F(PluginLoadInfoTest, AMockedLoadCountsAsLoadedOnlyWhileTheSwitchIsOff)
{
    KCoreApplication app;
    control::addPlugin(plugin(4), QStringLiteral("/p4"));
    // The mocked load is stored with this version, and without one addMockedLoad() would have
    // nothing to note.
    control::setPluginProp(plugin(4), QStringLiteral("version"), QStringLiteral("1.0"));
    KPluginLoadInfo info;
    ASSERT_TRUE(info.addMockedLoad(KPluginManager::getInstance()->getPlugin(plugin(4))));
    EXPECT_TRUE(info.isMockedLoaded(plugin(4)));
    // The switch is off by default, so the mocked entry is enough here.
    EXPECT_TRUE(info.countsAsLoaded(plugin(4)));
    EXPECT_FALSE(info.isMockedLoaded(plugin(5))) << "unknown to the host";

    KPluginsSettings settings;
    // The developer setting alone turns the preload on, without the type switch or the plug-in's
    // own.
    settings.setValue(QStringLiteral("kfabrocommon/pluginLoaderDev"), true);
    settings.sync();
    EXPECT_FALSE(info.isMockedLoaded(plugin(4)));
    // The entry is still in the list; only its meaning changed with the switch.
    EXPECT_FALSE(info.countsAsLoaded(plugin(4)));
}

} // namespace
