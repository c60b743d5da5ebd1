/*
 * Tests KSkinStyle without looking at painted pixels: which painter method a drawing request
 * reaches, and which sizes, rectangles and paths the style computes. RecordingStyle replaces the
 * painters with stubs that note their name, and FrameWidthTwoStyle below it supplies fixed
 * metrics, so that expected rectangles can be written as plain numbers. The fixture pairs skin
 * widgets with plain Qt ones, because several answers depend on the widget's class. Tables of
 * cases drive the routing, spin box and scroll bar tests. Where the style should defer, the result
 * is compared with that of its base style.
 */
#include <gtest/gtest.h>

#include <skin/kskinstyle.h>
#include <skin/kskinwidgets.h>
#include <skin/kstyleoptions.h>

#include "painting.h"

#include <QMenu>
#include <QPainter>
#include <QStyleFactory>

#include <climits>

namespace {

using namespace skin;

// A base style with the frame width of the examples.
class FrameWidthTwoStyle : public QProxyStyle
{
public:
    // QProxyStyle takes ownership of the Fusion style it is given.
    FrameWidthTwoStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // The expected rectangles of the spin box and scroll bar tests are built on these two
        // values; changing either one means working out those tables again.
        if (metric == PM_SpinBoxFrameWidth)
            return 2;
        if (metric == PM_ScrollBarSliderMin)
            return 20;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        // Counts the request and still forwards it, so the base style acts as usual. The counter
        // is mutable because drawControl() is const.
        if (element == CE_MenuEmptyArea)
            ++emptyAreas;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    mutable int emptyAreas = 0;
};

// Records which painter ran and whether it got the option.
class RecordingStyle : public KSkinStyle
{
public:
    // TheEmptyMenuAreaOfASkinMenuIsNotPainted casts baseStyle() to FrameWidthTwoStyle, so the
    // style created here must keep that type.
    RecordingStyle() : KSkinStyle(new FrameWidthTwoStyle) {}

