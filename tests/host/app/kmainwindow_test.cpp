/*
 * Checks how a window's commands are kept by id and how a proxy command builds its target late.
 * Adding a command under an id already in use deletes the earlier one. The proxy calls its factory
 * from loadTarget, or from the event loop while its delay flag is set.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include <kmainwindow.h>

#include <QPointer>

namespace {

TEST(KMainWindow, CommandsAreFoundByIdAndReplacedById)
{
    KMainWindow window;
    ASSERT_NE(window.commands(), nullptr);
    // QPointer turns null when its object is deleted, so the last check can tell deletion from
    // mere removal.
    QPointer<KCommand> first = new KCommand(7);
    window.commands()->addCommand(first);
    EXPECT_EQ(window.commands()->command(7), first.data());
    EXPECT_EQ(window.commands()->command(8), nullptr);
    auto *second = new KCommand(7);
    window.commands()->addCommand(second);
    EXPECT_EQ(window.commands()->command(7), second);
    EXPECT_TRUE(first.isNull()) << "the replaced command goes";
}

TEST(KProxyCommand, DelayLoadingPostponesTheLoadToTheEventLoop)
{
    int made = 0;
    KProxyCommand proxy(3, [&](int id) {
        ++made;
        return new KCommand(id);
    });
    EXPECT_TRUE(proxy.delayLoadLib());
    proxy.loadTarget();
    // Asking twice before the loop runs must still give one factory call.
    proxy.loadTarget();
    EXPECT_EQ(proxy.targetCommand(), nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return proxy.targetCommand() != nullptr; }));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(proxy.targetCommand()->id(), 3);
    EXPECT_EQ(proxy.targetCommand()->parent(), &proxy);
}

TEST(KProxyCommand, WithoutDelayTheLoadHappensInsideTheCallOnce)
{
    KProxyCommand proxy(4, [](int id) { return new KCommand(id + 100); });
    proxy.setDelayLoadLib(false);
    proxy.loadTarget();
    ASSERT_NE(proxy.targetCommand(), nullptr);
    EXPECT_EQ(proxy.targetCommand()->id(), 104);
    proxy.loadTarget();
    EXPECT_EQ(proxy.loadCount(), 1);

    // Without a factory, loadTarget leaves the target null.
    KProxyCommand empty(5, nullptr);
    empty.setDelayLoadLib(false);
    empty.loadTarget();
    EXPECT_EQ(empty.targetCommand(), nullptr);
}

} // namespace
