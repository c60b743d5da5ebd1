#include <gtest/gtest.h>

#include "testsupport.h"

#include "kfabrocommonhelper.h"
#include "kfabrocommonhttpaccess.h"
#include "kfabrolog.h"
#include "kxapphelpers.h"
#include "testhttpserver.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <kplatform/control.h>
#include <kpluginmanager.h>
#include <krt/krt.h>
#include <ksettings.h>
#include <kxdocument.h>
#include <windows.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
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
    // The debug switch is read once per process: each test starts as a new one.
    void SetUp() override { fabro::detail::forgetDebugViewSwitch(); }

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
    control::addPlugin(QStringLiteral("kdep"), folder, KPlugin::StateLoaded, true);
    if (c.value)
        writeFile(folder + QStringLiteral("/cfg.ini"), QByteArray("[General]\ndependKey=") + c.value + "\n");
    EXPECT_EQ(KFabroCommonHelper::instance()->readPluginAppIniFlag(
                  QStringLiteral("kdep"), QStringLiteral("dependKey"), false, QStringLiteral("./cfg.ini")),
              c.flag);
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
    // A plug-in the host has not loaded is only asked for its state, never loaded.
    control::addPlugin(QStringLiteral("kidle"), folder, KPlugin::StateNotLoaded, true);
    EXPECT_FALSE(KFabroCommonHelper::instance()->readPluginAppIniFlag(
        QStringLiteral("kidle"), QStringLiteral("k"), false, QStringLiteral("cfg.ini")));
    EXPECT_EQ(KPluginManager::getInstance()->getPlugin(QStringLiteral("kidle"))->state(),
              int(KPlugin::StateNotLoaded));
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

// ---- Statistics reports ----

namespace {

class DataReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        control::clearPostedEvents();
        QCoreApplication::setApplicationName(QStringLiteral("Zolq"));
    }
    void TearDown() override { fabro::detail::setDocCustomPropertyReader(QStringLiteral("zolq"), nullptr); }

    static QList<control::PostedEvent> events(const QString &name)
    {
        QList<control::PostedEvent> matching;
        for (const auto &event : control::postedEvents()) {
            if (event.name == name)
                matching.append(event);
        }
        return matching;
    }

    testsupport::TemporaryRoot m_root;
};

