/*
 * Tests the filters that decide whether a clipboard change is worth capturing, first one by one
 * through check() and then as a chain. A simulated program makes the copies, and the filters judge
 * the formats, the sequence number, the fixed clock and the user's settings. For the chain, a run
 * is built from an owner object; its isFilter() is true when the filters let the copy through, and
 * otherwise logs the name of the first that rejects. The entry filter, the last sequence number
 * and the settings outlive a single check, so tests have to put them back.
 */
#include "kxmulticlipboardchangefilter.h"

#include "kfabroclock.h"
#include "storagetestsupport.h"
#include "testsupport.h"

#include <kplatform/control.h>
#include <kplatform/simulation.h>
#include <ksettings.h>

#include <gtest/gtest.h>

#include <ole2.h>
#include <windows.h>

#include <QtEndian>

#include <memory>
#include <string>
#include <vector>

using namespace clpbrd;
using kplatform::control::ClipboardData;

namespace {

// Fixed time in milliseconds, so that the differences in the protection cases are exact to the
// millisecond.
const qint64 kNow = 1700000000000;

// "Varnex Data Descriptor" as the spreadsheet writes it beside copied cells:
// a first record whose u16 at payload offset 2 is 0xD000, then the cell range
// record (tag 0xD000) with rows at 4 and 8 and columns at 12 and 14.
std::vector<unsigned char> cellRange(qint32 firstRow, qint32 lastRow, quint16 firstColumn, quint16 lastColumn,
                                     int rangePayload = 16, quint16 marker = 0xD000)
{
    // Two records, each with a 4-byte header: the first has 4 payload bytes, the second
    // rangePayload. With the default of 16 this makes 28 bytes.
    std::vector<unsigned char> bytes(4 + 4 + 4 + static_cast<size_t>(rangePayload), 0);
    unsigned char *at = bytes.data();
    qToLittleEndian<quint16>(0xC000, at);
    qToLittleEndian<quint16>(4, at + 2);
    // Payload offset 2 lies at byte 6, behind the 4-byte header.
    qToLittleEndian<quint16>(marker, at + 6);
    at += 8;
    qToLittleEndian<quint16>(0xD000, at);
    qToLittleEndian<quint16>(static_cast<quint16>(rangePayload), at + 2);
    at += 4;
    // A shorter payload has no room for all four fields: with 12 bytes, the columns at 12 and 14
    // would be written past the end of the vector.
    if (rangePayload >= 16) {
        qToLittleEndian<qint32>(firstRow, at + 4);
        qToLittleEndian<qint32>(lastRow, at + 8);
        qToLittleEndian<quint16>(firstColumn, at + 12);
        qToLittleEndian<quint16>(lastColumn, at + 14);
    }
    return bytes;
}

ClipboardData descriptor(const std::vector<unsigned char> &bytes)
{
    return ClipboardData::registered(u"Varnex Data Descriptor", bytes);
}

// An invalid QVariant removes the key, which lets a table row ask for "not set" as well as for a
// value.
void writeSetting(const QString &key, const QVariant &value)
{
    KPluginsSettings settings(QSettings::UserScope);
    if (value.isValid())
        settings.setValue(key, value);
    else
        settings.remove(key);
}

class ChangeFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::writePlainComponentLog();
        kplatform::control::resetSession();
        ASSERT_EQ(OleInitialize(nullptr), S_OK);
        m_application = std::make_unique<kplatform::control::SimulatedApplication>(
            u"zolq.exe", u"C:\\Program Files\\Zolq\\zolq.exe");
        fabro::detail::setFixedClock(kNow);
    }
    void TearDown() override
    {
        fabro::detail::resetClock();
        // The filters read these keys from the user's settings, so a value left behind would
        // change the outcome of the next test.
        for (const char *key : {"ksmartresourceshop/picklevel", "konlinetaskpane/copyProtectTime",
                                "ktavroresume/r_tempContent"})
            writeSetting(QLatin1String(key), QVariant());
        // The program goes before OLE is shut down, the reverse of the order in SetUp.
        m_application.reset();
        OleUninitialize();
        kplatform::control::resetSession();
    }

    // ASSERT_TRUE leaves only this helper: after a failed copy the test is marked as failed, but
    // its body runs on.
    void copy(const std::vector<ClipboardData> &formats) { ASSERT_TRUE(m_application->copy(formats)); }
    static ClipboardData text() { return ClipboardData::unicodeText(u"secret value"); }

    std::unique_ptr<kplatform::control::SimulatedApplication> m_application;
};

