/*
 * Prepares the profile folder of the process and stores the capture settings. open() tests the
 * root and its three subfolders first and changes the member, the host layer and TMP only
 * afterwards, so a failed call leaves all of them as they were.
 */
#include "hostprofilesetup.h"

#include <khost/khostprofile.h>
#include <ksettings.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

QString HostProfileSetup::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kfabrohost");
}

bool HostProfileSetup::isWritableFolder(const QString &path)
{
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir())
        return false;
    // Really creating a file answers for permissions, read-only media and full disks alike. The
    // probe removes itself when it goes out of scope.
    QTemporaryFile probe(path + QStringLiteral("/.kfabrohost-XXXXXX"));
    return probe.open();
}

bool HostProfileSetup::open(const QString &root, QString *error)
{
    const QString absolute = QDir::cleanPath(QDir(root).absolutePath());
    for (const QString &folder : {absolute, absolute + QStringLiteral("/data"), absolute + QStringLiteral("/config"),
                                  absolute + QStringLiteral("/tmp")}) {
        if (!isWritableFolder(folder)) {
            *error = QStringLiteral("the profile folder %1 cannot be written").arg(QDir::toNativeSeparators(folder));
            return false;
        }
    }
    m_root = absolute;
    khost::HostProfile::setRoot(m_root);
    // The add-on's temporary files (its log among them) stay with the profile.
    qputenv("TMP", QDir::toNativeSeparators(tempDir()).toLocal8Bit());
    return true;
}

QString HostProfileSetup::tempDir() const
{
    return m_root + QStringLiteral("/tmp");
}

bool HostProfileSetup::writeCaptureSettings()
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("ksmartresourceshop"));
    settings.setValue(QStringLiteral("listenClipbrd"), true);
    settings.setValue(QStringLiteral("picklevel"), 1);
    settings.endGroup();
    // sync() writes the values out now; without it a failed write would not yet show in status().
    settings.sync();
    return settings.status() == QSettings::NoError;
}
