/*
 * Exercises the enumerator that KEnumFormatEtc::create makes from a list of formats: fetching,
 * skipping, cloning, copying of target devices and interface lookup. The fixture gives each test a
 * fresh enumerator over three formats. Its teardown expects that one reference is left and that
 * the module's live count is back where it began, so a test must release the clones and extra
 * references it makes.
 */
#include "kenumformatetc.h"

#include <kfc/kcomobject.h>

#include <ole2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Raises the module's count by one and takes it back, because the lowering call is the one that
// returns the number left.
long liveComObjects()
{
    lockModule();
    return unlockModule();
}

std::vector<FORMATETC> threeFormats()
{
    return {FORMATETC{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
            FORMATETC{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI},
            FORMATETC{CF_ENHMETAFILE, nullptr, DVASPECT_CONTENT, -1, TYMED_ENHMF}};
}

// The format ids that Next hands out one at a time from the position on.
std::vector<CLIPFORMAT> remainingFormats(IEnumFORMATETC *enumerator)
{
    std::vector<CLIPFORMAT> formats;
    FORMATETC format{};
    // Stops at the first answer other than S_OK, so the enumerator is left at its end and must be
    // reset before it is read again.
    while (enumerator->Next(1, &format, nullptr) == S_OK) {
        formats.push_back(format.cfFormat);
        // The target device Next returns belongs to the caller; for these formats it is null,
        // which CoTaskMemFree accepts.
        CoTaskMemFree(format.ptd);
    }
    return formats;
}

class EnumFormatEtcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_liveBefore = liveComObjects();
        m_enumerator = KEnumFormatEtc::create(threeFormats());
        ASSERT_NE(m_enumerator, nullptr);
    }
    void TearDown() override
    {
        if (m_enumerator) {
            EXPECT_EQ(m_enumerator->Release(), 0u);
        }
        EXPECT_EQ(liveComObjects(), m_liveBefore);
    }

    KEnumFormatEtc *m_enumerator = nullptr;
    long m_liveBefore = 0;
};

