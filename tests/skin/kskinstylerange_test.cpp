/*
 * Paints scroll bars, spin boxes and sliders and checks both the pixels and the rectangles used
 * for the spin arrows. A recording style sits beneath the skin style and notes each arrow it is
 * asked to draw, which shows geometry that is hard to read from pixels. The slider fixture derives
 * from the range fixture and adds a real slider, since the slider painter needs a widget while the
 * scroll bar and spin box tests pass none. Expected positions come from dpiFactor() or
 * subControlRect(), so most of them follow the scaling and the base style's layout.
 */
#include <gtest/gtest.h>

#include <skin/kskinstyle.h>
#include <skin/kstyleoptions.h>

#include "painting.h"
#include "testoptionroot.h"

#include <QSlider>
#include <QStyleFactory>

namespace {

using namespace skin;
using skintest::dpiFactor;
using skintest::paintImage;
using skintest::pixelAt;

// Keeps the rectangles that the spin arrows are drawn into.
class ArrowRecordingBase : public QProxyStyle
{
public:
    ArrowRecordingBase() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    // The rectangle is noted first and the call then goes on to Fusion, so recording does not
    // change the picture.
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_IndicatorSpinUp || element == PE_IndicatorSpinDown)
            arrows << option->rect;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    // Mutable because drawPrimitive() is const. The list only grows: a test that paints twice must
    // check its size before the second paint.
    mutable QList<QRect> arrows;
};

class RangePaintTest : public ::testing::Test
{
protected:
    // The style is built on top of base, so base has to be declared, and thereby initialised,
    // before it. The fixture keeps the pointer to read the recorded arrows.
    RangePaintTest() : base(new ArrowRecordingBase), style(base) {}

    QImage paintBar(QStyle::State state, Qt::Orientation orientation = Qt::Horizontal)
    {
        QStyleOptionSlider option;
        option.rect = orientation == Qt::Horizontal ? QRect(0, 0, 200, 14) : QRect(0, 0, 14, 200);
        option.orientation = orientation;
        option.minimum = 0;
        option.maximum = 100;
        // The thumb's share of the bar is pageStep / (maximum - minimum + pageStep) = 100 / 200,
        // one half. The slider position stays at its default of 0, so it is the first half.
        option.pageStep = 100;
        option.state = state;
        option.subControls = QStyle::SC_All;
        return paintImage(option.rect.size(), Qt::black,
                          [&](QPainter *p) { style.drawComplexControl(QStyle::CC_ScrollBar, &option, p); });
    }

    ArrowRecordingBase *base;
    KSkinStyle style;
};

// The thumb is the first half of a 200-long bar: a body inset scaled(3) on
// its short sides with half-round caps; everything else is the groove.
TEST_F(RangePaintTest, AScrollBarThumbIsARoundedBarOnAFlatGroove)
{
    const QImage image = paintBar(QStyle::State_Enabled);
    const QColor groove(0xf1, 0xf1, 0xf1), thumb(0xcf, 0xcf, 0xcf);
    // Conversion to int cuts towards zero, so top and bottom get the same inset. At a factor of 1
    // the thumb covers rows 3 to 10 and d is 8; at 1.5 the inset is int(4.5) = 4, giving rows 4 to
    // 9 and d = 6.
    const int top = int(3 * dpiFactor());
    const int bottom = 14 + int(-3 * dpiFactor()) - 1;
    const int d = bottom - top + 1;
    EXPECT_EQ(pixelAt(image, 50, top), thumb);
    EXPECT_EQ(pixelAt(image, 50, bottom), thumb);
    // Qt's antialiased fill may leave a trace of the thumb beside it.
    EXPECT_TRUE(skintest::near(pixelAt(image, 50, top - 1), groove, 2));
    EXPECT_TRUE(skintest::near(pixelAt(image, 50, bottom + 1), groove, 2));
    EXPECT_EQ(pixelAt(image, d / 2, (top + bottom) / 2), thumb) << "body starts d/2 in";
    // The top left pixel of the thumb's area lies outside the half circle, so it must show the
    // groove.
    EXPECT_TRUE(skintest::near(pixelAt(image, 0, top), groove, 2)) << "outside the round cap";
    EXPECT_EQ(pixelAt(image, 150, 7), groove) << "add page";
    if (dpiFactor() == 1.0) {
        EXPECT_EQ(top, 3);
        EXPECT_EQ(d, 8);
    }
}