TEST_F(DataReportTest, CommonFieldsAreAddedAndTheComponentDefaultsToTheApplication)
{
    KFabroCommonHelper::instance()->sendDataReport(QStringLiteral("ev"), {{QStringLiteral("k"), QStringLiteral("v")}},
                                                   3, 4, KDcProbability_1000);
    KFabroCommonHelper::instance()->sendDataReport(QStringLiteral("ev"), {{QStringLiteral("component"), QString()}}, 0,
                                                   0, KDcProbability_1);
    KFabroCommonHelper::instance()->sendDataReport(
        QStringLiteral("ev"), {{QStringLiteral("component"), QStringLiteral("mine")}}, 0, 0, KDcProbability_1);
    const auto posted = events(QStringLiteral("ev"));
    ASSERT_EQ(posted.size(), 3);
    EXPECT_EQ(posted[0].params.value(QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_EQ(posted[0].params.value(QStringLiteral("component")), QStringLiteral("zolq"));
    EXPECT_TRUE(posted[0].params.contains(QStringLiteral("templateuuid")));
    EXPECT_TRUE(posted[0].params.contains(QStringLiteral("templateicv")));
    EXPECT_EQ(posted[0].first, 3u);
    EXPECT_EQ(posted[0].second, 4u);
    EXPECT_EQ(posted[0].probability, 1000u);
    EXPECT_TRUE(posted[0].flag);
    EXPECT_EQ(posted[1].params.value(QStringLiteral("component")), QStringLiteral("zolq"));
    EXPECT_EQ(posted[2].params.value(QStringLiteral("component")), QStringLiteral("mine"));
}

TEST_F(DataReportTest, TheAllEventsSwitchSendsASecondEventForNonZeroNumbersOnly)
{
    struct Case
    {
        const char *value; // nullptr: field absent
        int events;
    };
    const Case cases[] = {{"1", 2}, {"7", 2}, {"0", 1}, {nullptr, 1}, {"yes", 1}};
    for (const Case &c : cases) {
        control::clearPostedEvents();
        QHash<QString, QString> params;
        if (c.value)
            params.insert(QStringLiteral("ababab_kfabro_kdc_all_event_efefef"), QLatin1String(c.value));
        KFabroCommonHelper::instance()->sendDataReport(QStringLiteral("first"), params, 0, 0, KDcProbability_1);
        const auto posted = control::postedEvents();
        ASSERT_EQ(posted.size(), c.events) << (c.value ? c.value : "absent");
        if (c.events == 2) {
            EXPECT_EQ(posted[1].name, QStringLiteral("fabro_commonality_data_fabrosvr"));
            EXPECT_EQ(posted[1].params.value(QStringLiteral("sub_event_id")), QStringLiteral("first"));
        }
    }
}

TEST_F(DataReportTest, TemplatePropertiesAreReadOncePerDocument)
{
    KCoreApplication app;
    int reads = 0;
    fabro::detail::setDocCustomPropertyReader(
        QStringLiteral("zolq"), [&reads](KxDocument *document, const QString &name, QString &out) {
            ++reads;
            out = name + QLatin1Char('@') + document->name();
            return 0;
        });
    KxDocument *first = control::openDocument(QStringLiteral("one"));
    KFabroCommonHelper::instance()->sendDataReport(QStringLiteral("ev"), {}, 0, 0, KDcProbability_1);
    KFabroCommonHelper::instance()->sendDataReport(QStringLiteral("ev"), {}, 0, 0, KDcProbability_1);
    EXPECT_EQ(reads, 2); // "VMOTemplateUUID" and "ICV", once
    control::openDocument(QStringLiteral("two"));
    KFabroCommonHelper::instance()->sendDataReport(QStringLiteral("ev"), {}, 0, 0, KDcProbability_1);
    EXPECT_EQ(reads, 4);
    control::activateDocument(first);
    KFabroCommonHelper::instance()->sendDataReport(QStringLiteral("ev"), {}, 0, 0, KDcProbability_1);
    EXPECT_EQ(reads, 4);
    const auto posted = events(QStringLiteral("ev"));
    ASSERT_EQ(posted.size(), 4);
    EXPECT_EQ(posted[0].params.value(QStringLiteral("templateuuid")), QStringLiteral("VMOTemplateUUID@one"));
    EXPECT_EQ(posted[0].params.value(QStringLiteral("templateicv")), QStringLiteral("ICV@one"));
    EXPECT_EQ(posted[2].params.value(QStringLiteral("templateuuid")), QStringLiteral("VMOTemplateUUID@two"));
    EXPECT_EQ(posted[3].params.value(QStringLiteral("templateuuid")), QStringLiteral("VMOTemplateUUID@one"));
}

TEST_F(DataReportTest, ADocumentThatReplacesAClosedOneIsReadAfresh)
{
    KCoreApplication app;
    int reads = 0;
    fabro::detail::setDocCustomPropertyReader(QStringLiteral("zolq"),
                                              [&reads](KxDocument *document, const QString &, QString &out) {
                                                  ++reads;
                                                  out = document->name();
                                                  return 0;
                                              });
    KxDocument *first = control::openDocument(QStringLiteral("old"));
    KFabroCommonHelper::instance()->sendDataReport(QStringLiteral("ev"), {}, 0, 0, KDcProbability_1);
    control::closeDocument(first);
    control::openDocument(QStringLiteral("new")); // may well reuse the address
    KFabroCommonHelper::instance()->sendDataReport(QStringLiteral("ev"), {}, 0, 0, KDcProbability_1);
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(events(QStringLiteral("ev")).value(1).params.value(QStringLiteral("templateuuid")), QStringLiteral("new"));
}

TEST_F(DataReportTest, ACallersOwnTemplateFieldsAreKept)
{
    KCoreApplication app;
    fabro::detail::setDocCustomPropertyReader(QStringLiteral("zolq"),
                                              [](KxDocument *, const QString &name, QString &out) {
                                                  out = name + QStringLiteral("@doc");
                                                  return 0;
                                              });
    control::openDocument(QStringLiteral("doc"));
    KFabroCommonHelper::instance()->sendDataReport(
        QStringLiteral("ev"), {{QStringLiteral("templateuuid"), QStringLiteral("caller's")}}, 0, 0, KDcProbability_1);
    const auto posted = events(QStringLiteral("ev"));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].params.value(QStringLiteral("templateuuid")), QStringLiteral("caller's"));
    EXPECT_EQ(posted[0].params.value(QStringLiteral("templateicv")), QStringLiteral("ICV@doc"));
}

