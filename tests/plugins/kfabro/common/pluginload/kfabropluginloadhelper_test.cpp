/*
 * Runs the plug-in preloader against a host steered through khost::control and checks what it
 * loads, records and reports. A test starts the host, adds plug-ins, sets the remote switches and
 * then sends triggers. A trigger of a watched plug-in is counted in the state file, and related
 * plug-ins that were triggered often enough are loaded, or only recorded as mocked loads while the
 * switch is off. The web-resource step follows for plug-ins that are loaded or count as loaded.
 * Results are read from the plug-in states, the state file, the posted events, the log and
 * m_webres.
 */
#include <gtest/gtest.h>

#include "kfabroclock.h"
#include "kfabrolog.h"
#include "kfabropluginloadhelper.h"
#include "kpluginloadinfo.h"
#include "kpluginloadtypes.h"
#include "testsupport.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <kpluginmanager.h>
#include <ksettings.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QSet>

#include <memory>

namespace control = khost::control;

namespace {

// Noon of a fixed day in local time, in seconds. The clock is set in milliseconds, hence the
// factor 1000 where this is used. With the clock fixed, load stamps can be compared exactly.
const qint64 kNowSecs = QDateTime(QDate(2024, 3, 1), QTime(12, 0)).toSecsSinceEpoch();

// Tests speak of plug-ins by number and leave the names to pluginNameByNumber(), so no name has to
// be spelled out here.
QString plugin(int number)
{
    return pluginNameByNumber(QString::number(number));
}

// One call of the web-resource update, as recorded by the hook set in SetUp. The comparison lets a
// test check a whole list at once, including the order and any repeated call.
struct WebresCall
{
    QString plugin;
    QString version;
    bool manual;
    bool operator==(const WebresCall &other) const
    {
        return plugin == other.plugin && version == other.version && manual == other.manual;
    }
};

// Makes a failed list comparison readable, for example "name 1.2.3", with " manual" added when
// that flag is set.
void PrintTo(const WebresCall &call, std::ostream *os)
{
    *os << call.plugin.toStdString() << " " << call.version.toStdString() << (call.manual ? " manual" : "");
}

class PluginLoadHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QCoreApplication::setApplicationName(QStringLiteral("zolq"));
        fabro::detail::setFixedClock(kNowSecs * 1000);
        KCommonSettings settings;
        settings.setValue(QStringLiteral("FabroLogSwitch"), true);
        settings.setValue(QStringLiteral("FabroLogEnc"), false);
        // The log fixes its folder when it is made: this test's temporary folder.
        KFabroLog::releaseInstance();
        // The folder where plug-in libraries are looked for when the host has not loaded them.
        // Tests put a "cfg.ini" below its addons folder.
        control::setFrameworksDir(m_root.path() + QStringLiteral("/suite"));
        // Takes the place of the update for the length of a test: it only notes the call and
        // answers false. The QString reference is left untouched.
        fabro::detail::setWebresUpdate([this](const QString &name, QString &, const QString &version, bool manual) {
            m_webres.append({name, version, manual});
            return false;
        });
    }
    void TearDown() override
    {
        // The hook and the clock are not members of the fixture and would outlast it. The hook
        // holds a pointer to this object, so it has to go before the object does.
        fabro::detail::setWebresUpdate(nullptr);
        fabro::detail::resetClock();
    }

    // Not part of SetUp, because one test first looks at instance() while there is no core
    // application.
    void startHost() { m_app = std::make_unique<KCoreApplication>(); }

    // The cache is cleared after each change, so a test can turn a switch while the host is
    // already running.
    static void configure(const QString &group, const QString &key, const QString &value)
    {
        control::setFabroAppConfigValue(group, key, value);
        control::clearFabroAppConfigCache();
    }

    // The remote switches that let the preloader really load the plug-ins.
    static void switchOn(const QList<int> &numbers)
    {
        configure(QStringLiteral("KFabroCommon"), QStringLiteral("pluginLoader_%fabro"), QStringLiteral("1"));
        for (int number : numbers)
            configure(plugin(number), QStringLiteral("pluginLoader"), QStringLiteral("1"));
    }

    // A plug-in of the host with its folder, version and "cfg.ini".
    QString addHostPlugin(const QString &name, int state = KPlugin::StateNotLoaded, bool deferred = true,
                          bool loadable = true)
    {
        const QString folder = m_root.path() + QStringLiteral("/plugins/") + name;
        QDir().mkpath(folder);
        // With loadable false the load ends in StateLoadFailed.
        control::addPlugin(name, folder, state, loadable);
        control::setPluginProp(name, QStringLiteral("version"), QStringLiteral("2.0"));
        // A deferred load stays in StateLoading until the event loop runs, which lets a test look
        // at the records made before the load has finished.
        control::setPluginLoadDeferred(name, deferred);
        return folder;
    }

    // The ASSERT macros need a function that returns void. A failure leaves this helper, while the
    // test that called it goes on.
    static void writeCfgIni(const QString &folder, const QByteArray &content)
    {
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/cfg.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    static KPlugin *hostPlugin(int number) { return KPluginManager::getInstance()->getPlugin(plugin(number)); }

    // Calls the slot by its name, as the sibling plug-ins do, so a changed name or parameter fails
    // here. Caller and preloader live in the same thread, so the slot has run by the time this
    // returns.
    static void trigger(int number)
    {
        QObject *preloader = KFabroPluginLoadHelper::instance();
        ASSERT_NE(preloader, nullptr);
        ASSERT_TRUE(QMetaObject::invokeMethod(preloader, "onPluginTrigger", Q_ARG(QString, plugin(number))));
    }

    // What every process would read from the state file now.
    static KPluginLoadInfo sharedState()
    {
        // Read from the file and not from the preloader, so a change that was not written out does
        // not count. Without a file the result is empty.
        QFile file(preloaderStatePath());
        KPluginLoadInfo info;
        if (file.open(QIODevice::ReadOnly))
            info.readFrom(file.readAll());
        return info;
    }

    // Gives an empty map for a plug-in that has no record.
    static QVariantMap recordOf(int number) { return sharedState().loaderInfo.value(plugin(number)).toMap(); }

    // Two kinds of event share one name. The load form has a "plugin_from" field and the trigger
    // form does not, and loadForm picks between them.
    static QList<QHash<QString, QString>> autoloadEvents(bool loadForm)
    {
        QList<QHash<QString, QString>> events;
        for (const control::PostedEvent &event : control::postedEvents()) {
            if (event.name == QLatin1String("fabro_common_plugin_autoload") &&
                event.params.contains(QStringLiteral("plugin_from")) == loadForm)
                events.append(event.params);
        }
        return events;
    }

    // Lists the triggers that led to a load of this plug-in, in the order of the reports. An empty
    // list means that no load was reported, and a second entry means a second load.
    static QStringList loadReportsOf(const QString &pluginName)
    {
        QStringList from;
        for (const auto &event : autoloadEvents(true)) {
            if (event.value(QStringLiteral("plugin_name")) == pluginName)
                from.append(event.value(QStringLiteral("plugin_from")));
        }
        return from;
    }

    static QString logText()
    {
        QFile file(KFabroLog::instance()->logFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Destroyed last, as members go in reverse order, so the folder outlives the core application.
    testsupport::TemporaryRoot m_root;
    std::unique_ptr<KCoreApplication> m_app;
    // Destroyed before m_app, which is one more reason why TearDown removes the hook that appends
    // to it.
    QList<WebresCall> m_webres;
};

TEST_F(PluginLoadHelperTest, TheInstanceIsTheObjectRegisteredAsFabroPluginLoader)
{
    EXPECT_EQ(KFabroPluginLoadHelper::instance(), nullptr) << "no plug-in manager without the core application";
    startHost();
    control::setPluginManagerAvailable(false);
    // The core application alone is not enough. The null answer is not remembered either: once the
    // plug-in manager is back, the next call gives an object.
    EXPECT_EQ(KFabroPluginLoadHelper::instance(), nullptr);
    control::setPluginManagerAvailable(true);

    QObject *preloader = KFabroPluginLoadHelper::instance();
    ASSERT_NE(preloader, nullptr);
    EXPECT_EQ(KPluginManager::getPluginInstanceObject(QStringLiteral("FabroPluginLoader")), preloader);
    EXPECT_EQ(KFabroPluginLoadHelper::instance(), preloader);
    EXPECT_EQ(KFabroPluginLoadHelper::preloader(), preloader);
    // The application owns the preloader and deletes it, so the tests do not.
    EXPECT_EQ(preloader->parent(), QCoreApplication::instance());
    EXPECT_TRUE(QFile::exists(preloaderStatePath())) << "its state segment is made with it";
    // The file has its full size from the start, before anything is recorded.
    EXPECT_EQ(QFile(preloaderStatePath()).size(), kPluginLoaderStateSize);
    EXPECT_TRUE(preloaderStatePath().endsWith(QStringLiteral("/fabropluginloader/pluginLoader.ld")));

    // Sibling plug-ins call these slotList by name.
    const QMetaObject *meta = preloader->metaObject();
    QStringList slotList;
    // methodOffset() skips what is inherited, so the list holds exactly the methods this class
    // declares, in the order of their declaration.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        EXPECT_EQ(method.methodType(), QMetaMethod::Slot);
        // The parameter names are added to the signature, so that "onPluginTrigger(QString)"
        // becomes "onPluginTrigger(QString) pluginName" and a renamed parameter is noticed too.
        QString entry = QString::fromLatin1(method.methodSignature());
        for (const QByteArray &name : method.parameterNames())
            entry += QLatin1Char(' ') + QString::fromLatin1(name);
        slotList.append(entry);
    }
    EXPECT_EQ(slotList, (QStringList{QStringLiteral("onPluginTrigger(QString) pluginName"),
                                  QStringLiteral("onLoadPlugins(QString,QStringList) triggerPlugin plugins"),
                                  QStringLiteral("onPluginManagerLoaded()"), QStringLiteral("onPluginLoadSuccess()"),
                                  QStringLiteral("onPluginLoadFailed()")}));

    // Another object registered under the name is handed out, but is no preloader.
    QObject other;
    // instance() goes by the registered name on each call, so a later registration takes the place
    // of the first. preloader() also checks what kind of object it found.
    KPluginManager::registerPluginInstanceObject(QStringLiteral("FabroPluginLoader"), &other);
    EXPECT_EQ(KFabroPluginLoadHelper::instance(), &other);
    EXPECT_EQ(KFabroPluginLoadHelper::preloader(), nullptr);
}

TEST_F(PluginLoadHelperTest, ATriggerOutsideTheWatchListIsIgnored)
{
    startHost();
    trigger(21);
    // An ignored trigger leaves no count behind, only a line in the log.
    EXPECT_TRUE(sharedState().loaderInfo.isEmpty());
    EXPECT_TRUE(logText().contains(QStringLiteral("KFabroPluginLoadHelper::onPluginTrigger plugin not in watchlist: ") +
                                   plugin(21)));
}

TEST_F(PluginLoadHelperTest, ATriggerLoadsTheRelatedPluginsThatWereTriggeredEnough)
{
    startHost();
    switchOn({3, 4});
    // Plug-in 3 is loaded already and serves as the trigger; plug-in 4 is the one it should bring
    // in.
    addHostPlugin(plugin(3), KPlugin::StateLoaded);
    const QString folder = addHostPlugin(plugin(4));
    // This version is expected again in the web-resource call once the load has finished.
    writeCfgIni(folder, "[jsversion]\nversion=1.2.3\n");

    trigger(4); // 4 has now been triggered once: enough with the default count
    EXPECT_EQ(sharedState().triggerCount(plugin(4)), 1);
    control::clearPostedEvents();
    trigger(3);
    EXPECT_EQ(sharedState().triggerCount(plugin(3)), 1);

    // The load is deferred and the event loop has not run since the trigger, so the checks up to
    // the wait see the state while the load is still under way.
    KPlugin *loading = hostPlugin(4);
    EXPECT_EQ(loading->state(), int(KPlugin::StateLoading));
    // This mark tells a load started by the preloader from others. It is cleared when the load
    // ends, whether it succeeded or failed.
    EXPECT_EQ(loading->property("fabro_preload"), QVariant(true));
    EXPECT_EQ(recordOf(4).value(QStringLiteral("loadStamp")).toLongLong(), kNowSecs) << "written before the load";
    // The trigger form for the switched-on trigger, then the load form once the manager has loaded.
    const auto triggers = autoloadEvents(false);
    ASSERT_EQ(triggers.size(), 1);
    EXPECT_EQ(triggers[0].value(QStringLiteral("plugin_name")), plugin(3));
    // Plug-in 3 was loaded by the host itself and has no finished preload in its record.
    EXPECT_EQ(triggers[0].value(QStringLiteral("trigger_preload")), QStringLiteral("false"));
    EXPECT_EQ(triggers[0].value(QStringLiteral("plugin_type")), QStringLiteral("%fabro"));
    const auto loads = autoloadEvents(true);
    ASSERT_EQ(loads.size(), 1);
    EXPECT_EQ(loads[0].value(QStringLiteral("plugin_from")), plugin(3));
    EXPECT_EQ(loads[0].value(QStringLiteral("plugin_name")), plugin(4));
    EXPECT_EQ(loads[0].value(QStringLiteral("showcount")), QStringLiteral("1"));
    EXPECT_EQ(loads[0].value(QStringLiteral("showlimit")), QStringLiteral("1"));
    EXPECT_EQ(loads[0].value(QStringLiteral("version")), QStringLiteral("2"));
    // The web resources wait for the end of the load.
    EXPECT_TRUE(m_webres.isEmpty());

    ASSERT_TRUE(testsupport::waitUntil([&] { return loading->state() == KPlugin::StateLoaded; }));
    EXPECT_EQ(loading->property("fabro_preload"), QVariant(false));
    // The version "2.0" comes from addHostPlugin(). It enters the history only when the load
    // succeeds, and the later trigger below reports "true" because of it.
    EXPECT_EQ(recordOf(4).value(QStringLiteral("historyLoadLists")).toList(), QVariantList{QStringLiteral("2.0")});
    EXPECT_EQ(m_webres, (QList<WebresCall>{{plugin(4), QStringLiteral("1.2.3"), false}}));

    // A later trigger of the preloaded plug-in tells that its version finished a preload.
    control::clearPostedEvents();
    trigger(4);
    const auto again = autoloadEvents(false);
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0].value(QStringLiteral("trigger_preload")), QStringLiteral("true"));
}

