// The placeholders, the spinner, the toast, the in-app loading view and the
// eased shadow frame.
#include <gtest/gtest.h>

#include "testsupport.h"

#include "kfabrotavroloadingwidget.h"
#include "kliteshadowborderex.h"
#include "ktoast.h"
#include "kxnativewaitingwidget.h"
#include "kxtransitwidget.h"
#include "kxwaitingwidget.h"

#include <khost/control/app.h>
#include <klitestyle.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QMovie>
#include <QSignalSpy>

namespace control = khost::control;
using testsupport::waitUntil;

namespace {

class SmallWidgetsTest : public ::testing::Test
{
protected:
    // Theme values and the skin name are process-wide, so they are reset after each test and not
    // just in those that set them.
    void TearDown() override
    {
        control::clearSkinTheme();
        control::setSkinName("");
    }
    testsupport::TemporaryRoot root;
};

// The expected source of the background for one kind. The gallery is asked first, then the task
// pane; with both false the default colour is expected.
struct BackgroundCase
{
    int kind;
    bool gallery; // the gallery's colour, else the task pane's, else the default
    bool taskPane;
};

class PlaceholderBackgroundTest : public SmallWidgetsTest, public ::testing::WithParamInterface<BackgroundCase>
{
};

TEST_P(PlaceholderBackgroundTest, TheKindChoosesTheThemeColourAndASkinChangeReadsItAgain)
{
    // Both theme colours are set in every case, so a kind that reads the wrong one gets a wrong
    // colour and not a missing value.
    control::setSkinThemeValue("KGalleryModel", "background", "#112233");
    control::setSkinThemeValue("KTaskPanel", "background", "#445566");
    const QColor fallback(255, 255, 255, 229);
    const QColor expected = GetParam().gallery ? QColor("#112233") : GetParam().taskPane ? QColor("#445566") : fallback;
    KxTransitWidget transit(nullptr, GetParam().kind);
    KxWaitingWidget waiting(nullptr, GetParam().kind, QSize(80, 80));
    EXPECT_EQ(transit.palette().color(QPalette::Window), expected);
    EXPECT_EQ(waiting.palette().color(QPalette::Window), expected);
    EXPECT_TRUE(transit.autoFillBackground());
    EXPECT_EQ(transit.property("qtspyName").toString(), "FabroCommonTransitWidget");
    EXPECT_EQ(waiting.property("qtspyName").toString(), "FabroCommonWaitingWidget");

    control::setSkinThemeValue("KGalleryModel", "background", "#010203");
    control::setSkinThemeValue("KTaskPanel", "background", "#040506");
    // The new theme values take effect with the skin change. The default colour has no theme value
    // behind it, so it stays as it was.
    control::changeSkin("other");
    const QColor after = GetParam().gallery ? QColor("#010203") : GetParam().taskPane ? QColor("#040506") : fallback;
    EXPECT_EQ(transit.palette().color(QPalette::Window), after);
    EXPECT_EQ(waiting.palette().color(QPalette::Window), after);
}

// Kind 0 takes the gallery's colour, kinds 1 and 4 the task pane's, and kinds 2 and 3 the default.
INSTANTIATE_TEST_SUITE_P(Kinds, PlaceholderBackgroundTest,
                         ::testing::Values(BackgroundCase{0, true, false}, BackgroundCase{1, false, true},
                                           BackgroundCase{2, false, false}, BackgroundCase{3, false, false},
                                           BackgroundCase{4, false, true}),
                         [](const ::testing::TestParamInfo<BackgroundCase> &info) {
                             return "Kind" + std::to_string(info.param.kind);
                         });

TEST_F(SmallWidgetsTest, TheWaitingWidgetShowsTheSkinsAnimationCentredAndRunsItOnlyWhileShown)
{
    control::setSkinThemeValue("FabroBaseConfig", "is-dark-skin", "1");
    KxWaitingWidget waiting(nullptr, 1, QSize(80, 80));
    ASSERT_TRUE(waiting.lightMovie()->isValid()) << "the light picture is a readable animation";
    ASSERT_TRUE(waiting.darkMovie()->isValid());
    EXPECT_GT(waiting.darkMovie()->frameCount(), 1);
    EXPECT_EQ(waiting.movieLabel()->movie(), waiting.darkMovie());
    EXPECT_EQ(waiting.movieLabel()->size(), KLiteStyle::dpiScaledSize(QSize(80, 80)));
    EXPECT_EQ(waiting.darkMovie()->state(), QMovie::NotRunning);

    // Odd sizes fix the rounding: each half is cut off before the subtraction. At a scale of 1 the
    // label is 80 wide, so x is 150 - 40 = 110 and y is 100 - 40 = 60.
    waiting.resize(301, 201);
    waiting.show();
    ASSERT_TRUE(waitUntil([&] { return waiting.darkMovie()->state() == QMovie::Running; }));
    const QSize label = waiting.movieLabel()->size();
    EXPECT_EQ(waiting.movieLabel()->pos(), QPoint(301 / 2 - label.width() / 2, 201 / 2 - label.height() / 2));
    // A running state alone does not prove that the picture moves, so a later frame is waited for
    // as well.
    ASSERT_TRUE(waitUntil([&] { return waiting.darkMovie()->currentFrameNumber() > 0; }));
    EXPECT_FALSE(testsupport::saveGrab(&waiting, "dark").isEmpty());

    // A skin switch stops the animation; the new one starts at the next show.
    control::setSkinThemeValue("FabroBaseConfig", "is-dark-skin", "0");
    control::changeSkin("light");
    EXPECT_EQ(waiting.movieLabel()->movie(), waiting.lightMovie());
    EXPECT_EQ(waiting.lightMovie()->state(), QMovie::NotRunning);
    EXPECT_EQ(waiting.darkMovie()->state(), QMovie::NotRunning);
    // The widget is still visible, and show on a visible widget sends no show event. It is hidden
    // first so that the new animation gets its start.
    waiting.hide();
    waiting.show();
    ASSERT_TRUE(waitUntil([&] { return waiting.lightMovie()->state() == QMovie::Running; }));
    ASSERT_TRUE(waitUntil([&] { return waiting.lightMovie()->currentFrameNumber() > 0; }));
    EXPECT_FALSE(testsupport::saveGrab(&waiting, "light").isEmpty());
    waiting.hide();
    EXPECT_EQ(waiting.lightMovie()->state(), QMovie::NotRunning);
}

TEST_F(SmallWidgetsTest, TheSpinnerTurnsByItsStepAndOnlyPaintsWhileVisible)
{
    KxNativeWaitingWidget spinner(nullptr, 45);
    // The step slot is called by hand before the widget is shown, when its timer does not run, so
    // two steps of 45 give exactly 90.
    spinner.onSetTransformAngle();
    spinner.onSetTransformAngle();
    EXPECT_EQ(spinner.angle(), 90);
    spinner.resize(40, 40);
    spinner.show();
    const int shownAt = spinner.angle();
    ASSERT_TRUE(waitUntil([&] { return spinner.angle() > shownAt; })) << "its timer steps it while shown";
    EXPECT_FALSE(testsupport::saveGrab(&spinner).isEmpty());
    spinner.hide();
    const int hiddenAt = spinner.angle();
    // Waits a while after hiding, so a timer left running would have turned the angle further.
    testsupport::processEventsFor(150);
    EXPECT_EQ(spinner.angle(), hiddenAt);
}

TEST_F(SmallWidgetsTest, TheToastsOpacityPropertyRestylesTheToastAndItsChild)
{
    KToast toast;
    auto *text = new QLabel("saved", &toast);
    toast.setChild(text);
    // For an undeclared name setProperty would return false and merely add a dynamic property, so
    // the result proves that the property is declared with exactly this spelling.
    EXPECT_TRUE(toast.setProperty("backgroudOpacity", 0.5));
    EXPECT_DOUBLE_EQ(toast.property("backgroudOpacity").toDouble(), 0.5);
    // The toast's alpha is 204 times the opacity: 0.5 gives 102 and 1.0 gives 204. The child's is
    // 255 times the opacity with the fraction cut off: 127.5 becomes 127.
    EXPECT_TRUE(toast.styleSheet().contains("rgba(0, 0, 0, 102)")) << toast.styleSheet().toStdString();
    EXPECT_TRUE(text->styleSheet().contains("rgba(255, 255, 255, 127)")) << text->styleSheet().toStdString();
    // The child is deleted from outside while the toast had been told of it. The next opacity
    // change must restyle the toast without touching the destroyed label.
    delete text;
    toast.setProperty("backgroudOpacity", 1.0);
    EXPECT_TRUE(toast.styleSheet().contains("rgba(0, 0, 0, 204)"));
}

TEST_F(SmallWidgetsTest, TheInAppLoadingViewKeepsItsIndexAndTellsItsTimeOuts)
{
    KFabroTavroLoadingWidget loading;
    EXPECT_EQ(loading.property("index").toInt(), 0);
    loading.setProperty("index", 3);
    EXPECT_EQ(loading.property("index").toInt(), 3);
    QSignalSpy timeouts(&loading, &KFabroTavroLoadingWidget::signalTimeout);
    QSignalSpy errors(&loading, &KFabroTavroLoadingWidget::onLoadError);
    // Both slots are called directly, so no real waiting time is needed. Between them they give
    // one time-out signal and one load error.
    loading.onWaitTimerout();
    loading.onTimeout();
    EXPECT_EQ(timeouts.count(), 1);
    EXPECT_EQ(errors.count(), 1);
}

// The alpha of the frame's pixel at distance `d` outside the host's edge, on its middle row.
int alphaOutside(const QImage &image, int thickness, int d)
{
    // With a thickness of 9 the host's left edge is at x = 9, so distance 0 reads x = 8 and
    // distance 8 reads x = 0. The distance must stay below the thickness, or x would be negative.
    return qAlpha(image.pixel(thickness - 1 - d, image.height() / 2));
}

struct ThicknessCase
{
    int thickness;
};

class EasedShadowTest : public SmallWidgetsTest, public ::testing::WithParamInterface<ThicknessCase>
{
};

TEST_P(EasedShadowTest, TheLineBesideTheHostIsDarkestAndTheShadowFadesOutward)
{
    const int t = GetParam().thickness;
    QWidget host(nullptr, Qt::FramelessWindowHint);
    host.setGeometry(200, 200, 160, 100);
    KLiteShadowBorderEx border(&host, &host, false, t);
    EXPECT_EQ(border.borderThickness(), t);
    // The frame surrounds the host on all four sides: a thickness of 9 gives 178 by 118 around a
    // host of 160 by 100.
    border.resize(160 + 2 * t, 100 + 2 * t);
    QImage image(border.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the alpha checks below need every pixel that the
    // frame does not paint to be zero.
    image.fill(Qt::transparent);
    // Empty render flags leave out the window background, so the image holds only what the frame
    // itself paints.
    border.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    // Without thickness there is no pixel outside the host to measure, so the whole image must be
    // empty and the test ends here.
    if (t == 0) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
        }
        return;
    }
    // Antialiased one-pixel lines on half-pixel edges spread a little: the
    // nearest line is the darkest, never above 30, and the fall is monotone.
    const int nearest = alphaOutside(image, t, 0);
    EXPECT_GT(nearest, 0);
    EXPECT_LE(nearest, 30);
    // Each line may be at most as dark as the one nearer to the host. With a thickness of 1 there
    // is no second line and the loop does not run.
    for (int d = 1; d < t; ++d)
        EXPECT_LE(alphaOutside(image, t, d), alphaOutside(image, t, d - 1)) << d;
    // The column t + 80 is the middle of the host, which is 160 wide.
    EXPECT_EQ(qAlpha(image.pixel(t + 80, image.height() / 2)), 0) << "nothing over the host";
    QImage shown(image.size(), QImage::Format_ARGB32);
    shown.fill(Qt::white);
    // The painter is a temporary, so it finishes at the end of this statement, before the image is
    // saved.
    QPainter(&shown).drawImage(0, 0, image);
    ASSERT_TRUE(QDir().mkpath(QDir::current().filePath("grabs")));
    EXPECT_TRUE(shown.save(QDir::current().filePath(QStringLiteral("grabs/EasedShadow-%1.png").arg(t))));
}

INSTANTIATE_TEST_SUITE_P(Thickness, EasedShadowTest, ::testing::Values(ThicknessCase{0}, ThicknessCase{1}, ThicknessCase{9}),
                         [](const ::testing::TestParamInfo<ThicknessCase> &info) {
                             return "Thickness" + std::to_string(info.param.thickness);
                         });

TEST_F(SmallWidgetsTest, TheEasedFrameFollowsItsHostOnScreen)
{
    QWidget host(nullptr, Qt::FramelessWindowHint);
    host.setGeometry(120, 90, 200, 100);
    // Made without a parent, unlike in the test above, so the frame's visibility has to come from
    // following its host and not from being its child.
    KLiteShadowBorderEx border(&host, nullptr, false, 9);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return border.isVisible(); }));
    host.move(40, 30);
    // The move reaches the frame through events, so its place is polled. For a host of 200 by 100
    // the frame must be 218 by 118 and start 9 pixels further left and up.
    ASSERT_TRUE(waitUntil([&] {
        QRect rect = host.geometry();
        rect.moveTopLeft(host.mapToGlobal(QPoint(0, 0)));
        return border.geometry() == rect.adjusted(-9, -9, 9, 9);
    }));
}

} // namespace
