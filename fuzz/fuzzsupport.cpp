/*
 * Gives a fuzz process one temporary directory tree and one Qt application, then offers helpers
 * that work inside that tree. initialise must run first, since rootPath, freshFolder and
 * checkOnlyFolder dereference the root pointer it sets. freshFolder and checkOnlyFolder share the
 * "inputs" directory: the first empties and recreates a named child, the second requires that
 * child to be the sole entry.
 */
#include "fuzzsupport.h"

#include <khost/khostprofile.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

// Qt's plug-in and font caches live until exit on purpose; they are no leak of
// an input.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:libfontconfig.so\n";
}

namespace fuzzsupport {

namespace {

QTemporaryDir *g_root = nullptr;

void removeRoot()
{
    // Detach the host profile before deleting the directory it points into; the QTemporaryDir
    // destructor removes the whole tree.
    khost::HostProfile::setRoot(QString());
    delete g_root;
    g_root = nullptr;
}

} // namespace

void initialise(int *argc, char ***argv, ApplicationKind kind)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_NO_GLIB", "1");
    // The component log and Qt's warnings would flood the fuzzer's output.
    qputenv("QT_LOGGING_RULES", "*=false");
    g_root = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/kfabro-fuzz-XXXXXX"));
    const QString temp = g_root->path() + QStringLiteral("/tmp");
    const QString profile = g_root->path() + QStringLiteral("/profile");
    QDir().mkpath(temp);
    QDir().mkpath(profile);
    // Redirected only after the root exists, because QDir::tempPath() above reads TMPDIR to place
    // it.
    qputenv("TMP", temp.toLocal8Bit());
    qputenv("TMPDIR", temp.toLocal8Bit());
    khost::HostProfile::setRoot(profile);
    // Exit handlers run in reverse order, so one a target registers after this call still finds
    // the root in place.
    std::atexit(removeRoot);
    // Lives until exit: the module's singletons reach for it from any input.
    if (kind == Widgets)
        new QApplication(*argc, *argv);
    else
        new QCoreApplication(*argc, *argv);
}

QString rootPath()
{
    return g_root->path();
}

QString freshFolder(const QString &name)
{
    const QString path = g_root->path() + QStringLiteral("/inputs/") + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

void checkOnlyFolder(const QString &name)
{
    // Hidden and System make dot files and broken symbolic links count as entries too.
    const QStringList entries = QDir(g_root->path() + QStringLiteral("/inputs"))
                                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (entries != QStringList{name}) {
        fprintf(stderr, "written outside the extraction folder: %s\n",
                qPrintable(entries.join(QLatin1Char(' '))));
        abort();
    }
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

void drainEvents()
{
    // Deferred deletions are sent explicitly because processEvents alone does not carry them out
    // when no event loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace fuzzsupport