TEST_F(DataReportTest, WithoutDocumentTheTemplateFieldsAreEmpty)
{
    KFabroCommonHelper::instance()->sendDataReport(QStringLiteral("ev"), {}, 0, 0, KDcProbability_1);
    const auto posted = events(QStringLiteral("ev"));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_TRUE(posted[0].params.value(QStringLiteral("templateuuid")).isEmpty());
    EXPECT_TRUE(posted[0].params.value(QStringLiteral("templateicv")).isEmpty());
}

TEST(AbTestGroup, TheLastTwoDigitsOfTheDeviceHashDecide)
{
    testsupport::TemporaryRoot root;
    int inGroup = 0;
    for (int i = 0; i < 64; ++i) {
        const QString hdid = QStringLiteral("DEVICE%1").arg(i);
        control::setDeviceIds(hdid, QStringLiteral("MC"), QStringLiteral("1.0"));
        const QByteArray hash = QCryptographicHash::hash(hdid.toUtf8(), QCryptographicHash::Md5).toHex();
        const bool expected = hash.right(2).toInt(nullptr, 16) < 0x80;
        EXPECT_EQ(KFabroCommonHelper::instance()->isDeviceInAbTestGroup(false), expected) << qPrintable(hdid);
        const QByteArray dated = QCryptographicHash::hash(
            (hdid + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))).toUtf8(), QCryptographicHash::Md5)
                                     .toHex();
        EXPECT_EQ(KFabroCommonHelper::instance()->isDeviceInAbTestGroup(true), dated.right(2).toInt(nullptr, 16) < 0x80);
        inGroup += expected ? 1 : 0;
    }
    EXPECT_GT(inGroup, 0);
    EXPECT_LT(inGroup, 64);
}

// ---- The API-visit report ----

class ApiVisitTest : public DataReportTest
{
protected:
    void SetUp() override
    {
        DataReportTest::SetUp();
        ASSERT_TRUE(m_server.start());
        KCommonSettings settings;
        settings.setValue(QStringLiteral("FabroLogEnc"), false);
    }

    std::unique_ptr<KFabroCommonHttpAccess> finishedAccess(const QString &pathAndQuery, int timeoutMs = 5000)
    {
        auto access = std::make_unique<KFabroCommonHttpAccess>(
            m_network.get(QNetworkRequest(m_server.url(pathAndQuery))), QString(), QString(), timeoutMs);
        bool done = false;
        QObject::connect(access.get(), &KFabroCommonHttpAccess::done, [&done] { done = true; });
        access->setMethod(QStringLiteral("get"));
        access->start();
        EXPECT_TRUE(testsupport::waitUntil([&] { return done; }));
        return access;
    }

    static QHash<QString, QString> visit()
    {
        const auto posted = events(QStringLiteral("fabro_cloud_api_visit"));
        EXPECT_EQ(posted.size(), 1);
        return posted.value(0).params;
    }