TEST_F(PluginLoadHelperTest, LoadsWaitForThePluginManagerAndRunOnce)
{
    startHost();
    switchOn({4, 5});
    // Triggered while the host does not know them yet, so that nothing is loaded now.
    trigger(4);
    trigger(5);
    addHostPlugin(plugin(4));
    addHostPlugin(plugin(5));
    control::clearPostedEvents();
    // From here on decided loads have to wait, because the plug-in manager reports that it is not
    // ready.
    control::setPluginManagerLoaded(false);

    trigger(3);
    trigger(3); // merges into the same pending loads
    trigger(6); // the same plug-ins again, for another trigger
    EXPECT_EQ(hostPlugin(4)->state(), int(KPlugin::StateNotLoaded));
    EXPECT_TRUE(autoloadEvents(true).isEmpty());
    EXPECT_TRUE(logText().contains(QStringLiteral("KFabroPluginLoadHelper::onLoadPlugins waitfor plgmgr loaded")));

    // Readiness releases the waiting loads. They are deferred, so the test still has to run the
    // event loop until both have finished.
    control::setPluginManagerLoaded(true);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return hostPlugin(4)->state() == KPlugin::StateLoaded && hostPlugin(5)->state() == KPlugin::StateLoaded;
    }));
    // Leaves time for a second load or a second success message to arrive, which the counts below
    // would then show.
    testsupport::processEventsFor(20);
    // Loaded for the first trigger; for the second they were being loaded already.
    EXPECT_EQ(loadReportsOf(plugin(4)), QStringList{plugin(3)});
    EXPECT_EQ(loadReportsOf(plugin(5)), QStringList{plugin(3)});
    EXPECT_EQ(recordOf(4).value(QStringLiteral("historyLoadLists")).toList().size(), 1)
        << "one load, one success";
    EXPECT_TRUE(logText().contains(QStringLiteral("KPluginLoadInfo::needLoadPlugins pluginLoaded: ") + plugin(4)));
}

