/*
 * Checks the cache of theme files and the page methods that answer from it. A theme XML is written
 * to a temporary folder and loaded under a key; colours and hints are then looked up by class and
 * name, directly or through a page's call. The current skin name and the host theme's values are
 * shared inputs set through khost::control, so tests that look values up set the skin before they
 * load and go on using the key they loaded with.
 */
#include "jsapitestsupport.h"

#include "kfabrocommonjsapihelper.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace control = khost::control;

namespace {

// A class attribute is the class that is looked up, an underscore and the skin: "panel" under the
// skin "dark" finds panel_dark. The two subItem names take the value of the colour around them.
// The elements "other" and "anything" show that the element name matters for an entry, but not for
// the holder of a class.
const char kTheme[] = R"(<root>
  <theme>
    <style class="panel_dark">
      <color name="bg" value="#ff0000"><subItem name="bg2"/><subItem name="bg3"/></color>
      <hint name="radius" value="8"/>
      <hint name="gap" value="4px"/>
      <other name="x" value="1"/>
    </style>
    <style class="panel_light"><color name="bg" value="#ffffff"/></style>
    <anything class="card_dark"><color name="fg" value="0,0,255,128"/></anything>
  </theme>
</root>)";

class ThemeTest : public JsApiTest
{
protected:
    // Numbers the files from 1, so a second call leaves the first file alone. The local QFile
    // closes on return, which flushes the content before a caller loads the path.
    QString writeTheme(const QByteArray &content)
    {
        const QString path = m_dir.filePath(QStringLiteral("theme%1.xml").arg(++m_files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // A theme key of its own per test: the cache lives for the process.
    QString key() const { return QStringLiteral("%1_%2").arg(::testing::UnitTest::GetInstance()->current_test_info()->name()).arg(m_files); }

    QTemporaryDir m_dir;
    // Goes into both the file name and key(), so key() gives another text after a writeTheme(). A
    // test that looks values up has to keep the key it loaded with.
    int m_files = 0;
};

TEST_F(ThemeTest, TheCurrentSkinsStylesAreRead)
{
    control::setSkinName(QStringLiteral("dark"));
    KFabroCommonJsApiHelper *cache = KFabroCommonJsApiHelper::instance();
    const QString path = writeTheme(kTheme);
    const QString themeKey = key();
    ASSERT_TRUE(cache->loadTheme(themeKey, path));
    for (const char *name : {"bg", "bg2", "bg3"})
        EXPECT_EQ(cache->themeColor(themeKey, QStringLiteral("panel"), QLatin1String(name), QColor()), QColor(255, 0, 0)) << name;
    EXPECT_EQ(cache->themeHint(themeKey, QStringLiteral("panel"), QStringLiteral("radius"), -1), 8);
    EXPECT_EQ(cache->themeHint(themeKey, QStringLiteral("panel"), QStringLiteral("gap"), -1), 0) << "a number with a unit is 0";
    EXPECT_EQ(cache->themeColor(themeKey, QStringLiteral("card"), QStringLiteral("fg"), QColor()), QColor(0, 0, 255, 128))
        << "every sibling after the first style is examined, whatever its name";
    EXPECT_EQ(cache->themeHint(themeKey, QStringLiteral("panel"), QStringLiteral("x"), -1), -1);
    EXPECT_EQ(cache->themeColor(themeKey, QStringLiteral("nope"), QStringLiteral("bg"), Qt::green), QColor(Qt::green));
}

TEST_F(ThemeTest, LoadingRefusesWhatItCannotRead)
{
    KFabroCommonJsApiHelper *cache = KFabroCommonJsApiHelper::instance();
    EXPECT_FALSE(cache->loadTheme(key(), m_dir.filePath(QStringLiteral("missing.xml"))));
    EXPECT_FALSE(cache->loadTheme(QString(), writeTheme(kTheme)));
    EXPECT_FALSE(cache->loadTheme(key(), QString()));
    // Cut-off XML is refused, while the complete document of the next check is accepted. The two
    // arguments may be evaluated in either order, so the key may end in the old or the new count;
    // nothing here depends on which.
    EXPECT_FALSE(cache->loadTheme(key(), writeTheme("<root><theme>")));
    EXPECT_TRUE(cache->loadTheme(key(), writeTheme("<root/>"))) << "no theme element: nothing read, still loaded";
}

TEST_F(ThemeTest, ASkinChangeReloadsTheKeysFile)
{
    control::setSkinName(QStringLiteral("light"));
    KFabroCommonJsApiHelper *cache = KFabroCommonJsApiHelper::instance();
    const QString themeKey = key();
    ASSERT_TRUE(cache->loadTheme(themeKey, writeTheme(kTheme)));
    EXPECT_EQ(cache->themeColor(themeKey, QStringLiteral("panel"), QStringLiteral("bg"), QColor()), QColor(Qt::white));
    // Starts the count afresh, so the 1 expected below belongs to the reload alone.
    control::clearCacheFileRequests();
    control::setSkinName(QStringLiteral("dark"));
    // No loadTheme() comes in between: the lookup itself notices the other skin and reads the
    // key's file again, which turns white into red.
    EXPECT_EQ(cache->themeColor(themeKey, QStringLiteral("panel"), QStringLiteral("bg"), QColor()), QColor(255, 0, 0));
    EXPECT_EQ(control::cacheFileRequests().size(), 1) << "read once more for the new skin, through the cache-file manager";
    cache->themeColor(themeKey, QStringLiteral("panel"), QStringLiteral("bg"), QColor());
    EXPECT_EQ(control::cacheFileRequests().size(), 1);
}

// The reply's "data" is JSON packed as text, so it is parsed a second time. Empty text and "{}"
// both give an empty object here, which is why checks that must tell them apart compare the string
// itself.
QJsonObject data(const QJsonValue &result)
{
    return QJsonDocument::fromJson(result.toObject().value(QStringLiteral("data")).toString().toUtf8()).object();
}

TEST_F(ThemeTest, PageColoursComeFromTheThemeFileTheHostThemeOrTheFallback)
{
    control::setSkinName(QStringLiteral("dark"));
    control::setSkinThemeValue(QStringLiteral("panel"), QStringLiteral("hostonly"), QStringLiteral("#00ff00"));
    // Without delegate no theme file is loaded: the host theme and the fallbacks answer.
    const QVariantMap config{{QStringLiteral("config"),
                              QVariantMap{{QStringLiteral("panel"),
                                           QVariantMap{{QStringLiteral("hostonly"), QStringLiteral("x")},
                                                       {QStringLiteral("unknown"), QStringLiteral("#123456")},
                                                       {QStringLiteral("number"), 5}}}}}};
    // hostonly is found in the host theme and rewritten from #00ff00 to rgba(0, 255, 0, 1).
    // unknown is found nowhere, so the page's own text comes back as it was. The fallback 5 is no
    // text and ends as an empty string.
    EXPECT_EQ(data(result(QStringLiteral("getSkinColorConfig"), config)),
              (QJsonObject{{QStringLiteral("panel"), QJsonObject{{QStringLiteral("hostonly"), QStringLiteral("rgba(0, 255, 0, 1)")},
                                                                 {QStringLiteral("number"), QString()},
                                                                 {QStringLiteral("unknown"), QStringLiteral("#123456")}}}}));
    EXPECT_EQ(result(QStringLiteral("getSkinColorConfig")).toObject().value(QStringLiteral("data")).toString(), QString());
    EXPECT_EQ(result(QStringLiteral("getSkinColorConfig"), {{QStringLiteral("config"), 3}})
                  .toObject()
                  .value(QStringLiteral("data"))
                  .toString(),
              QStringLiteral("{}"));
    control::setSkinAvailable(false);
    EXPECT_EQ(result(QStringLiteral("getSkinColorConfig"), config).toObject().value(QStringLiteral("data")).toString(), QString());
}

TEST_F(ThemeTest, ThemeFileColoursAndHintsWinOverTheHostTheme)
{
    control::setSkinName(QStringLiteral("dark"));
    control::setSkinThemeValue(QStringLiteral("panel"), QStringLiteral("bg"), QStringLiteral("#00ff00"));
    control::setSkinThemeValue(QStringLiteral("panel"), QStringLiteral("hosthint"), QStringLiteral("12"));
    // The theme key is the owner's: load the file for "fabro", the owner without delegate.
    ASSERT_TRUE(KFabroCommonJsApiHelper::instance()->loadTheme(QStringLiteral("fabro"), writeTheme(kTheme)));
    // The page's fallback is empty and the host theme says green, so red can only have come from
    // the file.
    const QJsonObject colours = data(result(QStringLiteral("getSkinColorConfig"),
                                            {{QStringLiteral("config"), QVariantMap{{QStringLiteral("panel"), QVariantMap{{QStringLiteral("bg"), QString()}}}}}}));
    EXPECT_EQ(colours.value(QStringLiteral("panel")).toObject().value(QStringLiteral("bg")).toString(), QStringLiteral("rgba(255, 0, 0, 1)"));
    const QJsonObject hints = data(result(QStringLiteral("getSkinHintConfig"),
                                          {{QStringLiteral("config"),
                                            QVariantMap{{QStringLiteral("panel"), QVariantMap{{QStringLiteral("radius"), 1},
                                                                                             {QStringLiteral("hosthint"), 3},
                                                                                             {QStringLiteral("none"), 9},
                                                                                             {QStringLiteral("half"), 2.5}}}}}}));
    // Hints come back as text: 8 from the file beats the page's 1, 12 from the host theme beats 3,
    // 9 is the page's own fallback, and the fallback 2.5, no whole number, becomes 0.
    EXPECT_EQ(hints.value(QStringLiteral("panel")).toObject(),
              (QJsonObject{{QStringLiteral("radius"), QStringLiteral("8")}, {QStringLiteral("hosthint"), QStringLiteral("12")},
                           {QStringLiteral("none"), QStringLiteral("9")}, {QStringLiteral("half"), QStringLiteral("0")}}));
}

TEST_F(ThemeTest, TheCurrentSkinName)
{
    control::setSkinName(QStringLiteral("blue"));
    EXPECT_EQ(result(QStringLiteral("getCurrentSkinName")).toString(), QStringLiteral("blue"));
    control::setSkinAvailable(false);
    EXPECT_EQ(result(QStringLiteral("getCurrentSkinName")).toString(), QString());
}

TEST_F(ThemeTest, InitLoadsTheDelegatesThemeFile)
{
    control::setSkinName(QStringLiteral("dark"));
    // Lives on the stack while m_api belongs to the fixture, so the pointer has to be taken back
    // before the test returns.
    struct ThemeDelegate : fabro::IFabroJsApi
    {
        QString path;
        QString owner;
        QString skinConfigPath() const override { return path; }
        QString ownerName() const override { return owner; }
    } delegate;
    delegate.path = writeTheme(kTheme);
    delegate.owner = key();
    m_api->setJsApiDelegate(&delegate);
    m_api->init();
    EXPECT_EQ(KFabroCommonJsApiHelper::instance()->themeHint(delegate.owner, QStringLiteral("panel"), QStringLiteral("radius"), 0), 8);
    m_api->setJsApiDelegate(nullptr);
}

} // namespace
