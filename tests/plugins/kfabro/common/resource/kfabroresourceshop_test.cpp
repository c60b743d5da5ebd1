// Opening the resource shop: which way is available, the ladder from the
// setting and the parameters to the app or the task pane, and the pane that
// opens only after its plug-in has loaded.
#include <gtest/gtest.h>

#include "kfabroresourceutils.h"

#include "testsupport.h"

#include <kappcontext.h>
#include <kcoreapplication.h>
#include <khost/control.h>
#include <khost/control/document.h>
#include <krt/krt.h>
#include <ksettings.h>
#include <kxapplication.h>
#include <kxtaskpanecontainer.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>

#include <memory>

namespace control = khost::control;
using testsupport::waitUntil;

namespace {

// The pane's command as the resource plug-in gives it.
class ShopPaneCommand : public KCommand
{
    Q_OBJECT
public:
    using KCommand::KCommand;
    // Copies of the maps received, in order of arrival; the tests read from it whether, and with
    // what, the pane was opened.
    QList<QVariantMap> opened;

public slots:
    void onOpenTpbyAction(const QVariantMap &params) { opened.append(params); }
};

class ResourceShopTest : public ::testing::Test
{
protected:
    // Host state and the application come first, then the window with its command, and only then
    // is the window made the current one.
    void SetUp() override
    {
        control::resetHostState();
        m_app.reset(new KCoreApplication);
        control::clearTavroRequests();
        control::setTavroPlatformAvailable(true);
        m_window.reset(new KxMainWindow);
        // Deleted together with its window, as the closed-window test shows with a command of its
        // own, so the fixture keeps a plain pointer and never deletes it.
        m_command = new ShopPaneCommand(QStringLiteral("TpFabroResourceShop"));
        m_window->commands()->addCommand(m_command);
        control::setCurrentMainWindow(m_window.get());
        // A child of the window: the pane functions take any object and need a main window to be
        // reachable from it.
        m_context = new QObject(m_window.get());
        // The application name is shared by the whole process, so the old one is kept for
        // TearDown(). Zolq, with its capital, is what the pane test expects back as appType.
        m_previousName = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("Zolq"));
    }
    void TearDown() override
    {
        QCoreApplication::setApplicationName(m_previousName);
        // The host must let go of the window before it is destroyed; the application goes last
        // because the window is still using it.
        control::setCurrentMainWindow(nullptr);
        m_window.reset();
        m_app.reset();
    }

    // The plug-in the manager knows; with `installed`, its library on disk too.
    void providePlugin(bool installed, int state = 0, bool loadable = true)
    {
        control::addPlugin(QStringLiteral("kfabroresource"),
                           krt::getPluginPath(QStringLiteral("kfabroresource")), state, loadable);
        // Registration and the file on disk are separate conditions: without the file the plug-in
        // is known but has still to be loaded, which the deferred-load tests rely on.
        if (installed) {
            QDir().mkpath(krt::getPluginPath(QStringLiteral("kfabroresource")));
            QFile library(krt::getPluginPath(QStringLiteral("kfabroresource")) +
                          QStringLiteral("/kfabroresource.so"));
            // A failed ASSERT leaves only this helper, not the calling test. Opening for writing
            // is enough to create the file, which stays empty.
            ASSERT_TRUE(library.open(QIODevice::WriteOnly));
        }
    }
    static void setMode(int mode)
    {
        // In the tests below 0 leads to the app and 1 to the task pane, unless a parameter
        // overrides it.
        KPluginsSettings settings;
        settings.setValue(QStringLiteral("kfabroresourceshop/mode"), mode);
    }
    QList<control::TavroRequest> appRuns() const
    {
        QList<control::TavroRequest> runs;
        // The host's log may hold other operations too, so only the app starts are counted.
        for (const auto &request : control::tavroRequests()) {
            if (request.operation == QLatin1String("TavroRunApp"))
                runs.append(request);
        }
        return runs;
    }

    // Declared first and therefore destroyed last, after the members below it.
    testsupport::TemporaryRoot m_root;
    std::unique_ptr<KCoreApplication> m_app;
    std::unique_ptr<KxMainWindow> m_window;
    // Not owned, and dangling once TearDown() has destroyed the window.
    ShopPaneCommand *m_command = nullptr;
    QObject *m_context = nullptr;
    // The target is made inside a proxy's factory, out of the test's control, so a QPointer is
    // used: it turns null if the target is deleted.
    QPointer<ShopPaneCommand> m_proxyTarget;
    QString m_previousName;
};