TEST_F(PluginLoadHelperTest, WithTheSwitchOffAHitIsOnlyRecordedAsAMockedLoad)
{
    startHost();
    addHostPlugin(plugin(4));
    // Not loaded by the host: its web resources are looked for beside its library.
    writeCfgIni(m_root.path() + QStringLiteral("/suite/addons/") + plugin(4), "[jsversion]\nversion=9.9\n");
    // switchOn() was not called, so the switch is off. The trigger still counts and makes plug-in
    // 4 ready for the next one.
    trigger(4);
    trigger(3);
    EXPECT_EQ(hostPlugin(4)->state(), int(KPlugin::StateNotLoaded)) << "nothing loaded";
    // A mocked load has a list of its own, separate from the history of real loads, and the load
    // stamp is written here as well.
    EXPECT_EQ(recordOf(4).value(QStringLiteral("mockedLoadLists")).toList(), QVariantList{QStringLiteral("2.0")});
    EXPECT_EQ(recordOf(4).value(QStringLiteral("loadStamp")).toLongLong(), kNowSecs);
    EXPECT_EQ(loadReportsOf(plugin(4)), QStringList{plugin(3)});
    EXPECT_TRUE(autoloadEvents(false).isEmpty()) << "no trigger form while the switch is off";
    EXPECT_TRUE(m_webres.isEmpty());

    // Past the load limit the plug-in is decided again; it counts as loaded now.
    fabro::detail::setFixedClock((kNowSecs + 2 * 3600) * 1000);
    control::clearPostedEvents();
    trigger(3);
    EXPECT_EQ(recordOf(4).value(QStringLiteral("mockedLoadLists")).toList().size(), 1);
    // Still noon, although the clock now says 14:00: a version that is already in the mocked list
    // is not recorded or stamped again.
    EXPECT_EQ(recordOf(4).value(QStringLiteral("loadStamp")).toLongLong(), kNowSecs);
    EXPECT_TRUE(loadReportsOf(plugin(4)).isEmpty());
    // Counting as loaded is what starts the web-resource step this time; the first hit did not
    // reach it.
    EXPECT_EQ(m_webres, (QList<WebresCall>{{plugin(4), QStringLiteral("9.9"), false}}));
}