    static QByteArray componentLog()
    {
        QFile file(KFabroLog::instance()->logFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    testsupport::TestHttpServer m_server;
    QNetworkAccessManager m_network;
};

TEST_F(ApiVisitTest, ASuccessIsReportedSampledWithItsRequest)
{
    m_server.setResponse(QStringLiteral("/api/v1/list"), testsupport::HttpResponse::text("{}"));
    auto access = finishedAccess(QStringLiteral("/api/v1/list?name=a%20b&x=1"));
    KFabroCommonHelper::instance()->reportApiVisit(access.get(), QStringLiteral("fabro_font"), QStringLiteral("1.2"), 2,
                                                   QStringLiteral("rid"), QStringLiteral("prid"));
    const auto posted = events(QStringLiteral("fabro_cloud_api_visit"));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].probability, 100u);
    const QHash<QString, QString> fields = posted[0].params;
    const QString base = m_server.url(QStringLiteral("/api/v1/list")).toString();
    EXPECT_EQ(fields.value(QStringLiteral("api_name")), base);
    EXPECT_EQ(fields.value(QStringLiteral("uri")), access->url());
    EXPECT_EQ(fields.value(QStringLiteral("mod_name")), QStringLiteral("Zolq"));
    EXPECT_EQ(fields.value(QStringLiteral("app_id")), QStringLiteral("fabro_font"));
    EXPECT_EQ(fields.value(QStringLiteral("app_ver")), QStringLiteral("1.2"));
    EXPECT_EQ(fields.value(QStringLiteral("try_count")), QStringLiteral("2"));
    EXPECT_EQ(fields.value(QStringLiteral("api_result")), QStringLiteral("1"));
    EXPECT_EQ(fields.value(QStringLiteral("trans_layer")), QStringLiteral("qt"));
    EXPECT_EQ(fields.value(QStringLiteral("tl_code")), QStringLiteral("0"));
    EXPECT_EQ(fields.value(QStringLiteral("resp_id")), QStringLiteral("rid"));
    EXPECT_EQ(fields.value(QStringLiteral("priv_resp_id")), QStringLiteral("prid"));
    EXPECT_EQ(fields.value(QStringLiteral("timestamp")), QString::number(access->startTime()));
    EXPECT_EQ(fields.value(QStringLiteral("duration")), QString::number(access->duration()));
    EXPECT_EQ(fields.value(QStringLiteral("al_method")), QStringLiteral("get"));
    EXPECT_EQ(fields.value(QStringLiteral("http_status")), QStringLiteral("200"));
    EXPECT_EQ(fields.value(QStringLiteral("version")), QStringLiteral("3.0"));
    EXPECT_EQ(fields.value(QStringLiteral("samplerate")), QStringLiteral("0.01"));
    EXPECT_EQ(fields.value(QStringLiteral("is_online")), QStringLiteral("1"));
    EXPECT_FALSE(fields.contains(QStringLiteral("best_ip")));
    EXPECT_EQ(fields.value(QStringLiteral("component")), QStringLiteral("zolq")); // through sendDataReport
}

TEST_F(ApiVisitTest, AUrlWithoutQueryIsItsOwnApiName)
{
    auto access = finishedAccess(QStringLiteral("/plain%20path"));
    KFabroCommonHelper::instance()->reportApiVisit(access.get(), {}, {}, 1, {}, {});
    EXPECT_EQ(visit().value(QStringLiteral("api_name")), m_server.url(QStringLiteral("/plain path")).toString());
}

