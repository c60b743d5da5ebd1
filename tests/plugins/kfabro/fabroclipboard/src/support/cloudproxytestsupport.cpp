/*
 * Builds a cloud proxy against the host's simulated cloud-documents client and takes it down
 * again. The constructor and the destructor both reset that client and sign out, because this
 * state belongs to the process and would leak into the next test. A test calls makeProxy before it
 * answers calls by hand, since the reply receiver is looked up there.
 */
#include "cloudproxytestsupport.h"

#include "kxhoovasyncreceiver.h"
#include "storagetestsupport.h"

#include <kfabrolog.h>

#include <kfabroclock.h>
#include <ksettings.h>

#include <QFile>

namespace clipboardtest {

ComponentLogFirst::ComponentLogFirst()
{
    // Runs before m_session is built, since m_log is declared ahead of it.
    testsupport::storageRoot();
    KFabroLog::instance();
}

CloudProxyTest::CloudProxyTest()
{
    khost::control::resetHoov();
    khost::control::signOut();
}

CloudProxyTest::~CloudProxyTest()
{
    m_proxy.reset();
    // Timers of the proxy's calls go with it; deferred calls still scheduled
    // find it gone. Let them run before the next test.
    testsupport::processEventsFor(20);
    khost::control::signOut();
    khost::control::resetHoov();
    fabro::detail::resetClock();
}

void CloudProxyTest::signIn(const QString &userId)
{
    khost::control::signIn({userId, QString(), QString(), userId + QStringLiteral("-nick")});
}

void CloudProxyTest::setProxySetting(const QString &key, const QVariant &value)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("multiclipboard"));
    settings.setValue(key, value);
    settings.endGroup();
}

void CloudProxyTest::makeProxy()
{
    // Without this reset the new proxy would be built while the old one is still alive.
    m_proxy.reset();
    m_proxy = std::make_unique<clpbrd::KxCloudFileProxy>();
    m_receiver = m_proxy->findChild<clpbrd::KxHoovAsyncReceiver *>();
    testsupport::processEventsFor(10);
}

QString CloudProxyTest::specialGroup(const QString &userId)
{
    // The first id is kept, so a later call with another user still answers the first user's
    // group.
    if (m_groupId.isEmpty())
        m_groupId = khost::control::hoovAddGroup(userId, QStringLiteral("special"), QStringLiteral("mine"));
    return m_groupId;
}

QString CloudProxyTest::writeLocalFile(const QString &name, const QByteArray &content)
{
    const QString path = m_session.root().tempDir() + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

} // namespace clipboardtest