TEST_F(PluginLoadHelperTest, AnAliasTheHostDoesNotKnowIsSkipped)
{
    startHost();
    switchOn({12});
    // Only the plug-in itself is added to the host. Its alias is wanted by the same decision but
    // stays unknown there.
    addHostPlugin(plugin(12));
    trigger(12);
    trigger(3);
    const QString alias = pluginAliases().value(plugin(12)).first();
    EXPECT_EQ(hostPlugin(12)->state(), int(KPlugin::StateLoading));
    EXPECT_TRUE(logText().contains(
        QStringLiteral("KFabroPluginLoadHelper::onPluginManagerLoaded maybe plugin not in host: ") + alias));
    // The unknown alias is passed over without holding up plug-in 12, and no load is reported for
    // it.
    EXPECT_EQ(loadReportsOf(plugin(12)), QStringList{plugin(3)});
    EXPECT_TRUE(loadReportsOf(alias).isEmpty());
    EXPECT_TRUE(recordOf(12).contains(QStringLiteral("loadStamp")));
}

TEST_F(PluginLoadHelperTest, OnlyWhatTheDecisionNamedIsLoaded)
{
    startHost();
    switchOn({4, 5});
    addHostPlugin(plugin(4));
    addHostPlugin(plugin(5));
    QObject *preloader = KFabroPluginLoadHelper::instance();
    // Calls the loading slot directly, with names that no trigger has decided on. They are checked
    // against the decisions taken so far, so both are refused and only logged.
    ASSERT_TRUE(QMetaObject::invokeMethod(preloader, "onLoadPlugins", Q_ARG(QString, plugin(3)),
                                          Q_ARG(QStringList, (QStringList{plugin(4), plugin(5)}))));
    EXPECT_EQ(hostPlugin(4)->state(), int(KPlugin::StateNotLoaded));
    EXPECT_EQ(hostPlugin(5)->state(), int(KPlugin::StateNotLoaded));
    EXPECT_TRUE(sharedState().loaderInfo.isEmpty()) << "no load stamp either";
    EXPECT_TRUE(logText().contains(QStringLiteral("KFabroPluginLoadHelper::onLoadPlugins not decided: ") + plugin(4) +
                                   QLatin1Char(' ') + plugin(5)));

    // What a trigger decided was taken at once: asking again later starts nothing.
    trigger(4);
    trigger(3);
    ASSERT_EQ(hostPlugin(4)->state(), int(KPlugin::StateLoading));
    // Plug-in 5 was never triggered itself, so the trigger of 3 does not select it.
    EXPECT_EQ(hostPlugin(5)->state(), int(KPlugin::StateNotLoaded));
    ASSERT_TRUE(QMetaObject::invokeMethod(preloader, "onLoadPlugins", Q_ARG(QString, plugin(3)),
                                          Q_ARG(QStringList, (QStringList{plugin(4)}))));
    // The decision for plug-in 4 was used up by the first load, so the repeated request adds no
    // second report.
    EXPECT_EQ(loadReportsOf(plugin(4)).size(), 1);
}

