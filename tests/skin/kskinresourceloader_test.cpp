/*
 * Checks which image file skin::KSkinResourceLoader serves by giving the candidate files solid
 * colours and reading one pixel back. A test builds a resource pack in a temporary directory,
 * registers it with Qt's resource system and asks a loader for an icon, a pixmap or a path.
 * Registered packs are state of the whole process, so the fixture lists them and removes them
 * after each test. Several tests swap packs under a living loader: an image it still returns after
 * its pack is gone can come only from a cache.
 */
#include <gtest/gtest.h>

#include <skin/kskinresourceloader.h>

#include "skinpack.h"

#include <QResource>
#include <QTemporaryDir>

#include <memory>

using skin::KSkinResourceLoader;

namespace {

// The loader prefers "2x" when the DPI factor is above the threshold: with
// 0.5 it does at any factor here, with a huge threshold it never does.
constexpr double kPrefer2x = 0.5;
constexpr double kPrefer1x = 1e9;

// A null icon gives an invalid QColor, which equals none of the expected colours, so a missing
// icon fails the comparison instead of reading a pixel of an empty image. The images are solid, so
// pixel (0, 0) speaks for the whole file.
QColor colorOf(const QIcon &icon, QIcon::Mode mode = QIcon::Normal)
{
    if (icon.isNull())
        return QColor();
    return QColor::fromRgba(icon.pixmap(QSize(8, 8), mode, QIcon::Off).toImage().pixel(0, 0));
}

QColor colorOf(const QPixmap &pixmap)
{
    return pixmap.isNull() ? QColor() : QColor::fromRgba(pixmap.toImage().pixel(0, 0));
}

// TearDown runs before the members are destroyed, so the packs are unregistered while their files
// in dir still exist.
class LoaderTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (const QString &pack : registered)
            QResource::unregisterResource(pack);
    }

    // Registers a new pack with one solid image per path.
    void registerPack(const QMap<QString, QColor> &images)
    {
        QMap<QString, QImage> entries;
        for (auto it = images.cbegin(); it != images.cend(); ++it)
            entries.insert(it.key(), skintest::solidImage(8, 8, it.value()));
        // Packs leave the list only at its end, so the live ones are pack0 up to pack(n-1) and
        // number n is free. After unregisterLast() the same file name is used again.
        const QString pack = dir.filePath(QStringLiteral("pack%1.rcc").arg(registered.size()));
        QString error;
        // A failed ASSERT leaves only this helper; the calling test goes on. The pack joins the
        // list last, so TearDown does not meet one that failed to register.
        ASSERT_TRUE(skintest::buildPack(pack, entries, &error)) << error.toStdString();
        ASSERT_TRUE(QResource::registerResource(pack));
        registered << pack;
    }

    // Needs a non-empty list. Taking the entry out keeps TearDown from unregistering the pack a
    // second time.
    void unregisterLast() { QResource::unregisterResource(registered.takeLast()); }

    QTemporaryDir dir;
    QStringList registered;
};

// The eight places of the icon "close" of skin blue, module mod, in the
// order in which the loader tries them at "2x".
const QStringList kIconOrder = {
    "blue/mod/2x/close.png", "blue/mod/1x/close.png", "blue/2x/close.png", "blue/1x/close.png",
    "mod/2x/close.png",      "mod/1x/close.png",      "2x/close.png",      "1x/close.png",
};

struct SearchCase
{
    const char *name;
    QList<int> present; // indexes into kIconOrder
    // Index of the place whose image must win; in each case below it is the lowest one in present.
    int expected;
};

class LoaderSearchOrderTest : public LoaderTest, public ::testing::WithParamInterface<SearchCase>
{
};