TEST_F(RangePaintTest, AScrollBarThumbDarkensWhenHoveredAndMoreWhenPressed)
{
    EXPECT_EQ(pixelAt(paintBar(QStyle::State_Enabled | QStyle::State_MouseOver), 50, 7),
              QColor(0xbe, 0xbe, 0xbe));
    // The hover flag stays set, so this also checks that pressed wins over hovered.
    EXPECT_EQ(
        pixelAt(paintBar(QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_Sunken), 50, 7),
        QColor(0xa0, 0xa0, 0xa0));
    const QImage vertical = paintBar(QStyle::State_Enabled, Qt::Vertical);
    // The vertical bar swaps the axes: the thumb is the upper half, so y = 50 lies on it and y =
    // 150 on the groove.
    EXPECT_EQ(pixelAt(vertical, 7, 50), QColor(0xcf, 0xcf, 0xcf));
    EXPECT_EQ(pixelAt(vertical, 7, 150), QColor(0xf1, 0xf1, 0xf1));
}

TEST_F(RangePaintTest, AScrollBarPainterIgnoresOtherOptions)
{
    // The option carries the spin box type, so qstyleoption_cast to a slider option yields null,
    // whatever painting element is asked for.
    QStyleOptionComplex option(1, QStyleOption::SO_SpinBox);
    option.rect = QRect(0, 0, 200, 14);
    const QImage image = paintImage({200, 14}, Qt::black, [&](QPainter *p) {
        style.drawComplexControl(QStyle::CC_ScrollBar, &option, p);
    });
    EXPECT_EQ(skintest::inkIn(image, image.rect(), Qt::black), 0);
}

// Both steps are enabled, so each arrow is drawn once in the normal way. Only the height varies,
// because it decides how much room the arrows get.
QStyleOptionSpinBox spinOption(int height)
{
    QStyleOptionSpinBox option;
    option.rect = QRect(0, 0, 80, height);
    option.frame = true;
    option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    option.state = QStyle::State_Enabled;
    return option;
}

TEST_F(RangePaintTest, ASpinBoxHasGreyButtonsAndALineBetweenThem)
{
    QStyleOptionSpinBox option = spinOption(60);
    // The button rectangles are asked from the style instead of written down, so the checks follow
    // the layout it really uses.
    const QRect up = style.subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp);
    const QRect down = style.subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown);
    const QImage image = paintImage(
        {80, 60}, Qt::white, [&](QPainter *p) { style.drawComplexControl(QStyle::CC_SpinBox, &option, p); });
    EXPECT_EQ(pixelAt(image, up.left() + 1, up.top() + 1), QColor(0xdb, 0xdb, 0xda));
    EXPECT_EQ(pixelAt(image, down.left() + 1, down.bottom() - 1), QColor(0xdb, 0xdb, 0xda));
    // The dividing line is the top row of the lower button.
    EXPECT_EQ(pixelAt(image, down.left() + 3, down.top()), QColor(0xb9, 0xba, 0xb9));
    EXPECT_EQ(pixelAt(image, 0, 30), QColor(0xcc, 0xcc, 0xcc)) << "frame";
    ASSERT_EQ(base->arrows.size(), 2);
    // The up arrow comes first. The adjustment takes 3 pixels off the width and 24 off the height,
    // so a button 30 pixels high would leave an arrow area 6 pixels high.
    EXPECT_EQ(base->arrows[0], up.adjusted(2, 12, -1, -12));
    EXPECT_EQ(base->arrows[1], down.adjusted(2, 12, -1, -12));

    // Sunken applies to the active sub-control only: the upper button changes colour while the
    // lower one stays grey.
    option.activeSubControls = QStyle::SC_SpinBoxUp;
    option.state |= QStyle::State_Sunken;
    const QImage pressed = paintImage(
        {80, 60}, Qt::white, [&](QPainter *p) { style.drawComplexControl(QStyle::CC_SpinBox, &option, p); });
    EXPECT_EQ(pixelAt(pressed, up.left() + 1, up.top() + 1), QColor(0xe8, 0xf3, 0xfd));
    EXPECT_EQ(pixelAt(pressed, down.left() + 1, down.bottom() - 1), QColor(0xdb, 0xdb, 0xda));
}

