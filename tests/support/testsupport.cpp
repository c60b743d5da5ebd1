#include "testsupport.h"

#include <khost/khostprofile.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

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

namespace {

// The end of a process that runs one test's body alone. That process forwards
// no test events: its failures reach the output that the test which started it
// shows, and its exit code.
[[noreturn]] void runAndExit(const std::function<void()> &body)
{
    ::testing::TestPartResultArray results;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        body();
    }
    bool failed = false;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult &result = results.GetTestPartResult(i);
        if (!result.failed())
            continue;
        failed = true;
        std::fprintf(stderr, "%s:%d: Failure\n%s\n", result.file_name() ? result.file_name() : "(unknown)",
                     result.line_number(), result.message());
    }
    std::fflush(nullptr);
    std::_Exit(failed ? 1 : 0);
}

} // namespace

void inOwnProcess(const std::function<void()> &body)
{
    // A death test in the "threadsafe" style (testmain.cpp) starts the
    // executable again; the statement runs there and ends that process.
    EXPECT_EXIT(runAndExit(body), ::testing::ExitedWithCode(0), "");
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

QByteArray pngBytes(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString saveGrab(QWidget *widget, const QString &tag)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name =
        test ? QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(test->name())
             : QStringLiteral("grab");
    if (!tag.isEmpty())
        name += QLatin1Char('-') + tag;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString folder = QDir::current().filePath(QStringLiteral("grabs"));
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    return widget && widget->grab().save(path, "PNG") ? path : QString();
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
