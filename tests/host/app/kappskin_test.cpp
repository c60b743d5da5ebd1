#include <gtest/gtest.h>

#include <kappskin.h>
#include <khost/control.h>

namespace control = khost::control;

namespace {

class KAppSkinTest : public ::testing::Test
{
protected:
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
    EXPECT_EQ(accent, QColor(255, 0, 0, 128));
    EXPECT_EQ(
        KDrawHelper::getColorFromTheme(QStringLiteral("CommonPalette"), QStringLiteral("broken"), fallback),
        fallback);
    EXPECT_EQ(KDrawHelper::getColorFromTheme(QStringLiteral("Other"), QStringLiteral("accent"), fallback),
              fallback);

    control::setSkinAvailable(false);
    EXPECT_EQ(KApplication::skin(), nullptr);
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
    EXPECT_FALSE(skin->getTheme()->value(QStringLiteral("Other"), QStringLiteral("is-dark-skin")).isValid());
}

} // namespace