    // Stays empty until one of the stubs runs, which is how a request that was not routed to a
    // painter is recognised.
    mutable QString painter;
    mutable bool hadOption = false;
    using KSkinStyle::_getBoundPath;

// The stringified method name is what the route table compares against, so renaming a painter
// means changing its cases too. The override keyword turns a changed signature into a compile
// error instead of a stub that is silently not called.
#define RECORD(name, Option)                                                                                 \
    void name(const Option *option, QPainter *, const QWidget *) const override                              \
    {                                                                                                        \
        painter = QStringLiteral(#name);                                                                     \
        hadOption = option != nullptr;                                                                       \
    }
    RECORD(drawPrimitive_PanelMenu, QStyleOption)
    RECORD(drawPrimitive_FrameMenu, QStyleOption)
    RECORD(drawPrimitive_KShadowBorder, QStyleOption)
    RECORD(drawPrimitive_KLineEdit, QStyleOption)
    RECORD(drawControl_MenuItem, QStyleOption)
    RECORD(drawControl_KCheckBox, QStyleOption)
    RECORD(drawControl_KRadioButton, QStyleOption)
    RECORD(drawControl_KPushButton, QStyleOption)
    RECORD(drawComplexControl_KSpinBox, QStyleOptionComplex)
    RECORD(drawComplexControl_KComboBox, QStyleOptionComplex)
    RECORD(drawComplexControl_KToolButton, QStyleOptionComplex)
    RECORD(drawComplexControl_KSlider, QStyleOptionComplex)
    RECORD(drawComplexControl_KScrollBar, QStyleOptionComplex)
#undef RECORD
};

// Each test gets a new fixture, so the recorded painter and the counter of the base style start
// fresh. The widget members need a QApplication that exists before the fixture is built.
class StyleTest : public ::testing::Test
{
protected:
    RecordingStyle style;
    KMenu skinMenu;
    QMenu plainMenu;
    KLineEdit skinLineEdit;
    QLineEdit plainLineEdit;
    QImage image{10, 10, QImage::Format_ARGB32_Premultiplied};
};

// Tells which of the three drawing entry points a case calls. The elements come from three
// different enums, so their numbers mean nothing without it.
enum class Kind
{
    Primitive,
    Control,
    Complex
};

struct RouteCase
{
    const char *name;
    Kind kind;
    // Holds a value of any of the three element enums; the test casts it back according to kind.
    unsigned element;
    // The type tag given to the option. The WrongType cases use a tag that does not belong to the
    // element, to see that the painter then gets a null option.
    int optionType; // -1: no option
    // A name and not a pointer, because the case table is built outside the fixture that owns the
    // widgets.
    const char *widget;
    const char *painter; // "" : not routed to a painter
    // Compared only if painter is not empty, since otherwise no stub has set the flag.
    bool hadOption;
};

class StyleRouteTest : public StyleTest, public ::testing::WithParamInterface<RouteCase>
{
};

TEST_P(StyleRouteTest, RoutesToItsPainterWithTheOptionItReads)
{
    const RouteCase &c = GetParam();
    // drawComplexControl() demands a QStyleOptionComplex, and the other two calls accept it as a
    // QStyleOption, so one object serves all kinds. For -1 it gets the default type, but null is
    // passed in its place.
    QStyleOptionComplex option(1, c.optionType < 0 ? QStyleOption::SO_Default : c.optionType);
    const QStyleOptionComplex *passed = c.optionType < 0 ? nullptr : &option;
    const QWidget *widget = nullptr;
    const QString widgetName = QString::fromLatin1(c.widget);
    // A name that matches none of these, such as "", leaves the widget null; those cases show that
    // the routing works without a widget.
    if (widgetName == "skinMenu")
        widget = &skinMenu;
    else if (widgetName == "plainMenu")
        widget = &plainMenu;
    else if (widgetName == "skinLineEdit")
        widget = &skinLineEdit;
    else if (widgetName == "plainLineEdit")
        widget = &plainLineEdit;
    image.fill(Qt::white);
    QPainter painter(&image);
    switch (c.kind) {
    case Kind::Primitive:
        style.drawPrimitive(QStyle::PrimitiveElement(c.element), passed, &painter, widget);
        break;
    case Kind::Control:
        style.drawControl(QStyle::ControlElement(c.element), passed, &painter, widget);
        break;
    case Kind::Complex:
        style.drawComplexControl(QStyle::ComplexControl(c.element), passed, &painter, widget);
        break;
    }
    // For a case that is not routed this compares the untouched null string with an empty one,
    // which QString treats as equal.
    EXPECT_EQ(style.painter, QString::fromLatin1(c.painter));
    if (*c.painter) {
        EXPECT_EQ(style.hadOption, c.hadOption);
    }
}

// Menu panels and line edits come in pairs: the same element and option type reach a painter for
// the skin widget and none for the plain one. A wrong type does not stop the routing: CE_MenuItem
// with SO_Frame still reaches drawControl_MenuItem, but with a null option. The shadow border
// takes even SO_Default, so its option is passed on whatever the type. The names become parts of
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Elements, StyleRouteTest,
    ::testing::Values(RouteCase{"PanelMenuOfSkinMenu", Kind::Primitive, QStyle::PE_PanelMenu,
                                QStyleOption::SO_MenuItem, "skinMenu", "drawPrimitive_PanelMenu", true},
                      RouteCase{"PanelMenuOfPlainMenu", Kind::Primitive, QStyle::PE_PanelMenu,
                                QStyleOption::SO_MenuItem, "plainMenu", "", false},
                      RouteCase{"FrameMenu", Kind::Primitive, QStyle::PE_FrameMenu, QStyleOption::SO_Frame,
                                "skinMenu", "drawPrimitive_FrameMenu", true},
                      RouteCase{"LineEdit", Kind::Primitive, QStyle::PE_PanelLineEdit, QStyleOption::SO_Frame,
                                "skinLineEdit", "drawPrimitive_KLineEdit", true},
                      RouteCase{"PlainLineEdit", Kind::Primitive, QStyle::PE_PanelLineEdit,
                                QStyleOption::SO_Frame, "plainLineEdit", "", false},
                      RouteCase{"ShadowBorderAnyType", Kind::Primitive, PE_KShadowBorder,
                                QStyleOption::SO_Default, "", "drawPrimitive_KShadowBorder", true},
                      RouteCase{"ShadowBorderNoOption", Kind::Primitive, PE_KShadowBorder, -1, "",
                                "drawPrimitive_KShadowBorder", false},
                      RouteCase{"MenuItem", Kind::Control, QStyle::CE_MenuItem, QStyleOption::SO_MenuItem,
                                "skinMenu", "drawControl_MenuItem", true},
                      RouteCase{"MenuItemWrongType", Kind::Control, QStyle::CE_MenuItem,
                                QStyleOption::SO_Frame, "skinMenu", "drawControl_MenuItem", false},
                      RouteCase{"RadioButton", Kind::Control, CE_KRadioButton, QStyleOption::SO_Button, "",
                                "drawControl_KRadioButton", true},
                      RouteCase{"CheckBox", Kind::Control, CE_KCheckBox, QStyleOption::SO_Button, "",
                                "drawControl_KCheckBox", true},
                      RouteCase{"PushButton", Kind::Control, CE_KPushButton, QStyleOption::SO_Button, "",
                                "drawControl_KPushButton", true},
                      RouteCase{"PushButtonWrongType", Kind::Control, CE_KPushButton, QStyleOption::SO_Slider,
                                "", "drawControl_KPushButton", false},
                      RouteCase{"SpinBoxAnyWidget", Kind::Complex, QStyle::CC_SpinBox,
                                QStyleOption::SO_SpinBox, "", "drawComplexControl_KSpinBox", true},
                      RouteCase{"ScrollBarAnyWidget", Kind::Complex, QStyle::CC_ScrollBar,
                                QStyleOption::SO_Slider, "", "drawComplexControl_KScrollBar", true},
                      RouteCase{"ComboBox", Kind::Complex, CC_KComboBox, QStyleOption::SO_ComboBox, "",
                                "drawComplexControl_KComboBox", true},
                      RouteCase{"ComboBoxWrongType", Kind::Complex, CC_KComboBox, QStyleOption::SO_Slider, "",
                                "drawComplexControl_KComboBox", false},
                      RouteCase{"ToolButton", Kind::Complex, CC_KToolButton, QStyleOption::SO_ToolButton, "",
                                "drawComplexControl_KToolButton", true},
                      RouteCase{"Slider", Kind::Complex, CC_KSlider, QStyleOption::SO_Slider, "",
                                "drawComplexControl_KSlider", true},
                      RouteCase{"SliderNoOption", Kind::Complex, CC_KSlider, -1, "",
                                "drawComplexControl_KSlider", false}),
    [](const auto &info) { return std::string(info.param.name); });

// The request for the skin menu must not reach the base style, so its counter stays 0. The plain
// menu then raises it to 1, which shows that the counter works and that the skipping depends on
// the widget.
TEST_F(StyleTest, TheEmptyMenuAreaOfASkinMenuIsNotPainted)
{
    const auto *base = static_cast<const FrameWidthTwoStyle *>(style.baseStyle());
    QStyleOptionMenuItem option;
    option.rect = image.rect();
    QPainter painter(&image);
    style.drawControl(QStyle::CE_MenuEmptyArea, &option, &painter, &skinMenu);
    EXPECT_EQ(base->emptyAreas, 0);
    style.drawControl(QStyle::CE_MenuEmptyArea, &option, &painter, &plainMenu);
    EXPECT_EQ(base->emptyAreas, 1);
}

TEST_F(StyleTest, Metrics)
{
    const double f = skintest::dpiFactor();
    // The product is cut, not rounded: a factor of 1.25 gives 17.5 and so 17.
    EXPECT_EQ(style.pixelMetric(QStyle::PM_ScrollBarExtent), int(14 * f));
    // Checks the formula against a fixed number, but only in a run where the factor happens to be
    // 1.5.
    if (f == 1.5) {
        EXPECT_EQ(style.pixelMetric(QStyle::PM_ScrollBarExtent), 21);
    }
    // Unlike the scroll bar extent, this width is expected to be the same at every DPI factor.
    EXPECT_EQ(style.pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &skinMenu), 8);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &plainMenu),
              style.baseStyle()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &plainMenu));
    EXPECT_EQ(style.styleHint(QStyle::SH_ComboBox_PopupFrameStyle), 16);

    QStyleOptionMenuItem item;
    item.text = QStringLiteral("Copy");
    item.fontMetrics = skinMenu.fontMetrics();
    // The base size depends on font and platform, so it is asked for with the same arguments
    // instead of being written down.
    const QSize base =
        style.baseStyle()->sizeFromContents(QStyle::CT_MenuItem, &item, QSize(50, 20), &skinMenu);
    // The width stays as the base gives it. The height is cut after the addition: a base height of
    // 20 at factor 1.25 makes 22.5 and so 22.
    EXPECT_EQ(style.sizeFromContents(QStyle::CT_MenuItem, &item, QSize(50, 20), &skinMenu),
              QSize(base.width(), int(base.height() + 2 * f)));
    EXPECT_EQ(style.sizeFromContents(QStyle::CT_MenuItem, &item, QSize(50, 20), &plainMenu),
              style.baseStyle()->sizeFromContents(QStyle::CT_MenuItem, &item, QSize(50, 20), &plainMenu));
}