TEST_F(ChangeFilterTest, ThePrivacyMarkersKeepACopyOut)
{
    struct PrivacyCase
    {
        const char *name;
        std::u16string marker;
        std::vector<unsigned char> bytes;
        bool passes;
    };
    // The first two markers reject even when they carry a zero byte or no data.
    // CanIncludeInClipboardHistory is judged by its four-byte value: 0 rejects and 1 passes, while
    // two bytes are too few to form a value, so the copy passes.
    const PrivacyCase cases[] = {
        {"no marker", u"", {}, true},
        {"excluded from monitors", u"ExcludeClipboardContentFromMonitorProcessing", {0}, false},
        {"viewers to ignore", u"Clipboard Viewer Ignore", {}, false},
        {"not for the history", u"CanIncludeInClipboardHistory", {0, 0, 0, 0}, false},
        {"allowed in the history", u"CanIncludeInClipboardHistory", {1, 0, 0, 0}, true},
        {"a value too short to say no", u"CanIncludeInClipboardHistory", {0, 0}, true},
    };
    for (const PrivacyCase &row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<ClipboardData> formats = {text()};
        if (!row.marker.empty())
            formats.push_back(ClipboardData::registered(row.marker, row.bytes));
        copy(formats);
        EXPECT_EQ(KxClipboardPrivacyFilter().check(), row.passes);
    }
}

TEST_F(ChangeFilterTest, APrivateCopyIsDroppedFirstAndLoggedWithoutItsContent)
{
    copy({text(), ClipboardData::registered(u"Clipboard Viewer Ignore", {})});
    KxMultiClipboardChangeFilter owner;
    ASSERT_EQ(owner.filters().first()->name(), QStringLiteral("KxClipboardPrivacyFilter"));
    KxMultiClipboardChangeFilter run(owner);
    EXPECT_FALSE(run.isFilter());
    const QString log = testsupport::componentLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("KxMultiClipboardChangeFilter::isFilter fasle by KxClipboardPrivacyFilter")));
    // text() puts "secret value" on the clipboard, so copied content that leaked into the log
    // would show up here.
    EXPECT_FALSE(log.contains(QStringLiteral("secret")));
}

TEST_F(ChangeFilterTest, TheEntryFilterPassesOncePerRun)
{
    // This filter keeps state: the first check() uses up the pass, and reset() gives it back.
    KxClipBoardEntryFilter filter;
    EXPECT_TRUE(filter.check());
    EXPECT_FALSE(filter.check());
    filter.reset();
    EXPECT_TRUE(filter.check());
}

TEST_F(ChangeFilterTest, AnEmptyClipboardIsRejected)
{
    copy({});
    EXPECT_FALSE(KxClipboardEmptyFilter().check());
    copy({text()});
    EXPECT_TRUE(KxClipboardEmptyFilter().check());
}

TEST_F(ChangeFilterTest, TheModulesOwnPasteIsRejected)
{
    // The registered format beside the text is what gives the paste away; the text is the same in
    // the copy below that passes.
    copy({text(), ClipboardData::registered(u"IgnoreThisChange", {'n', 'u', 'l', 'l'})});
    EXPECT_FALSE(KxClipboardSelfPastFilter().check());
    copy({text()});
    EXPECT_TRUE(KxClipboardSelfPastFilter().check());
}