TEST_F(ResourceShopTest, WhichWaysAreAvailable)
{
    // The conditions are added one at a time: the plug-in alone is not enough, plug-in and app
    // together are. The library is never put on disk here, so availability does not depend on it.
    // Afterwards a single condition is taken away for each refusal.
    EXPECT_FALSE(KFabroResourceUtils::canUseResourceShopPlugin());
    EXPECT_FALSE(KFabroResourceUtils::canUseResourceShopTaskPane(m_context));
    providePlugin(false);
    EXPECT_FALSE(KFabroResourceUtils::canUseResourceShopPlugin()) << "the app is missing";
    control::addApp(QStringLiteral("fabroresourceshop"), false);
    EXPECT_TRUE(KFabroResourceUtils::canUseResourceShopPlugin());
    EXPECT_TRUE(KFabroResourceUtils::canUseResourceShopTaskPane(m_context));
    // Has no parent, so no main window can be found from it.
    QObject outside;
    EXPECT_FALSE(KFabroResourceUtils::canUseResourceShopTaskPane(&outside)) << "no main window";
    // A command that exists but is disabled must count as unavailable.
    m_command->setEnabled(false);
    EXPECT_FALSE(KFabroResourceUtils::canUseResourceShopTaskPane(m_context));
}

TEST_F(ResourceShopTest, TheAppGetsItsParametersAsTheHostsText)
{
    providePlugin(true);
    control::addApp(QStringLiteral("fabroresourceshop"), true);
    // The column opened is both the expected return value and the number of app starts, 1 or 0.
    // The rows show that forcePopupMode works by its presence, since false still turns mode 1 into
    // an app start; that entry and action are both required; and that silent mode waives them,
    // passing an empty entry on. In pane mode a silent call opens neither the app nor the pane.
    const struct
    {
        const char *name;
        int mode;
        QVariantMap params;
        bool opened;
        const char *entry;
    } cases[] = {
        {"the app mode",
         0,
         {{QStringLiteral("entry"), QStringLiteral("e1")},
          {QStringLiteral("action"), QStringLiteral("home")}},
         true,
         "e1"},
        {"forcePopupMode present, even false",
         1,
         {{QStringLiteral("entry"), QStringLiteral("e2")},
          {QStringLiteral("action"), QStringLiteral("home")},
          {QStringLiteral("forcePopupMode"), false}},
         true,
         "e2"},
        {"no entry", 0, {{QStringLiteral("action"), QStringLiteral("home")}}, false, ""},
        {"no action", 0, {{QStringLiteral("entry"), QStringLiteral("e")}}, false, ""},
        {"silent without entry", 0, {{QStringLiteral("mode"), QStringLiteral("silent")}}, true, ""},
        {"the pane mode, silent",
         1,
         {{QStringLiteral("mode"), QStringLiteral("silent")}, {QStringLiteral("entry"), QStringLiteral("e")}},
         false,
         ""},
    };
    for (const auto &row : cases) {
        // Both records accumulate, so they are emptied before each row.
        control::clearTavroRequests();
        m_command->opened.clear();
        setMode(row.mode);
        // A copy, because openResourceShop() may write into the map it is given; the arguments are
        // compared with the untouched row further down.
        QVariantMap params = row.params;
        EXPECT_EQ(KFabroResourceUtils::openResourceShop(params), row.opened) << row.name;
        const auto runs = appRuns();
        // Must be an ASSERT: first() on an empty list is not allowed.
        ASSERT_EQ(runs.size(), row.opened ? 1 : 0) << row.name;
        if (row.opened) {
            EXPECT_EQ(runs.first().arguments,
                      (QStringList{QStringLiteral("fabroresourceshop"), QLatin1String(row.entry),
                                   KAppContext::switchMapToString(row.params)}))
                << row.name << ": the map goes as it came";
        }
        // Opening the pane is queued, so events have to run before its absence means anything.
        testsupport::processEventsFor(10);
        EXPECT_TRUE(m_command->opened.isEmpty()) << row.name;
    }
}

TEST_F(ResourceShopTest, ThePaneModeOpensThePaneWithTheTaskAction)
{
    providePlugin(true);
    setMode(1);
    KxTaskPaneContainer *container = control::addTaskPaneContainer(m_window.get());
    // Hidden beforehand, so that the visible state checked at the end can only come from the
    // calls.
    container->SetVisible(0, nullptr);
    const struct
    {
        const char *action;
        const char *sent;
    } cases[] = {{"home", "task-home"}, {"task-home", "task-home"}, {"Task-home", "task-Task-home"}};
    // The prefix task- is added unless it is already there, and the test for it is case-sensitive:
    // home becomes task-home, task-home stays, and Task-home becomes task-Task-home.
    for (const auto &row : cases) {
        m_command->opened.clear();
        QVariantMap params{{QStringLiteral("action"), QLatin1String(row.action)},
                           {QStringLiteral("entry"), QStringLiteral("e")}};
        EXPECT_TRUE(KFabroResourceUtils::openResourceShop(params)) << row.action;
        // The changed action and the added appType are written back into the caller's own map.
        EXPECT_EQ(params.value(QStringLiteral("action")).toString(), QLatin1String(row.sent));
        EXPECT_EQ(params.value(QStringLiteral("appType")).toString(), QStringLiteral("Zolq"))
            << "the name as it is";
        EXPECT_TRUE(m_command->opened.isEmpty()) << "queued: after the caller returns";
        ASSERT_TRUE(waitUntil([&] { return m_command->opened.size() == 1; }));
        // The pane receives exactly the map the caller now holds, additions included.
        EXPECT_EQ(m_command->opened.first(), params);
    }
    EXPECT_EQ(container->GetVisible(), 1);
    EXPECT_TRUE(appRuns().isEmpty());
}