// The rectangles are in the coordinates of a box at (0, 0). An empty {} is a null QRect, which is
// what a missing button must return exactly.
struct SpinCase
{
    const char *name;
    QSize size;
    bool frame;
    QAbstractSpinBox::ButtonSymbols symbols;
    Qt::LayoutDirection direction;
    QRect up, down, edit;
};

class SpinGeometryTest : public StyleTest, public ::testing::WithParamInterface<SpinCase>
{
};

// With a frame of 2, a box of 100 by 40 leaves 36 inside, so each button is 18 high; they start at
// 100 - 2 - 14 = 84, and the edit field takes the 82 from 2 up to there.
TEST_P(SpinGeometryTest, ButtonsAreFourteenWide)
{
    const SpinCase &c = GetParam();
    QStyleOptionSpinBox option;
    option.rect = QRect(QPoint(0, 0), c.size);
    option.frame = c.frame;
    option.buttonSymbols = c.symbols;
    option.direction = c.direction;
    EXPECT_EQ(style.subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp), c.up);
    EXPECT_EQ(style.subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown), c.down);
    EXPECT_EQ(style.subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField), c.edit);
    // The frame covers the whole box in each case, even where option.frame is false.
    EXPECT_EQ(style.subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxFrame), option.rect);
}

