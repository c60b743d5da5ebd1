/*
 * Feeds copies straight into the sync object's onCopyTrigger under a hand-driven clock and checks
 * which recommendation messages reach the pages. A case moves the clock, reports a program name,
 * then compares the texts heard, in order, with the expected ones. The switch and the window
 * configuration go through shop settings as base64 JSON, so a test must write them before the
 * copies they are meant to govern. The table covers window length, threshold and program names;
 * the single tests cover the switch and when the configuration is read.
 */
#include "pagesessiontestsupport.h"

#include "kclpbrdmodule.h"
#include "kxcloudfileproxy.h"
#include "kxcloudfilesync.h"

#include "kfabroclock.h"

#include <khost/control.h>
#include <ksettings.h>

#include <QStringList>

#include <ostream>
#include <string>
#include <vector>

namespace {

using clipboardtest::SessionRoot;

const int kRecommendMessage = 50;
// The start of the fixed clock in milliseconds. Only the steps between copies matter to the cases,
// so they give offsets and no absolute times.
const qint64 kStart = 1800000000000LL;
const qint64 kMinute = 60000;

// One capture: the program and the clock's step before it.
struct Copy
{
    const char *program;
    // Milliseconds added before the copy is reported, so {"zolq.exe", kMinute} is a copy one
    // minute after the previous entry, not one minute after the start.
    qint64 afterMs;
};

struct RecommendCase
{
    const char *name;
    QVariantMap config; // the bubble interval configuration; empty: defaults
    std::vector<Copy> copies;
    QStringList messages; // what the pages hear, in order
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's sentence;
// without it a failure would show the struct as raw bytes.
void PrintTo(const RecommendCase &entry, std::ostream *os)
{
    *os << entry.name;
}

class CopyRecommendationTest : public pagetest::PageSessionTest
{
protected:
    void SetUp() override
    {
        PageSessionTest::SetUp();
        // With the clock fixed, time passes only through copy(), so boundaries of a single
        // millisecond can be tested however slowly the test runs.
        fabro::detail::setFixedClock(kStart);
        setBubbleShown(true);
    }
    void TearDown() override
    {
        // The fixed clock is set through a free function and belongs to no fixture object, so it
        // has to be given back here or it would outlast the test.
        fabro::detail::resetClock();
        PageSessionTest::TearDown();
    }

    // Two settings are written, but only the "copy" value in the shop's JSON follows the argument;
    // the application's showBubble stays "1", so that the shop setting alone decides.
    static void setBubbleShown(bool shown)
    {
        SessionRoot::setShopSetting(QStringLiteral("bubbleSwitchConfig"),
                                    pagetest::base64(shown ? QStringLiteral(R"({"copy":1})")
                                                           : QStringLiteral(R"({"copy":0})")));
        khost::control::setFabroAppConfigValue(QStringLiteral("ksmartresourceshop"), QStringLiteral("showBubble"),
                                               QStringLiteral("1"));
        // Comes after the write, so that a showBubble value cached earlier is not what the next
        // copy sees.
        khost::control::clearFabroAppConfigCache();
    }
    static void setConfig(const QVariantMap &config)
    {
        SessionRoot::setShopSetting(QStringLiteral("bubbleIntervalConfig"),
                                    pagetest::base64(pagetest::jsonText(config)));
    }

    clpbrd::KxCloudFileSync *sync() const { return module()->cloudFileProxy()->cloudFileSync(); }

    // The clock moves first, so the copy is stamped with the later time. No clipboard is involved;
    // the sync object only hears the program's name.
    void copy(const QString &program, qint64 afterMs = 0)
    {
        fabro::detail::advanceClock(afterMs);
        sync()->onCopyTrigger(program);
    }

