/*
 * Answers the runtime's questions about names, folders, version and languages from the host's
 * settings file, with defaults for what is not set. The control functions at the end write the
 * same keys, and each reader opens the settings anew, so a change shows at the next call. Programs
 * and URLs are not started or opened: they are recorded in two lists, each under its own mutex,
 * which the control functions copy out or clear.
 */
#include <khost/control/base.h>
#include <khost/khostprofile.h>
#include <krt/krt.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>

namespace {

// The readers in krt and the setters in khost::control share these keys; a key changed for one
// side only would cut them apart.
const char kAppNameKey[] = "application/name";
const char kFrameworksKey[] = "dirs/frameworks";
const char kInstallRootKey[] = "dirs/officeInstallRoot";
const char kLanguagesKey[] = "i18n/languages";
const char kDesktopKey[] = "dirs/desktop";
const char kLauncherKey[] = "dirs/launcher";

struct OpenedUrls
{
    // Guards list; hold it for every access.
    QMutex mutex;
    QStringList list;
};

OpenedUrls &openedUrls()
{
    static OpenedUrls urls;
    return urls;
}
const char kVarnexHomeKey[] = "dirs/varnexHome";
const char kVersionKey[] = "info/version";

struct StartedPrograms
{
    QMutex mutex;
    QList<khost::control::StartedProgram> list;
};

StartedPrograms &startedPrograms()
{
    static StartedPrograms programs;
    return programs;
}

QString createdFolder(const QString &path)
{
    // mkpath accepts a folder that already exists, so this can run on every call.
    QDir().mkpath(path);
    return path;
}

} // namespace

namespace krt {

QString appName()
{
    QSettings settings(khost::HostProfile::hostSettingsPath(), QSettings::IniFormat);
    // The default stands in only while the key is absent; a name stored as empty comes back empty.
    return settings.value(QLatin1String(kAppNameKey), QStringLiteral("zolq")).toString();
}

// Records the request and reports success; no process is started, and the program need not exist.
bool startDetachedProgram(const QString &program, const QStringList &arguments)
{
    StartedPrograms &programs = startedPrograms();
    QMutexLocker lock(&programs.mutex);
    programs.list.append({program, arguments});
    return true;
}

QString getPluginPath(const QString &name)
{
    return dirs::frameworks() + QStringLiteral("/addons/") + name;
}

namespace dirs {

QString officeHome()
{
    const QString path = khost::HostProfile::dataDir() + QStringLiteral("/office");
    if (!QFileInfo(path).isDir())
        QDir().mkpath(path);
    return path;
}

QString officeData()
{
    return createdFolder(khost::HostProfile::dataDir() + QStringLiteral("/officedata"));
}

QString frameworks()
{
    QSettings settings(khost::HostProfile::hostSettingsPath(), QSettings::IniFormat);
    const QString configured = settings.value(QLatin1String(kFrameworksKey)).toString();
    // The empty case is tested first because QDir of an empty path means the current directory. A
    // relative setting is resolved against the current directory.
    return createdFolder(configured.isEmpty() ? khost::HostProfile::dataDir() + QStringLiteral("/frameworks")
                                              : QDir(configured).absolutePath());
}

QString officeInstallRoot()
{
    QSettings settings(khost::HostProfile::hostSettingsPath(), QSettings::IniFormat);
    // An absent key and an empty value differ here: absent gives the install folder under the data
    // folder, while empty gives an empty path, which is how a caller of setOfficeInstallRoot can
    // say that there is no install root. Unlike its neighbours, this function creates no folder.
    if (settings.contains(QLatin1String(kInstallRootKey))) {
        const QString configured = settings.value(QLatin1String(kInstallRootKey)).toString();
        return configured.isEmpty() ? QString() : QDir(configured).absolutePath();
    }
    return khost::HostProfile::dataDir() + QStringLiteral("/install");
}

QString desktop()
{
    QSettings settings(khost::HostProfile::hostSettingsPath(), QSettings::IniFormat);
    const QString configured = settings.value(QLatin1String(kDesktopKey)).toString();
    return createdFolder(configured.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                                              : QDir(configured).absolutePath());
}

QString compactLaunchExePath()
{
    QSettings settings(khost::HostProfile::hostSettingsPath(), QSettings::IniFormat);
    const QString configured = settings.value(QLatin1String(kLauncherKey)).toString();
    // A configured launcher is returned as written, neither made absolute nor checked. The default
    // goes through frameworks(), which creates that folder as a side effect.
    return configured.isEmpty() ? frameworks() + QStringLiteral("/kfabrohost") : configured;
}

QString varnexHome()
{
    QSettings settings(khost::HostProfile::hostSettingsPath(), QSettings::IniFormat);
    const QString configured = settings.value(QLatin1String(kVarnexHomeKey)).toString();
    return createdFolder(configured.isEmpty() ? khost::HostProfile::dataDir() + QStringLiteral("/varnex")
                                              : QDir(configured).absolutePath());
}

} // namespace dirs

namespace shell {

// Only notes the URL for khost::control::openedUrls; the answer is true for any text.
bool openUrl(const QString &url)
{
    OpenedUrls &urls = openedUrls();
    QMutexLocker lock(&urls.mutex);
    urls.list.append(url);
    return true;
}

} // namespace shell

namespace info {

QString version()
{
    QSettings settings(khost::HostProfile::hostSettingsPath(), QSettings::IniFormat);
    const QString configured = settings.value(QLatin1String(kVersionKey)).toString();
    // Unlike appName, an empty setting also falls back to the default.
    return configured.isEmpty() ? QStringLiteral("12.1.0.17") : configured;
}

} // namespace info

namespace i18n {

// Format 1 joins the parts with an underscore, any other value with a hyphen. Order is preference.
// With fallbacks, each name is followed by its bare language: zh_CN and en_US in format 0 give
// zh-CN, zh, en-US, en.
QStringList languages(int format, bool fallbacks)
{
    QSettings settings(khost::HostProfile::hostSettingsPath(), QSettings::IniFormat);
    QStringList configured = settings.value(QLatin1String(kLanguagesKey)).toStringList();
    // Blank entries go before the emptiness test, so a list of nothing but blanks also falls back
    // to the system locale.
    configured.removeAll(QString());
    if (configured.isEmpty())
        configured.append(QLocale::system().name());
    const QChar separator = format == 1 ? QLatin1Char('_') : QLatin1Char('-');
    QStringList names;
    for (QString name : configured) {
        // Settings may use either sign, so both are replaced; one of the two replacements changes
        // nothing.
        name.replace(QLatin1Char('-'), separator).replace(QLatin1Char('_'), separator);
        names.append(name);
    }
    // Repeated names are kept on this path; only the list with fallbacks drops them.
    if (!fallbacks)
        return names;
    QStringList withFallbacks;
    for (const QString &name : names) {
        if (!withFallbacks.contains(name))
            withFallbacks.append(name);
        const QString bare = name.section(separator, 0, 0);
        // A bare language that is configured itself keeps its own place: en-US, de, en stays in
        // that order instead of moving en before de.
        if (bare != name && !names.contains(bare) && !withFallbacks.contains(bare))
            withFallbacks.append(bare);
    }
    return withFallbacks;
}

} // namespace i18n
} // namespace krt