TEST_F(ChangeFilterTest, ASpreadsheetCopyOfMoreThan8000CellsIsRejected)
{
    struct LimitCase
    {
        const char *name;
        std::vector<unsigned char> bytes;
        bool passes;
    };
    // Both ends of a range count: rows 0 to 79 by columns 0 to 99 are 80 * 100 = 8000 cells, the
    // largest size that passes. A whole sheet has 1048576 * 16384 = 2^34 cells, which is 0 in 32
    // bits and would pass if the product were not held in a wider type. Where the range record is
    // too short or the first record has another marker, no size is known and the copy passes.
    const LimitCase cases[] = {
        {"80 rows by 100 columns", cellRange(0, 79, 0, 99), true},
        {"81 rows by 100 columns", cellRange(0, 80, 0, 99), false},
        {"one row of 8000 cells", cellRange(5, 5, 1, 8000), true},
        {"one row of 8001 cells", cellRange(5, 5, 1, 8001), false},
        {"a whole sheet does not wrap round", cellRange(0, 1048575, 0, 16383), false},
        {"a range record too short", cellRange(0, 80, 0, 99, 12), true},
        {"a first record of another kind", cellRange(0, 80, 0, 99, 16, 0x1234), true},
        {"a descriptor of nothing", {}, true},
    };
    for (const LimitCase &row : cases) {
        SCOPED_TRACE(row.name);
        copy({text(), descriptor(row.bytes)});
        EXPECT_EQ(isOverLimit(), !row.passes);
        EXPECT_EQ(KxClipboardLimitFilter().check(), row.passes);
    }
    // Without a descriptor there are no cells to count, so plain text is never over the limit.
    copy({text()});
    EXPECT_FALSE(isOverLimit());
}

TEST_F(ChangeFilterTest, TheSequenceNumberOfTheLastCaptureIsRejected)
{
    copy({text()});
    // The number is static and shared by all instances of the filter, which is why it is set to 0
    // again at the end.
    KxClipBoardSnFilter::setLastSequenceNumber(GetClipboardSequenceNumber());
    EXPECT_FALSE(KxClipBoardSnFilter().check());
    // The text is the same, but copying it again raises the sequence number, so it counts as a new
    // change.
    copy({text()});
    EXPECT_TRUE(KxClipBoardSnFilter().check());
    KxClipBoardSnFilter::setLastSequenceNumber(0);
}

TEST_F(ChangeFilterTest, AWebOfficeCopyIsRejected)
{
    copy({text(), ClipboardData::registered(u"Chromium Web Custom MIME Data Format", {1})});
    EXPECT_FALSE(KxClipboardWebOfficeFilter().check());
    // A source URL alone does not mark a copy as coming from a web office; the custom MIME format
    // above does.
    copy({text(), ClipboardData::registered(u"Chromium internal source URL", {1})});
    EXPECT_TRUE(KxClipboardWebOfficeFilter().check());
}

TEST_F(ChangeFilterTest, ACopyWithin3000MillisecondsOfTheProtectedOneIsRejected)
{
    struct ProtectCase
    {
        const char *name;
        QVariant protectedAt;
        bool passes;
    };
    // The distance counts in both directions and 3000 itself is still rejected, so a stored time
    // of kNow + 3000 rejects too and kNow + 3001 passes. A missing or non-numeric value means that
    // no protection applies.
    const ProtectCase cases[] = {
        {"2999 ms after", kNow - 2999, false},
        {"3000 ms after", kNow - 3000, false},
        {"3001 ms after", kNow - 3001, true},
        {"3000 ms before", kNow + 3000, false},
        {"3001 ms before", kNow + 3001, true},
        {"never protected", QVariant(), true},
        {"no number", QStringLiteral("soon"), true},
    };
    copy({text()});
    for (const ProtectCase &row : cases) {
        SCOPED_TRACE(row.name);
        writeSetting(QStringLiteral("konlinetaskpane/copyProtectTime"), row.protectedAt);
        EXPECT_EQ(KxClipboardProtectFilter().check(), row.passes);
    }
}

