/*
 * Paints the shadow and border element on a transparent canvas and reads back the alpha or colour
 * of single pixels. Most tests set up a shadow option and go through drawPrimitive(); two call the
 * strip painter and the gradient lookup directly, to reach cases that are hard to set up from
 * outside. The shadow is made of edge strips and corner squares whose alpha follows gradients, and
 * expected values are worked out from the gradient stops.
 */
#include <gtest/gtest.h>

#include <skin/kskinstyle.h>
#include <skin/kstyleoptions.h>

#include "painting.h"

#include <QStyleFactory>

namespace {

using namespace skin;
using skintest::paintImage;

// The using-declarations make the two helpers public for the tests that call them directly.
class ExposedStyle : public KSkinStyle
{
public:
    ExposedStyle() : KSkinStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    using KSkinStyle::_drawShadowBorder;
    using KSkinStyle::_getColorFromGradient;
};

class ShadowTest : public ::testing::Test
{
protected:
    // The canvas is fully transparent, so a pixel's alpha comes from the painting alone.
    QImage paintShadow(const KStyleOptionShadowBorder &option)
    {
        return paintImage(option.rect.size(), Qt::transparent,
                          [&](QPainter *p) { style.drawPrimitive(PE_KShadowBorder, &option, p); });
    }

    // Only the shadow is switched on; its width, opacity and gradients keep their defaults.
    static KStyleOptionShadowBorder shadowOption()
    {
        KStyleOptionShadowBorder option;
        option.rect = QRect(0, 0, 300, 200);
        option.drawShadow = true;
        return option;
    }

    static int alphaAt(const QImage &image, int x, int y) { return qAlpha(image.pixel(x, y)); }

