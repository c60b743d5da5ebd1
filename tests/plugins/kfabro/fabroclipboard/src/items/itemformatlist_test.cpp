/*
 * Checks that the JSON object in an item's ft.lst is read as a map from clipboard format names to
 * data file names. Each table row is planted as a file and read twice, once by md5 and once
 * through a QFile, and both readers must agree. Unusable input gives an empty map, so callers
 * cannot tell it from a missing list.
 */
#include <gtest/gtest.h>

#include "itemtestsupport.h"
#include "storagetestsupport.h"
#include "testsupport.h"

#include "itemfolders.h"
#include "itemformatlist.h"

#include <QFile>

namespace {

using testsupport::writeFile;

const char kMd5[] = "11112222333344445555666677778888";

QString md5()
{
    return QLatin1String(kMd5);
}

class ItemFormatListTest : public ::testing::Test
{
protected:
    testsupport::TemporaryRoot m_root;
};

TEST_F(ItemFormatListTest, TheListMapsFormatNamesToTheirDataFiles)
{
    struct Case
    {
        const char *name;
        const char *text;
        QMap<QString, QString> formats;
    };
    // A number is turned into text, so 49161 becomes "49161". An array is valid JSON but has no
    // format names, so it counts as empty.
    const Case cases[] = {
        {"names and files", R"({"CF_UNICODETEXT": "13_1", "MorvuMagic": "49300_1"})",
         {{QStringLiteral("CF_UNICODETEXT"), QStringLiteral("13_1")},
          {QStringLiteral("MorvuMagic"), QStringLiteral("49300_1")}}},
        {"every value as text", R"({"HTML Format": 49161})", {{QStringLiteral("HTML Format"), QStringLiteral("49161")}}},
        {"text that is no object", R"(["13_1"])", {}},
        {"no JSON", "CF_TEXT=1_1", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(getDefaultItemDir() + md5() + QStringLiteral("/ft.lst"), c.text);
        EXPECT_EQ(readFormatList(md5(), false), c.formats);
        // The file is passed unopened, so readFormatListFile has to open it.
        QFile file(getDefaultItemDir() + md5() + QStringLiteral("/ft.lst"));
        EXPECT_EQ(readFormatListFile(file), c.formats);
    }
}

TEST_F(ItemFormatListTest, NoFileOrNoNameableFolderGivesAnEmptyList)
{
    EXPECT_TRUE(readFormatList(md5(), false).isEmpty());
    writeFile(getClipboardHomeDir() + QStringLiteral("ft.lst"), R"({"CF_TEXT": "1_1"})");
    EXPECT_TRUE(readFormatList(QStringLiteral(".."), false).isEmpty());

    // The list exists before sign-in, so the first, empty result comes from the missing user.
    writeFile(getUserCollectDir(QStringLiteral("u3")) + md5() + QStringLiteral("/ft.lst"), R"({"CF_TEXT": "1_1"})");
    EXPECT_TRUE(readFormatList(md5(), true).isEmpty());
    testsupport::SignedInUser user(QStringLiteral("u3"));
    EXPECT_EQ(readFormatList(md5(), true).value(QStringLiteral("CF_TEXT")), QStringLiteral("1_1"));
}

} // namespace