TEST_F(PluginLoadHelperTest, AFailedLoadClearsTheMarkAndKeepsTheLoadStamp)
{
    startHost();
    switchOn({4});
    // Deferred but not loadable, so the failure arrives later through the event loop, as a success
    // would.
    addHostPlugin(plugin(4), KPlugin::StateNotLoaded, true, false);
    trigger(4);
    trigger(3);
    KPlugin *failing = hostPlugin(4);
    ASSERT_TRUE(testsupport::waitUntil([&] { return failing->state() == KPlugin::StateLoadFailed; }));
    EXPECT_EQ(failing->property("fabro_preload"), QVariant(false));
    EXPECT_FALSE(recordOf(4).contains(QStringLiteral("historyLoadLists")));
    // The stamp was written before the load and is not taken back. It is what keeps the next
    // trigger from trying again at once.
    EXPECT_EQ(recordOf(4).value(QStringLiteral("loadStamp")).toLongLong(), kNowSecs);
    EXPECT_TRUE(m_webres.isEmpty());

    // Within the load limit it is not decided again.
    control::clearPostedEvents();
    // The clock has not moved since the stamp, so the limit is still in force.
    trigger(3);
    EXPECT_TRUE(loadReportsOf(plugin(4)).isEmpty());
}

// ---- The web-resource step ----

