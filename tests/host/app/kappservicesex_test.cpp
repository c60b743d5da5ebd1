/*
 * Tests three host services: events sent up a chain of QObject parents, the user info notifier and
 * the cache file manager. EventProbe objects form the chains and count what reaches them. The
 * other tests reach their service through a KCoreApplication and drive it with khost::control,
 * switching availability back on at the end because no fixture does it for them.
 */
#include <gtest/gtest.h>

#include <kcachefilemanager.h>
#include <kcoreapplication.h>
#include <kevent.h>
#include <khost/control.h>
#include <kuserinfonotifier.h>

#include <QFile>
#include <QTemporaryDir>

namespace control = khost::control;

namespace {

// Records the host events it receives and accepts them when told to.
class EventProbe : public QObject
{
public:
    explicit EventProbe(QObject *parent, bool accept) : QObject(parent), m_accept(accept) {}
    bool event(QEvent *event) override
    {
        // Qt's own events go to QObject uncounted, for example the ChildAdded event a probe gets
        // when another is built under it.
        if (event->type() < QEvent::User)
            return QObject::event(event);
        ++received;
        if (m_accept)
            event->accept();
        // Returned whether or not the event was accepted, so the propagation under test has to go
        // by the event's accepted flag, not by this result.
        return true;
    }
    int received = 0;

private:
    bool m_accept;
};

TEST(SendPropagatedEvent, GoesUpUntilAReceiverAccepts)
{
    // Parents are declared before their children, so the children are destroyed first and leave
    // their parent; the other way round, the parent would delete an object on the stack.
    EventProbe top(nullptr, true);
    EventProbe middle(&top, false);
    EventProbe bottom(&middle, false);
    KEvent event(0x8001);
    // bottom and middle do not accept, so the event climbs to top, whose acceptance makes the
    // result true.
    EXPECT_TRUE(sendPropagatedEvent(&bottom, &event, false));
    EXPECT_EQ(bottom.received, 1);
    EXPECT_EQ(middle.received, 1);
    EXPECT_EQ(top.received, 1);

    EventProbe stop(nullptr, true);
    EventProbe above(&stop, true);
    EventProbe start(&above, false);
    KEvent second(0x8001);
    EXPECT_TRUE(sendPropagatedEvent(&start, &second, false));
    // above accepts the event one step earlier, so its parent stop gets nothing.
    EXPECT_EQ(stop.received, 0) << "the event stops at the first receiver that accepts it";
}

TEST(SendPropagatedEvent, NobodyAcceptingAnswersFalse)
{
    EventProbe top(nullptr, false);
    EventProbe bottom(&top, false);
    KEvent event(0x8001);
    EXPECT_FALSE(sendPropagatedEvent(&bottom, &event, false));
    EXPECT_EQ(top.received, 1);
    // A null receiver is allowed and counts as nobody accepting.
    EXPECT_FALSE(sendPropagatedEvent(nullptr, &event, false));
}

TEST(SendPropagatedEvent, ChildrenFirstWhenAsked)
{
    EventProbe top(nullptr, true);
    EventProbe middle(&top, false);
    EventProbe child(&middle, true);
    KEvent event(0x8001);
    // The last argument brings in the receiver's children. child accepts, so the event does not go
    // on to top; the counts do not tell which of middle and child got it first.
    EXPECT_TRUE(sendPropagatedEvent(&middle, &event, true));
    EXPECT_EQ(middle.received, 1);
    EXPECT_EQ(child.received, 1);
    EXPECT_EQ(top.received, 0);
}

TEST(UserInfoNotifier, AnnouncesTheChangesTheHostMakes)
{
    control::notifyUserInfoChange(1); // no core application: nothing to announce, no crash
    KCoreApplication app;
    KUserInfoNotifier *notifier = app.getUserInfoNotifier();
    ASSERT_NE(notifier, nullptr);
    QList<int> reasons;
    QObject::connect(notifier, &KUserInfoNotifier::userInfoChange, [&](int reason) { reasons.append(reason); });
    control::notifyUserInfoChange(3);
    // Only the 3 arrives: the change made before the application existed is not delivered later.
    EXPECT_EQ(reasons, QList<int>{3});
    control::setUserInfoNotifierAvailable(false);
    EXPECT_EQ(app.getUserInfoNotifier(), nullptr);
    control::setUserInfoNotifierAvailable(true);
}

TEST(CacheFileManager, GivesAFilesBytesAndEmptyForAMissingOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("theme.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Closing the file writes out the buffered bytes before the manager reads it.
    file.write("<a/>");
    file.close();
    // Starts the request count from zero for the check below.
    control::clearCacheFileRequests();
    KCoreApplication app;
    KCacheFileManager *manager = app.getCacheFileManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->getFileContent(path), QByteArray("<a/>"));
    EXPECT_TRUE(manager->getFileContent(dir.filePath(QStringLiteral("none.xml"))).isEmpty());
    // The request for the missing file is recorded too.
    EXPECT_EQ(control::cacheFileRequests().size(), 2);
    control::setCacheFileManagerAvailable(false);
    EXPECT_EQ(app.getCacheFileManager(), nullptr);
    control::setCacheFileManagerAvailable(true);
    control::clearCacheFileRequests();
}

} // namespace