// At height 10 only 6 are left inside, and half of that is below the least button height of 8, so
// the lower button starts at 2 + 8 = 10. Without a frame the buttons move to 86 and are 20 high.
// Without buttons the edit field grows to 100 - 2 * 2 = 96. Right to left mirrors the first case:
// the buttons land at 100 - 84 - 14 = 2 and the edit field at 100 - 2 - 82 = 16.
INSTANTIATE_TEST_SUITE_P(Boxes, SpinGeometryTest,
                         ::testing::Values(SpinCase{"Height40Frame2",
                                                    {100, 40},
                                                    true,
                                                    QAbstractSpinBox::UpDownArrows,
                                                    Qt::LeftToRight,
                                                    {84, 2, 14, 18},
                                                    {84, 20, 14, 18},
                                                    {2, 2, 82, 36}},
                                           SpinCase{"Height10KeepsEightHighButtons",
                                                    {100, 10},
                                                    true,
                                                    QAbstractSpinBox::UpDownArrows,
                                                    Qt::LeftToRight,
                                                    {84, 2, 14, 8},
                                                    {84, 10, 14, 8},
                                                    {2, 2, 82, 6}},
                                           SpinCase{"NoFrame",
                                                    {100, 40},
                                                    false,
                                                    QAbstractSpinBox::UpDownArrows,
                                                    Qt::LeftToRight,
                                                    {86, 0, 14, 20},
                                                    {86, 20, 14, 20},
                                                    {0, 0, 86, 40}},
                                           SpinCase{"NoButtons",
                                                    {100, 40},
                                                    true,
                                                    QAbstractSpinBox::NoButtons,
                                                    Qt::LeftToRight,
                                                    {},
                                                    {},
                                                    {2, 2, 96, 36}},
                                           SpinCase{"RightToLeft",
                                                    {100, 40},
                                                    true,
                                                    QAbstractSpinBox::UpDownArrows,
                                                    Qt::RightToLeft,
                                                    {2, 2, 14, 18},
                                                    {2, 20, 14, 18},
                                                    {16, 2, 82, 36}}),
                         [](const auto &info) { return std::string(info.param.name); });

