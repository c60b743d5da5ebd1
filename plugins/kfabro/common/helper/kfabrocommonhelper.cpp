#include "kfabrocommonhelper.h"

#include <kcoreapplication.h>
#include <kdcinfo.h>
#include <kdomainmgr.h>
#include <kfabrojsserviceloader.h>
#include <kpluginmanager.h>
#include <krt/krt.h>
#include <ksettings.h>
#include <windows.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace {

const char kCommonGroup[] = "kfabrocommon";
const qint64 kSmallFileLimit = 0x500000;

// A name from outside that becomes one folder or file name of a path: no
// separators, no "..", not empty.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1String(".."));
}

QString libraryFileName(const QString &name)
{
    return name + QStringLiteral(".so");
}

QString pluginIniPath(const QString &plugin)
{
    return QStringLiteral("%1/%2/%3").arg(krt::dirs::officeData(), plugin, QStringLiteral("common.ini"));
}

bool isDebugViewOn()
{
    static const bool on = [] {
        KPluginsSettings settings;
        settings.beginGroup(QLatin1String(kCommonGroup));
        return settings.value(QStringLiteral("enableDbgView"), false).toBool();
    }();
    return on;
}

// The folder of a module loaded in the process under that name; empty when none is.
QString loadedModuleFolder(const QString &name)
{
    HMODULE module = GetModuleHandleA(name.toLatin1().constData());
    if (!module)
        return QString();
    WCHAR buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return QString();
    return QFileInfo(QString::fromUtf16(buffer, static_cast<int>(length))).absolutePath();
}

// The local folder of a plug-in the host's manager can load; empty otherwise.
QString managedPluginFolder(const QString &name)
{
    KPluginManager *manager = KPluginManager::getInstance();
    if (!manager || !manager->loaded())
        return QString();
    KPlugin *plugin = manager->getPlugin(name);
    if (!plugin)
        return QString();
    if (plugin->state() != KPlugin::StateLoaded)
        plugin->load(1, 0);
    return plugin->state() == KPlugin::StateLoaded ? plugin->localPath() : QString();
}

QSettings *openCfgIni(const QString &folder)
{
    const QString path = folder + QStringLiteral("/cfg.ini");
    if (!QFileInfo::exists(path))
        return nullptr;
    auto *settings = new QSettings(path, QSettings::IniFormat);
    settings->setIniCodec("utf-8");
    return settings;
}

} // namespace

// ---- KFabroCommonHelper ----

KFabroCommonHelper::KFabroCommonHelper() : QObject(nullptr) {}

KFabroCommonHelper *KFabroCommonHelper::instance()
{
    static KFabroCommonHelper helper;
    return &helper;
}

bool KFabroCommonHelper::readPluginAppIniFlag(const QString &pluginName, const QString &key,
                                              bool useJsService, const QString &iniFileName)
{
    if (!isPlainName(pluginName) || iniFileName.isEmpty() || iniFileName.contains(QLatin1String("..")))
        return false;
    QString folder;
    if (useJsService) {
        const QString servicePath = KFabroJsServiceLoader::instance()->jsServicePath();
        if (!servicePath.isEmpty()) {
            const QFileInfo info(servicePath);
            folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
        }
    } else {
        folder = loadedModuleFolder(pluginName);
        if (folder.isEmpty())
            folder = managedPluginFolder(pluginName);
    }
    QString libraryPath;
    if (!folder.isEmpty())
        libraryPath = folder + QLatin1Char('/') + libraryFileName(pluginName);
    else if (!findPluginDllPath(pluginName, libraryPath))
        libraryPath.clear();
    if (libraryPath.isEmpty())
        return false;
    const QString iniPath = QFileInfo(libraryPath).absolutePath() + QLatin1Char('/') + iniFileName;
    if (!QFileInfo::exists(iniPath))
        return false;
    QSettings ini(iniPath, QSettings::IniFormat);
    return ini.value(key, QStringLiteral("0")).toString() == QLatin1String("1");
}

void KFabroCommonHelper::debugLog(const QString &tag, const QString &text, bool force)
{
    ::debugLog(tag, text, force);
}

// ---- Settings ----

void debugLog(const QString &tag, const QString &text, bool force)
{
    if (!force && !isDebugViewOn())
        return;
    const QString line = QStringLiteral("%1: %2").arg(tag, text);
    OutputDebugStringW(reinterpret_cast<LPCWSTR>(line.utf16()));
}

bool isWebResCheckOn()
{
    KPluginsSettings settings;
    settings.beginGroup(QLatin1String(kCommonGroup));
    return settings.value(QStringLiteral("webResCheck"), true).toBool();
}

void readHostBestIp(const QString &host, QString &bestIp, QString &dirtyIp)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("hookdnsnew"));
    if (host.isEmpty() || !settings.childGroups().contains(host))
        return;
    settings.beginGroup(host);
    bestIp = settings.value(QStringLiteral("bestIp"), QString()).toString();
    dirtyIp = settings.value(QStringLiteral("currentDirtyIp"), QString()).toString();
}

QString userType()
{
    KZOLQCloudSafeSettings settings;
    return settings.value(QStringLiteral("usertype"), QStringLiteral("10")).toString();
}