namespace khost {
namespace control {

void setAppName(const QString &name)
{
    // The settings object writes its change to the file at the latest when it is destroyed at the
    // end of the function.
    QSettings settings(HostProfile::hostSettingsPath(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kAppNameKey), name);
}

void setOfficeInstallRoot(const QString &path)
{
    QSettings settings(HostProfile::hostSettingsPath(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kInstallRootKey), path);
}

void setSuiteVersion(const QString &version)
{
    QSettings settings(HostProfile::hostSettingsPath(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kVersionKey), version);
}

QList<StartedProgram> startedPrograms()
{
    // The leading colons pick the accessor of the unnamed namespace; without them the name would
    // mean this function itself.
    StartedPrograms &programs = ::startedPrograms();
    QMutexLocker lock(&programs.mutex);
    // The copy is made before the lock is released, so the caller can read it while other threads
    // go on recording.
    return programs.list;
}

void clearStartedPrograms()
{
    StartedPrograms &programs = ::startedPrograms();
    QMutexLocker lock(&programs.mutex);
    programs.list.clear();
}

void setUiLanguages(const QStringList &languages)
{
    QSettings settings(HostProfile::hostSettingsPath(), QSettings::IniFormat);
    // An empty list puts languages() back on the system locale.
    settings.setValue(QLatin1String(kLanguagesKey), languages);
}

void setDesktopDir(const QString &path)
{
    QSettings settings(HostProfile::hostSettingsPath(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kDesktopKey), path);
}

QStringList openedUrls()
{
    OpenedUrls &urls = ::openedUrls();
    QMutexLocker lock(&urls.mutex);
    return urls.list;
}

void clearOpenedUrls()
{
    OpenedUrls &urls = ::openedUrls();
    QMutexLocker lock(&urls.mutex);
    urls.list.clear();
}

void setFrameworksDir(const QString &path)
{
    QSettings settings(HostProfile::hostSettingsPath(), QSettings::IniFormat);
    // An empty path restores the default folder under the data folder.
    settings.setValue(QLatin1String(kFrameworksKey), path);
}

} // namespace control
} // namespace khost
