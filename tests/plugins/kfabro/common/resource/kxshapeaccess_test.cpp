#include <gtest/gtest.h>

#include "kxshapeaccess.h"

#include <khost/control.h>
#include <vmoshapes.h>

#include <QCoreApplication>

namespace control = khost::control;

namespace {

TEST(ShapeAccess, TheCoreShapeOfARangeOfOneShape)
{
    control::ShapeSpec merged;
    merged.drawingKind = 100;
    EXPECT_EQ(getCoreShapeFromRange(nullptr), nullptr);
    EXPECT_EQ(getCoreShapeFromShape(nullptr), nullptr);

    oldapi::VmoShapeRange *one = control::createShapeRange({merged});
    drawing::AbstractShape *core = getCoreShapeFromRange(one);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->shapeKind(), 100);
    oldapi::VmoShapeRange *two = control::createShapeRange({merged, merged});
    EXPECT_EQ(getCoreShapeFromRange(two), nullptr);
    oldapi::VmoShapeRange *none = control::createShapeRange({});
    EXPECT_EQ(getCoreShapeFromRange(none), nullptr);
    two->Release();
    none->Release();
    EXPECT_EQ(control::liveShapeObjects(), 2) << "only the first range and its shape";
    one->Release();
    EXPECT_EQ(control::liveShapeObjects(), 0);
}

struct TextCase
{
    const char *name;
    const char *application;
    const char *text;
    bool readable;
    HRESULT result;
    bool hasText;
};

void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.name;
}

class ShapeRangeText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(ShapeRangeText, IsReadThroughTheApplicationsInterface)
{
    const TextCase &c = GetParam();
    QCoreApplication::setApplicationName(QLatin1String(c.application));
    control::ShapeSpec spec;
    spec.text = QString::fromUtf8(c.text);
    spec.textReadable = c.readable;
    oldapi::VmoShapeRange *range = control::createShapeRange({spec});
    bool hasText = !c.hasText;
    EXPECT_EQ(shapeRangeHasText(range, hasText), c.result);
    EXPECT_EQ(hasText, c.hasText);
    range->Release();
    EXPECT_EQ(control::liveShapeObjects(), 0);
}

const TextCase kTextCases[] = {
    {"WordProcessorText", "Zolq", "hello", true, S_OK, true},
    {"WordProcessorNoText", "zolq", "", true, S_OK, false},
    {"WordProcessorOnlySpaces", "zolq", "  \r\n\t", true, S_OK, false},
    {"PresentationText", "vyp", "x", true, S_OK, true},
    {"SpreadsheetNoText", "qir", "", true, S_OK, false},
    {"PresentationOnlySpaces", "vyp", " ", true, S_OK, false},
    {"FrameCannotBeHad", "zolq", "x", false, E_FAIL, false},
    {"FrameCannotBeHadElsewhere", "vyp", "x", false, E_FAIL, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ShapeRangeText, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase> &info) { return info.param.name; });

TEST(ShapeAccess, NoRangeHasNoText)
{
    bool hasText = true;
    EXPECT_EQ(shapeRangeHasText(nullptr, hasText), E_FAIL);
    EXPECT_FALSE(hasText);
}

} // namespace