QString readJsVersion(const QString &folder)
{
    const std::unique_ptr<QSettings> ini(openCfgIni(folder));
    if (!ini)
        return QString();
    ini->beginGroup(QStringLiteral("jsversion"));
    return ini->value(QStringLiteral("version"), QString()).toString();
}

QMap<QString, QString> readJsVersions(const QString &folder)
{
    QMap<QString, QString> versions;
    const std::unique_ptr<QSettings> ini(openCfgIni(folder));
    if (!ini)
        return versions;
    ini->beginGroup(QStringLiteral("jsversion"));
    for (const QString &key : ini->childKeys())
        versions.insert(key, ini->value(key).toString());
    return versions;
}

QString readPluginSettingValue(const QString &plugin, const QString &key, bool useFile)
{
    if (!isPlainName(plugin))
        return QString();
    if (useFile) {
        const QString path = pluginIniPath(plugin);
        if (!QFileInfo::exists(path))
            return QString();
        QSettings ini(path, QSettings::IniFormat);
        return ini.value(key, QString()).toString();
    }
    KPluginsSettings settings;
    settings.beginGroup(plugin);
    return settings.value(key, QString()).toString();
}

void writePluginSettingValue(const QString &plugin, const QString &key, const QString &value, bool useFile)
{
    if (!isPlainName(plugin))
        return;
    if (useFile) {
        const QString path = pluginIniPath(plugin);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue(key, value);
        return;
    }
    KPluginsSettings settings;
    settings.beginGroup(plugin);
    settings.setValue(key, value);
}

// ---- Paths ----

QString localStorageDbPath(const QString &folderName)
{
    const QString name = folderName.isEmpty() ? QStringLiteral("KFabroCommon") : folderName;
    if (!isPlainName(name))
        return QString();
    const QString folder = krt::dirs::officeData() + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    return folder + QStringLiteral("/localstorage.db");
}

QString cefPreloadPageUrl()
{
    const QString page =
        krt::getPluginPath(QStringLiteral("kfabrocore")) + QStringLiteral("/res/cefpreload/empty.html");
    if (!QFileInfo::exists(page))
        return QStringLiteral("about:blank");
    return QDir::fromNativeSeparators(page);
}

bool findPluginDllPath(const QString &name, QString &path)
{
    if (!isPlainName(name)) {
        path.clear();
        return false;
    }
    const QString folder = QDir(krt::dirs::frameworks()).absolutePath();
    path = folder + QLatin1Char('/') + libraryFileName(name);
    if (QFileInfo::exists(path))
        return true;
    path = QStringLiteral("%1/addons/%2/%3").arg(folder, name, libraryFileName(name));
    return QFileInfo::exists(path);
}

bool isPluginFound(const QString &name)
{
    KPluginManager *manager = KPluginManager::getInstance();
    if (manager && manager->getPlugin(name))
        return true;
    QString path;
    return findPluginDllPath(name, path);
}

// ---- Machine facts ----

QString buildRmspParam(const QString &appId)
{
    // One pass: an id that holds "%2" stays as it is.
    return QStringLiteral("pc_%1_app_%2_%3_%4")
        .arg(appId, KDcInfoCDetail::getVersion(), KDcInfoCDetail::getMC(), KDcInfoCDetail::getHdid());
}

QVariantMap screenResolutionInfo(QWidget *widget)
{
    QScreen *screen = nullptr;
    for (QWidget *current = widget; current && !screen; current = current->parentWidget()) {
        if (QWindow *window = current->windowHandle())
            screen = window->screen();
    }
    if (!screen)
        return QVariantMap();
    const QRect available = screen->availableGeometry();
    return {{QStringLiteral("dpi"), screen->logicalDotsPerInch() / 96.0},
            {QStringLiteral("width"), available.width()},
            {QStringLiteral("height"), available.height()}};
}

bool isNetworkOnline()
{
    return fabro::detail::isNetworkOnlineVia(u"wininet.dll");
}

bool fabro::detail::isNetworkOnlineVia(const char16_t *library)
{
    using ConnectedStateFn = BOOL(WINAPI *)(LPDWORD, DWORD);
    HMODULE module = LoadLibraryW(library);
    if (!module)
        return true;
    FARPROC proc = GetProcAddress(module, "InternetGetConnectedState");
    // Through void*: the exported function's true type is ConnectedStateFn.
    auto connectedState = reinterpret_cast<ConnectedStateFn>(reinterpret_cast<void *>(proc));
    DWORD flags = 0;
    const bool online = connectedState ? connectedState(&flags, 0) != FALSE : true;
    FreeLibrary(module);
    return online;
}

QString domainUrl(const QString &key)
{
    KCoreApplication *app = KCoreApplication::instance();
    KDomainMgr *domains = app ? app->getDomainMgr() : nullptr;
    return domains ? domains->getDomainUrl(key) : QString();
}

// ---- File hashes ----

QString fileMd5Hex(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

void smallFileMd5Hex(const QString &filePath, QString &out)
{
    if (QFileInfo(filePath).size() > kSmallFileLimit)
        return;
    out = fileMd5Hex(filePath);
}
