/*
 * Compares the paths built by the kfabroresourcepaths.h functions with exact strings, and looks on
 * disk to see which folders those calls make. The fixture derives its expected roots from
 * krt::dirs, independently of the functions under test. Two tables drive the download and preview
 * names: a row with an empty expected value means the call must return an empty path, and a filled
 * one must match to the character and stay inside its folder. The remaining tests cover the font
 * lookup and the module's data folder.
 */
#include <gtest/gtest.h>

#include "kfabroresourcepaths.h"

#include "testsupport.h"

#include <krt/krt.h>
#include <kxmoduleinfo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class ResourcePathsTest : public ::testing::Test
{
protected:
    // Evaluated at each call and taken from officeHome(), not from getTemplatesDir(), so a wrong
    // result there cannot also shift the expected value.
    QString templates() const { return krt::dirs::officeHome() + QStringLiteral("/templates"); }
    // Ends in a slash, as hover() does, because the tables append their expected text directly and
    // the containment checks use it as a prefix.
    QString shop() const { return templates() + QStringLiteral("/fabroresourceshop/"); }
    QString hover() const { return templates() + QStringLiteral("/picture_hover/"); }

    // gtest builds a new fixture for each test, so this root exists before the body runs and lasts
    // until after it.
    testsupport::TemporaryRoot m_root;
};

TEST_F(ResourcePathsTest, FoldersLieUnderTheTemplatesFolderAndAreMade)
{
    EXPECT_EQ(getTemplatesDir(), templates());
    // Has to come before the first getResourceShopDir() call: that one makes charts/42 below the
    // templates folder, and the parent would then exist as well.
    EXPECT_FALSE(QFileInfo::exists(templates())) << "the templates folder itself is not made";
    const QString folder = getResourceShopDir(QStringLiteral("charts"), QStringLiteral("42"));
    EXPECT_EQ(folder, shop() + QStringLiteral("charts/42/"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // An empty id leaves its level out altogether: the result is icons/ and not icons//.
    EXPECT_EQ(getResourceShopDir(QStringLiteral("icons"), QString()), shop() + QStringLiteral("icons/"));
    // Splitting at the slash gives "", "zolqassist", "onlinetemplates", "online"; the empty first
    // part must not produce a doubled separator.
    EXPECT_EQ(
        getTemplatesSubDir(QStringLiteral("/zolqassist/onlinetemplates/online").split(QLatin1Char('/'))),
        templates() + QStringLiteral("/zolqassist/onlinetemplates/online/"))
        << "the empty parts of a literal add nothing";
}

struct FilePathCase
{
    const char *name;
    QString type;
    QString subFolder;
    QString url;
    QString expected; // below the resource-shop folder; empty: refused
};

// What a page or a server names never leaves the resource-shop folder.
TEST_F(ResourcePathsTest, ResourceShopFilePathsTable)
{
    // The doubled slash is part of the expected text: the folder already ends in one and the file
    // name brings another. For a/b.png?sign=1 the query goes and b.png is left, giving
    // pictures/7//b.png, while a fragment is kept. Colons, slashes and backslashes are dropped
    // from type and sub folder, so C:\x becomes Cx and /etc becomes etc; a part that is then empty
    // or is ".." refuses the whole path.
    const FilePathCase cases[] = {
        {"FileOfTheAddress", "pictures", "7", "https://cdn.example/a/b.png?sign=1", "pictures/7//b.png"},
        {"FragmentStays", "pictures", "7", "https://cdn.example/a/b.png#top", "pictures/7//b.png#top"},
        {"AddressEndingInSlashNamesTheFolder", "pictures", "7", "https://cdn.example/a/", "pictures/7//"},
        {"EmptyAddressIsRefused", "pictures", "7", "", ""},
        {"TypeWithColonAndSlashLosesThem", "pi:c/s", "7", "https://x/b.png", "pics/7//b.png"},
        {"BackslashInSubFolderIsNoDeeperFolder", "pictures", "a\\b", "https://x/b.png", "pictures/ab//b.png"},
        {"DotDotIdIsRefused", "pictures", "..", "https://x/b.png", ""},
        {"SeparatorIdIsRefused", "pictures", "/", "https://x/b.png", ""},
        {"EmptyTypeIsRefused", "", "7", "https://x/b.png", ""},
        {"DotDotTypeIsRefused", "..", "7", "https://x/b.png", ""},
        {"AbsoluteIdStaysInside", "pictures", "/etc", "https://x/b.png", "pictures/etc//b.png"},
        {"DriveIdStaysInside", "pictures", "C:\\x", "https://x/b.png", "pictures/Cx//b.png"},
        {"DotDotSegmentIsNoFileName", "pictures", "7", "https://x/a/..", "pictures/7//"},
        {"EncodedSeparatorsStayInTheName", "pictures", "7", "https://x/a%2F..b.png",
         "pictures/7//a%2F..b.png"},
        {"QueryCharactersInTheSegmentStay", "pictures", "7", "https://x/a=b.png", "pictures/7//a=b.png"},
    };
    for (const FilePathCase &c : cases) {
        const QString path = getResourceShopFilePath(c.type, c.subFolder, c.url);
        // A refused row stops here, since comparing with shop() plus an empty string would demand
        // the bare folder instead of an empty path.
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(path.isEmpty()) << c.name << ": " << path.toStdString();
            continue;
        }
        EXPECT_EQ(path, shop() + c.expected) << c.name;
        // cleanPath() folds doubled slashes and resolves "..", so this looks at where the path
        // really leads, which the textual comparison above does not show.
        EXPECT_TRUE(QDir::cleanPath(path).startsWith(shop())) << c.name;
    }
}

TEST_F(ResourcePathsTest, HoverPreviewFilesCarryTheirPrefix)
{
    // The prefix lands between the last slash and the file name; the empty sub folder adds no
    // level, and the query is cut as for ordinary files.
    EXPECT_EQ(
        getHoverPreviewFilePath(QStringLiteral("icons"), QString(), QStringLiteral("https://x/i.svg?v=1")),
        shop() + QStringLiteral("icons//hover_i.svg"));
    EXPECT_TRUE(getHoverPreviewFilePath(QStringLiteral("icons"), QString(), QString()).isEmpty());
}

struct PreviewCase
{
    const char *name;
    QString url;
    QString id;
    // 0 puts the word hover into the name, 1 the word water, and 2 neither.
    int kind;
    QString extra;
    QString expected; // in the picture hover folder; empty: refused
};

TEST_F(ResourcePathsTest, PictureHoverPreviewNamesTable)
{
    // The figures after &pky fit the id's length followed by a running remainder, r = (r +
    // character - '0') % 10. For 12345 r goes 1, 3, 6, 0, 5, hence 55 before the id. For 0_a! it
    // goes 0, 7, 6, -9, as the remainder keeps its sign, hence 4-9. The length is that of the raw
    // id: ../../x counts 7 although its slashes are then dropped. Only the last query is cut from
    // the address before its extension is taken.
    const PreviewCase cases[] = {
        {"Hover", "https://x/abc.png", "12345", 0, "", "&pky5512345&hover&.png"},
        {"WatermarkWithExtra", "https://x/abc.png", "12345", 1, "jpg", "&pky5512345&water&jpg&.png"},
        {"NeitherWord", "https://x/abc.png", "12345", 2, "", "&pky5512345&.png"},
        {"QueryIgnoredForTheExtension", "https://x/abc.png?a=b.gif", "12345", 2, "", "&pky5512345&.png"},
        {"SegmentWithoutDotIsTheExtension", "https://x/abc", "12345", 2, "", "&pky5512345&.abc"},
        {"EmptyUrlEndsInADot", "", "12345", 2, "", "&pky5512345&."},
        {"CharacterBelowZeroGoesNegative", "https://x/a.png", "0_a!", 2, "", "&pky4-90_a!&.png"},
        {"EarlierQueryStays", "https://x/a.png?x=1?y=2", "1", 2, "", "&pky111&.png?x=1"},
        {"IdWithSeparatorsStaysInside", "https://x/a.png", "../../x", 2, "", "&pky72....x&.png"},
        {"ExtraWithSeparatorStaysInside", "https://x/a.png", "1", 2, "a/../b", "&pky111&a..b&.png"},
        {"ExtensionWithBackslashStaysInside", "https://x/a.p\\..\\..\\g", "1", 2, "", "&pky111&.\\g"},
        {"EmptyIdIsRefused", "https://x/a.png", "", 2, "", ""},
        {"DotDotIdIsRefused", "https://x/a.png", "..", 2, "", ""},
    };
    for (const PreviewCase &c : cases) {
        const QString path = getPictureHoverPreviewPath(c.url, c.id, c.kind, c.extra);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(path.isEmpty()) << c.name;
            continue;
        }
        // The table spells the extension of the backslash row as it stands in the address; the
        // path must come without the backslash, so .\g is compared as .g.
        QString expected = c.expected;
        expected.remove(QLatin1Char('\\'));
        EXPECT_EQ(path, hover() + expected) << c.name;
        // Any separator surviving in the name would move the file's parent folder away from
        // hover(); dots alone, as in a..b, do no harm.
        EXPECT_EQ(QFileInfo(path).absolutePath() + QLatin1Char('/'), hover()) << c.name;
    }
    // The test makes no folder itself, so the calls above must have made it.
    EXPECT_TRUE(QFileInfo(hover()).isDir());
}