class PluginWebResource : public PluginLoadHelperTest
{
protected:
    // Every test of this group needs the running host. The preloader is fetched with its real
    // type, because the step is called as a plain method and not as a slot by name.
    void SetUp() override
    {
        PluginLoadHelperTest::SetUp();
        startHost();
        m_preloader = KFabroPluginLoadHelper::preloader();
        ASSERT_NE(m_preloader, nullptr);
    }

    // Owned by the core application, which is its parent.
    KFabroPluginLoadHelper *m_preloader = nullptr;
};

TEST_F(PluginWebResource, RunsOnlyWhileTheSwitchIsOne)
{
    writeCfgIni(addHostPlugin(plugin(3), KPlugin::StateLoaded), "[jsversion]\nversion=1.0\n");
    // Only the exact text "1" turns the step on. "01" and "true" count as off, just like "0".
    for (const char *value : {"01", "true", "0"}) {
        configure(QStringLiteral("fabrocore"), QStringLiteral("webrespredownload"), QLatin1String(value));
        m_preloader->preDownloadPluginWebRes(plugin(3));
    }
    EXPECT_TRUE(m_webres.isEmpty());
    configure(QStringLiteral("fabrocore"), QStringLiteral("webrespredownload"), QStringLiteral("1"));
    m_preloader->preDownloadPluginWebRes(plugin(3));
    // Without the remote configuration the step runs as well, which accounts for the second entry
    // in the list.
    control::setFabroAppConfigAvailable(false);
    m_preloader->preDownloadPluginWebRes(plugin(3));
    EXPECT_EQ(m_webres, (QList<WebresCall>{{plugin(3), QStringLiteral("1.0"), false},
                                           {plugin(3), QStringLiteral("1.0"), false}}));
    EXPECT_TRUE(logText().contains(QStringLiteral("KFabroPluginLoadHelper::preDownloadWebRes: ") + plugin(3)));
}

