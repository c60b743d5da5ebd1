/*
 * Drives the plugin manager that comes with a KCoreApplication. Plugins are added through
 * khost::control, which also decides how their loads end; the tests then fetch them by name from
 * the manager and read state, properties and signals. Deferred loads and the loadFinished signal
 * need a running event loop, so those tests wait before they read the result. Instance objects are
 * kept by name through static calls, and the manager does not own them.
 */
#include <gtest/gtest.h>

#include <kcoreapplication.h>
#include <khost/control.h>
#include <kpluginmanager.h>

#include "testsupport.h"

#include <QStringList>

namespace control = khost::control;

namespace {

TEST(KPluginManager, ExistsWithTheCoreApplication)
{
    // This has to come before the application is built. A manager left over from an earlier test
    // would fail here.
    EXPECT_EQ(KPluginManager::getInstance(), nullptr);
    KCoreApplication app;
    ASSERT_NE(KPluginManager::getInstance(), nullptr);
    EXPECT_EQ(KPluginManager::getInstance(), app.getPluginMgr());
    EXPECT_TRUE(KPluginManager::getInstance()->loaded());
    control::setPluginManagerLoaded(false);
    EXPECT_FALSE(KPluginManager::getInstance()->isLoadFinished());
}

TEST(KPluginManager, KnowsItsPluginsWithTheirStateAndFolder)
{
    KCoreApplication app;
    KPluginManager *manager = app.getPluginMgr();
    EXPECT_EQ(manager->getPlugin(QStringLiteral("kfabrocore")), nullptr);
    control::addPlugin(QStringLiteral("kfabrocore"), QStringLiteral("/opt/suite/addons/kfabrocore"));
    // The final false makes a real load fail, as the load(0, 1) on kbroken shows further down. For
    // kready it changes nothing, because that plugin starts as StateLoaded and is merely queried.
    control::addPlugin(QStringLiteral("kbroken"), QStringLiteral("/opt/suite/addons/kbroken"),
                       KPlugin::StateNotLoaded, false);
    control::addPlugin(QStringLiteral("kready"), QStringLiteral("/r"), KPlugin::StateLoaded, false);

    KPlugin *core = manager->getPlugin(QStringLiteral("kfabrocore"));
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->localPath(), QStringLiteral("/opt/suite/addons/kfabrocore"));
    EXPECT_EQ(core->state(), int(KPlugin::StateNotLoaded));
    EXPECT_EQ(core->load(1, 0), int(KPlugin::StateNotLoaded)) << "load(1, 0) only asks";
    EXPECT_EQ(core->state(), int(KPlugin::StateNotLoaded));
    // Nothing defers this load, so it finishes inside the call and returns the final state. The
    // query after it gives the same answer.
    EXPECT_EQ(core->load(0, 1), int(KPlugin::StateLoaded));
    EXPECT_EQ(core->load(1, 0), int(KPlugin::StateLoaded));

    KPlugin *broken = manager->getPlugin(QStringLiteral("kbroken"));
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->load(0, 1), int(KPlugin::StateLoadFailed));
    // A failed load leaves its mark: the query answers StateLoadFailed and does not fall back to
    // StateNotLoaded.
    EXPECT_EQ(broken->load(1, 0), int(KPlugin::StateLoadFailed));
    EXPECT_EQ(manager->getPlugin(QStringLiteral("kready"))->load(1, 0), int(KPlugin::StateLoaded));
    // Lookup by name respects case.
    EXPECT_EQ(manager->getPlugin(QStringLiteral("KFabroCore")), nullptr);

    // Adding a known name again replaces it.
    control::addPlugin(QStringLiteral("kbroken"), QStringLiteral("/fixed"));
    // The plugin is looked up afresh, since the pointer in broken belongs to the entry that was
    // replaced.
    EXPECT_EQ(manager->getPlugin(QStringLiteral("kbroken"))->localPath(), QStringLiteral("/fixed"));
}