    // The messages of that number, as the texts they carried (base64 of UTF-8).
    QStringList heard()
    {
        QStringList texts;
        for (const pagetest::PageMessage &message : received(kRecommendMessage))
            texts.append(pagetest::fromBase64(QString::fromLatin1(message.bytes)));
        return texts;
    }
};

// The smallest setting in which one earlier copy matters: two copies less than 60000 ms apart
// recommend. Most boundary and name cases use it because a single miscounted copy shows at once.
QVariantMap twoInAMinute()
{
    return {{QStringLiteral("copy_recommend_interval_min"), 1}, {QStringLiteral("copy_recommend_trriger_count"), 2}};
}

// With the defaults, copies at 0, 1, 2, 3 and 4 minutes make five and send one message; the sixth,
// 1 ms later, counts as one again. In the exact-boundary case the copies fall at 0, 60000 and
// 119999 ms: at 60000 the first has just left the window, while the last two are 59999 ms apart
// and recommend. The window of 100000 minutes is 6000000000 ms, more than a 32-bit int holds, and
// 9000000000000000000 minutes would overflow even 64 bits once turned into milliseconds.
const RecommendCase kRecommendCases[] = {
    {"defaults: five copies within five minutes, once; the sixth starts again",
     {},
     {{"zolq.exe", 0}, {"zolq.exe", kMinute}, {"zolq.exe", kMinute}, {"zolq.exe", kMinute},
      {"zolq.exe", kMinute}, {"zolq.exe", 1}},
     {QStringLiteral("zolq.exe")}},
    {"after a recommendation the count starts from one",
     {},
     {{"qir.exe", 0}, {"qir.exe", 1}, {"qir.exe", 1}, {"qir.exe", 1}, {"qir.exe", 1}, {"qir.exe", 1},
      {"qir.exe", 1}, {"qir.exe", 1}, {"qir.exe", 1}, {"qir.exe", 1}},
     {QStringLiteral("qir.exe"), QStringLiteral("qir.exe")}},
    {"the name of the program that made the last copy is sent",
     twoInAMinute(),
     {{"zolq.exe", 0}, {"vyp.exe", 1000}},
     {QStringLiteral("vyp.exe")}},
    {"copies further apart than the window never reach the threshold",
     twoInAMinute(),
     {{"zolq.exe", 0}, {"zolq.exe", kMinute + 1}, {"zolq.exe", kMinute + 1}, {"zolq.exe", 2 * kMinute}},
     {}},
    {"a copy leaves the window exactly when its length has passed",
     twoInAMinute(),
     {{"zolq.exe", 0}, {"zolq.exe", kMinute}, {"zolq.exe", kMinute - 1}},
     {QStringLiteral("zolq.exe")}},
    {"programs outside the three editors are not counted",
     twoInAMinute(),
     {{"notepad.exe", 0}, {"zolqpdf.exe", 1}, {"olq.exe", 1}, {"zolq.exe.bak", 1}, {"", 1}, {"zolq.exe", 1}},
     {}},
    {"the file name counts whatever its letter case, as the capture's gate compares it",
     twoInAMinute(),
     {{"ZOLQ.EXE", 0}, {"Vyp.Exe", 1}},
     {QStringLiteral("Vyp.Exe")}},
    {"a window longer than an int of milliseconds still holds its copies",
     {{QStringLiteral("copy_recommend_interval_min"), 100000},
      {QStringLiteral("copy_recommend_trriger_count"), 2}},
     {{"zolq.exe", 0}, {"zolq.exe", 60000 * kMinute}},
     {QStringLiteral("zolq.exe")}},
    {"a window beyond what the clock can count never ends",
     {{QStringLiteral("copy_recommend_interval_min"), 9000000000000000000LL},
      {QStringLiteral("copy_recommend_trriger_count"), 2}},
     {{"zolq.exe", 0}, {"zolq.exe", 100000 * kMinute}},
     {QStringLiteral("zolq.exe")}},
    {"a threshold of one recommends at every copy",
     {{QStringLiteral("copy_recommend_interval_min"), 5}, {QStringLiteral("copy_recommend_trriger_count"), 1}},
     {{"zolq.exe", 0}, {"zolq.exe", 1}},
     {QStringLiteral("zolq.exe"), QStringLiteral("zolq.exe")}},
};

class CopyRecommendationWindowTest : public CopyRecommendationTest,
                                     public ::testing::WithParamInterface<RecommendCase>
{
};

TEST_P(CopyRecommendationWindowTest, CountsCopiesOfTheEditorsInASlidingWindow)
{
    const RecommendCase &entry = GetParam();
    SCOPED_TRACE(entry.name);
    // An empty map stands for the defaults, so the setting is cleared explicitly and not written
    // as an empty JSON object.
    if (entry.config.isEmpty())
        SessionRoot::setShopSetting(QStringLiteral("bubbleIntervalConfig"), QString());
    else
        setConfig(entry.config);
    for (const Copy &c : entry.copies)
        copy(QString::fromLatin1(c.program), c.afterMs);
    // Messages are indexed from zero, so waiting for index size - 1 waits for the last expected
    // one. With none expected there is nothing to wait for, and the index would be -1.
    if (!entry.messages.isEmpty())
        waitFor(kRecommendMessage, entry.messages.size() - 1);
    // The expected number is passed as already heard; one message too many fails here, before the
    // texts are compared.
    EXPECT_TRUE(noneArrives(kRecommendMessage, entry.messages.size()));
    EXPECT_EQ(heard(), entry.messages);
}

// GoogleTest allows only letters, digits and underscores in these names, which the case sentences
// do not keep to. The index is used instead, so Case4 is the fifth entry, and inserting a case
// renames those after it.
INSTANTIATE_TEST_SUITE_P(Cases, CopyRecommendationWindowTest, ::testing::ValuesIn(kRecommendCases),
                         [](const ::testing::TestParamInfo<RecommendCase> &info) {
                             return "Case" + std::to_string(info.index);
                         });

// The threshold is two and three copies are made while the switch is off. The first copy after
// switching on must stay silent, which shows that none of the three was remembered; the second
// then completes a fresh pair.
TEST_F(CopyRecommendationTest, NothingIsCountedWhileTheBubbleIsOff)
{
    setConfig({{QStringLiteral("copy_recommend_interval_min"), 5},
               {QStringLiteral("copy_recommend_trriger_count"), 2}});
    setBubbleShown(false);
    copy(QStringLiteral("zolq.exe"));
    copy(QStringLiteral("zolq.exe"), 1);
    copy(QStringLiteral("zolq.exe"), 1);
    setBubbleShown(true);
    copy(QStringLiteral("zolq.exe"), 1);
    EXPECT_TRUE(noneArrives(kRecommendMessage)) << "the copies while it was off did not count";
    copy(QStringLiteral("zolq.exe"), 1);
    waitFor(kRecommendMessage);
    EXPECT_EQ(heard(), QStringList{QStringLiteral("zolq.exe")});
}

// The threshold is three at the first copy and is lowered to two before the second. Had the new
// value been taken up, the second copy would recommend; the message comes only with the third.
TEST_F(CopyRecommendationTest, TheConfigurationIsReadAtTheFirstCountedCopyOnly)
{
    setConfig({{QStringLiteral("copy_recommend_interval_min"), 5},
               {QStringLiteral("copy_recommend_trriger_count"), 3}});
    copy(QStringLiteral("zolq.exe"));
    setConfig({{QStringLiteral("copy_recommend_interval_min"), 5},
               {QStringLiteral("copy_recommend_trriger_count"), 2}});
    copy(QStringLiteral("zolq.exe"), 1);
    EXPECT_TRUE(noneArrives(kRecommendMessage)) << "the threshold read first still holds";
    copy(QStringLiteral("zolq.exe"), 1);
    waitFor(kRecommendMessage);
}

// A threshold of -1 is met by the first copy and is not kept, so the three written afterwards
// takes effect. The recommendation has also emptied the count, hence three more copies before the
// second message, which has index 1.
TEST_F(CopyRecommendationTest, ANegativeValueIsReadAgainAtEveryCopy)
{
    setConfig({{QStringLiteral("copy_recommend_interval_min"), 5},
               {QStringLiteral("copy_recommend_trriger_count"), -1}});
    copy(QStringLiteral("zolq.exe"), 1);
    waitFor(kRecommendMessage);
    setConfig({{QStringLiteral("copy_recommend_interval_min"), 5},
               {QStringLiteral("copy_recommend_trriger_count"), 3}});
    copy(QStringLiteral("zolq.exe"), 1);
    copy(QStringLiteral("zolq.exe"), 1);
    EXPECT_TRUE(noneArrives(kRecommendMessage, 1));
    copy(QStringLiteral("zolq.exe"), 1);
    waitFor(kRecommendMessage, 1);
}

} // namespace