// Buttons lower than 24 pixels keep a real rectangle for their arrows.
TEST_F(RangePaintTest, ALowSpinBoxDrawsItsArrowsInsideItsButtons)
{
    QStyleOptionSpinBox option = spinOption(20);
    const QRect up = style.subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp);
    const QRect down = style.subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown);
    // The image is not needed; the call is made for the rectangles it leaves in the recording
    // base.
    paintImage({80, 20}, Qt::white,
               [&](QPainter *p) { style.drawComplexControl(QStyle::CC_SpinBox, &option, p); });
    ASSERT_EQ(base->arrows.size(), 2);
    // Taking 12 pixels off both ends of a 10 pixel high button would give a height of -14, which
    // is not a valid QRect.
    EXPECT_TRUE(base->arrows[0].isValid()) << "up arrow " << base->arrows[0].height();
    EXPECT_TRUE(base->arrows[1].isValid()) << "down arrow " << base->arrows[1].height();
    EXPECT_TRUE(up.contains(base->arrows[0]));
    EXPECT_TRUE(down.contains(base->arrows[1]));
}

TEST_F(RangePaintTest, ADisabledStepIsEtchedWhenTheBaseStyleAsksForIt)
{
    QStyleOptionSpinBox option = spinOption(60);
    // Leaving out StepUpEnabled disables the up arrow alone.
    option.stepEnabled = QAbstractSpinBox::StepDownEnabled;
    paintImage({80, 60}, Qt::white,
               [&](QPainter *p) { style.drawComplexControl(QStyle::CC_SpinBox, &option, p); });
    const bool etched = style.styleHint(QStyle::SH_EtchDisabledText, &option);
    // Etching draws the disabled arrow twice, first a copy shifted by (1, 1) and then the arrow
    // itself. With the down arrow that makes three recorded rectangles instead of two.
    ASSERT_EQ(base->arrows.size(), etched ? 3 : 2);
    if (etched) {
        EXPECT_EQ(base->arrows[0].topLeft() - base->arrows[1].topLeft(), QPoint(1, 1));
    }
}

class SliderPaintTest : public RangePaintTest
{
protected:
    // initFrom() comes first because it would overwrite the rectangle and state set below.
    // Position 50 of 0 to 100 puts the handle in the middle, so both parts of the groove are
    // visible.
    KStyleOptionSlider sliderOption(QStyle::State state)
    {
        KStyleOptionSlider option;
        option.initFrom(&slider);
        option.rect = QRect(0, 0, 200, 20);
        option.orientation = Qt::Horizontal;
        option.minimum = 0;
        option.maximum = 100;
        option.sliderPosition = 50;
        option.sliderValue = 50;
        option.state = state;
        option.grooveThickness = 4;
        option.handleSize = QSize(16, 16);
        return option;
    }

    QImage paintSlider(const KStyleOptionSlider &option)
    {
        return paintImage({200, 20}, Qt::black,
                          [&](QPainter *p) { style.drawComplexControl(CC_KSlider, &option, p, &slider); });
    }

    QSlider slider{Qt::Horizontal};
};

