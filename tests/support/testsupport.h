// Shared helpers of the tests.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

class QThread;
class QWidget;

#include <functional>
#include <memory>

namespace testsupport {

// Runs the calling thread's event loop until `condition` holds or `timeoutMs`
// passes; returns whether it holds.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);

// Runs the event loop for `ms` milliseconds: for checking that something does
// NOT happen within a margin.
void processEventsFor(int ms);

// Deletes the objects handed to deleteLater from the test's own code: Qt
// delivers those only from an event loop that exec() runs, not from
// processEvents at the top level.
void deliverDeferredDeletes();

// Runs `body` in a process of its own: the test executable started again for
// this test alone, which sets the test's fixture up once more and then runs the
// body. For what a process does only once (a library it loads and keeps, a
// number that counts from one), which a test that runs after others would
// find done already. The test fails when the body does there; its messages
// are on that process's output.
void inOwnProcess(const std::function<void()> &body);

// Saves a grab of the widget as "<test output folder>/grabs/<suite>.<test>[-<tag>].png"
// (the test's working folder), for a person to look at; the file's path, or
// empty when it could not be written.
QString saveGrab(QWidget *widget, const QString &tag = QString());

// A PNG of `size` in one colour (32-bit with alpha).
QByteArray pngBytes(const QSize &size, const QColor &colour);

// Runs `fn` on `thread`'s event loop; with `blocking`, waits until it has run.
void runOnThread(QThread *thread, const std::function<void()> &fn, bool blocking = true);

// A temporary root for one test: the host profile and the temporary folder
// (TMP, and TMPDIR for QDir::tempPath) point into it while it lives; its end
// puts back the root and folders it replaced, so roots nest.
class TemporaryRoot
{
public:
    TemporaryRoot();
    ~TemporaryRoot();
    QString path() const { return m_dir.path(); }
    QString tempDir() const;
    QString profileDir() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldTmp;
    QByteArray m_oldTmpDir;
    QString m_oldProfileRoot;
};

} // namespace testsupport

#define KTEST_HERE KThreadTaskLocation(__func__, __FILE__, __LINE__)