TEST(KPluginManager, ForgetsAnInstanceObjectThatIsUnregistered)
{
    KCoreApplication app;
    QObject object;
    KPluginManager::registerPluginInstanceObject(QStringLiteral("multiclipboard"), &object);
    // One object goes in under two names, so taking away the first name must leave the second
    // entry alone.
    KPluginManager::registerPluginInstanceObject(QStringLiteral("other"), &object);
    KPluginManager::unRegisterPluginInstanceObject(QStringLiteral("multiclipboard"));
    EXPECT_EQ(KPluginManager::getPluginInstanceObject(QStringLiteral("multiclipboard")), nullptr);
    EXPECT_EQ(KPluginManager::getPluginInstanceObject(QStringLiteral("other")), &object);
    // Removing an unknown name does nothing and disturbs no other entry.
    KPluginManager::unRegisterPluginInstanceObject(QStringLiteral("never registered"));
    EXPECT_EQ(KPluginManager::getPluginInstanceObject(QStringLiteral("other")), &object);
}

TEST(KPluginManager, DeferredLoadsFinishLaterWithTheirSignals)
{
    KCoreApplication app;
    control::addPlugin(QStringLiteral("kslow"), QStringLiteral("/s"));
    control::addPlugin(QStringLiteral("kslowbroken"), QStringLiteral("/b"), KPlugin::StateNotLoaded, false);
    // The 400 is the total that the progress signals carry, and they arrive as 200 of 400 and then
    // 400 of 400. For a plugin that was not added, the call returns false.
    ASSERT_TRUE(control::setPluginLoadDeferred(QStringLiteral("kslow"), true, 400));
    ASSERT_TRUE(control::setPluginLoadDeferred(QStringLiteral("kslowbroken")));
    EXPECT_FALSE(control::setPluginLoadDeferred(QStringLiteral("kunknown")));

    struct Record
    {
        QStringList events;
        // Stays at -1 until an end signal comes. The wait below relies on plugin states being zero
        // or more.
        int stateAtEnd = -1;
    };
    // The handlers hold the record by reference, so it has to outlive the signals. They read the
    // state inside the end signal, which shows that the plugin sets its state before it emits.
    auto watch = [](KPlugin *plugin, Record &record) {
        // The signal passes the total first. The text turns the two round, so (400, 200) is
        // recorded as "progress 200/400".
        QObject::connect(plugin, &KPlugin::loadProgress, [&record](long long total, long long received) {
            record.events.append(QStringLiteral("progress %1/%2").arg(received).arg(total));
        });
        QObject::connect(plugin, &KPlugin::loadSuccess, [&record, plugin] {
            record.events.append(QStringLiteral("success"));
            record.stateAtEnd = plugin->state();
        });
        QObject::connect(plugin, &KPlugin::loadFailed, [&record, plugin] {
            record.events.append(QStringLiteral("failed"));
            record.stateAtEnd = plugin->state();
        });
    };
    KPlugin *slow = app.getPluginMgr()->getPlugin(QStringLiteral("kslow"));
    KPlugin *broken = app.getPluginMgr()->getPlugin(QStringLiteral("kslowbroken"));
    Record slowRecord;
    Record brokenRecord;
    watch(slow, slowRecord);
    watch(broken, brokenRecord);

    EXPECT_EQ(slow->load(1, 0), int(KPlugin::StateNotLoaded));
    EXPECT_EQ(slow->load(0, 1), int(KPlugin::StateLoading));
    EXPECT_EQ(slow->load(0, 1), int(KPlugin::StateLoading)) << "a second load starts nothing";
    EXPECT_EQ(slow->load(1, 0), int(KPlugin::StateLoading));
    EXPECT_EQ(broken->load(0, 1), int(KPlugin::StateLoading));
    // No signal may fire inside load; the caller gets StateLoading first and the events follow
    // from the loop.
    EXPECT_TRUE(slowRecord.events.isEmpty());
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return slowRecord.stateAtEnd >= 0 && brokenRecord.stateAtEnd >= 0; }));
    // The wait ends at the first end signal of both plugins. The extra time lets a surplus signal
    // arrive, which the exact comparison of the list would then catch.
    testsupport::processEventsFor(20);
    EXPECT_EQ(slowRecord.events,
              (QStringList{QStringLiteral("progress 200/400"), QStringLiteral("progress 400/400"),
                           QStringLiteral("success")}));
    EXPECT_EQ(slowRecord.stateAtEnd, int(KPlugin::StateLoaded));
    // Just the last event is compared, which leaves open what progress a failing load reports
    // before it ends.
    EXPECT_EQ(brokenRecord.events.last(), QStringLiteral("failed"));
    EXPECT_EQ(brokenRecord.stateAtEnd, int(KPlugin::StateLoadFailed));
    // Loading a plugin that is already loaded answers at once, with no new StateLoading phase.
    EXPECT_EQ(slow->load(0, 1), int(KPlugin::StateLoaded));
}