TEST_P(LoaderSearchOrderTest, TakesTheFirstPresentPlace)
{
    QMap<QString, QColor> images;
    // The red part encodes the place: index 0 gives 10, index 5 gives 110 and index 7 gives 150,
    // so the colour that comes back names the file that was used.
    for (int index : GetParam().present)
        images.insert(kIconOrder[index], QColor(10 + 20 * index, 0, 0));
    registerPack(images);
    KSkinResourceLoader loader(QStringLiteral("mod"), kPrefer2x);
    loader.setSkin(QStringLiteral("blue"));
    const QColor expected(10 + 20 * GetParam().expected, 0, 0);
    EXPECT_EQ(colorOf(loader.loadIcon(QStringLiteral("close"))), expected);
    EXPECT_EQ(colorOf(loader.loadPixmap(QStringLiteral("close"))), expected);
}

// The pairs pin down which rule is stronger. {1, 2} shows that the module folder beats the higher
// scale, since blue/mod/1x wins over blue/2x; {3, 4} shows that even the skin's last place,
// blue/1x, wins over the first default, mod/2x.
INSTANTIATE_TEST_SUITE_P(Places, LoaderSearchOrderTest,
                         ::testing::Values(SearchCase{"Everywhere", {0, 1, 2, 3, 4, 5, 6, 7}, 0},
                                           SearchCase{"SkinModuleBeforeSkinScale", {1, 2}, 1},
                                           SearchCase{"SkinScaleFolders", {2, 3, 4}, 2},
                                           SearchCase{"SkinBeforeDefaults", {3, 4}, 3},
                                           SearchCase{"DefaultModule", {4, 5, 6}, 4},
                                           SearchCase{"DefaultModule1xBeforeDefault2x", {5, 6}, 5},
                                           SearchCase{"DefaultScaleFolders", {6, 7}, 6},
                                           SearchCase{"Last", {7}, 7}),
                         [](const auto &info) { return std::string(info.param.name); });

// Only "2x" places are filled, so a loader that prefers "1x" must come back with nothing rather
// than fall back to them.
TEST_F(LoaderTest, At1xTheDoubleResolutionFolderIsNeverTried)
{
    registerPack({{"2x/only2x.png", Qt::red}, {"mod/2x/only2x.png", Qt::red}});
    KSkinResourceLoader loader(QStringLiteral("mod"), kPrefer1x);
    EXPECT_TRUE(loader.loadIcon(QStringLiteral("only2x")).isNull());
    EXPECT_TRUE(loader.loadPixmap(QStringLiteral("only2x")).isNull());
    // The counter-check: the same pack does answer a loader with the low threshold, so the null
    // results above are not due to a broken pack.
    KSkinResourceLoader highDpi(QStringLiteral("mod"), kPrefer2x);
    EXPECT_EQ(colorOf(highDpi.loadIcon(QStringLiteral("only2x"))), QColor(Qt::red));
}

// There is no 2x/close.png, so the normal image comes from "1x" although "2x" is preferred. The
// blue state images in "2x" must then be ignored, or an icon would mix two folders.
TEST_F(LoaderTest, StateImagesComeFromTheFolderOfTheNormalImage)
{
    registerPack({{"1x/close.png", Qt::red},
                  {"1x/close-active.png", Qt::green},
                  {"1x/close-disabled.png", Qt::gray},
                  {"2x/close-active.png", Qt::blue},
                  {"2x/close-selected.png", Qt::blue}});
    KSkinResourceLoader loader(QStringLiteral("mod"), kPrefer2x);
    const QIcon icon = loader.loadIcon(QStringLiteral("close"));
    EXPECT_EQ(colorOf(icon, QIcon::Normal), QColor(Qt::red));
    EXPECT_EQ(colorOf(icon, QIcon::Active), QColor(Qt::green));
    EXPECT_EQ(colorOf(icon, QIcon::Disabled), QColor(Qt::gray));
    // "1x" has no selected image, so what QIcon supplies for this mode is left open; it just must
    // not be the blue file from "2x".
    EXPECT_NE(colorOf(icon, QIcon::Selected), QColor(Qt::blue));
}