TEST_F(ResourcePathsTest, ServiceFontsAreRegularFilesOfTheirFolderOnly)
{
    const QString fonts = krt::dirs::officeHome() + QStringLiteral("/fabroFonts");
    // mkpath() also makes the fonts folder, which has to exist before Sans.ttf can be opened for
    // writing, since QFile makes no missing folders.
    QDir().mkpath(fonts + QStringLiteral("/Folder.ttf"));
    QFile file(fonts + QStringLiteral("/Sans.ttf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Really exists next to the fonts folder, so the refusal of ../Other below comes from the name
    // and not from a missing file.
    QFile outside(krt::dirs::officeHome() + QStringLiteral("/Other.ttf"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();

    EXPECT_TRUE(isFabroFontFileExist(QStringLiteral("Sans")));
    EXPECT_FALSE(isFabroFontFileExist(QStringLiteral("Folder"))) << "a folder is no font";
    EXPECT_FALSE(isFabroFontFileExist(QStringLiteral("Other")));
    EXPECT_FALSE(isFabroFontFileExist(QStringLiteral("../Other"))) << "no way out of the fonts folder";
    EXPECT_FALSE(isFabroFontFileExist(QString()));
}

TEST_F(ResourcePathsTest, ModuleDataFolderIsMadeOnceAndStable)
{
    const QString path = getModuleDataPath();
    // The module folder lies under officeData(), not officeHome(), and has no trailing slash, so
    // callers must add their own separator.
    EXPECT_EQ(path, krt::dirs::officeData() + QLatin1Char('/') + KxModuleInfo::instance()->moduleName());
    EXPECT_FALSE(path.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(path).isDir());
    // The second call finds the folder already there and must give the same path.
    EXPECT_EQ(getModuleDataPath(), path);
}

} // namespace