struct BarCase
{
    const char *name;
    // The position goes into sliderPosition; sliderValue keeps its default, so AtTheEnd passes
    // only if the geometry follows the position.
    int minimum, maximum, pageStep, position;
    // In each case the three widths add up to 200. A page with no room is zero wide but keeps its
    // place and its height of 14, so it is not a null QRect.
    QRect slider, subPage, addPage;
};

class ScrollGeometryTest : public StyleTest, public ::testing::WithParamInterface<BarCase>
{
};

// A horizontal bar 200 by 14; the base style's least slider is 20.
TEST_P(ScrollGeometryTest, SliderAndPagesFillTheBar)
{
    const BarCase &c = GetParam();
    QStyleOptionSlider option;
    option.rect = QRect(0, 0, 200, 14);
    option.orientation = Qt::Horizontal;
    option.minimum = c.minimum;
    option.maximum = c.maximum;
    option.pageStep = c.pageStep;
    option.sliderPosition = c.position;
    EXPECT_EQ(style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider), c.slider);
    EXPECT_EQ(style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubPage), c.subPage);
    EXPECT_EQ(style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddPage), c.addPage);
    EXPECT_EQ(style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove), option.rect);
    // The style has no arrow buttons, which is why slider and pages can share the full length of
    // the bar.
    for (auto arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarFirst,
                       QStyle::SC_ScrollBarLast})
        EXPECT_TRUE(style.subControlRect(QStyle::CC_ScrollBar, &option, arrow).isEmpty());
}

// The slider's share is the page over range plus page: 200 * 100 / (100 + 100) = 100, and at the
// end it starts at 200 - 100. With no range it fills the bar. For a page of 10 in a range of 1 <<
// 30 the share is below one pixel, so the least length of 20 applies. In the last two cases range
// plus page is 10 - 10 = 0 and -10 + 10 = 0; the sum cannot serve as a divisor, and the least
// length is expected again.
INSTANTIATE_TEST_SUITE_P(
    Bars, ScrollGeometryTest,
    ::testing::Values(
        BarCase{"HalfPage", 0, 100, 100, 0, {0, 0, 100, 14}, {0, 0, 0, 14}, {100, 0, 100, 14}},
        BarCase{"AtTheEnd", 0, 100, 100, 100, {100, 0, 100, 14}, {0, 0, 100, 14}, {200, 0, 0, 14}},
        BarCase{"NoRange", 5, 5, 10, 5, {0, 0, 200, 14}, {0, 0, 0, 14}, {200, 0, 0, 14}},
        BarCase{"HugeRange", 0, 1 << 30, 10, 0, {0, 0, 20, 14}, {0, 0, 0, 14}, {20, 0, 180, 14}},
        BarCase{"TinyPage", 0, 100000, 1, 0, {0, 0, 20, 14}, {0, 0, 0, 14}, {20, 0, 180, 14}},
        BarCase{"PageCancelsRange", 0, 10, -10, 0, {0, 0, 20, 14}, {0, 0, 0, 14}, {20, 0, 180, 14}},
        BarCase{"BackwardRange", 10, 0, 10, 0, {0, 0, 20, 14}, {0, 0, 0, 14}, {20, 0, 180, 14}}),
    [](const auto &info) { return std::string(info.param.name); });

