#include "testsupport.h"

#include <khost/khostprofile.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

namespace testsupport {

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void processEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

void deliverDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void runOnThread(QThread *thread, const std::function<void()> &fn, bool blocking)
{
    auto *context = new QObject;
    context->moveToThread(thread);
    QMetaObject::invokeMethod(
        context,
        [context, fn] {
            fn();
            delete context;
        },
        blocking ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

namespace {

void restoreVariable(const char *name, const QByteArray &value)
{
    if (value.isEmpty())
        qunsetenv(name);
    else
        qputenv(name, value);
}

} // namespace

TemporaryRoot::TemporaryRoot()
    : m_oldTmp(qgetenv("TMP")), m_oldTmpDir(qgetenv("TMPDIR")), m_oldProfileRoot(khost::HostProfile::root())
{
    QDir().mkpath(tempDir());
    QDir().mkpath(profileDir());
    qputenv("TMP", tempDir().toLocal8Bit());
    // QDir::tempPath reads TMPDIR here.
    qputenv("TMPDIR", tempDir().toLocal8Bit());
    khost::HostProfile::setRoot(profileDir());
}

TemporaryRoot::~TemporaryRoot()
{
    // The root it replaced, not none: a root made inside another (a test's own
    // inside the process's) must not leave the tests after it in the user's
    // own profile.
    khost::HostProfile::setRoot(m_oldProfileRoot);
    restoreVariable("TMP", m_oldTmp);
    restoreVariable("TMPDIR", m_oldTmpDir);
}

QString TemporaryRoot::tempDir() const
{
    return m_dir.path() + QStringLiteral("/tmp");
}

QString TemporaryRoot::profileDir() const
{
    return m_dir.path() + QStringLiteral("/profile");
}

} // namespace testsupport