TEST_F(ResourceShopTest, AMissingPluginLoadsFirstAndThePaneOpensAfter)
{
    providePlugin(false);
    // Keeps the load pending beyond the call, so the pane can open only from a later event.
    control::setPluginLoadDeferred(QStringLiteral("kfabroresource"));
    QVariantMap params{{QStringLiteral("action"), QStringLiteral("task-home")}};
    // False here means not opened yet, not failed: the pane still opens once the load is done.
    EXPECT_FALSE(KFabroResourceUtils::instance()->openResourceShopTaskPane(m_context, params));
    EXPECT_TRUE(m_command->opened.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return m_command->opened.size() == 1; }));
    // After a load the pane gets the caller's parameters plus this flag. The whole map is
    // compared, so this direct route must not add an appType either.
    params.insert(QStringLiteral("bPluginLoadSuccess"), true);
    EXPECT_EQ(m_command->opened.first(), params);
}

TEST_F(ResourceShopTest, AFailedLoadOrAClosedWindowOpensNothing)
{
    // Known to the manager but not loadable, so the pending load ends in failure.
    providePlugin(false, 0, false);
    control::setPluginLoadDeferred(QStringLiteral("kfabroresource"));
    EXPECT_FALSE(KFabroResourceUtils::instance()->openResourceShopTaskPane(m_context, {}));
    // Nothing signals that something did not happen, so the test lets events run for a fixed time
    // and then looks.
    testsupport::processEventsFor(300);
    EXPECT_TRUE(m_command->opened.isEmpty());

    // Drops the unloadable plug-in, so that the second half fails for the closed window alone.
    control::resetHostState();
    providePlugin(false);
    control::setPluginLoadDeferred(QStringLiteral("kfabroresource"));
    // A window of its own, because the fixture's window must survive until TearDown().
    auto *window = new KxMainWindow;
    auto *command = new ShopPaneCommand(QStringLiteral("TpFabroResourceShop"));
    window->commands()->addCommand(command);
    QPointer<ShopPaneCommand> guarded(command);
    EXPECT_FALSE(KFabroResourceUtils::instance()->openResourceShopTaskPane(window, {}));
    // Deleted while the load is still pending: what runs on completion must not touch the window
    // or its command.
    delete window;
    testsupport::processEventsFor(300);
    EXPECT_TRUE(guarded.isNull());
    // The late load must not fall back on the fixture's window either.
    EXPECT_TRUE(m_command->opened.isEmpty());
}

TEST_F(ResourceShopTest, AProxyCommandOpensThroughItsTarget)
{
    providePlugin(true);
    // Added under the same id as the fixture's command; from here on the id must lead to the
    // proxy.
    m_window->commands()->addCommand(
        new KProxyCommand(QStringLiteral("TpFabroResourceShop"), [this](const QString &id) {
            auto *target = new ShopPaneCommand(id);
            m_proxyTarget = target;
            return target;
        }));
    EXPECT_TRUE(KFabroResourceUtils::openTaskPaneWithParams(m_window.get(), {{QStringLiteral("k"), 1}}));
    // The target has to exist as soon as the call returns, while the opening itself is still
    // queued and is waited for next.
    ASSERT_TRUE(m_proxyTarget);
    ASSERT_TRUE(waitUntil([&] { return m_proxyTarget && m_proxyTarget->opened.size() == 1; }));
    // Without a window the call just returns false.
    EXPECT_FALSE(KFabroResourceUtils::openTaskPaneWithParams(nullptr, {}));
}

TEST_F(ResourceShopTest, ASilentOpenKeepsTheProxyFromShowingThePane)
{
    providePlugin(false);
    control::setPluginLoadDeferred(QStringLiteral("kfabroresource"));
    // The same steps run twice, so the silent parameter is the only difference between the two
    // outcomes.
    for (const bool silent : {false, true}) {
        // A proxy whose library is not there yet: its start stays pending.
        auto *proxy =
            new KProxyCommand(QStringLiteral("TpFabroResourceShop"), [](const QString &) { return nullptr; });
        proxy->setProperty("showAfterReplace", true);
        m_window->commands()->addCommand(proxy);
        QVariantMap params;
        if (silent)
            params.insert(QStringLiteral("mode"), QStringLiteral("silent"));
        EXPECT_FALSE(KFabroResourceUtils::instance()->openResourceShopTaskPane(m_context, params));
        // The factory returns null, so the proxy cannot be replaced by a real command.
        EXPECT_FALSE(proxy->delayLoadLib());
        // A silent open cancels the pending proxy and clears its showAfterReplace, so a library
        // arriving later does not show the pane; an ordinary open leaves both as they were.
        EXPECT_EQ(proxy->state(), silent ? KProxyCommand::Cancelled : KProxyCommand::Started) << silent;
        EXPECT_EQ(proxy->property("showAfterReplace").toBool(), !silent) << silent;
        testsupport::processEventsFor(50);
    }
}

} // namespace

#include "kfabroresourceshop_test.moc"
