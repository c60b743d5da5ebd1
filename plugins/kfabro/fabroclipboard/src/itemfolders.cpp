#include "itemfolders.h"

#include <krt/krt.h>

#include <QDir>

namespace {

// The absolute path in Qt's form with a trailing separator, created when missing.
QString madeFolder(const QString &path)
{
    QDir().mkpath(path);
    return QDir(path).absolutePath() + QDir::separator();
}

} // namespace

QString getClipboardHomeDir()
{
    const QString path =
        krt::dirs::officeHome() + QDir::separator() + QStringLiteral("fabroclipboard") + QDir::separator();
    QDir().mkpath(path);
    return path;
}

QString getUserClipboardDir(const QString &userId)
{
    if (userId.isEmpty())
        return getClipboardHomeDir();
    return madeFolder(getClipboardHomeDir() + userId);
}

QString getUserCollectDir(const QString &userId)
{
    if (userId.isEmpty())
        return QString();
    return madeFolder(getUserClipboardDir(userId) + QStringLiteral("collect"));
}