TEST_F(EnumFormatEtcTest, NextHandsOutWhatIsLeftAndSaysWhenItWasLessThanAsked)
{
    FORMATETC formats[10] = {};
    // Starts at a count that no call here can give, so a count left unwritten would show.
    ULONG fetched = 99;
    EXPECT_EQ(m_enumerator->Next(10, formats, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(formats[0].cfFormat, CF_UNICODETEXT);
    EXPECT_EQ(formats[1].cfFormat, CF_BITMAP);
    EXPECT_EQ(formats[2].cfFormat, CF_ENHMETAFILE);
    EXPECT_EQ(formats[2].tymed, static_cast<DWORD>(TYMED_ENHMF));
    EXPECT_EQ(formats[2].lindex, -1);

    fetched = 99;
    EXPECT_EQ(m_enumerator->Next(1, formats, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    ASSERT_EQ(m_enumerator->Reset(), S_OK);
    // Two of three can be had, so this is S_OK; exactly one is then left for the next call.
    EXPECT_EQ(m_enumerator->Next(2, formats, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(m_enumerator->Next(1, formats, nullptr), S_OK); // the count is optional
    EXPECT_EQ(formats[0].cfFormat, CF_ENHMETAFILE);
    // Asking for nothing needs no array, while asking for one without an array is refused.
    EXPECT_EQ(m_enumerator->Next(0, nullptr, nullptr), S_OK);
    EXPECT_EQ(m_enumerator->Next(1, nullptr, &fetched), E_INVALIDARG);
}

TEST_F(EnumFormatEtcTest, SkipMovesAtMostToTheEnd)
{
    struct Step
    {
        ULONG count;
        HRESULT expected;
        std::vector<CLIPFORMAT> left;
    };
    // Each step starts from a reset list of three: skipping 3 lands exactly on the end and still
    // succeeds, skipping 4 also stops there but says S_FALSE.
    const Step steps[] = {
        {0, S_OK, {CF_UNICODETEXT, CF_BITMAP, CF_ENHMETAFILE}},
        {2, S_OK, {CF_ENHMETAFILE}},
        {3, S_OK, {}},
        {4, S_FALSE, {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.count);
        ASSERT_EQ(m_enumerator->Reset(), S_OK);
        EXPECT_EQ(m_enumerator->Skip(step.count), step.expected);
        EXPECT_EQ(remainingFormats(m_enumerator), step.left);
    }
    ASSERT_EQ(m_enumerator->Reset(), S_OK);
    EXPECT_EQ(m_enumerator->Skip(2), S_OK);
    EXPECT_EQ(m_enumerator->Skip(2), S_FALSE); // one was left
}

TEST_F(EnumFormatEtcTest, ACloneStartsWhereItsOriginalStandsAndMovesOnItsOwn)
{
    FORMATETC format{};
    ASSERT_EQ(m_enumerator->Next(1, &format, nullptr), S_OK);
    IEnumFORMATETC *clone = nullptr;
    ASSERT_EQ(m_enumerator->Clone(&clone), S_OK);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, m_enumerator);
    // The fixture's enumerator and the clone count as one live object each.
    EXPECT_EQ(liveComObjects(), m_liveBefore + 2);
    EXPECT_EQ(remainingFormats(clone), (std::vector<CLIPFORMAT>{CF_BITMAP, CF_ENHMETAFILE}));
    EXPECT_EQ(remainingFormats(m_enumerator), (std::vector<CLIPFORMAT>{CF_BITMAP, CF_ENHMETAFILE}));
    // Reset takes the clone to the start of the list, not to where it was cloned, so it gives 3
    // formats and not 2.
    ASSERT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(remainingFormats(clone).size(), 3u);
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(m_enumerator->Clone(nullptr), E_INVALIDARG);
}

TEST_F(EnumFormatEtcTest, EveryCopyOfATargetDeviceIsABlockOfItsOwn)
{
    struct Device
    {
        DVTARGETDEVICE header;
        unsigned char rest[12];
    } device{};
    // The size has to cover the trailing bytes too, since a copier learns the block's length only
    // from this field.
    device.header.tdSize = sizeof device;
    device.header.tdDriverNameOffset = 12;
    std::memcpy(device.rest, "driver-name", 12);
    std::vector<FORMATETC> formats = {
        FORMATETC{CF_TEXT, &device.header, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}};
    KEnumFormatEtc *enumerator = KEnumFormatEtc::create(formats);
    ASSERT_NE(enumerator, nullptr);
    device.header.tdSize = 0; // the snapshot was taken when it was made

    FORMATETC first{};
    FORMATETC second{};
    ASSERT_EQ(enumerator->Next(1, &first, nullptr), S_OK);
    ASSERT_EQ(enumerator->Reset(), S_OK);
    ASSERT_EQ(enumerator->Next(1, &second, nullptr), S_OK);
    ASSERT_NE(first.ptd, nullptr);
    EXPECT_NE(first.ptd, &device.header);
    // Two fetches of one entry give separate blocks, so the caller can free both without a double
    // free.
    EXPECT_NE(first.ptd, second.ptd);
    EXPECT_EQ(first.ptd->tdSize, sizeof device);
    EXPECT_EQ(std::memcmp(first.ptd, second.ptd, sizeof device), 0);
    CoTaskMemFree(first.ptd);
    CoTaskMemFree(second.ptd);
    enumerator->Release();

    const FORMATETC none = copyFormatEtc(FORMATETC{CF_TEXT, nullptr, DVASPECT_ICON, 2, TYMED_FILE});
    EXPECT_EQ(none.ptd, nullptr);
    EXPECT_EQ(none.dwAspect, static_cast<DWORD>(DVASPECT_ICON));
    EXPECT_EQ(none.lindex, 2);
    EXPECT_EQ(none.tymed, static_cast<DWORD>(TYMED_FILE));
}

TEST_F(EnumFormatEtcTest, AnswersForItsOwnInterfaceAndIUnknownOnly)
{
    void *out = nullptr;
    ASSERT_EQ(m_enumerator->QueryInterface(IID_IEnumFORMATETC, &out), S_OK);
    EXPECT_EQ(out, static_cast<IEnumFORMATETC *>(m_enumerator));
    // The successful query added a reference; dropping it must leave the fixture's one.
    EXPECT_EQ(m_enumerator->Release(), 1u);
    ASSERT_EQ(m_enumerator->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(m_enumerator->Release(), 1u);
    // Set to a non-null pointer first, so that the failing query is seen to clear it.
    out = m_enumerator;
    EXPECT_EQ(m_enumerator->QueryInterface(IID_IDataObject, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

} // namespace
