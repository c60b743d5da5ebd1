/*
 * Paints push buttons, line edits, menu items, combo boxes and arrows into small images and
 * compares single pixels or pixel counts with the expected colours. The base fixture holds the
 * style, a push button and a skin option with a different colour for each role and state; the
 * other fixtures derive from it and add a menu or case parameters. A painting test builds a style
 * option, adjusts it, sends it through the style's draw call inside paintImage and probes the
 * result. Canvas colours are picked to differ from what should be painted, so untouched areas can
 * be recognised.
 */
#include <gtest/gtest.h>

#include <skin/kskinstyle.h>
#include <skin/kskinwidgets.h>
#include <skin/kstyleoptions.h>

#include "painting.h"
#include "skinpack.h"

#include "testoptionroot.h"
#include <QSet>

#include <QStyleFactory>

namespace {

using namespace skin;
using skintest::near;
using skintest::paintImage;
using skintest::pixelAt;

// The using-declaration makes _drawDownArraw public here, so a test can call the arrow painter
// directly with its own rectangle, pen and brush. The unnamed namespace lets another test file
// define its own ExposedStyle.
class ExposedStyle : public KSkinStyle
{
public:
    ExposedStyle() : KSkinStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    using KSkinStyle::_drawDownArraw;
};

class ButtonPaintTest : public ::testing::Test
{
protected:
    // Runs before each test on a new fixture object, so colours that a test changes do not reach
    // the next one.
    void SetUp() override
    {
        options = new skintest::TestOptionRoot;
        style.setOptions(options);
        // buttonOption() hands this same pointer to every option it builds, so a later setBg() or
        // setTxgrad() on it takes effect in the next paint without a new option.
        skinOption = options->pushButton();
        // The last hex digit tells the states apart: 0 normal, 1 hover, 2 clicked, 3 disabled.
        // Fill, border and text also use different channels, so a wrong pixel shows which role and
        // state was taken: (0xa2, 0, 0) is the border of a clicked button.
        skinOption->setBg(QColor(0x10, 0x20, 0x30));
        skinOption->setBghover(QColor(0x11, 0x21, 0x31));
        skinOption->setBgclicked(QColor(0x12, 0x22, 0x32));
        skinOption->setBgdisabled(QColor(0x13, 0x23, 0x33));
        skinOption->setBd(QColor(0xa0, 0, 0));
        skinOption->setBdhover(QColor(0xa1, 0, 0));
        skinOption->setBdclicked(QColor(0xa2, 0, 0));
        skinOption->setBddisabled(QColor(0xa3, 0, 0));
        skinOption->setTx(QColor(0, 0xf0, 0));
        skinOption->setTxhover(QColor(0, 0xf1, 0));
        skinOption->setTxclicked(QColor(0, 0xf2, 0));
        skinOption->setTxdisabled(QColor(0, 0xf3, 0));
        button.resize(80, 30);
    }

    // The image is as large as the button and the option's rectangle, so image and button
    // coordinates agree. The fixture's button goes along as the widget, which lets a test steer
    // the painting through the button's properties.
    QImage paintButton(const KStyleOptionPushButton &option)
    {
        return paintImage({80, 30}, Qt::white,
                          [&](QPainter *p) { style.drawControl(CE_KPushButton, &option, p, &button); });
    }

    // The state is used as given: without State_Enabled the option describes a disabled button.
    KStyleOptionPushButton buttonOption(QStyle::State state)
    {
        KStyleOptionPushButton option;
        option.rect = QRect(0, 0, 80, 30);
        option.state = state;
        option.skinOption = skinOption;
        return option;
    }

