#include <gtest/gtest.h>

#include <skin/kskinstyle.h>

#include "skinpack.h"
#include "testoptionroot.h"

#include <QFile>
#include <QStyleFactory>
#include <QTemporaryDir>

namespace {

using skintest::TestOptionRoot;
using skintest::themeXml;

class ThemeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("skins")));
        skins = root.filePath(QStringLiteral("skins"));
        style = new skin::KSkinStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        style->init(skins, QStringLiteral("mod"), 1.5);
        options = new TestOptionRoot;
        style->setOptions(options);
    }

    void TearDown() override
    {
        style->setSkin(QString()); // unregisters the packs
        delete style;
    }

    // A skin folder whose packs hold a marker file each, to see them
    // registered under ":/".
    void writeSkin(const QString &name, const QByteArray &theme, const QString &folder = QString())
    {
        QString error;
        ASSERT_TRUE(skintest::writeSkin(
            folder.isEmpty() ? skins : folder, name, theme,
            {{name + "/default-marker.png", skintest::solidImage(1, 1, Qt::red)}}, QStringLiteral("mod"),
            {{name + "/mod-marker.png", skintest::solidImage(1, 1, Qt::red)}}, &error))
            << error.toStdString();
    }

    bool applies(const QByteArray &styles)
    {
        writeSkin(QStringLiteral("t%1").arg(++themes), themeXml(styles));
        return style->setSkin(QStringLiteral("t%1").arg(themes));
    }

    static bool packsOf(const QString &name)
    {
        return QFile::exists(":/" + name + "/default-marker.png") &&
               QFile::exists(":/" + name + "/mod-marker.png");
    }

    QTemporaryDir root; // holds the skin root "skins" and a skin beside it
    QString skins;
    skin::KSkinStyle *style = nullptr;
    TestOptionRoot *options = nullptr;
    int themes = 0;
};

struct ColorCase
{
    const char *name;
    const char *text;
    bool isColor;
    QColor color;
};

class ColorTextTest : public ::testing::TestWithParam<ColorCase>
{
};