TEST_F(LoaderTest, AnActiveImageWithoutANormalOneMakesNoIcon)
{
    registerPack({{"1x/close-active.png", Qt::green}});
    KSkinResourceLoader loader(QStringLiteral("mod"), kPrefer2x);
    EXPECT_TRUE(loader.loadIcon(QStringLiteral("close")).isNull());
}

TEST_F(LoaderTest, ASkinMissIsSearchedOnceADefaultMissEachTime)
{
    registerPack({{"1x/x.png", Qt::red}});
    KSkinResourceLoader loader(QStringLiteral("mod"), kPrefer2x);
    loader.setSkin(QStringLiteral("blue"));
    EXPECT_EQ(colorOf(loader.loadIcon(QStringLiteral("x"))), QColor(Qt::red));
    // Both kinds of request miss here first, so the later green results show that neither miss was
    // remembered.
    EXPECT_TRUE(loader.loadIcon(QStringLiteral("y")).isNull());
    EXPECT_TRUE(loader.loadPixmap(QStringLiteral("y")).isNull());

    // Both appear now: the skin's "x" is not looked for again, "y" is.
    registerPack({{"blue/1x/x.png", Qt::blue}, {"1x/y.png", Qt::green}});
    EXPECT_EQ(colorOf(loader.loadIcon(QStringLiteral("x"))), QColor(Qt::red));
    EXPECT_EQ(colorOf(loader.loadIcon(QStringLiteral("y"))), QColor(Qt::green));
    EXPECT_EQ(colorOf(loader.loadPixmap(QStringLiteral("y"))), QColor(Qt::green));
}

TEST_F(LoaderTest, ASkinSwitchSearchesTheNewSkinAndKeepsTheDefaults)
{
    registerPack({{"1x/d.png", Qt::red}, {"1x/e.png", Qt::red}});
    KSkinResourceLoader loader(QStringLiteral("mod"), kPrefer2x);
    EXPECT_EQ(colorOf(loader.loadIcon(QStringLiteral("d"))), QColor(Qt::red));
    EXPECT_EQ(colorOf(loader.loadPixmap(QStringLiteral("e"))), QColor(Qt::red));
    // The old pack has to go first: its number is free again, and the next pack is written to the
    // same file.
    unregisterLast();
    registerPack({{"green/1x/d.png", Qt::green}});
    EXPECT_TRUE(loader.setSkin(QStringLiteral("green")));
    EXPECT_EQ(colorOf(loader.loadIcon(QStringLiteral("d"))), QColor(Qt::green));
    // Gone from the resources, kept in the cache.
    EXPECT_EQ(colorOf(loader.loadPixmap(QStringLiteral("e"))), QColor(Qt::red));
    // 1x/d.png is no longer registered, so red proves that the default image outlived both the
    // switch to green and the way back.
    EXPECT_TRUE(loader.resetSkin());
    EXPECT_EQ(colorOf(loader.loadIcon(QStringLiteral("d"))), QColor(Qt::red));
}

TEST_F(LoaderTest, LocateLooksAtTheDefaultsOnlyInItsOrder)
{
    const QStringList order = {"mod/2x/n.png", "mod/1x/n.png", "mod/n.png", "2x/n.png", "1x/n.png", "n.png"};
    KSkinResourceLoader loader(QStringLiteral("mod"), kPrefer2x);
    loader.setSkin(QStringLiteral("blue"));
    // Each round drops one more place from the front: with first = 2 the best one left is
    // mod/n.png, so ":/mod/n.png" is expected. One loader serves all rounds, so it must not repeat
    // an earlier answer.
    for (int first = 0; first < order.size(); ++first) {
        QMap<QString, QColor> present;
        present.insert("blue/mod/2x/n.png", Qt::blue);
        for (int i = first; i < order.size(); ++i)
            present.insert(order[i], Qt::red);
        registerPack(present);
        EXPECT_EQ(loader.locate(QStringLiteral("n.png")), QStringLiteral(":/") + order[first]);
        unregisterLast();
    }
    // With nothing but the skin's file present the result is empty, which shows that locate() does
    // not consult the skin even as a last resort.
    registerPack({{"blue/mod/2x/n.png", Qt::blue}});
    EXPECT_EQ(loader.locate(QStringLiteral("n.png")), QString());
}