    ExposedStyle style;
    skintest::TestOptionRoot *options = nullptr;
    KSkinOptionPushButton *skinOption = nullptr;
    KPushButton button;
};

TEST_F(ButtonPaintTest, ADefaultPushButtonOption)
{
    const KStyleOptionPushButton option;
    EXPECT_EQ(option.borderWidth, 1);
    EXPECT_EQ(option.marginLeft + option.marginTop + option.marginRight + option.marginBottom, 0);
    EXPECT_EQ(option.displayMode, 0);
    EXPECT_EQ(option.spacing, 0);
    EXPECT_EQ(option.font.family(), QStringLiteral("Microsoft YaHei"));
    EXPECT_FALSE(option.font.italic());
    EXPECT_EQ(option.skinOption, nullptr);
    const KStyleOptionShadowBorder shadow;
    // 3841 is QStyleOption::SO_CustomBase (0xf00, 3840) plus one, so the type lies in the range Qt
    // leaves to custom options.
    EXPECT_EQ(shadow.type, 3841);
    EXPECT_EQ(shadow.version, 1);
    EXPECT_EQ(shadow.shadowWidth, 10);
    EXPECT_EQ(shadow.borderColor, QColor(0xde, 0xde, 0xe0));
    EXPECT_EQ(shadow.lowerBorderColor, QColor(0x43, 0x7c, 0xc3));
    EXPECT_EQ(KStyleOptionComboBox().borderWidth, 1);
}

struct StateCase
{
    const char *name;
    QStyle::State state;
    // Colours expected inside the button and on its edge.
    QColor background, border;
};

class PushButtonStateTest : public ButtonPaintTest, public ::testing::WithParamInterface<StateCase>
{
};

// Later states win: disabled over pressed over hovered.
TEST_P(PushButtonStateTest, FillsAndBordersInTheColoursOfItsState)
{
    const QImage image = paintButton(buttonOption(GetParam().state));
    EXPECT_EQ(pixelAt(image, 40, 15), GetParam().background);
    EXPECT_EQ(pixelAt(image, 0, 15), GetParam().border);
    EXPECT_EQ(pixelAt(image, 40, 0), GetParam().border);
    // The button has no radii here, so even the corner pixel carries the full border colour.
    EXPECT_EQ(pixelAt(image, 79, 29), GetParam().border);
    // One pixel in from the left edge is already fill, which pins the default border to a width of
    // one pixel.
    EXPECT_EQ(pixelAt(image, 1, 15), GetParam().background);
}

// State_On alone gives the clicked colours, just as pressing does. The disabled case leaves out
// State_Enabled but keeps the pressed and hovered flags, so they must lose. The names become test
// name suffixes, which GoogleTest requires to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    States, PushButtonStateTest,
    ::testing::Values(StateCase{"Normal", QStyle::State_Enabled, QColor(0x10, 0x20, 0x30),
                                QColor(0xa0, 0, 0)},
                      StateCase{"Hovered", QStyle::State_Enabled | QStyle::State_MouseOver,
                                QColor(0x11, 0x21, 0x31), QColor(0xa1, 0, 0)},
                      StateCase{"PressedOverHovered",
                                QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_Sunken,
                                QColor(0x12, 0x22, 0x32), QColor(0xa2, 0, 0)},
                      StateCase{"On", QStyle::State_Enabled | QStyle::State_On, QColor(0x12, 0x22, 0x32),
                                QColor(0xa2, 0, 0)},
                      StateCase{"DisabledOverPressed", QStyle::State_Sunken | QStyle::State_MouseOver,
                                QColor(0x13, 0x23, 0x33), QColor(0xa3, 0, 0)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ButtonPaintTest, WithoutASkinOptionNothingIsPainted)
{
    KStyleOptionPushButton option = buttonOption(QStyle::State_Enabled);
    option.skinOption = nullptr;
    // With a text set, a painter that went on without the skin option would leave ink to be
    // counted.
    option.text = QStringLiteral("OK");
    EXPECT_EQ(skintest::inkIn(paintButton(option), QRect(0, 0, 80, 30), Qt::white), 0);
}

TEST_F(ButtonPaintTest, RoundedCornersComeFromTheWidgetsRadii)
{
    // The radii travel as properties of the widget, not as fields of the option, so they must be
    // set on the same button that paintButton() passes along.
    button.setProperty("xRadius", 8.0);
    button.setProperty("yRadius", 8.0);
    const QImage image = paintButton(buttonOption(QStyle::State_Enabled));
    EXPECT_EQ(pixelAt(image, 0, 0), QColor(Qt::white)) << "outside the rounded corner";
    EXPECT_EQ(pixelAt(image, 40, 15), QColor(0x10, 0x20, 0x30));
    EXPECT_TRUE(near(pixelAt(image, 40, 0), QColor(0xa0, 0, 0), 8)) << "antialiased border";
}

TEST_F(ButtonPaintTest, TextIsDrawnInTheTextColourAndCentredWithoutAnIcon)
{
    // The hovered state makes 0xf1 the expected green, so this also checks that the text follows
    // the state and not just the normal colour.
    KStyleOptionPushButton option = buttonOption(QStyle::State_Enabled | QStyle::State_MouseOver);
    option.text = QStringLiteral("OK");
    // The metrics have to belong to the option's own font, since setting or reading the font does
    // not update them.
    option.fontMetrics = QFontMetrics(option.font);
    option.borderWidth = 0;
    const QImage image = paintButton(option);
    const QColor text(0, 0xf1, 0);
    // The bounds start inverted, so the first matching pixel sets both. If none matches, right
    // stays below left and the assertion after the loop stops the test before a middle is computed
    // from nothing.
    int left = 80, right = -1;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x)
            if (near(pixelAt(image, x, y), text, 40)) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
    ASSERT_GE(right, left) << "no text ink";
    // The middle of an 80 pixel wide button is 40. Ink from 30 to 48, for example, has its middle
    // at 39 and passes; the margin of 3 allows for the uneven shapes of the letters.
    EXPECT_NEAR((left + right) / 2.0, 40, 3);
}

TEST_F(ButtonPaintTest, TextOnlyModeLeavesTheIconOut)
{
    KStyleOptionPushButton option = buttonOption(QStyle::State_Enabled);
    option.text = QStringLiteral("OK");
    option.fontMetrics = QFontMetrics(option.font);
    option.icon = QIcon(QPixmap::fromImage(skintest::solidImage(16, 16, Qt::magenta)));
    option.iconSize = QSize(16, 16);
    // Mode 1 shows the text alone, mode 2 below the icon alone, although text and icon are set in
    // both.
    option.displayMode = 1;
    EXPECT_EQ(skintest::pixelsNear(paintButton(option), QRect(0, 0, 80, 30), Qt::magenta, 10), 0);
    option.displayMode = 2;
    const QImage iconOnly = paintButton(option);
    // 16 * 16 = 256 pixels of pure magenta mean that the icon is painted once, unscaled and with
    // nothing on top of it.
    EXPECT_EQ(skintest::pixelsNear(iconOnly, QRect(0, 0, 80, 30), Qt::magenta, 0), 256);
    EXPECT_EQ(skintest::pixelsNear(iconOnly, QRect(0, 0, 80, 30), QColor(0, 0xf0, 0), 60), 0);
    // This is the icon's top left pixel: (80 - 16) / 2 = 32 and (30 - 16) / 2 = 7.
    EXPECT_EQ(pixelAt(iconOnly, 32, 7), QColor(Qt::magenta)) << "centred";
}

TEST_F(ButtonPaintTest, GradientAndOutlinedTextDrawInk)
{
    KStyleOptionPushButton option = buttonOption(QStyle::State_Enabled);
    option.text = QStringLiteral("OK");
    option.fontMetrics = QFontMetrics(option.font);
    option.borderWidth = 0;
    // The fixture's dark fill is close to black and could be taken for the outline at a tolerance
    // of 80; white keeps the two apart.
    skinOption->setBg(Qt::white);
    skinOption->setTxoutlineEnable(true);
    const QImage outline = paintButton(option);
    EXPECT_GT(skintest::pixelsNear(outline, QRect(0, 0, 80, 30), Qt::black, 80), 0);
    // No green may remain: the outlined text does not use the normal text colour.
    EXPECT_EQ(skintest::pixelsNear(outline, QRect(0, 0, 80, 30), QColor(0, 0xf0, 0), 40), 0);
    // Both stops are red, so the text is red wherever the gradient starts and ends. The outline
    // stays enabled, so the gradient has to show in spite of it.
    QLinearGradient gradient;
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(1, Qt::red);
    skinOption->setTxgrad(gradient);
    skinOption->setTxgradEnabled(true);
    EXPECT_GT(skintest::pixelsNear(paintButton(option), QRect(0, 0, 80, 30), Qt::red, 40), 0);
}

struct LineEditCase
{
    const char *name;
    QStyle::State state;
    // Invalid is also what a default QColor() is, which the test uses to choose between its two
    // sets of checks.
    QColor border; // invalid: nothing painted
};

class LineEditTest : public ButtonPaintTest, public ::testing::WithParamInterface<LineEditCase>
{
};

TEST_P(LineEditTest, BordersOnlyAnEnabledHoveredOrFocusedEdit)
{
    KLineEdit edit;
    QStyleOptionFrame option;
    option.rect = QRect(0, 0, 60, 20);
    option.state = GetParam().state;
    const QImage image = paintImage({60, 20}, Qt::white, [&](QPainter *p) {
        style.drawPrimitive(QStyle::PE_PanelLineEdit, &option, p, &edit);
    });
    if (!GetParam().border.isValid()) {
        EXPECT_EQ(skintest::inkIn(image, image.rect(), Qt::white), 0);
        return;
    }
    // Two corners, the right edge and the bottom edge are probed, so a frame that is one pixel too
    // small or too large on a side is noticed.
    for (QPoint point : {QPoint(0, 0), QPoint(59, 10), QPoint(30, 19), QPoint(0, 19)})
        EXPECT_EQ(pixelAt(image, point.x(), point.y()), GetParam().border);
    // Only the frame is drawn; the inside keeps the colour of the canvas.
    EXPECT_EQ(pixelAt(image, 30, 10), QColor(Qt::white));
}

// Focus beats hover when both are set, and without State_Enabled neither of them brings a border.
INSTANTIATE_TEST_SUITE_P(
    States, LineEditTest,
    ::testing::Values(
        LineEditCase{"Hovered", QStyle::State_Enabled | QStyle::State_MouseOver, QColor(0x95, 0xbc, 0xf3)},
        LineEditCase{"FocusWins", QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_HasFocus,
                     QColor(0x23, 0x85, 0xea)},
        LineEditCase{"Idle", QStyle::State_Enabled, QColor()},
        LineEditCase{"Disabled", QStyle::State_HasFocus | QStyle::State_MouseOver, QColor()}),
    [](const auto &info) { return std::string(info.param.name); });

class MenuPaintTest : public ButtonPaintTest
{
protected:
    // The item covers x 8 to 157 and y 8 to 31, leaving a strip of canvas on all sides where stray
    // painting shows. Without icons and checkable items no column is reserved before the text, so
    // the text starts at x = 18.
    KStyleOptionMenuItem item(QStyleOptionMenuItem::MenuItemType type, const QString &text = QString())
    {
        KStyleOptionMenuItem option;
        option.rect = QRect(8, 8, 150, 24);
        option.menuItemType = type;
        option.text = text;
        option.state = QStyle::State_Enabled;
        option.maxIconWidth = 0;
        option.menuHasCheckableItems = false;
        option.font = menu.font();
        option.fontMetrics = menu.fontMetrics();
        option.palette.setColor(QPalette::ButtonText, Qt::blue);
        return option;
    }