TEST_F(ApiVisitTest, AFailureCarriesTheNetworkStateAndIsLoggedForTheServicePluginsOnly)
{
    m_server.setResponse(QStringLiteral("/fail"), testsupport::HttpResponse::text("{\"token\":\"secret\"}", 500));
    {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("hookdnsnew"));
        settings.beginGroup(QStringLiteral("127.0.0.1"));
        settings.setValue(QStringLiteral("bestIp"), QStringLiteral("10.0.0.1"));
        settings.setValue(QStringLiteral("currentDirtyIp"), QStringLiteral("10.0.0.2"));
    }
    auto access = finishedAccess(QStringLiteral("/fail"));
    KFabroCommonHelper::instance()->reportApiVisit(access.get(), QStringLiteral("someone_else"), {}, 1, {}, {});
    EXPECT_TRUE(componentLog().isEmpty());
    const auto posted = events(QStringLiteral("fabro_cloud_api_visit"));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].probability, 1u);
    EXPECT_EQ(posted[0].params.value(QStringLiteral("api_result")), QStringLiteral("0"));
    EXPECT_EQ(posted[0].params.value(QStringLiteral("http_status")), QStringLiteral("500"));
    EXPECT_EQ(posted[0].params.value(QStringLiteral("tl_code")),
              QString::number(QNetworkReply::InternalServerError));
    EXPECT_EQ(posted[0].params.value(QStringLiteral("samplerate")), QStringLiteral("1.0"));
    EXPECT_EQ(posted[0].params.value(QStringLiteral("best_ip")), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(posted[0].params.value(QStringLiteral("curdirty_ip")), QStringLiteral("10.0.0.2"));
    EXPECT_TRUE(posted[0].params.contains(QStringLiteral("is_online")));

    KFabroCommonHelper::instance()->reportApiVisit(access.get(), QStringLiteral("fabro_picture"), {}, 1, {}, {});
    const QByteArray log = componentLog();
    EXPECT_TRUE(log.contains("KFabroRequester::request:net ok;httpAccess::rawResult:length=18;mod_name:Zolq;"));
    EXPECT_TRUE(log.contains("app_id:fabro_picture;"));
    EXPECT_TRUE(log.contains("http_status:500;version:3.0;"));
    EXPECT_FALSE(log.contains("secret")); // bodies are not logged
    EXPECT_FALSE(log.contains("best_ip"));
}

TEST_F(ApiVisitTest, ATimeOutIsAFailureWithCodeFour)
{
    m_server.setResponse(QStringLiteral("/slow"), testsupport::HttpResponse::text("late").withDelay(500));
    auto access = finishedAccess(QStringLiteral("/slow"), 20);
    KFabroCommonHelper::instance()->reportApiVisit(access.get(), {}, {}, 1, {}, {});
    const QHash<QString, QString> fields = visit();
    EXPECT_EQ(fields.value(QStringLiteral("api_result")), QStringLiteral("0"));
    EXPECT_EQ(fields.value(QStringLiteral("tl_code")), QStringLiteral("4"));
}

TEST_F(ApiVisitTest, ANullAccessSendsNothing)
{
    KFabroCommonHelper::instance()->reportApiVisit(nullptr, {}, {}, 1, {}, {});
    EXPECT_TRUE(control::postedEvents().isEmpty());
}

// ---- The service's own hosts ----

TEST(ServiceHosts, AccountCredentialsGoOnlyToTheServiceAndItsSubDomains)
{
    testsupport::TemporaryRoot root;
    KCoreApplication app;
    control::setDomainUrl(QStringLiteral("fabro"), QStringLiteral("https://fabro.example.com/base"));
    {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        settings.setValue(QStringLiteral("clientApiBaseUrl"), QStringLiteral("https://client.example.net/client"));
        settings.setValue(QStringLiteral("accountCookieHosts"), QStringLiteral(" extra.example.org ; other.test"));
        settings.setValue(QStringLiteral("jy3Endpoint"), QStringLiteral("https://storage.example.io"));
    }
    struct Case
    {
        const char *url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://fabro.example.com/api", true},
        {"https://FABRO.example.com/api", true},
        {"https://cdn.fabro.example.com/x", true},
        {"https://client.example.net/user/v1/all_info_v6", true},
        {"https://extra.example.org:8080/", true},
        {"http://extra.example.org:8080/", false},
        {"http://fabro.example.com/api", false},
        {"ftp://fabro.example.com/api", false},
        {"https://a.other.test/", true},
        {"https://example.com/", false},
        {"https://evilfabro.example.com/", false},
        {"https://fabro.example.com.evil.io/", false},
        {"file:///etc/passwd", false},
        {"", false},
        // Ports do not matter, as for cookies.
        {"https://fabro.example.com:8443/api", true},
        {"https://client.example.net:443/", true},
        {"https://example.com:443/", false},
        // A storage is judged by its host alone: one of its own is not the
        // service's, one below a service host is (so the object-storage PUT
        // leaves the account's cookies out by itself).
        {"https://storage.example.io/zolq-cdn-fabro/db.zip", false},
        {"https://jy3.fabro.example.com/zolq-cdn-fabro/db.zip", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isServiceHost(QUrl(QLatin1String(c.url))), c.allowed) << c.url;
}

} // namespace
