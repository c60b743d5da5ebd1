#include "taskpane.h"

#include "listenerstandin.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QVariant>

namespace {

QByteArray serialised(const QVariantHash &hash)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << QVariant(hash);
    return bytes;
}

} // namespace

TEST(TaskPane, IsTheOnlineTaskPanesMessageWindow)
{
    kplatform::control::SimulatedApplication program(u"zolq.exe", u"C:\\Office\\zolq.exe");
    CopyDataInbox inbox(program);
    TaskPane pane(inbox);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, u"{4EC4DC5E-BE4E-4ACC-8E3F-6470555700E5}",
                            u"__KONLINETASKPANE_WINDOW__"),
              pane.window());
}

TEST(TaskPane, CountsTheStartUpsItWasSent)
{
    kplatform::control::SimulatedApplication program(u"zolq.exe", u"C:\\Office\\zolq.exe");
    CopyDataInbox inbox(program);
    TaskPane pane(inbox);
    ListenerStandIn::sendNow(pane.window(), 2, serialised({{QStringLiteral("action"), QStringLiteral("startUp")}}));
    ListenerStandIn::sendNow(pane.window(), 2, serialised({{QStringLiteral("action"), QStringLiteral("other")}}));
    ListenerStandIn::sendNow(pane.window(), 5, serialised({{QStringLiteral("action"), QStringLiteral("startUp")}}));
    ListenerStandIn::sendNow(pane.window(), 2, QByteArray("not a data stream"));
    EXPECT_EQ(pane.actions().size(), 3) << "every message with data word 2";
    EXPECT_EQ(pane.startUpCount(), 1);
}

TEST(TaskPane, DecodesWhatTheAddOnWrites)
{
    const QVariantHash hash{{QStringLiteral("action"), QStringLiteral("startUp")}};
    EXPECT_EQ(TaskPane::decodeAction(serialised(hash)), hash);
    EXPECT_TRUE(TaskPane::decodeAction(QByteArray()).isEmpty());
}
