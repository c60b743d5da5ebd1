/*
 * Tests how colours and hints are read from the host's skin theme. Tests store text under a group
 * and a key through khost::control, then read it back through KDrawHelper or the skin's theme
 * loader, both of which fall back to the caller's default. The parsing of colour text has a table
 * of its own, run as one named test per row.
 */
#include <gtest/gtest.h>

#include <kappskin.h>
#include <khost/control.h>

namespace control = khost::control;

namespace {

class KAppSkinTest : public ::testing::Test
{
protected:
    // Theme values and the skin's availability outlive a test, so both are put back after each
    // one.
    void TearDown() override
    {
        control::clearSkinTheme();
        control::setSkinAvailable(true);
    }
};

TEST_F(KAppSkinTest, ThemeColoursFallBackToTheDefault)
{
    control::setSkinThemeValue(QStringLiteral("CommonPalette"), QStringLiteral("accent"),
                               QStringLiteral("#80ff0000"));
    control::setSkinThemeValue(QStringLiteral("CommonPalette"), QStringLiteral("broken"),
                               QStringLiteral("#zz"));
    const QColor fallback(Qt::blue);
    const QColor accent =
        KDrawHelper::getColorFromTheme(QStringLiteral("CommonPalette"), QStringLiteral("accent"), fallback);
    // The alpha pair comes first in the text: "#80ff0000" is alpha 0x80 (128), red 255, green 0
    // and blue 0.
    EXPECT_EQ(accent, QColor(255, 0, 0, 128));
    // A value that is stored but is no colour gives the default, just as an unknown group does
    // below.
    EXPECT_EQ(
        KDrawHelper::getColorFromTheme(QStringLiteral("CommonPalette"), QStringLiteral("broken"), fallback),
        fallback);
    EXPECT_EQ(KDrawHelper::getColorFromTheme(QStringLiteral("Other"), QStringLiteral("accent"), fallback),
              fallback);

    control::setSkinAvailable(false);
    EXPECT_EQ(KApplication::skin(), nullptr);
    // The accent value is still stored, but without a skin the default is returned and the missing
    // skin does no harm.
    EXPECT_EQ(
        KDrawHelper::getColorFromTheme(QStringLiteral("CommonPalette"), QStringLiteral("accent"), fallback),
        fallback);
}

TEST_F(KAppSkinTest, ThemeValuesAreKeptByGroup)
{
    control::setSkinThemeValue(QStringLiteral("FabroBaseConfig"), QStringLiteral("is-dark-skin"), 1);
    KAppSkin *skin = KApplication::skin();
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(
        skin->getTheme()->value(QStringLiteral("FabroBaseConfig"), QStringLiteral("is-dark-skin")).toInt(),
        1);
    // The same key under another group finds nothing: a value belongs to its pair of group and
    // key.
    EXPECT_FALSE(skin->getTheme()->value(QStringLiteral("Other"), QStringLiteral("is-dark-skin")).isValid());
}



struct ColorTextCase
{
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and must be unique in the table.
    const char *name;
    const char *text;
    QColor expected; // invalid: the text names no colour
};

class StringToColorTest : public ::testing::TestWithParam<ColorTextCase>
{
};

TEST_P(StringToColorTest, ReadsTheColourForms)
{
    const QColor color = KDrawHelper::stringToColor(QString::fromLatin1(GetParam().text));
    EXPECT_EQ(color.isValid(), GetParam().expected.isValid());
    // For a text that names no colour, being invalid is the whole expectation, so the colours are
    // not compared.
    if (GetParam().expected.isValid()) {
        EXPECT_EQ(color, GetParam().expected);
    }
}

// Alpha stands first in the hex form but last in the decimal one: "#800000ff" is blue with alpha
// 128, "1,2,3,4" has alpha 4. Spaces around the text or after commas are ignored. A channel
// outside 0 to 255, such as 256 or -1, makes the whole text invalid instead of being clamped.
INSTANTIATE_TEST_SUITE_P(
    Texts, StringToColorTest,
    ::testing::Values(ColorTextCase{"ShortHex", "#f00", QColor(255, 0, 0)},
                      ColorTextCase{"Hex", " #00ff00 ", QColor(0, 255, 0)},
                      ColorTextCase{"HexWithAlpha", "#800000ff", QColor(0, 0, 255, 128)},
                      ColorTextCase{"SvgName", "white", QColor(255, 255, 255)},
                      ColorTextCase{"Decimals", "1, 2, 3", QColor(1, 2, 3)},
                      ColorTextCase{"DecimalsWithAlpha", "1,2,3,4", QColor(1, 2, 3, 4)},
                      ColorTextCase{"ChannelAbove255", "256,0,0", QColor()},
                      ColorTextCase{"NegativeChannel", "-1,0,0", QColor()},
                      ColorTextCase{"TwoChannels", "1,2", QColor()},
                      ColorTextCase{"NotANumber", "1,x,3", QColor()},
                      ColorTextCase{"Empty", "", QColor()},
                      ColorTextCase{"Garbage", "#zz", QColor()}),
    [](const ::testing::TestParamInfo<ColorTextCase> &info) { return std::string(info.param.name); });

TEST_F(KAppSkinTest, TheThemeLoaderReadsColoursAndHintsWithDefaults)
{
    control::setSkinThemeValue(QStringLiteral("g"), QStringLiteral("c"), QStringLiteral("#ff0000"));
    // The spaces around the number are deliberate: the hint must still read as 12.
    control::setSkinThemeValue(QStringLiteral("g"), QStringLiteral("h"), QStringLiteral(" 12 "));
    control::setSkinThemeValue(QStringLiteral("g"), QStringLiteral("bad"), QStringLiteral("12px"));
    IKThememLoader *theme = KApplication::skin()->getTheme();
    EXPECT_EQ(theme->getColor(QStringLiteral("g"), QStringLiteral("c"), QColor(), 0), QColor(255, 0, 0));
    EXPECT_FALSE(theme->getColor(QStringLiteral("g"), QStringLiteral("missing"), QColor(), 0).isValid());
    // "12px" is no colour, so the default blue comes back.
    EXPECT_EQ(theme->getColor(QStringLiteral("g"), QStringLiteral("bad"), Qt::blue, 0), QColor(Qt::blue));
    EXPECT_EQ(theme->getHint(QStringLiteral("g"), QStringLiteral("h"), 7, 0), 12);
    // The leading 12 is not used on its own: a text that is not a number as a whole gives the
    // default 7.
    EXPECT_EQ(theme->getHint(QStringLiteral("g"), QStringLiteral("bad"), 7, 0), 7);
    // A negative default is returned unchanged.
    EXPECT_EQ(theme->getHint(QStringLiteral("g"), QStringLiteral("missing"), -3, 0), -3);
}

TEST_F(KAppSkinTest, TheSkinNameIsTheHostsOwn)
{
    EXPECT_EQ(KApplication::skin()->getCurSkinName(), QString());
    control::setSkinName(QStringLiteral("dark"));
    EXPECT_EQ(KApplication::skin()->getCurSkinName(), QStringLiteral("dark"));
    // Puts the empty name back, which the check at the top of this test expects to find.
    control::setSkinName(QString());
}

} // namespace
