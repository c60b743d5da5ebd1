#include <gtest/gtest.h>

#include "testsupport.h"

#include "kfabrocommonhelper.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <kplatform/control.h>
#include <kpluginmanager.h>
#include <krt/krt.h>
#include <ksettings.h>
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace control = khost::control;

namespace {

void writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

class CommonHelperTest : public ::testing::Test
{
protected:
    void setCommon(const char *key, const QVariant &value)
    {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        settings.setValue(QLatin1String(key), value);
    }

    QString frameworks() const { return QDir(krt::dirs::frameworks()).absolutePath(); }

    testsupport::TemporaryRoot m_root;
};

TEST_F(CommonHelperTest, TheCommonObjectIsOneAndNeverNull)
{
    KFabroCommonHelper *helper = KFabroCommonHelper::instance();
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper, KFabroCommonHelper::instance());
    EXPECT_EQ(helper->parent(), nullptr);
}

TEST_F(CommonHelperTest, DebugLogWritesWhenForcedAndReadsItsSwitchOnce)
{
    kplatform::control::clearDebugOutput();
    debugLog(QStringLiteral("multiclipboard"), QStringLiteral("off"));
    debugLog(QStringLiteral("tag"), QStringLiteral("forced"), true);
    // The switch was read by the first unforced call; turning it on now changes nothing.
    setCommon("enableDbgView", true);
    KFabroCommonHelper::instance()->debugLog(QStringLiteral("multiclipboard"), QStringLiteral("late"), false);
    EXPECT_EQ(kplatform::control::debugOutput(), std::vector<std::u16string>{u"tag: forced"});
}

TEST_F(CommonHelperTest, DebugLogWritesEverythingWhileItsSwitchIsOn)
{
    setCommon("enableDbgView", true);
    kplatform::control::clearDebugOutput();
    debugLog(QStringLiteral("multiclipboard"), QStringLiteral("on"));
    EXPECT_EQ(kplatform::control::debugOutput(), std::vector<std::u16string>{u"multiclipboard: on"});
}

TEST_F(CommonHelperTest, SettingsHaveTheirDefaults)
{
    EXPECT_TRUE(isWebResCheckOn());
    EXPECT_EQ(userType(), QStringLiteral("10"));
    setCommon("webResCheck", false);
    {
        KZOLQCloudSafeSettings cloud;
        cloud.setValue(QStringLiteral("usertype"), QStringLiteral("40"));
    }
    EXPECT_FALSE(isWebResCheckOn());
    EXPECT_EQ(userType(), QStringLiteral("40"));
}

TEST_F(CommonHelperTest, BestIpIsReadOnlyForAHostWithARecord)
{
    {
        KPluginsSettings settings;
        settings.setValue(QStringLiteral("hookdnsnew/api.example.com/bestIp"), QStringLiteral("10.0.0.1"));
        settings.setValue(QStringLiteral("hookdnsnew/api.example.com/currentDirtyIp"),
                          QStringLiteral("10.0.0.9"));
    }
    QString best = QStringLiteral("unchanged");
    QString dirty = QStringLiteral("unchanged");
    readHostBestIp(QStringLiteral("other.example.com"), best, dirty);
    EXPECT_EQ(best, QStringLiteral("unchanged"));
    EXPECT_EQ(dirty, QStringLiteral("unchanged"));
    readHostBestIp(QStringLiteral("api.example.com"), best, dirty);
    EXPECT_EQ(best, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(dirty, QStringLiteral("10.0.0.9"));
}

TEST_F(CommonHelperTest, JsVersionsComeFromTheFoldersCfgIni)
{
    const QString folder = m_root.path() + QStringLiteral("/webres");
    writeFile(folder + QStringLiteral("/cfg.ini"),
              "[jsversion]\nversion=2.3.4\na=1\nb=\xE7\x89\x88\xE6\x9C\xAC\n[other]\nc=3\n");
    EXPECT_EQ(readJsVersion(folder), QStringLiteral("2.3.4"));
    const QMap<QString, QString> expected{
        {QStringLiteral("version"), QStringLiteral("2.3.4")},
        {QStringLiteral("a"), QStringLiteral("1")},
        {QStringLiteral("b"), QString::fromUtf8("\xE7\x89\x88\xE6\x9C\xAC")}};
    EXPECT_EQ(readJsVersions(folder), expected);

    const QString empty = m_root.path() + QStringLiteral("/nothing");
    EXPECT_TRUE(readJsVersion(empty).isEmpty());
    EXPECT_TRUE(readJsVersions(empty).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(empty + QStringLiteral("/cfg.ini")));
}

TEST_F(CommonHelperTest, PluginSettingsLiveInTheirGroupOrInTheirCommonIni)
{
    writePluginSettingValue(QStringLiteral("fabro_font"), QStringLiteral("size"), QStringLiteral("12"),
                            false);
    writePluginSettingValue(QStringLiteral("fabro_font"), QStringLiteral("size"), QStringLiteral("14"), true);
    EXPECT_EQ(readPluginSettingValue(QStringLiteral("fabro_font"), QStringLiteral("size"), false),
              QStringLiteral("12"));
    EXPECT_EQ(readPluginSettingValue(QStringLiteral("fabro_font"), QStringLiteral("size"), true),
              QStringLiteral("14"));
    const QString ini = krt::dirs::officeData() + QStringLiteral("/fabro_font/common.ini");
    ASSERT_TRUE(QFileInfo::exists(ini));
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("size")).toString(),
              QStringLiteral("14"));
    KPluginsSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("fabro_font/size")).toString(), QStringLiteral("12"));
    EXPECT_TRUE(
        readPluginSettingValue(QStringLiteral("fabro_chart"), QStringLiteral("size"), true).isEmpty());
}