    QImage paintItem(const KStyleOptionMenuItem &option)
    {
        return paintImage({170, 40}, Qt::white,
                          [&](QPainter *p) { style.drawControl(QStyle::CE_MenuItem, &option, p, &menu); });
    }

    KMenu menu;
};

TEST_F(MenuPaintTest, ASeparatorIsOneLineFromTheTextEdge)
{
    options->menuItem()->setSeparator(QColor(0x20, 0x40, 0x60));
    const QImage image = paintItem(item(QStyleOptionMenuItem::Separator));
    const int y = 8 + 24 / 2;
    const int textLeft = 10 + 8; // no icons, panel width 8
    // The item's last pixel is x = 157, so the line ends 10 pixels before it, at 147.
    const int end = 8 + 150 - 11;
    EXPECT_EQ(pixelAt(image, textLeft, y), QColor(0x20, 0x40, 0x60));
    EXPECT_EQ(pixelAt(image, end, y), QColor(0x20, 0x40, 0x60));
    EXPECT_EQ(pixelAt(image, textLeft - 1, y), QColor(Qt::white));
    EXPECT_EQ(pixelAt(image, end + 1, y), QColor(Qt::white));
    // The line runs from 18 to 147, so exactly 130 pixels may differ from white. A second row or a
    // filled background would raise the count.
    EXPECT_EQ(skintest::inkIn(image, image.rect(), Qt::white), end - textLeft + 1) << "no background fill";
}

TEST_F(MenuPaintTest, ASelectedItemIsFilledWithTheHoverColour)
{
    options->menuItem()->setHover(QColor(0x30, 0x60, 0x90));
    KStyleOptionMenuItem option = item(QStyleOptionMenuItem::Normal);
    option.state |= QStyle::State_Selected;
    const QImage image = paintItem(option);
    EXPECT_EQ(pixelAt(image, 9, 9), QColor(0x30, 0x60, 0x90));
    // The last pixel of the item: 8 + 150 - 1 = 157 and 8 + 24 - 1 = 31.
    EXPECT_EQ(pixelAt(image, 157, 31), QColor(0x30, 0x60, 0x90));
    EXPECT_EQ(pixelAt(image, 7, 7), QColor(Qt::white)) << "without its own skin option only the item";
}

TEST_F(MenuPaintTest, TheShortcutAfterTheTabIsGreyAndTheTextInTheItemsColour)
{
    // The option keeps only a pointer to this object, so it has to live until the painting is
    // done.
    KSkinOptionMenuItem own;
    own.setBg(Qt::white);
    own.setFontColor(Qt::red);
    KStyleOptionMenuItem option = item(QStyleOptionMenuItem::Normal, QStringLiteral("Copy\tCtrl+C"));
    option.skinOption = &own;
    option.tabWidth = 50;
    const QImage image = paintItem(option);
    const int textLeft = 18;
    // With 50 pixels set aside for the shortcut the width is 150 - 50 - 18 + 8 - 9 = 81, so the
    // text area covers x 18 to 98 and the shortcut area starts at 99. Each colour must appear in
    // its own area and be absent from the other.
    const QRect textRect(textLeft, 8, 150 - 50 - textLeft + 8 - 9, 24);
    const QRect shortcutRect(textRect.right() + 1, 8, 158 - textRect.right(), 24);
    EXPECT_GT(skintest::pixelsNear(image, textRect, Qt::red, 60), 0);
    EXPECT_EQ(skintest::pixelsNear(image, shortcutRect, Qt::red, 60), 0);
    EXPECT_GT(skintest::pixelsNear(image, shortcutRect, QColor(0x9f, 0x9f, 0x9f), 30), 0);
    EXPECT_EQ(skintest::pixelsNear(image, textRect, QColor(0x9f, 0x9f, 0x9f), 10), 0);
}

TEST_F(MenuPaintTest, ThePanelWithoutSkinOptionIsWhiteWithAGreyLine)
{
    KStyleOptionMenuItem option;
    option.rect = QRect(0, 0, 100, 60);
    const QImage image = paintImage({100, 60}, Qt::black, [&](QPainter *p) {
        style.drawPrimitive(QStyle::PE_PanelMenu, &option, p, &menu);
    });
    EXPECT_EQ(pixelAt(image, 50, 30), QColor(Qt::white));
    // The grey line is at x = 91, the last column before an 8 pixel margin. The pixel at x = 4
    // lies in the margin on the left and stays black.
    EXPECT_EQ(pixelAt(image, 100 - 8 - 1, 30), QColor(0xbf, 0xbf, 0xbf));
    EXPECT_EQ(pixelAt(image, 4, 30), QColor(Qt::black));
}

struct ComboCase
{
    const char *name;
    bool buttonLook;
    QStyle::State state;
    QColor fill, border;
};

class ComboPaintTest : public ButtonPaintTest, public ::testing::WithParamInterface<ComboCase>
{
};

TEST_P(ComboPaintTest, FillsAndBordersByLookAndState)
{
    KComboBox combo;
    // The look is chosen by a property of the widget; the option carries only the state.
    combo.setProperty("buttonLook", GetParam().buttonLook);
    KStyleOptionComboBox option;
    option.rect = QRect(0, 0, 100, 30);
    option.state = GetParam().state;
    const QImage image = paintImage({100, 30}, Qt::black, [&](QPainter *p) {
        style.drawComplexControl(CC_KComboBox, &option, p, &combo);
    });
    EXPECT_EQ(pixelAt(image, 50, 15), GetParam().fill);
    EXPECT_EQ(pixelAt(image, 0, 15), GetParam().border);
    EXPECT_EQ(pixelAt(image, 50, 0), GetParam().border);
}

// State_On wins over hover in the button look. The plain look expects black, the colour of the
// canvas, inside its grey border: it paints no fill of its own.
INSTANTIATE_TEST_SUITE_P(
    Looks, ComboPaintTest,
    ::testing::Values(
        ComboCase{"ButtonNormal", true, QStyle::State_Enabled, Qt::white, QColor(0xaa, 0xaa, 0xaa)},
        ComboCase{"ButtonHovered", true, QStyle::State_Enabled | QStyle::State_MouseOver,
                  QColor(0xeb, 0xf1, 0xfb), QColor(0xc3, 0xd8, 0xff)},
        ComboCase{"ButtonOn", true, QStyle::State_Enabled | QStyle::State_On | QStyle::State_MouseOver,
                  QColor(0xd6, 0xe8, 0xfb), QColor(0x5c, 0x8c, 0xe4)},
        ComboCase{"Plain", false, QStyle::State_Enabled, Qt::black, QColor(0xcc, 0xcc, 0xcc)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ButtonPaintTest, AComboBoxPainterNeedsASkinComboBox)
{
    // The option has the right type and only the widget is a plain QComboBox, so the widget's
    // class decides that nothing is drawn.
    QComboBox plain;
    KStyleOptionComboBox option;
    option.rect = QRect(0, 0, 100, 30);
    const QImage image = paintImage({100, 30}, Qt::black, [&](QPainter *p) {
        style.drawComplexControl(CC_KComboBox, &option, p, &plain);
    });
    EXPECT_EQ(skintest::inkIn(image, image.rect(), Qt::black), 0);
}

TEST_F(ButtonPaintTest, ADownArrowInOneColourIsPaintedPointByPoint)
{
    const QImage image = paintImage({20, 20}, Qt::white, [&](QPainter *p) {
        style._drawDownArraw(p, QRect(10, 10, 4, 2), QPen(Qt::red), QBrush(Qt::red));
    });
    QSet<QPair<int, int>> painted;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if (image.pixel(x, y) != QColor(Qt::white).rgba()) {
                EXPECT_EQ(pixelAt(image, x, y), QColor(Qt::red));
                // Points are stored relative to the arrow's origin (10, 10). The canvas reaches
                // beyond the arrow on all sides, so a stray point ends up in the set and breaks
                // the comparison.
                painted.insert({x - 10, y - 10});
            }
    // A 4 by 2 rectangle gives rows of 5, 3 and 1 points: row y runs from x = y to 4 - y. The
    // arrow is thus one point wider and higher than the rectangle's size.
    const QSet<QPair<int, int>> expected = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0},
                                            {1, 1}, {2, 1}, {3, 1}, {2, 2}};
    EXPECT_EQ(painted, expected);
}

TEST_F(ButtonPaintTest, AToolButtonArrowTakesTheEnabledColour)
{
    KToolButton tool;
    tool.resize(40, 30);
    tool.setProperty("menuButtonWidth", 12);
    KStyleOptionToolButton option;
    // initFrom() fills in the rectangle and state from the widget, so it has to come before the
    // lines that set them.
    option.initFrom(&tool);
    option.rect = QRect(0, 0, 40, 30);
    option.state = QStyle::State_Enabled;
    option.arrowType = Qt::DownArrow;
    option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
    option.features = QStyleOptionToolButton::MenuButtonPopup;
    const QImage image = paintImage({40, 30}, Qt::white, [&](QPainter *p) {
        style.drawComplexControl(CC_KToolButton, &option, p, &tool);
    });
    // Nine exact matches are the 5 + 3 + 1 points of one small arrow. Zero tolerance works because
    // the points are painted without blended edges.
    EXPECT_EQ(skintest::pixelsNear(image, image.rect(), QColor(0x27, 0x88, 0xea), 0), 9);
    option.state = QStyle::State_None;
    const QImage disabled = paintImage({40, 30}, Qt::white, [&](QPainter *p) {
        style.drawComplexControl(CC_KToolButton, &option, p, &tool);
    });
    EXPECT_EQ(skintest::pixelsNear(disabled, disabled.rect(), QColor(0xbf, 0xc0, 0xc5), 0), 9);
}

} // namespace
