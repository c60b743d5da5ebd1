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

#include "documenttestsupport.h"

namespace {

struct SizeCase
{
    const char *name;
    int width;
    int height;
    int sizeClass;
};

void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.name;
}

class PictureSizeClass : public doctest::DocumentTest, public ::testing::WithParamInterface<SizeCase>
{
};

TEST_P(PictureSizeClass, FollowsTheImagesOwnPixels)
{
    const SizeCase &c = GetParam();
    open("zolq");
    KxShapePtr picture = addPicture(QStringLiteral("P"), QRectF(0, 0, 300, 300),
                                    doctest::solidImage(c.width, c.height, 0xff00ff00));
    select({picture});
    EXPECT_EQ(getSelectionPictureSizeClass(), c.sizeClass);
}

const SizeCase kSizeCases[] = {
    {"Both200", 200, 200, 1},  {"Both150", 150, 150, 1},         {"Middle", 180, 160, 1},
    {"Width201", 201, 150, 0}, {"Height201", 150, 201, 0},       {"Height149", 150, 149, 2},
    {"Width149", 149, 180, 2}, {"UpperBoundFirst", 100, 300, 0}, {"Small", 10, 10, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, PictureSizeClass, ::testing::ValuesIn(kSizeCases),
                         [](const ::testing::TestParamInfo<SizeCase> &info) { return info.param.name; });

class SelectedShapeAccess : public doctest::DocumentTest
{
};

TEST_F(SelectedShapeAccess, NoSinglePictureHasClassZeroAndNoBlip)
{
    open("vyp");
    KxShapePtr one =
        addPicture(QStringLiteral("P1"), QRectF(0, 0, 10, 10), doctest::solidImage(180, 160, 0xff0000ff));
    KxShapePtr two =
        addPicture(QStringLiteral("P2"), QRectF(0, 0, 10, 10), doctest::solidImage(180, 160, 0xff0000ff));
    KxShapePtr box = addShape(QStringLiteral("Box"), QRectF(0, 0, 10, 10));
    drawing::PictureLayer atom;
    select({one, two});
    EXPECT_FALSE(getSelectionPictureBlip(atom));
    EXPECT_EQ(getSelectionPictureSizeClass(), 0);
    oldapi::VmoShape *first = getSelectedShape();
    ASSERT_NE(first, nullptr) << "the first of two";
    EXPECT_EQ(doctest::nameOf(first), QStringLiteral("P1"));
    first->Release();
    select({box});
    EXPECT_FALSE(getSelectionPictureBlip(atom)) << "not a picture";
    select({one});
    ASSERT_TRUE(getSelectionPictureBlip(atom));
    EXPECT_EQ(atom.image().size(), QSize(180, 160));
    EXPECT_EQ(getSelectionPictureSizeClass(), 1);
    control::closeDocument(document);
    document = nullptr;
    EXPECT_EQ(getSelectionPictureSizeClass(), 0) << "no document";
}

TEST_F(SelectedShapeAccess, TheWindowsRangeIsFoundOrNot)
{
    open("qir");
    KxShapePtr box = addShape(QStringLiteral("Box"), QRectF(0, 0, 10, 10));
    oldapi::VmoShapeRange *range = nullptr;
    EXPECT_EQ(getMainWindowSelectionRange(nullptr, &range), E_INVALIDARG);
    EXPECT_EQ(getMainWindowSelectionRange(&window, nullptr), E_INVALIDARG);
    EXPECT_EQ(getMainWindowSelectionRange(&window, &range), S_FALSE);
    EXPECT_EQ(range, nullptr);
    select({box});
    ASSERT_EQ(getMainWindowSelectionRange(&window, &range), S_OK);
    range->Release();
    oldapi::VmoShape *shape = getSelectedShape();
    EXPECT_EQ(doctest::nameOf(shape), QStringLiteral("Box"));
    if (shape)
        shape->Release();
}

struct FillCase
{
    const char *name;
    const char *application;
    long fillType;
    const char *text;
    const char *aiClass;
    bool expected;
};

void PrintTo(const FillCase &c, std::ostream *os)
{
    *os << c.name;
}

class PictureFillShape : public doctest::DocumentTest, public ::testing::WithParamInterface<FillCase>
{
};

TEST_P(PictureFillShape, IsOneShapeWithoutTextFilledWithAPicture)
{
    const FillCase &c = GetParam();
    open(c.application);
    KxShapePtr shape = addShape(QStringLiteral("S"), QRectF(0, 0, 10, 10));
    shape->objectFillType = c.fillType;
    shape->paragraphs = QStringList{QString::fromUtf8(c.text)};
    shape->aiClass = QString::fromUtf8(c.aiClass);
    select({shape});
    EXPECT_EQ(isSelectionPictureFillShape(&window), c.expected);
}

const FillCase kFillCases[] = {
    {"Patterned", "zolq", 2, "", "", true},
    {"Textured", "qir", 4, "", "", true},
    {"Picture", "vyp", 6, "", "", true},
    {"Solid", "vyp", 1, "", "", false},
    {"Gradient", "zolq", 3, "", "", false},
    {"PictureWithText", "vyp", 6, "words", "", false},
    {"PictureWithSpacesOnly", "zolq", 6, "  \r ", "", true},
    {"CreativeCropInThePresentation", "vyp", 6, "", "creativeCrop", false},
    {"CreativeCropElsewhere", "qir", 6, "", "creativeCrop", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, PictureFillShape, ::testing::ValuesIn(kFillCases),
                         [](const ::testing::TestParamInfo<FillCase> &info) { return info.param.name; });

TEST_F(SelectedShapeAccess, NoWindowOrSelectionIsNoPictureFill)
{
    open("vyp");
    EXPECT_FALSE(isSelectionPictureFillShape(nullptr));
    EXPECT_FALSE(isSelectionPictureFillShape(&window));
}

struct TextFactCase
{
    const char *name;
    const char *application;
    QStringList paragraphs;
    double fontSize;
    bool hasFrame;
    int size;
    int count;
};

void PrintTo(const TextFactCase &c, std::ostream *os)
{
    *os << c.name;
}

class ShapeTextFacts : public doctest::DocumentTest, public ::testing::WithParamInterface<TextFactCase>
{
};

TEST_P(ShapeTextFacts, FontSizeAndParagraphs)
{
    const TextFactCase &c = GetParam();
    open(c.application);
    KxShapePtr shape = addShape(QStringLiteral("T"), QRectF(0, 0, 10, 10), khost::codes::ShapeTextBox);
    shape->paragraphs = c.paragraphs;
    shape->fontSize = c.fontSize;
    shape->hasTextFrame = c.hasFrame;
    EXPECT_EQ(getShapeTextFontSize(shapeObject(shape)), c.size);
    EXPECT_EQ(getShapeTextParagraphCount(shapeObject(shape)), c.count);
    EXPECT_EQ(control::liveShapeObjects(), 0) << "the references given were released";
}

const TextFactCase kTextFactCases[] = {
    {"WordProcessorHalfPoint", "zolq", {QStringLiteral("Hello"), QStringLiteral("World")}, 10.5, true, 10, 2},
    {"WordProcessorEmptyFrame", "zolq", {}, 12, true, 0, 0},
    {"WordProcessorNoFrame", "zolq", {QStringLiteral("x")}, 12, false, 0, 0},
    {"PresentationTextBody",
     "vyp",
     {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
     18,
     true,
     18,
     3},
    {"SpreadsheetEmptyBody", "qir", {}, 18, true, 0, 0},
    {"UnderOnePoint", "vyp", {QStringLiteral("a")}, 0.5, true, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, ShapeTextFacts, ::testing::ValuesIn(kTextFactCases),
                         [](const ::testing::TestParamInfo<TextFactCase> &info) { return info.param.name; });

TEST(ShapeTextFactsOfNothing, AreZero)
{
    EXPECT_EQ(getShapeTextFontSize(nullptr), 0);
    EXPECT_EQ(getShapeTextParagraphCount(nullptr), 0);
}

} // namespace