TEST_F(CommonHelperTest, PluginAndFolderNamesThatLeaveTheirFolderAreRefused)
{
    const QString outside = m_root.path() + QStringLiteral("/profile/data/common.ini");
    for (const char *name : {"../", "..", "a/b", "a\\b", "../../x", ""}) {
        const QString plugin = QString::fromLatin1(name);
        writePluginSettingValue(plugin, QStringLiteral("k"), QStringLiteral("v"), true);
        writePluginSettingValue(plugin, QStringLiteral("k"), QStringLiteral("v"), false);
        EXPECT_TRUE(readPluginSettingValue(plugin, QStringLiteral("k"), true).isEmpty()) << name;
        EXPECT_TRUE(readPluginSettingValue(plugin, QStringLiteral("k"), false).isEmpty()) << name;
        QString path = QStringLiteral("unchanged");
        EXPECT_FALSE(findPluginDllPath(plugin, path)) << name;
        EXPECT_TRUE(path.isEmpty()) << name;
        EXPECT_FALSE(KFabroCommonHelper::instance()->readPluginAppIniFlag(plugin, QStringLiteral("k"), false,
                                                                          QStringLiteral("./cfg.ini")));
        if (!plugin.isEmpty()) {
            EXPECT_TRUE(localStorageDbPath(plugin).isEmpty()) << name;
        }
    }
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_TRUE(KPluginsSettings().childGroups().isEmpty());
}

TEST_F(CommonHelperTest, LocalStorageDbPathIsUnderTheOfficeDataFolder)
{
    const QString data = krt::dirs::officeData();
    EXPECT_EQ(localStorageDbPath(), data + QStringLiteral("/KFabroCommon/localstorage.db"));
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/KFabroCommon")).isDir());
    EXPECT_EQ(localStorageDbPath(QStringLiteral("abc")), data + QStringLiteral("/abc/localstorage.db"));
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/abc")).isDir());
}

TEST_F(CommonHelperTest, PreloadPageIsTheCorePluginsPageWhenItExists)
{
    EXPECT_EQ(cefPreloadPageUrl(), QStringLiteral("about:blank"));
    const QString page =
        krt::getPluginPath(QStringLiteral("kfabrocore")) + QStringLiteral("/res/cefpreload/empty.html");
    writeFile(page, "<html></html>");
    EXPECT_EQ(cefPreloadPageUrl(), page);
}

TEST_F(CommonHelperTest, PluginLibrariesAreFoundInTheFrameworksOrTheirAddonFolder)
{
    QString path;
    EXPECT_FALSE(findPluginDllPath(QStringLiteral("kmissing"), path));
    EXPECT_EQ(path, frameworks() + QStringLiteral("/addons/kmissing/kmissing.so"));

    writeFile(frameworks() + QStringLiteral("/addons/kaddon/kaddon.so"), "ELF");
    EXPECT_TRUE(findPluginDllPath(QStringLiteral("kaddon"), path));
    EXPECT_EQ(path, frameworks() + QStringLiteral("/addons/kaddon/kaddon.so"));

    writeFile(frameworks() + QStringLiteral("/ktop.so"), "ELF");
    writeFile(frameworks() + QStringLiteral("/addons/ktop/ktop.so"), "ELF");
    EXPECT_TRUE(findPluginDllPath(QStringLiteral("ktop"), path));
    EXPECT_EQ(path, frameworks() + QStringLiteral("/ktop.so"));
}

TEST_F(CommonHelperTest, APluginIsFoundByTheManagerOrByItsLibrary)
{
    EXPECT_FALSE(isPluginFound(QStringLiteral("kknown")));
    KCoreApplication app;
    control::addPlugin(QStringLiteral("kknown"), m_root.path());
    EXPECT_TRUE(isPluginFound(QStringLiteral("kknown")));
    EXPECT_FALSE(isPluginFound(QStringLiteral("kfile")));
    writeFile(frameworks() + QStringLiteral("/addons/kfile/kfile.so"), "ELF");
    EXPECT_TRUE(isPluginFound(QStringLiteral("kfile")));
}

