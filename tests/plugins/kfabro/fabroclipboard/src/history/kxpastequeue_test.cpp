#include "kxpastequeue.h"

#include "moduletestsupport.h"

#include "itemdata.h"
#include "itemfolders.h"
#include "kxmultiitemdata.h"
#include "mainwindow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QObject>
#include <QString>
#include <QStringList>

namespace {

using clpbrd::KxPasteQueue;
using testsupport::waitUntil;

// An item of the history as the capture leaves it: its folder and "itemdata".
void makeHistoryItem(const QString &md5)
{
    ASSERT_TRUE(QDir().mkpath(getDefaultItemDir() + md5));
    clpbrd::KxMultiItemData item;
    item.md5 = md5;
    item.type = 2;
    item.content = QStringLiteral("text");
    item.realText = QStringLiteral("text");
    ASSERT_TRUE(writeItemData(&item));
}

QString queueRequest(const QStringList &md5s)
{
    QStringList entries;
    for (const QString &md5 : md5s)
        entries << QStringLiteral(R"({"itemMd5":"%1","collect":false})").arg(md5);
    return QStringLiteral(R"({"data":[%1]})").arg(entries.join(QLatin1Char(',')));
}

// The queue over callbacks that record what it asks for.
class PasteQueueTest : public ::testing::Test
{
protected:
    PasteQueueTest()
        : m_queue(
              [this](const QString &md5, bool) {
                  m_put << md5;
                  return m_putSucceeds;
              },
              [this](const QString &md5) { m_pasting << md5; }, &m_owner)
    {
    }

    clipboardtest::SessionRoot m_session;
    QObject m_owner;
    KxPasteQueue m_queue;
    bool m_putSucceeds = true;
    QStringList m_put;
    QStringList m_pasting;
};

const char kItemA[] = "0123456789abcdef0123456789abcdef";
const char kItemB[] = "fedcba9876543210fedcba9876543210";

TEST_F(PasteQueueTest, WithoutAPanelNothingIsPutOnTheClipboard)
{
    makeHistoryItem(QLatin1String(kItemA));
    m_queue.pasteItem(QLatin1String(kItemA), false, nullptr);
    EXPECT_TRUE(m_put.isEmpty());
    EXPECT_TRUE(m_pasting.isEmpty());
}

TEST_F(PasteQueueTest, OnlyItemsWithTheirDataAreQueued)
{
    makeHistoryItem(QLatin1String(kItemA));
    m_queue.queuePasteItems(queueRequest({QLatin1String(kItemB), QLatin1String(kItemA), QStringLiteral("../x")}),
                            nullptr);
    ASSERT_EQ(m_queue.pending().size(), 1);
    EXPECT_EQ(m_queue.pending().front().itemMd5, QLatin1String(kItemA));
}

TEST_F(PasteQueueTest, ARunWithoutALiveTargetPutsNothingAndTheChainEnds)
{
    clpbrd::MainWindow panel;
    m_queue.setPanel(&panel);
    makeHistoryItem(QLatin1String(kItemA));
    makeHistoryItem(QLatin1String(kItemB));
    m_queue.queuePasteItems(queueRequest({QLatin1String(kItemA), QLatin1String(kItemB)}), nullptr);
    ASSERT_EQ(m_queue.pending().size(), 2);
    ASSERT_TRUE(waitUntil([&] { return m_queue.pending().isEmpty(); }, 3000)) << "both ran, one after the other";
    EXPECT_TRUE(m_put.isEmpty()) << "no target: the clipboard stays as it was";
    EXPECT_TRUE(m_pasting.isEmpty());

    // The chain has ended: a new command starts one again.
    m_queue.queuePasteItems(queueRequest({QLatin1String(kItemA)}), nullptr);
    EXPECT_TRUE(waitUntil([&] { return m_queue.pending().isEmpty(); }, 3000));
}

TEST_F(PasteQueueTest, ATimerStillPendingGoesWithTheQueue)
{
    makeHistoryItem(QLatin1String(kItemA));
    auto *owner = new QObject;
    int puts = 0;
    auto *queue = new KxPasteQueue([&puts](const QString &, bool) { return ++puts > 0; }, [](const QString &) {},
                                   owner);
    clpbrd::MainWindow panel;
    queue->setPanel(&panel);
    queue->queuePasteItems(queueRequest({QLatin1String(kItemA)}), nullptr);
    ASSERT_EQ(queue->pending().size(), 1);
    delete owner;
    testsupport::processEventsFor(300);
    EXPECT_EQ(puts, 0);
}

} // namespace