TEST_F(PluginWebResource, APluginOutsideTheListStartsNothing)
{
    // The plug-in is loaded and its "cfg.ini" is complete, so nothing but the list of plug-ins can
    // hold the step back.
    writeCfgIni(addHostPlugin(plugin(7), KPlugin::StateLoaded), "[jsversion]\nversion=1.0\n");
    m_preloader->preDownloadPluginWebRes(plugin(7));
    EXPECT_TRUE(m_webres.isEmpty());
}

TEST_F(PluginWebResource, ThePictureLibraryUpdatesOnePackagePerKey)
{
    const QString library = perKeyWebResourcePlugins().first();
    // For this plug-in each key is a package name with its version as the value. Of the four keys
    // two are used: "empty" has no version, and ".." is refused because as a folder name it would
    // mean the parent folder.
    writeCfgIni(addHostPlugin(library, KPlugin::StateLoaded),
                "[jsversion]\nphotos=3.1\nempty=\nstickers=2.0\n..=6.6\n");
    m_preloader->preDownloadPluginWebRes(library);
    EXPECT_EQ(m_webres, (QList<WebresCall>{{QStringLiteral("photos"), QStringLiteral("3.1"), false},
                                           {QStringLiteral("stickers"), QStringLiteral("2.0"), false}}));
    EXPECT_TRUE(logText().contains(QStringLiteral("refused package name: ..")));
}

TEST_F(PluginWebResource, ThePresentationsTableStylesUpdateUnderTheirPlugin)
{
    const QString alias = pluginAliases().value(plugin(12)).first();
    writeCfgIni(addHostPlugin(alias, KPlugin::StateLoaded), "[jsversion]\nversion=4.0\n");
    m_preloader->preDownloadPluginWebRes(alias);
    // The "cfg.ini" was found in the folder of the alias, but the update goes by the name of
    // plug-in 12.
    EXPECT_EQ(m_webres, (QList<WebresCall>{{plugin(12), QStringLiteral("4.0"), false}}));
}

TEST_F(PluginWebResource, APluginNotLoadedIsFoundByItsLibrary)
{
    // Known to the host but not loaded: its own folder is not used.
    writeCfgIni(addHostPlugin(plugin(5)), "[jsversion]\nversion=1.0\n");
    m_preloader->preDownloadPluginWebRes(plugin(5));
    EXPECT_TRUE(m_webres.isEmpty()) << "no library in either place, and no cfg.ini in the last one";

    const QString addon = m_root.path() + QStringLiteral("/suite/addons/") + plugin(5);
    // Only the "cfg.ini" is written here, without a library beside it.
    writeCfgIni(addon, "[jsversion]\nversion=5.5\n");
    m_preloader->preDownloadPluginWebRes(plugin(5));
    EXPECT_EQ(m_webres, (QList<WebresCall>{{plugin(5), QStringLiteral("5.5"), false}}))
        << "the folder of the last candidate, whether or not the library is there";

    m_webres.clear();
    // The "cfg.ini" is still in place, so the empty list below is due to the missing plug-in
    // manager alone.
    control::setPluginManagerAvailable(false);
    m_preloader->preDownloadPluginWebRes(plugin(5));
    EXPECT_TRUE(m_webres.isEmpty());
}

} // namespace
