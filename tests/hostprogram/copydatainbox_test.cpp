/*
 * Checks that the inbox sorts copy-data messages by the window they were sent to and keeps their
 * order. Messages go to two windows in turn, with a count in between, so the inbox has to collect
 * more than once and add to what it holds. What it collects is removed from the program's own
 * record.
 */
#include "copydatainbox.h"

#include "listenerstandin.h"

#include <gtest/gtest.h>

TEST(CopyDataInbox, KeepsEachWindowsMessagesInOrderAndTakesThemOverFromTheProgram)
{
    kplatform::control::SimulatedApplication program(u"zolq.exe", u"C:\\Office\\zolq.exe");
    CopyDataInbox inbox(program);
    const HWND page = program.createWindow(u"PageClass", u"page");
    const HWND pane = program.createWindow(u"PaneClass", u"pane");
    ListenerStandIn::sendNow(page, 9, "first");
    ListenerStandIn::sendNow(pane, 2, "pane");
    EXPECT_EQ(inbox.count(page), 1);
    ListenerStandIn::sendNow(page, 10, "second");

    const QList<CopyDataInbox::Message> messages = inbox.received(page);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].dwData, ULONG_PTR(9));
    EXPECT_EQ(messages[0].bytes, QByteArray("first"));
    EXPECT_EQ(messages[1].dwData, ULONG_PTR(10));
    EXPECT_EQ(inbox.received(page, 1).size(), 1);
    EXPECT_EQ(inbox.received(pane).size(), 1);
    EXPECT_EQ(inbox.count(pane), 1) << "asking again takes nothing twice";
    EXPECT_TRUE(program.receivedCopyData().empty()) << "the program's own record does not grow";
}
