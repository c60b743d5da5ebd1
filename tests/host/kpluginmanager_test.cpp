#include <gtest/gtest.h>

#include <kcoreapplication.h>
#include <khost/control.h>
#include <kpluginmanager.h>

namespace control = khost::control;

namespace {

TEST(KPluginManager, ExistsWithTheCoreApplication)
{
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
    control::addPlugin(QStringLiteral("kbroken"), QStringLiteral("/opt/suite/addons/kbroken"),
                       KPlugin::StateNotLoaded, false);
    control::addPlugin(QStringLiteral("kready"), QStringLiteral("/r"), KPlugin::StateLoaded, false);

    KPlugin *core = manager->getPlugin(QStringLiteral("kfabrocore"));
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->localPath(), QStringLiteral("/opt/suite/addons/kfabrocore"));
    EXPECT_EQ(core->state(), int(KPlugin::StateNotLoaded));
    EXPECT_EQ(core->load(1, 0), int(KPlugin::StateLoaded));
    EXPECT_EQ(core->state(), int(KPlugin::StateLoaded));

    KPlugin *broken = manager->getPlugin(QStringLiteral("kbroken"));
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->load(1, 0), int(KPlugin::StateLoadFailed));
    EXPECT_EQ(manager->getPlugin(QStringLiteral("kready"))->load(1, 0), int(KPlugin::StateLoaded));
    EXPECT_EQ(manager->getPlugin(QStringLiteral("KFabroCore")), nullptr);

    // Adding a known name again replaces it.
    control::addPlugin(QStringLiteral("kbroken"), QStringLiteral("/fixed"));
    EXPECT_EQ(manager->getPlugin(QStringLiteral("kbroken"))->localPath(), QStringLiteral("/fixed"));
}

} // namespace