// Each copy owns its cached objects: a copy may outlive its source and the
// source its copy.
// A path that a new pack fills again gives the new image, not one that Qt
// kept from the old pack.
TEST_F(LoaderTest, APathRegisteredAnewGivesItsNewImage)
{
    // Each look-up uses a new temporary loader, so no image held by an earlier loader object can
    // answer for the second pack.
    registerPack({{"1x/again.png", Qt::red}});
    EXPECT_EQ(
        colorOf(KSkinResourceLoader(QStringLiteral("mod"), kPrefer2x).loadPixmap(QStringLiteral("again"))),
        QColor(Qt::red));
    unregisterLast();
    registerPack({{"1x/again.png", Qt::green}});
    EXPECT_EQ(
        colorOf(KSkinResourceLoader(QStringLiteral("mod"), kPrefer2x).loadPixmap(QStringLiteral("again"))),
        QColor(Qt::green));
    EXPECT_EQ(
        colorOf(KSkinResourceLoader(QStringLiteral("mod"), kPrefer2x).loadIcon(QStringLiteral("again"))),
        QColor(Qt::green));
}

TEST_F(LoaderTest, ACopyOutlivesItsSourceAndTheSourceItsCopy)
{
    registerPack({{"1x/d.png", Qt::red}, {"blue/1x/s.png", Qt::blue}});
    auto source = std::make_unique<KSkinResourceLoader>(QStringLiteral("mod"), kPrefer2x);
    source->setSkin(QStringLiteral("blue"));
    // These four look-ups fill the caches for icons and pixmaps, from both the defaults and the
    // skin; the checks after the pack is gone depend on them.
    ASSERT_EQ(colorOf(source->loadIcon(QStringLiteral("d"))), QColor(Qt::red));
    ASSERT_EQ(colorOf(source->loadIcon(QStringLiteral("s"))), QColor(Qt::blue));
    ASSERT_EQ(colorOf(source->loadPixmap(QStringLiteral("d"))), QColor(Qt::red));
    ASSERT_EQ(colorOf(source->loadPixmap(QStringLiteral("s"))), QColor(Qt::blue));
    {
        KSkinResourceLoader shortLived(*source);
        EXPECT_EQ(colorOf(shortLived.loadIcon(QStringLiteral("s"))), QColor(Qt::blue));
    }
    EXPECT_EQ(colorOf(source->loadIcon(QStringLiteral("s"))), QColor(Qt::blue));

    KSkinResourceLoader copy(*source);
    // The target starts with another module, another threshold and an icon already loaded, so the
    // assignment has to replace existing state and not just fill an empty object.
    KSkinResourceLoader assigned(QStringLiteral("other"), kPrefer1x);
    assigned.loadIcon(QStringLiteral("d"));
    assigned = *source;
    source.reset();
    unregisterLast(); // from here only the caches can answer
    for (KSkinResourceLoader *loader : {&copy, &assigned}) {
        EXPECT_EQ(colorOf(loader->loadIcon(QStringLiteral("d"))), QColor(Qt::red));
        EXPECT_EQ(colorOf(loader->loadIcon(QStringLiteral("s"))), QColor(Qt::blue));
        EXPECT_EQ(colorOf(loader->loadPixmap(QStringLiteral("d"))), QColor(Qt::red));
        EXPECT_EQ(colorOf(loader->loadPixmap(QStringLiteral("s"))), QColor(Qt::blue));
    }
    // This is a self-assignment. The pack is gone by now, so an assignment that dropped its own
    // cache before copying would lose "s" for good.
    const KSkinResourceLoader &same = assigned;
    assigned = same;
    EXPECT_EQ(colorOf(assigned.loadIcon(QStringLiteral("s"))), QColor(Qt::blue));
}

} // namespace
