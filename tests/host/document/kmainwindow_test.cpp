/*
 * Covers a window's command registry and the proxy commands that create their real target on
 * demand. A proxy gets a factory, calls it with its own id, and either defers that call to the
 * event loop or makes it inside loadTarget(). Starting a proxy triggers the load and runs the
 * target once it exists. Deferred results need a running event loop, so those tests wait with
 * waitUntil instead of checking at once.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include <kmainwindow.h>

#include <QPointer>
#include <QVariant>

namespace {

TEST(KMainWindow, CommandsAreFoundByIdAndReplacedById)
{
    KMainWindow window;
    ASSERT_NE(window.commands(), nullptr);
    // QPointer turns null when its object is destroyed, so it can be tested safely after the
    // replacement; a plain pointer would dangle.
    QPointer<KCommand> first = new KCommand(QStringLiteral("Group"));
    window.commands()->addCommand(first);
    EXPECT_EQ(window.commands()->command(QStringLiteral("Group")), first.data());
    EXPECT_EQ(window.commands()->command(QStringLiteral("group")), nullptr);
    auto *second = new KCommand(QStringLiteral("Group"));
    window.commands()->addCommand(second);
    EXPECT_EQ(window.commands()->command(QStringLiteral("Group")), second);
    EXPECT_TRUE(first.isNull()) << "the replaced command goes";
}

TEST(KProxyCommand, DelayLoadingPostponesTheLoadToTheEventLoop)
{
    int made = 0;
    KProxyCommand proxy(QStringLiteral("TpFabroResourceShop"), [&](const QString &id) {
        ++made;
        return new KCommand(id);
    });
    EXPECT_TRUE(proxy.delayLoadLib());
    // Two requests before the event loop runs must lead to one load, which the count of 1 in made
    // confirms below.
    proxy.loadTarget();
    proxy.loadTarget();
    EXPECT_EQ(proxy.targetCommand(), nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return proxy.targetCommand() != nullptr; }));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(proxy.targetCommand()->id(), QStringLiteral("TpFabroResourceShop"));
    // Being a child of the proxy, the target is deleted along with it, so the test doesn't delete
    // it.
    EXPECT_EQ(proxy.targetCommand()->parent(), &proxy);
}

TEST(KProxyCommand, WithoutDelayTheLoadHappensInsideTheCallOnce)
{
    // The factory adds a suffix to show that the target's id is whatever the factory gives it, not
    // necessarily the proxy's.
    KProxyCommand proxy(QStringLiteral("FabroTpFeature"), [](const QString &id) { return new KCommand(id + QStringLiteral("Target")); });
    proxy.setDelayLoadLib(false);
    proxy.loadTarget();
    ASSERT_NE(proxy.targetCommand(), nullptr);
    EXPECT_EQ(proxy.targetCommand()->id(), QStringLiteral("FabroTpFeatureTarget"));
    proxy.loadTarget();
    EXPECT_EQ(proxy.loadCount(), 1);

    // A null factory is accepted: loading simply leaves the proxy without a target.
    KProxyCommand empty(QStringLiteral("Empty"), nullptr);
    empty.setDelayLoadLib(false);
    empty.loadTarget();
    EXPECT_EQ(empty.targetCommand(), nullptr);
}

TEST(KCommands, AnAddedCommandIsAnnouncedByItsTextId)
{
    KMainWindow window;
    QStringList added;
    QObject::connect(window.commands(), &KCommands::commandAdd, [&](const QString &id) { added.append(id); });
    window.commands()->addCommand(new KCommand(QStringLiteral("FabroTpFeature")));
    // Adding null is ignored and emits no signal, so the list below holds a single id.
    window.commands()->addCommand(nullptr);
    EXPECT_EQ(added, QStringList{QStringLiteral("FabroTpFeature")});
    EXPECT_EQ(window.commands()->command(QStringLiteral("fabrotpfeature")), nullptr) << "ids compare exactly";
}

TEST(KCommand, ADisabledCommandDoesNotRunAndPropertiesAreDynamic)
{
    KCommand command(QStringLiteral("Group"));
    int triggered = 0;
    QObject::connect(&command, &KCommand::triggered, [&] { ++triggered; });
    command.setEnabled(false);
    command.run();
    EXPECT_EQ(command.runCount(), 0);
    command.setEnabled(true);
    // Calling by name works only if run is known to Qt's meta-object system. Sender and receiver
    // share a thread, so the call finishes before the counts are read.
    ASSERT_TRUE(QMetaObject::invokeMethod(&command, "run")) << "run is reached by name too";
    EXPECT_EQ(command.runCount(), 1);
    EXPECT_EQ(triggered, 1);
    // The name needs no declaration in the class, as QObject stores unknown names as dynamic
    // properties.
    command.setProperty("autoPopup", true);
    EXPECT_TRUE(command.property("autoPopup").toBool());
}

TEST(KProxyCommand, AStartRunsTheTargetOnceLoadedAndACancelDropsIt)
{
    int runs = 0;
    auto factory = [&](const QString &id) {
        auto *target = new KCommand(id);
        QObject::connect(target, &KCommand::triggered, [&] { ++runs; });
        return target;
    };
    KProxyCommand proxy(QStringLiteral("TpFabroResourceShop"), factory);
    // start() returns before the target exists, so the state stays Started until the event loop
    // has loaded and run it, then falls back to Idle.
    proxy.start();
    EXPECT_EQ(proxy.state(), KProxyCommand::Started);
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs == 1; }));
    EXPECT_EQ(proxy.state(), KProxyCommand::Idle);

    KProxyCommand cancelled(QStringLiteral("Other"), factory);
    cancelled.start();
    // Cancelling drops the pending run but not the load: the target still arrives, and runs stays
    // at the 1 left by the first proxy.
    cancelled.cancel();
    EXPECT_EQ(cancelled.state(), KProxyCommand::Cancelled);
    ASSERT_TRUE(testsupport::waitUntil([&] { return cancelled.targetCommand() != nullptr; }));
    EXPECT_EQ(runs, 1) << "a cancelled start does not run";
}

} // namespace
