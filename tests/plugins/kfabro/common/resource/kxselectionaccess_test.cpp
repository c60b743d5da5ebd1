/*
 * Checks the functions that read the current selection and a shape's position, against a test
 * document whose shapes and selection are set up by hand. The parameterized tests take a snapshot
 * of the document, call the readers, and compare it afterwards, so a reader that changes something
 * and doesn't put it back is caught. Shape and range objects handed out by the readers are
 * released by the tests, and one test counts the live shape objects to prove that no reference is
 * left over. Expected rectangles are given in the units used to add the shapes, except for the
 * core shape's bounds.
 */
#include "documenttestsupport.h"

#include "kxselectionaccess.h"

namespace {

using doctest::control::selectText;
namespace control = khost::control;

// Names the selection to build; the switch in the test turns each value into select calls on the
// same set of shapes.
enum class Selected
{
    Nothing,
    Text,
    OneShape,
    TwoShapes,
    Group,
    ChildInGroup,
};

// One selection together with the answer expected from each reader, since the readers disagree on
// some selections.
struct ReaderCase
{
    const char *name;
    Selected selected;
    bool single;           // getSingleSelectedShape
    int count;             // its count (-1: left alone)
    // S_OK also means that a range is handed out; with S_FALSE the pointer stays null.
    HRESULT windowResult;  // getWindowSelectionRange
    const char *firstName; // getFirstSelectedShape (null: none)
    // Null when no single shape is expected, so the out pointer must remain null.
    const char *singleName;
    QRectF bounds;
};

// Makes a failure show the case name in place of the struct's raw bytes.
void PrintTo(const ReaderCase &c, std::ostream *os)
{
    *os << c.name;
}

class SelectionReaders : public doctest::DocumentTest, public ::testing::WithParamInterface<ReaderCase>
{
};

TEST_P(SelectionReaders, ReadTheSelectionAndLeaveTheDocumentAsItWas)
{
    const ReaderCase &c = GetParam();
    open("vyp");
    KxShapePtr a = addShape(QStringLiteral("A"), QRectF(10, 20, 30, 40));
    KxShapePtr b = addShape(QStringLiteral("B"), QRectF(100, 100, 50, 50));
    KxShapePtr c1 = addShape(QStringLiteral("C1"), QRectF(200, 0, 10, 10));
    KxShapePtr c2 = addShape(QStringLiteral("C2"), QRectF(220, 0, 10, 10));
    // The group covers both children: x from 200 to 230 and y from 0 to 10, giving a 30 by 10
    // rectangle.
    KxShapePtr group = groupOf({c1, c2});
    switch (c.selected) {
    case Selected::Nothing:
        break;
    case Selected::Text:
        selectText(&window, QStringLiteral("some text"));
        break;
    case Selected::OneShape:
        select({a});
        break;
    case Selected::TwoShapes:
        select({a, b});
        break;
    case Selected::Group:
        select({group});
        break;
    case Selected::ChildInGroup:
        // The second list selects a child inside the selected group, so group and child are both
        // in play.
        select({group}, {c2});
        break;
    }
    const QString before = doctest::snapshot(document);

    oldapi::VmoShape *single = nullptr;
    // A value no real count can have, so an untouched count can be told from a count of zero.
    int count = -1;
    EXPECT_EQ(getSingleSelectedShape(&single, &count), c.single);
    EXPECT_EQ(count, c.count);
    if (c.singleName) {
        ASSERT_NE(single, nullptr);
        EXPECT_EQ(doctest::nameOf(single), QLatin1String(c.singleName));
        // The caller owns the reference it receives; keeping it would make the live object count
        // at the end fail.
        single->Release();
    } else {
        EXPECT_EQ(single, nullptr);
    }

    oldapi::VmoShapeRange *range = nullptr;
    EXPECT_EQ(getWindowSelectionRange(&window, &range), c.windowResult);
    EXPECT_EQ(range != nullptr, c.windowResult == S_OK);
    if (range)
        range->Release();

    oldapi::VmoShape *first = getFirstSelectedShape();
    EXPECT_EQ(first != nullptr, c.firstName != nullptr);
    if (first) {
        EXPECT_EQ(doctest::nameOf(first), QLatin1String(c.firstName));
        first->Release();
    }
    EXPECT_EQ(getSelectionBounds(this), c.bounds);
    EXPECT_EQ(doctest::snapshot(document), before);
    // Cleared before counting, so that the selection itself can't account for a live shape object.
    control::clearShapeSelection(&window);
    EXPECT_EQ(control::liveShapeObjects(), 0) << "every reference taken was released";
}

// TwoShapes expects the union: A reaches from (10, 20) to (40, 60) and B from (100, 100) to (150,
// 150), so the result starts at (10, 20) and is 140 by 130. In ChildInGroup the readers differ:
// the single shape is C2, while the first shape and the bounds are the group's.
const ReaderCase kReaderCases[] = {
    {"Nothing", Selected::Nothing, false, -1, S_FALSE, nullptr, nullptr, QRectF()},
    {"Text", Selected::Text, false, -1, S_FALSE, nullptr, nullptr, QRectF()},
    {"OneShape", Selected::OneShape, true, 1, S_OK, "A", "A", QRectF(10, 20, 30, 40)},
    {"TwoShapes", Selected::TwoShapes, false, 2, S_OK, "A", nullptr, QRectF(10, 20, 140, 130)},
    {"Group", Selected::Group, true, 1, S_OK, "Group", "Group", QRectF(200, 0, 30, 10)},
    // The child range is the window's; the current selection's plain range stays the group.
    {"ChildInGroup", Selected::ChildInGroup, true, 1, S_OK, "Group", "C2", QRectF(200, 0, 30, 10)},
};

INSTANTIATE_TEST_SUITE_P(Cases, SelectionReaders, ::testing::ValuesIn(kReaderCases),
                         [](const ::testing::TestParamInfo<ReaderCase> &info) { return info.param.name; });

class SelectionAccess : public doctest::DocumentTest
{
};

TEST_F(SelectionAccess, NullArgumentsAndNoCoreApplication)
{
    open("vyp");
    oldapi::VmoShapeRange *range = nullptr;
    EXPECT_EQ(getWindowSelectionRange(nullptr, &range), E_INVALIDARG);
    EXPECT_EQ(getWindowSelectionRange(&window, nullptr), E_INVALIDARG);
    // With both arguments null the missing out pointer decides the result; once it is supplied,
    // the null shape gives E_FAIL instead.
    EXPECT_EQ(queryCoreShape(nullptr, nullptr), E_POINTER);
    drawing::AbstractShape *core = nullptr;
    EXPECT_EQ(queryCoreShape(nullptr, &core), E_FAIL);
    EXPECT_EQ(getSelectionBounds(nullptr), QRectF()) << "no guard";
    // Done last, because it takes away the window that the current selection is found through.
    control::setCurrentMainWindow(nullptr);
    EXPECT_EQ(getCurrentSelection(), nullptr) << "no active view";
    EXPECT_EQ(getSelectionShapeRange(), nullptr);
}

TEST_F(SelectionAccess, TheCoreShapeIsTheModelsDrawingShape)
{
    open("qir");
    KxShapePtr a = addShape(QStringLiteral("A"), QRectF(0, 0, 72, 36));
    oldapi::VmoShape *shape = shapeObject(a);
    drawing::AbstractShape *core = nullptr;
    ASSERT_EQ(queryCoreShape(shape, &core), S_OK);
    // The core shape measures in units twenty times finer: 72 by 36 becomes 1440 by 720.
    EXPECT_EQ(core->bounds(), QRectF(0, 0, 1440, 720));
    shape->Release();
}

// Bounds are gathered in selection order and stop at the first shape that gives no usable
// rectangle, keeping what was gathered so far.
TEST_F(SelectionAccess, BoundsEndAtTheFirstShapeWithoutWidth)
{
    open("vyp");
    KxShapePtr a = addShape(QStringLiteral("A"), QRectF(0, 0, 10, 10));
    KxShapePtr flat = addShape(QStringLiteral("Flat"), QRectF(50, 50, 0, 10));
    KxShapePtr c = addShape(QStringLiteral("C"), QRectF(100, 100, 10, 10));
    select({a, flat, c});
    // Flat has width 0 and ends the walk, so C is left out; with C the result would be 110 by 110.
    EXPECT_EQ(getSelectionBounds(this), QRectF(0, 0, 10, 10));
    c->sizeReadable = false;
    // C now comes first and can't be read, so the result is empty although A is readable.
    select({c, a});
    EXPECT_EQ(getSelectionBounds(this), QRectF()) << "the first cannot be read";
}

// Sets the wrap type and position references the shape starts with, and whether its size can be
// read.
struct ZolqCase
{
    const char *name;
    long wrapType;
    long horizontal;
    long vertical;
    bool readable;
    QRectF expected; // page-relative
};

void PrintTo(const ZolqCase &c, std::ostream *os)
{
    *os << c.name;
}

class ZolqShapeRect : public doctest::DocumentTest, public ::testing::WithParamInterface<ZolqCase>
{
};

// The word processor reads a shape's position from the page's edge, setting
// wrap type and references for the read; every value is set back on every
// path, the option an inline shape needs for it included.
TEST_P(ZolqShapeRect, ReadsFromThePageAndSetsEverythingBack)
{
    using namespace khost::codes;
    const ZolqCase &c = GetParam();
    open("zolq");
    KxShapePtr shape = addShape(QStringLiteral("S"), QRectF(100, 200, 30, 40));
    shape->wrapType = c.wrapType;
    shape->relativeHorizontal = c.horizontal;
    shape->relativeVertical = c.vertical;
    shape->sizeReadable = c.readable;
    select({shape});
    // Taken after the case's values are in place, so restoring means going back to these and not
    // to defaults.
    const QString before = doctest::snapshot(document);
    oldapi::VmoShape *object = shapeObject(shape);
    EXPECT_EQ(getZolqShapeRect(object), c.expected);
    // Reading through the selection must give the same page-relative rectangle as asking for the
    // shape directly.
    EXPECT_EQ(getSelectionBounds(this), c.expected);
    object->Release();
    EXPECT_EQ(doctest::snapshot(document), before);
    // An option added for the read must be removed again, not merely switched off.
    EXPECT_TRUE(shape->options.isEmpty());
    EXPECT_EQ(shape->wrapType, c.wrapType);
}

// Readable cases expect the same rectangle whatever the wrap type and references are. The
// unreadable ones cover the failure path, where the result is empty but the values must still be
// restored.
const ZolqCase kZolqCases[] = {
    {"FloatingFromThePage", khost::codes::WrapFloating, 2, 0, true, QRectF(100, 200, 30, 40)},
    {"FloatingFromTheMargin", khost::codes::WrapFloating, 1, 1, true, QRectF(100, 200, 30, 40)},
    {"Inline", khost::codes::WrapInline, 1, 0, true, QRectF(100, 200, 30, 40)},
    {"InlineThatCannotBeRead", khost::codes::WrapInline, 1, 1, false, QRectF()},
    {"FloatingThatCannotBeRead", khost::codes::WrapFloating, 1, 1, false, QRectF()},
};

INSTANTIATE_TEST_SUITE_P(Cases, ZolqShapeRect, ::testing::ValuesIn(kZolqCases),
                         [](const ::testing::TestParamInfo<ZolqCase> &info) { return info.param.name; });

} // namespace
