/*
 * Checks the skeleton widget's base colour, its painted bars and its sweep animation. The colour
 * comes from a skin theme value that is read when the widget is made and again at
 * resetBaseColor(). The shape test grabs the widget as an image and looks at single pixels, one
 * case for the list and one for the grid.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include <khost/control/app.h>
#include <kliteskeletonwaitingwidget.h>

#include <QImage>

using testsupport::waitUntil;

namespace {

// The skin theme is set outside the widget and outlives it, so it is cleared after each test; a
// colour left behind would reach the next one.
class SkeletonWaitingWidgetTest : public ::testing::Test
{
protected:
    void TearDown() override { khost::control::clearSkinTheme(); }
    testsupport::TemporaryRoot root;
};

TEST_F(SkeletonWaitingWidgetTest, TheBarsTakeTheThemeColourAgainWhenTheBaseColourIsReset)
{
    khost::control::setSkinThemeValue("KLiteSkeleton", "baseColor", "#102030");
    KLiteSkeletonWaitingWidget widget(nullptr, KSKeletonWaitList, false);
    EXPECT_EQ(widget.baseColor(), QColor("#102030"));
    khost::control::setSkinThemeValue("KLiteSkeleton", "baseColor", "#405060");
    EXPECT_EQ(widget.baseColor(), QColor("#102030")) << "read again only when asked";
    widget.resetBaseColor();
    EXPECT_EQ(widget.baseColor(), QColor("#405060"));
    khost::control::clearSkinTheme();
    widget.resetBaseColor();
    // With the theme cleared there is no value to read, and the widget falls back to its built-in
    // light grey.
    EXPECT_EQ(widget.baseColor(), QColor(0xeb, 0xeb, 0xeb));
}

struct ShapeCase
{
    const char *name;
    KSKeletonWaitWidgetType type;
    QPoint barPixel; // lies on a bar at 300 x 200
};

class SkeletonShapeTest : public SkeletonWaitingWidgetTest, public ::testing::WithParamInterface<ShapeCase>
{
};

TEST_P(SkeletonShapeTest, StillBarsArePaintedInTheBaseColourOnTheBackground)
{
    khost::control::setSkinThemeValue("KLiteSkeleton", "baseColor", "#ff0000");
    // Made without animation, so no band can cross the sampled bar and change its colour.
    KLiteSkeletonWaitingWidget widget(nullptr, GetParam().type, false);
    widget.resize(300, 200);
    widget.show();
    ASSERT_TRUE(waitUntil([&] { return widget.isVisible(); }));
    EXPECT_FALSE(widget.isSweeping());
    const QImage image = widget.grab().toImage();
    EXPECT_EQ(image.pixelColor(GetParam().barPixel), QColor("#ff0000"));
    EXPECT_NE(image.pixelColor(2, 2), QColor("#ff0000")) << "the margin is no bar";
    EXPECT_FALSE(testsupport::saveGrab(&widget, GetParam().name).isEmpty());
}

// The last argument takes the case's name as the test's suffix, List or Grid. Such a name must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Shapes, SkeletonShapeTest,
                         ::testing::Values(ShapeCase{"List", KSKeletonWaitList, QPoint(30, 30)},
                                           ShapeCase{"Grid", KSKeletonWaitGrid, QPoint(60, 60)}),
                         [](const ::testing::TestParamInfo<ShapeCase> &info) { return std::string(info.param.name); });

TEST_F(SkeletonWaitingWidgetTest, TheBandSweepsOnlyWhileAnAnimatedWidgetIsShown)
{
    KLiteSkeletonWaitingWidget widget(nullptr, KSKeletonWaitList, true);
    widget.resize(200, 120);
    EXPECT_FALSE(widget.isSweeping());
    widget.show();
    ASSERT_TRUE(waitUntil([&] { return widget.isSweeping(); }));
    // The start value is not fixed; what counts is that the position moves on from it.
    const int start = widget.sweepPosition();
    ASSERT_TRUE(waitUntil([&] { return widget.sweepPosition() != start; }));
    widget.hide();
    EXPECT_FALSE(widget.isSweeping());
}

} // namespace