TEST_F(ChangeFilterTest, AtTheLowestLevelOnlyPageCopiesPass)
{
    struct MorvuCase
    {
        const char *name;
        QVariant pickLevel;
        bool marker;
        const char *resumeRecord;
        bool passes;
    };
    // A missing level acts like level 0. There a copy passes only with the MorvuMagic format or a
    // pending resume record, whose type is not looked at; from level 1 on neither is needed.
    const MorvuCase cases[] = {
        {"level 0, a document copy", 0, false, nullptr, false},
        {"no level set", QVariant(), false, nullptr, false},
        {"level 0, a Morvu page copy", 0, true, nullptr, true},
        {"level 0, a resume record pending", 0, false, "{\"type\":3}", true},
        {"level 0, any resume record key", 0, false, "{\"type\":0}", true},
        {"level 1", 1, false, nullptr, true},
        {"level 2", 2, false, nullptr, true},
    };
    for (const MorvuCase &row : cases) {
        SCOPED_TRACE(row.name);
        writeSetting(QStringLiteral("ksmartresourceshop/picklevel"), row.pickLevel);
        writeSetting(QStringLiteral("ktavroresume/r_tempContent"),
                     row.resumeRecord ? QVariant(QString::fromUtf8(row.resumeRecord)) : QVariant());
        std::vector<ClipboardData> formats = {text()};
        if (row.marker)
            formats.push_back(ClipboardData::registered(u"MorvuMagic", {'{', '}'}));
        copy(formats);
        EXPECT_EQ(KxClipboardMorvuFilter().check(), row.passes);
    }
}

TEST_F(ChangeFilterTest, TheChainRunsInItsOrderAndTheFirstRejectionIsLogged)
{
    KxMultiClipboardChangeFilter owner;
    QStringList names;
    for (IMultiClipFilter *filter : owner.filters())
        names << filter->name();
    // The order decides which name is logged when several filters would reject. Privacy comes
    // first, so a private copy is dropped before any other filter looks at it.
    EXPECT_EQ(names, (QStringList{"KxClipboardPrivacyFilter", "KxClipBoardEntryFilter", "KxClipboardEmptyFilter",
                                  "KxClipboardSelfPastFilter", "KxClipboardLimitFilter", "KxClipBoardSnFilter",
                                  "KxClipboardWebOfficeFilter", "KxClipboardProtectFilter",
                                  "KxClipboardMorvuFilter"}));

    // The last filter rejects plain text when no level is set; level 1 lets the second run below
    // reach the end of the chain.
    writeSetting(QStringLiteral("ksmartresourceshop/picklevel"), 1);
    copy({});
    {
        // The block ends this run before the next begins. Its end resets the entry filter, which
        // would otherwise reject the next run.
        KxMultiClipboardChangeFilter run(owner);
        EXPECT_FALSE(run.isFilter());
    }
    EXPECT_TRUE(testsupport::componentLogText().contains(
        QStringLiteral("KxMultiClipboardChangeFilter::isFilter fasle by KxClipboardEmptyFilter")));

    copy({text()});
    KxMultiClipboardChangeFilter run(owner);
    EXPECT_TRUE(run.isFilter());
    // A second pass before the run has ended meets the entry filter.
    EXPECT_FALSE(run.isFilter());
    EXPECT_TRUE(testsupport::componentLogText().contains(
        QStringLiteral("KxMultiClipboardChangeFilter::isFilter fasle by KxClipBoardEntryFilter")));
}

TEST_F(ChangeFilterTest, ARunsEndResetsTheEntryFilter)
{
    writeSetting(QStringLiteral("ksmartresourceshop/picklevel"), 1);
    copy({text()});
    KxMultiClipboardChangeFilter owner;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // The same copy passes in both rounds, so getting through the chain does not itself record
        // the sequence number as captured.
        KxMultiClipboardChangeFilter chain(owner);
        EXPECT_TRUE(chain.isFilter());
    }
}

} // namespace