TEST(KPluginManager, PluginsAnswerTheirProperties)
{
    KCoreApplication app;
    control::addPlugin(QStringLiteral("kfabrofont"), QStringLiteral("/f"));
    KPlugin *plugin = app.getPluginMgr()->getPlugin(QStringLiteral("kfabrofont"));
    // The name is answered without being set, while a property nobody has set gives an invalid
    // QVariant. A value set later takes the place of the built-in name.
    EXPECT_EQ(plugin->getProp(QStringLiteral("name")).toString(), QStringLiteral("kfabrofont"));
    EXPECT_FALSE(plugin->getProp(QStringLiteral("version")).isValid());
    EXPECT_TRUE(control::setPluginProp(QStringLiteral("kfabrofont"), QStringLiteral("version"),
                                       QStringLiteral("12.1.0.7")));
    EXPECT_TRUE(control::setPluginProp(QStringLiteral("kfabrofont"), QStringLiteral("name"),
                                       QStringLiteral("KFabroFont")));
    EXPECT_EQ(plugin->getProp(QStringLiteral("version")).toString(), QStringLiteral("12.1.0.7"));
    EXPECT_EQ(plugin->getProp(QStringLiteral("name")).toString(), QStringLiteral("KFabroFont"));
    EXPECT_FALSE(control::setPluginProp(QStringLiteral("kunknown"), QStringLiteral("version"), 1));
}

TEST(KPluginManager, AnnouncesTheEndOfLoadingFromTheEventLoop)
{
    KCoreApplication app;
    int finished = 0;
    QObject::connect(app.getPluginMgr(), &KPluginManager::loadFinished, [&finished] { ++finished; });
    control::setPluginManagerLoaded(true); // it was loaded already: nothing to announce
    // The change from false to true is what counts. The three calls true, false, true on a loaded
    // manager therefore make one signal.
    control::setPluginManagerLoaded(false);
    control::setPluginManagerLoaded(true);
    EXPECT_EQ(finished, 0) << "never inside the call";
    EXPECT_TRUE(app.getPluginMgr()->loaded());
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished > 0; }));
    // The wait stops at the first signal, so the loop runs on a little to let a second one show
    // itself.
    testsupport::processEventsFor(20);
    EXPECT_EQ(finished, 1);
}

TEST(KPluginManager, KeepsInstanceObjectsByName)
{
    // The static lookup must cope with there being no application yet and answer null.
    EXPECT_EQ(KPluginManager::getPluginInstanceObject(QStringLiteral("FabroPluginLoader")), nullptr);
    KCoreApplication app;
    QObject first;
    auto *second = new QObject;
    KPluginManager::registerPluginInstanceObject(QStringLiteral("FabroPluginLoader"), &first);
    EXPECT_EQ(KPluginManager::getPluginInstanceObject(QStringLiteral("FabroPluginLoader")), &first);
    EXPECT_EQ(KPluginManager::getPluginInstanceObject(QStringLiteral("fabropluginloader")), nullptr);
    // Registering the name again swaps the object. The old one lives on the stack here, so the
    // manager must not delete what it drops.
    KPluginManager::registerPluginInstanceObject(QStringLiteral("FabroPluginLoader"), second);
    EXPECT_EQ(KPluginManager::getPluginInstanceObject(QStringLiteral("FabroPluginLoader")), second);
    // The entry has to notice that its object was deleted, or the next lookup would return a
    // dangling pointer.
    delete second;
    EXPECT_EQ(KPluginManager::getPluginInstanceObject(QStringLiteral("FabroPluginLoader")), nullptr);
    // While the manager is unavailable, registering has no visible effect and the lookup answers
    // null, although the object is alive.
    control::setPluginManagerAvailable(false);
    KPluginManager::registerPluginInstanceObject(QStringLiteral("FabroPluginLoader"), &first);
    EXPECT_EQ(KPluginManager::getPluginInstanceObject(QStringLiteral("FabroPluginLoader")), nullptr);
}

} // namespace