struct IniFlagCase
{
    const char *name;
    const char *value; // nullptr: no cfg.ini at all
    bool flag;
};

void PrintTo(const IniFlagCase &c, std::ostream *os)
{
    *os << c.name;
}

class PluginAppIniFlag : public CommonHelperTest, public ::testing::WithParamInterface<IniFlagCase>
{
};

TEST_P(PluginAppIniFlag, OnlyOneCounts)
{
    const IniFlagCase &c = GetParam();
    KCoreApplication app;
    const QString folder = m_root.path() + QStringLiteral("/plugins/kdep");
    QDir().mkpath(folder);
    control::addPlugin(QStringLiteral("kdep"), folder, KPlugin::StateNotLoaded, true);
    if (c.value)
        writeFile(folder + QStringLiteral("/cfg.ini"), QByteArray("[General]\ndependKey=") + c.value + "\n");
    EXPECT_EQ(KFabroCommonHelper::instance()->readPluginAppIniFlag(
                  QStringLiteral("kdep"), QStringLiteral("dependKey"), false, QStringLiteral("./cfg.ini")),
              c.flag);
    // Finding the folder loaded the plug-in.
    EXPECT_EQ(KPluginManager::getInstance()->getPlugin(QStringLiteral("kdep"))->state(),
              int(KPlugin::StateLoaded));
}

const IniFlagCase kIniFlagCases[] = {
    {"One", "1", true},  {"True", "true", false}, {"Zero", "0", false},
    {"Two", "2", false}, {"Empty", "", false},    {"NoFile", nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PluginAppIniFlag, ::testing::ValuesIn(kIniFlagCases),
                         [](const ::testing::TestParamInfo<IniFlagCase> &info) { return info.param.name; });

TEST_F(CommonHelperTest, IniFlagFallsBackToTheLibraryPathWhenTheManagerCannotHelp)
{
    KCoreApplication app;
    const QString folder = m_root.path() + QStringLiteral("/plugins/kbroken");
    control::addPlugin(QStringLiteral("kbroken"), folder, KPlugin::StateNotLoaded, false);
    writeFile(folder + QStringLiteral("/cfg.ini"), "[General]\nk=1\n");
    // The plug-in cannot be loaded, and no library lies in the frameworks folder.
    EXPECT_FALSE(KFabroCommonHelper::instance()->readPluginAppIniFlag(
        QStringLiteral("kbroken"), QStringLiteral("k"), false, QStringLiteral("cfg.ini")));
    // With the library in its addon folder, the file beside it counts.
    writeFile(frameworks() + QStringLiteral("/addons/kbroken/kbroken.so"), "ELF");
    writeFile(frameworks() + QStringLiteral("/addons/kbroken/cfg.ini"), "[General]\nk=1\n");
    EXPECT_TRUE(KFabroCommonHelper::instance()->readPluginAppIniFlag(
        QStringLiteral("kbroken"), QStringLiteral("k"), false, QStringLiteral("cfg.ini")));
    // A manager that has not finished loading is not asked either.
    control::setPluginManagerLoaded(false);
    control::addPlugin(QStringLiteral("kwaiting"), folder, KPlugin::StateNotLoaded, true);
    EXPECT_FALSE(KFabroCommonHelper::instance()->readPluginAppIniFlag(
        QStringLiteral("kwaiting"), QStringLiteral("k"), false, QStringLiteral("cfg.ini")));
    EXPECT_EQ(KPluginManager::getInstance()->getPlugin(QStringLiteral("kwaiting"))->state(),
              int(KPlugin::StateNotLoaded));
}

TEST_F(CommonHelperTest, IniFlagReadsBesideALoadedModule)
{
    // A copy of a real library, loaded from a folder of the test's own.
    const QString folder = m_root.path() + QStringLiteral("/loaded");
    QDir().mkpath(folder);
    const QString library = folder + QStringLiteral("/kloadedplugin.so");
    ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(VERSION_FIXTURE_PLAIN), library));
    HMODULE module = LoadLibraryW(reinterpret_cast<LPCWSTR>(library.utf16()));
    ASSERT_NE(module, nullptr);
    writeFile(folder + QStringLiteral("/cfg.ini"), "[General]\nk=1\n");
    EXPECT_TRUE(KFabroCommonHelper::instance()->readPluginAppIniFlag(
        QStringLiteral("kloadedplugin"), QStringLiteral("k"), false, QStringLiteral("./cfg.ini")));
    FreeLibrary(module);
}

