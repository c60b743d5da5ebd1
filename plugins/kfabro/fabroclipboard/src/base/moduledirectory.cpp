/*
 * Keeps the folder in a static guarded by a mutex; an empty text means not found yet, so a failed
 * lookup stores nothing.
 */
#include "moduledirectory.h"

#include "kselfmodule.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace clpbrd {

QString moduleDirectory()
{
    static QMutex mutex;
    static QString directory;
    QMutexLocker lock(&mutex);
    if (directory.isEmpty()) {
        const QString path = fabro::selfModulePath();
        if (!path.isEmpty())
            directory = QDir::toNativeSeparators(QFileInfo(path).path());
    }
    return directory;
}

} // namespace clpbrd