// The range of the whole int does not fit an int: the slider keeps its least
// length.
TEST_F(StyleTest, AScrollBarOverTheWholeIntRangeHasTheLeastSlider)
{
    // The range is 4294967295 steps, about twice what an int can hold, so the length has to be
    // computed in a wider type.
    QStyleOptionSlider option;
    option.rect = QRect(0, 0, 200, 14);
    option.orientation = Qt::Horizontal;
    option.minimum = INT_MIN;
    option.maximum = INT_MAX;
    option.pageStep = 10;
    option.sliderPosition = 0;
    // Only the width is checked; where the slider stands for position 0 is left open.
    EXPECT_EQ(style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider).width(), 20);
}

// The option is tagged SO_Complex, so a cast to QStyleOptionSlider gives null and there is no
// range to compute with. The expected value is whatever the base style answers to the same call.
TEST_F(StyleTest, AScrollBarWithoutASliderOptionFallsBackToTheBaseStyle)
{
    QStyleOptionComplex option(1, QStyleOption::SO_Complex);
    option.rect = QRect(0, 0, 200, 14);
    EXPECT_EQ(style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove),
              style.baseStyle()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove));
}

// The button is 50 wide and its menu part 12, so the two parts meet at 50 - 12 = 38: the menu
// starts there and the main part is 38 wide, with no gap or overlap.
TEST_F(StyleTest, ASkinToolButtonKeepsItsMenuPartWidth)
{
    KToolButton button;
    button.resize(50, 30);
    button.setProperty("menuButtonWidth", 12);
    QStyleOptionToolButton option;
    // Copies the widget's rectangle into the option, so the button must have its size before this
    // call.
    option.initFrom(&button);
    option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
    // This feature gives the button a separate menu part; the split tested here depends on it.
    option.features = QStyleOptionToolButton::MenuButtonPopup;
    EXPECT_EQ(style.subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, &button).left(),
              38);
    EXPECT_EQ(style.subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, &button).width(),
              38);
}

TEST_F(StyleTest, BoundPathRoundsTheCornersOfItsMask)
{
    const QRect rect(0, 0, 100, 50);
    // With an empty mask all corners stay square, so even a point half a pixel from the corner is
    // inside.
    const QPainterPath square = style._getBoundPath(rect, 10, 0);
    EXPECT_EQ(square.boundingRect(), QRectF(0, 0, 100, 50));
    EXPECT_TRUE(square.contains(QPointF(0.5, 0.5)));

    // Bits 0 and 2 together select the two left corners. The bounding box stays the full
    // rectangle, because rounding removes only the corner tips and not the edges.
    const QPainterPath left = style._getBoundPath(rect, 10, 0b0101);
    EXPECT_EQ(left.boundingRect(), QRectF(0, 0, 100, 50));
    // For a radius of 10 the arc's centre is (10, 10); this point is 9 away in both directions,
    // about 12.7 in all, and so outside.
    EXPECT_FALSE(left.contains(QPointF(1, 1)));  // top left, rounded
    EXPECT_FALSE(left.contains(QPointF(1, 49))); // bottom left, rounded
    EXPECT_TRUE(left.contains(QPointF(99, 1)));  // top right, square
    EXPECT_TRUE(left.contains(QPointF(99, 49))); // bottom right, square
    // Here the arc has already run into the straight top edge, so the point is inside again; it
    // guards against cutting away too much.
    EXPECT_TRUE(left.contains(QPointF(10, 1)));

    const QPainterPath all = style._getBoundPath(rect, 10, 0b1111);
    // By symmetry each of these points is 9 by 9 away from the centre of its own arc, so all four
    // must fall outside once the full mask is set.
    for (QPointF corner : {QPointF(1, 1), QPointF(99, 1), QPointF(1, 49), QPointF(99, 49)})
        EXPECT_FALSE(all.contains(corner));
}

} // namespace