    ExposedStyle style;
};

TEST_F(ShadowTest, TheDefaultOptionDrawsNothing)
{
    KStyleOptionShadowBorder option;
    option.rect = QRect(0, 0, 300, 200);
    // Both rectangles have a real size, so it is the drawing flags, off by default, that keep the
    // image empty.
    option.borderRect = QRect(10, 10, 280, 180);
    EXPECT_EQ(skintest::inkIn(paintShadow(option), option.rect, Qt::transparent), 0);
}

// Left strip (1, 10, 9, 189): its innermost line, x = 9, is at p = 1/9 of
// the left gradient: alpha int(66 + (18 - 66) * (1/9 - 0.1) / 0.4) = 64.
// Bottom strip (10, 190, 289, 10): its innermost line, y = 190, is at p = 0.1,
// alpha 66.
TEST_F(ShadowTest, StripsFollowTheirGradientLineByLine)
{
    const QImage image = paintShadow(shadowOption());
    EXPECT_NEAR(alphaAt(image, 9, 100), 64, 1);
    EXPECT_NEAR(alphaAt(image, 150, 190), 66, 1);
    EXPECT_EQ(alphaAt(image, 1, 100), 0) << "outer edge, p = 1";
    EXPECT_EQ(alphaAt(image, 10, 100), 0) << "inside the window";
    EXPECT_EQ(alphaAt(image, 150, 100), 0);
    // The strip starts at x = 1, so the outermost column is never painted.
    EXPECT_EQ(alphaAt(image, 0, 100), 0);
    // The lines of the left strip run from y = 10 down to 189.
    EXPECT_GT(alphaAt(image, 9, 12), 0);
    EXPECT_GT(alphaAt(image, 9, 188), 0);
    // The bottom-right corner square (289, 189, 9, 10), filled one pixel in.
    EXPECT_GT(alphaAt(image, 291, 191), 0);
    EXPECT_LE(alphaAt(image, 291, 191), 0x2f);
}

TEST_F(ShadowTest, OpacityScalesEveryAlpha)
{
    KStyleOptionShadowBorder option = shadowOption();
    option.opacity = 0.5;
    const QImage image = paintShadow(option);
    // Half of the 64 and 66 found at full opacity.
    EXPECT_NEAR(alphaAt(image, 9, 100), 32, 1);
    EXPECT_NEAR(alphaAt(image, 150, 190), 33, 1);
}

// No strip has a thickness and no corner square an area.
TEST_F(ShadowTest, AZeroWidthShadowDrawsNothing)
{
    KStyleOptionShadowBorder option = shadowOption();
    option.shadowWidth = 0;
    EXPECT_EQ(skintest::inkIn(paintShadow(option), option.rect, Qt::transparent), 0);
    // A negative width has to behave like zero instead of turning the strips inside out.
    option.shadowWidth = -5;
    EXPECT_EQ(skintest::inkIn(paintShadow(option), option.rect, Qt::transparent), 0);
}

TEST_F(ShadowTest, AStripShorterThanItsCornerOrOfNoLengthDrawsNothing)
{
    const KStyleOptionShadowBorder defaults;
    // The lengths are 20, 0 and -4, each tried with a corner of 30 and of 0. Only the 20 long
    // strip with no corner leaves ink; with a corner of 30 it is too short to have anything
    // between its ends.
    for (QRect rect : {QRect(5, 5, 3, 20), QRect(5, 5, 3, 0), QRect(5, 5, 3, -4)}) {
        for (int corner : {30, 0}) {
            const QImage image = paintImage({40, 40}, Qt::transparent, [&](QPainter *p) {
                style._drawShadowBorder(p, defaults.leftGradient, defaults.topLeftGradient,
                                        defaults.bottomLeftGradient, 1.0, rect, corner, 0);
            });
            if (corner == 0 && rect.height() > 0) {
                EXPECT_GT(skintest::inkIn(image, image.rect(), Qt::transparent), 0);
            } else {
                EXPECT_EQ(skintest::inkIn(image, image.rect(), Qt::transparent), 0)
                    << rect.height() << " long, corner " << corner;
            }
        }
    }
}

TEST_F(ShadowTest, TheOtherOptionsOfVersionOneDrawNothing)
{
    // A plain QStyleOption also has version 1, so the version cannot tell it from a shadow option;
    // its type has to.
    QStyleOption plain;
    plain.rect = QRect(0, 0, 300, 200);
    const QImage image = paintImage({300, 200}, Qt::transparent,
                                    [&](QPainter *p) { style.drawPrimitive(PE_KShadowBorder, &plain, p); });
    EXPECT_EQ(skintest::inkIn(image, image.rect(), Qt::transparent), 0);
}

TEST_F(ShadowTest, GradientColoursInterpolateOnlyTheAlpha)
{
    QLinearGradient gradient;
    gradient.setColorAt(0, QColor(0, 0, 0, 66));
    gradient.setColorAt(0.5, QColor(255, 0, 0, 18));
    // 0.25 is halfway between the stops, so alpha is 66 + (18 - 66) * 0.5 = 42. Red is not mixed
    // to about 127 but taken whole from the upper stop.
    const QColor middle = style._getColorFromGradient(gradient, 0.25);
    EXPECT_EQ(middle.alpha(), 42);
    EXPECT_EQ(middle.red(), 255);
    EXPECT_EQ(style._getColorFromGradient(gradient, 0).rgba(), QColor(0, 0, 0, 66).rgba());
    // Beyond the last stop the last colour holds.
    EXPECT_EQ(style._getColorFromGradient(gradient, 0.9).rgba(), QColor(255, 0, 0, 18).rgba());
}

TEST_F(ShadowTest, ATwoToneBorderWithoutUpperBandIsLowerColourButTheTopEdge)
{
    KStyleOptionShadowBorder option;
    option.rect = QRect(0, 0, 300, 200);
    // The border covers x 20 to 119 and y 20 to 69, so the probes below lie on its top, left,
    // right and bottom edges.
    option.borderRect = QRect(20, 20, 100, 50);
    option.drawTwoToneBorder = true;
    option.borderColor = Qt::red;
    option.lowerBorderColor = Qt::blue;
    const QImage image = paintShadow(option);
    EXPECT_EQ(skintest::pixelAt(image, 60, 20), QColor(Qt::red));
    EXPECT_EQ(skintest::pixelAt(image, 20, 45), QColor(Qt::blue));
    EXPECT_EQ(skintest::pixelAt(image, 119, 45), QColor(Qt::blue));
    EXPECT_EQ(skintest::pixelAt(image, 60, 69), QColor(Qt::blue));

    // The plain border uses borderColor on all sides, so the left edge turns from blue to red
    // although lowerBorderColor is still set.
    option.drawTwoToneBorder = false;
    option.drawBorder = true;
    const QImage plain = paintShadow(option);
    EXPECT_EQ(skintest::pixelAt(plain, 60, 20), QColor(Qt::red));
    EXPECT_EQ(skintest::pixelAt(plain, 20, 45), QColor(Qt::red));
}

} // namespace