TEST_F(CommonHelperTest, IniFlagWithTheScriptServiceUsesItsFolder)
{
    const QString folder = m_root.path() + QStringLiteral("/jsservice");
    writeFile(folder + QStringLiteral("/service.js"), "//");
    writeFile(folder + QStringLiteral("/cfg.ini"), "[General]\nk=1\n");
    auto flag = [] {
        return KFabroCommonHelper::instance()->readPluginAppIniFlag(
            QStringLiteral("kanything"), QStringLiteral("k"), true, QStringLiteral("cfg.ini"));
    };
    EXPECT_FALSE(flag()); // no service installed, no library
    control::setJsServicePath(folder + QStringLiteral("/service.js"));
    EXPECT_TRUE(flag()); // a file: its folder
    control::setJsServicePath(folder);
    EXPECT_TRUE(flag()); // a folder: itself
}

TEST_F(CommonHelperTest, RmspParamPutsTheFieldsInOrderAndKeepsPercentSigns)
{
    control::setDeviceIds(QStringLiteral("HDID"), QStringLiteral("MC"), QStringLiteral("12.1.0.1"));
    EXPECT_EQ(buildRmspParam(QStringLiteral("fabro_font")),
              QStringLiteral("pc_fabro_font_app_12.1.0.1_MC_HDID"));
    EXPECT_EQ(buildRmspParam(QStringLiteral("x%2y")), QStringLiteral("pc_x%2y_app_12.1.0.1_MC_HDID"));
}

TEST_F(CommonHelperTest, ScreenFactsComeFromTheFirstWindowUpTheParents)
{
    EXPECT_TRUE(screenResolutionInfo(nullptr).isEmpty());
    QWidget top;
    QWidget *child = new QWidget(&top);
    EXPECT_TRUE(screenResolutionInfo(child).isEmpty()); // no window yet
    top.winId();
    ASSERT_EQ(child->windowHandle(), nullptr);
    const QVariantMap info = screenResolutionInfo(child);
    QScreen *screen = top.windowHandle()->screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_DOUBLE_EQ(info.value(QStringLiteral("dpi")).toDouble(), screen->logicalDotsPerInch() / 96.0);
    EXPECT_EQ(info.value(QStringLiteral("width")).toInt(), screen->availableGeometry().width());
    EXPECT_EQ(info.value(QStringLiteral("height")).toInt(), screen->availableGeometry().height());
    EXPECT_EQ(info.size(), 3);
}

TEST_F(CommonHelperTest, NetworkStateIsTheSystemsAndOnlineWhenItCannotBeAsked)
{
    EXPECT_TRUE(isNetworkOnline());
    kplatform::control::setNetworkConnected(false);
    EXPECT_FALSE(isNetworkOnline());
    EXPECT_TRUE(fabro::detail::isNetworkOnlineVia(u"nosuchlibrary.dll"));
    kplatform::control::setNetworkConnected(true);
    EXPECT_TRUE(isNetworkOnline());
}

TEST_F(CommonHelperTest, DomainUrlsComeFromTheHostsDomainManager)
{
    control::setDomainUrl(QStringLiteral("fabroapi"), QStringLiteral("https://api.example.com"));
    EXPECT_TRUE(domainUrl(QStringLiteral("fabroapi")).isEmpty()); // no core application
    KCoreApplication app;
    EXPECT_EQ(domainUrl(QStringLiteral("fabroapi")), QStringLiteral("https://api.example.com"));
    EXPECT_TRUE(domainUrl(QStringLiteral("unknown")).isEmpty());
    control::setDomainMgrAvailable(false);
    EXPECT_TRUE(domainUrl(QStringLiteral("fabroapi")).isEmpty());
}

TEST_F(CommonHelperTest, FileHashesAreLowerCaseHexMd5)
{
    const QString abc = m_root.path() + QStringLiteral("/abc.txt");
    const QString empty = m_root.path() + QStringLiteral("/empty.txt");
    writeFile(abc, "abc");
    writeFile(empty, QByteArray());
    EXPECT_EQ(fileMd5Hex(abc), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_TRUE(fileMd5Hex(m_root.path() + QStringLiteral("/missing")).isEmpty());

    QString out = QStringLiteral("before");
    smallFileMd5Hex(empty, out);
    EXPECT_EQ(out, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

TEST_F(CommonHelperTest, SmallFileHashStopsAboveFiveMebibytes)
{
    const QString limit = m_root.path() + QStringLiteral("/limit.bin");
    const QString large = m_root.path() + QStringLiteral("/large.bin");
    writeFile(limit, QByteArray(0x500000, 'x'));
    writeFile(large, QByteArray(6 * 1024 * 1024, 'x'));
    QString out = QStringLiteral("before");
    smallFileMd5Hex(large, out);
    EXPECT_EQ(out, QStringLiteral("before"));
    smallFileMd5Hex(limit, out);
    EXPECT_EQ(out, fileMd5Hex(limit));
    EXPECT_EQ(out.size(), 32);
}

} // namespace