TEST_F(SliderPaintTest, WithoutSkinTheGrooveIsBlueBeforeAndGreyAfterTheHandle)
{
    slider.resize(200, 20);
    const KStyleOptionSlider option = sliderOption(QStyle::State_Enabled);
    const QImage image = paintSlider(option);
    const double f = dpiFactor();
    // At a factor of 1 the groove is 194 wide and 4 high. Centred on (99, 9) it covers x 3 to 196
    // and y 8 to 11, so the probes at x = 2 and y = 7 must still be canvas.
    const int grooveWidth = int(200 - 6 * f);
    QRect groove(0, 0, grooveWidth, int(4 * f));
    groove.moveCenter(option.rect.center());
    EXPECT_EQ(pixelAt(image, groove.left() + 2, groove.center().y()), QColor(0x22, 0x85, 0xea));
    EXPECT_EQ(pixelAt(image, groove.right() - 2, groove.center().y()), QColor(0xbf, 0xc0, 0xc5));
    EXPECT_EQ(pixelAt(image, groove.left() + 2, groove.top() - 1), QColor(Qt::black));
    EXPECT_EQ(pixelAt(image, groove.left() - 1, groove.center().y()), QColor(Qt::black));

    // The handle is located through the slider's own style, not the fixture's; no style is set on
    // the slider, so that is the application's.
    QRect handle =
        slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
    const QPoint centre = handle.center() - QPoint(1, 0);
    EXPECT_EQ(pixelAt(image, centre.x(), centre.y()), QColor(Qt::white));
}

TEST_F(SliderPaintTest, ADisabledSkinnedSliderTakesTheDisabledColoursWhateverTheMouse)
{
    slider.resize(200, 20);
    // Every part and state has its own colour, so a mix-up shows in the pixel. The option holds
    // only a pointer, so this object must outlive the painting.
    KSkinOptionPeSlider skin;
    skin.setLeftBg(Qt::red);
    skin.setLeftBgDisabled(QColor(0x11, 0x11, 0x11));
    skin.setRightBg(Qt::green);
    skin.setRightBgDisabled(QColor(0x22, 0x22, 0x22));
    skin.setSliderbg(Qt::blue);
    skin.setSliderbgDisabled(QColor(0x33, 0x33, 0x33));
    skin.setSliderbghover(Qt::yellow);
    skin.setSliderbgdown(Qt::cyan);
    // Without State_Enabled the slider is disabled, and the hover and pressed flags are there to
    // be ignored.
    KStyleOptionSlider option = sliderOption(QStyle::State_MouseOver | QStyle::State_Sunken);
    option.skinOption = &skin;
    QRect handle =
        slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
    const QPoint centre = handle.center() - QPoint(1, 0);
    const int y = option.rect.center().y();
    const QImage disabled = paintSlider(option);
    EXPECT_EQ(pixelAt(disabled, 10, y), QColor(0x11, 0x11, 0x11));
    EXPECT_EQ(pixelAt(disabled, 190, y), QColor(0x22, 0x22, 0x22));
    EXPECT_EQ(pixelAt(disabled, centre.x(), centre.y()), QColor(0x33, 0x33, 0x33));

    // Pressed wins over hovered for the handle, while the groove keeps its normal colours.
    option.state = QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_Sunken;
    const QImage pressed = paintSlider(option);
    EXPECT_EQ(pixelAt(pressed, 10, y), QColor(Qt::red));
    EXPECT_EQ(pixelAt(pressed, 190, y), QColor(Qt::green));
    EXPECT_EQ(pixelAt(pressed, centre.x(), centre.y()), QColor(Qt::cyan));
    option.state = QStyle::State_Enabled | QStyle::State_MouseOver;
    EXPECT_EQ(pixelAt(paintSlider(option), centre.x(), centre.y()), QColor(Qt::yellow));
}

TEST_F(SliderPaintTest, WithoutAWidgetNothingIsPainted)
{
    const KStyleOptionSlider option = sliderOption(QStyle::State_Enabled);
    const QImage image = paintImage({200, 20}, Qt::black, [&](QPainter *p) {
        // The option is complete and would paint with a widget; only the null widget differs.
        style.drawComplexControl(CC_KSlider, &option, p, nullptr);
    });
    EXPECT_EQ(skintest::inkIn(image, image.rect(), Qt::black), 0);
}

} // namespace
