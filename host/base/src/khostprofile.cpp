/*
 * Decides under which folders the host keeps its data and configuration. A root given to setRoot
 * wins over the KFABRO_HOST_ROOT environment variable; without either, the user's standard
 * locations are used. The root is looked up again on each call, so a change affects paths asked
 * for later, not those already handed out.
 */
#include <khost/khostprofile.h>

#include <kplatform/control.h>

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace khost {

namespace {

QMutex &profileMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &explicitRoot()
{
    // Read and written only with profileMutex held.
    static QString root;
    return root;
}

QString ensured(const QString &path)
{
    // Asked for by every settings object: a folder that is there costs one look.
    if (!QFileInfo(path).isDir())
        QDir().mkpath(path);
    return path;
}

} // namespace

QString HostProfile::root()
{
    {
        QMutexLocker lock(&profileMutex());
        if (!explicitRoot().isEmpty())
            return explicitRoot();
    }
    return QString::fromLocal8Bit(qgetenv("KFABRO_HOST_ROOT"));
}

// An empty root hands the choice back to the environment variable.
void HostProfile::setRoot(const QString &root)
{
    {
        QMutexLocker lock(&profileMutex());
        explicitRoot() = root;
    }
    // The shell folders of the platform (SHGetFolderPathW) live under the same root.
    kplatform::control::setFolderRoot(root.toStdU16String());
}

QString HostProfile::dataDir()
{
    // With the root /tmp/h this gives /tmp/h/data.
    const QString base = root();
    if (!base.isEmpty())
        return ensured(base + QStringLiteral("/data"));
    return ensured(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                   QStringLiteral("/kfabrohost"));
}

QString HostProfile::configDir()
{
    const QString base = root();
    if (!base.isEmpty())
        return ensured(base + QStringLiteral("/config"));
    return ensured(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                   QStringLiteral("/kfabrohost"));
}

QString HostProfile::hostSettingsPath()
{
    // configDir creates the folder first, so settings written to this path have a place to go.
    return configDir() + QStringLiteral("/host.ini");
}

} // namespace khost