TEST_P(ColorTextTest, ReadsOnlyHashWithSixOrEightDigits)
{
    QColor color(1, 2, 3);
    EXPECT_EQ(skin::parseSkinColor(QString::fromLatin1(GetParam().text), &color), GetParam().isColor);
    if (GetParam().isColor) {
        EXPECT_EQ(color.rgba(), GetParam().color.rgba());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ColorTextTest,
    ::testing::Values(ColorCase{"Rgb", "#FF0000", true, QColor(255, 0, 0, 255)},
                      ColorCase{"AlphaFirst", "#80FF0000", true, QColor(255, 0, 0, 128)},
                      ColorCase{"LowerCase", "#80ff00aa", true, QColor(255, 0, 0xaa, 128)},
                      ColorCase{"UnreadablePairIsZero", "#GG0000", true, QColor(0, 0, 0, 255)},
                      ColorCase{"UnreadableAlphaIsZero", "#ZZ00FF00", true, QColor(0, 255, 0, 0)},
                      ColorCase{"NegativePair", "#-10000", false, QColor()},
                      ColorCase{"FourDigits", "#FF00", false, QColor()},
                      ColorCase{"NoHash", "FF0000", false, QColor()},
                      ColorCase{"SevenDigits", "#FF00000", false, QColor()},
                      ColorCase{"Empty", "", false, QColor()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ThemeTest, ColoursBooleansPixmapsAndGradientsLandInTheOptions)
{
    ASSERT_TRUE(applies(R"(<style class="PushButton">
        <color name="bg" value="#80FF0000"/>
        <color name="bd" value="FF0000"/>
        <bool name="txgradEnabled" value="true"/>
        <bool name="upper" value="True"/>
        <bool name="one" value="1"/>
        <pixmap name="icon" value="close"/>
        <linear name="txgrad" spread="reflect"><stop pos="0" value="#FF0000"/><stop pos="1" value="#400000FF"/></linear>
      </style>)"));
    const auto *button = options->pushButton();
    EXPECT_EQ(button->bg().rgba(), QColor(255, 0, 0, 128).rgba());
    EXPECT_EQ(button->bd(), QColor(0xaa, 0xaa, 0xaa)) << "not a colour: left as reset";
    EXPECT_TRUE(button->txgradEnabled());
    EXPECT_EQ(button->property("upper"), QVariant(false));
    EXPECT_EQ(button->property("one"), QVariant(false));
    EXPECT_EQ(button->property("icon"), QVariant(QStringLiteral("close")));
    EXPECT_EQ(button->dynamicPropertyNames().count("icon"), 1);
    const QLinearGradient gradient = button->txgrad();
    EXPECT_EQ(gradient.spread(), QGradient::ReflectSpread);
    ASSERT_EQ(gradient.stops().size(), 2);
    EXPECT_EQ(gradient.stops()[1].second.rgba(), QColor(0, 0, 255, 0x40).rgba());
    EXPECT_EQ(gradient.start(), QPointF(0, 0));
    EXPECT_EQ(gradient.finalStop(), QPointF(1, 1));
}

TEST_F(ThemeTest, ABadGradientIsDroppedWhole)
{
    const char *gradients[] = {
        R"(<linear name="txgrad"><stop pos="0" value="#FF0000"/><stop pos="half" value="#FF0000"/></linear>)",
        R"(<linear name="txgrad"><stop pos="0" value="#FF0000"/><stop pos="1" value="red"/></linear>)",
        R"(<linear name="txgrad"><stop pos="0" value="#FF0000"/><stop pos="7" value="#FF0000"/></linear>)",
        R"(<linear name="txgrad"></linear>)",
        R"(<linear name="txgrad" spread="mirror"><stop pos="0" value="#FF0000"/></linear>)",
    };
    for (const char *gradient : gradients) {
        ASSERT_TRUE(applies(QByteArray("<style class=\"PushButton\">") + gradient + "</style>")) << gradient;
        EXPECT_TRUE(options->pushButton()->txgrad() == QLinearGradient()) << gradient;
    }
}

TEST_F(ThemeTest, ANestedStyleInheritsTheEnclosingValuesWhateverTheOrderInTheFile)
{
    ASSERT_TRUE(applies(R"(<style class="PushButton">
        <style class="PushButtonTextLight"><color name="tx" value="#00FF00"/></style>
        <color name="bg" value="#FFFFFF"/>
        <color name="bd" value="#123456"/>
      </style>)"));
    const auto *light = options->pushButtonTextLight();
    EXPECT_EQ(light->bg(), QColor(Qt::white));
    EXPECT_EQ(light->bd(), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(light->tx(), QColor(0, 255, 0));
    EXPECT_EQ(light->bghover(), options->pushButton()->bghover());
    EXPECT_EQ(options->pushButton()->tx(), QColor(0x42, 0x42, 0x42));
}

TEST_F(ThemeTest, AStyleOfNoKnownClassIsSkippedWithItsChildren)
{
    ASSERT_TRUE(applies(
        R"(<style class="Nothing"><style class="MenuItem"><color name="bg" value="#FF0000"/></style></style>
        <style class="objectName"><color name="bg" value="#FF0000"/></style>
        <style class="MenuItem"><color name="hover" value="#00FF00"/></style>)"));
    EXPECT_EQ(options->menuItem()->bg(), QColor(Qt::white));
    EXPECT_EQ(options->menuItem()->hover(), QColor(0, 255, 0));
}

TEST_F(ThemeTest, NestingDeeperThanTheBoundIsSkipped)
{
    QByteArray styles;
    for (int depth = 1; depth <= 40; ++depth)
        styles +=
            "<style class=\"MenuItem\"><pixmap name=\"depth\" value=\"" + QByteArray::number(depth) + "\"/>";
    for (int depth = 1; depth <= 40; ++depth)
        styles += "</style>";
    ASSERT_TRUE(applies(styles));
    EXPECT_EQ(options->menuItem()->property("depth").toString(),
              QString::number(skin::KSkinStyle::kMaxStyleDepth));
}

TEST_F(ThemeTest, AThemeWithoutThemeElementAppliesNothingAndSucceeds)
{
    writeSkin(QStringLiteral("plain"),
              "<skin><style class=\"MenuItem\"><color name=\"bg\" value=\"#FF0000\"/></style></skin>");
    EXPECT_TRUE(style->setSkin(QStringLiteral("plain")));
    EXPECT_EQ(options->menuItem()->bg(), QColor(Qt::white));
    EXPECT_EQ(style->currentSkinName(), QStringLiteral("plain"));
    EXPECT_TRUE(packsOf(QStringLiteral("plain")));
}

TEST_F(ThemeTest, SwitchingRegistersTheNewPacksAndUnregistersTheOld)
{
    writeSkin(QStringLiteral("blue"), themeXml(""));
    writeSkin(QStringLiteral("green"), themeXml(""));
    ASSERT_TRUE(style->setSkin(QStringLiteral("blue")));
    EXPECT_TRUE(packsOf(QStringLiteral("blue")));
    ASSERT_TRUE(style->setSkin(QStringLiteral("green")));
    EXPECT_FALSE(packsOf(QStringLiteral("blue")));
    EXPECT_TRUE(packsOf(QStringLiteral("green")));
    ASSERT_TRUE(style->setSkin(QStringLiteral("green")));
    EXPECT_TRUE(packsOf(QStringLiteral("green")));
    const int resets = options->resetCount;
    ASSERT_TRUE(style->setSkin(QString()));
    EXPECT_FALSE(packsOf(QStringLiteral("green")));
    EXPECT_EQ(options->resetCount, resets + 1);
    EXPECT_EQ(style->currentSkinName(), QString());
}

// A switch that fails changes nothing: options, packs and the current skin
// stay those of the skin in force.
TEST_F(ThemeTest, AFailedSwitchLeavesTheSkinInForceWhole)
{
    writeSkin(QStringLiteral("blue"),
              themeXml(R"(<style class="MenuItem"><color name="bg" value="#0000FF"/></style>)"));
    writeSkin(QStringLiteral("broken"), "<skin><theme><style class=\"MenuItem\"></theme></skin>");
    writeSkin(QStringLiteral("bare"), QByteArray());
    QFile huge(skins + QStringLiteral("/huge/theme.xml"));
    QDir(skins).mkdir(QStringLiteral("huge"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(themeXml("<!-- " + QByteArray(skin::KSkinStyle::kMaxThemeFileSize, ' ') + " -->"));
    huge.close();
    QFile file(skins + QStringLiteral("/afile"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    writeSkin(QStringLiteral("outside"), themeXml(""), root.path());

    ASSERT_TRUE(style->setSkin(QStringLiteral("blue")));
    const int resets = options->resetCount;
    for (const char *name :
         {"broken", "bare", "huge", "missing", "afile", "../outside", "blue/..", ".", ".."}) {
        EXPECT_FALSE(style->setSkin(QString::fromLatin1(name))) << name;
        EXPECT_EQ(options->resetCount, resets) << name;
        EXPECT_EQ(options->menuItem()->bg(), QColor(0, 0, 255)) << name;
        EXPECT_EQ(style->currentSkinName(), QStringLiteral("blue")) << name;
        EXPECT_TRUE(packsOf(QStringLiteral("blue"))) << name;
    }
}

TEST_F(ThemeTest, AStyleWithoutOptionsOrLoaderCannotSwitch)
{
    writeSkin(QStringLiteral("blue"), themeXml(""));
    skin::KSkinStyle bare(QStyleFactory::create(QStringLiteral("Fusion")));
    EXPECT_FALSE(bare.setSkin(QStringLiteral("blue")));
    bare.setOptions(new TestOptionRoot);
    EXPECT_FALSE(bare.setSkin(QStringLiteral("blue")));
}

} // namespace
