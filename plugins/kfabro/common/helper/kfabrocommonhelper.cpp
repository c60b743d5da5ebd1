#include "kfabrocommonhelper.h"

#include "kfabrocommonhttpaccess.h"
#include "kfabrolog.h"
#include "kxapphelpers.h"

#include <kcoreapplication.h>
#include <kdcinfo.h>
#include <kdomainmgr.h>
#include <kfabrojsserviceloader.h>
#include <kpluginmanager.h>
#include <krt/krt.h>
#include <ksettings.h>
#include <kxdocument.h>
#include <windows.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <QWindow>

#include <atomic>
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

// The switch as the first unforced call read it: -1 before that, then 0 or 1.
std::atomic<int> &debugViewSwitch()
{
    static std::atomic<int> on{-1};
    return on;
}

bool isDebugViewOn()
{
    std::atomic<int> &on = debugViewSwitch();
    if (on.load() < 0) {
        KPluginsSettings settings;
        settings.beginGroup(QLatin1String(kCommonGroup));
        int unread = -1;
        // Two first calls at once: the one that stores first is the read that counts.
        on.compare_exchange_strong(unread, settings.value(QStringLiteral("enableDbgView"), false).toBool() ? 1 : 0);
    }
    return on.load() == 1;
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

// Template fields of the documents reports were made for. The document is held
// by a guarded pointer, so that a new document at the address of a closed one
// is read afresh instead of inheriting its fields.
struct TemplateEntry
{
    QPointer<QObject> document;
    QHash<QString, QString> fields;
};

struct TemplateCache
{
    QMutex mutex;
    QHash<const void *, TemplateEntry> entries;
};

TemplateCache &templateCache()
{
    static TemplateCache cache;
    return cache;
}

QHash<QString, QString> templateFields(KxDocument *document)
{
    TemplateCache &cache = templateCache();
    {
        QMutexLocker lock(&cache.mutex);
        auto it = cache.entries.constFind(document);
        if (it != cache.entries.cend() && (!document || it->document))
            return it->fields;
    }
    QString uuid;
    QString icv;
    if (document) {
        getDocCustomProperty(document, QStringLiteral("VMOTemplateUUID"), uuid);
        getDocCustomProperty(document, QStringLiteral("ICV"), icv);
    }
    TemplateEntry entry;
    entry.document = document;
    entry.fields.insert(QStringLiteral("templateuuid"), uuid);
    entry.fields.insert(QStringLiteral("templateicv"), icv);
    QMutexLocker lock(&cache.mutex);
    cache.entries.insert(document, entry);
    return entry.fields;
}

// The service's own plug-ins, whose failed requests are written to the component log.
bool isLoggedPlugin(const QString &appId)
{
    static const QStringList plugins{
        QStringLiteral("fabro_partialzoom"),  QStringLiteral("fabro_creativecrop"),
        QStringLiteral("fabro_resourceshop"), QStringLiteral("fabro_chart"),
        QStringLiteral("fabro_font"),         QStringLiteral("fabro_picture"),
        QStringLiteral("knewdocs"),           QStringLiteral("fabro_fabropage")};
    return plugins.contains(appId);
}

// The URL without its query, percent-decoded.
QString apiName(const QString &url)
{
    const QString decoded = QUrl::fromPercentEncoding(url.toUtf8());
    const QString query = QUrl(decoded).query(QUrl::FullyDecoded);
    if (QUrl::fromPercentEncoding(query.toUtf8()).isEmpty())
        return decoded;
    // The "?" and everything after it go; cutting at the mark rather than by the
    // decoded query's length stays right when decoding changed that length.
    const int mark = decoded.indexOf(QLatin1Char('?'));
    return mark < 0 ? decoded : decoded.left(mark);
}

QString settingText(const char *key)
{
    KPluginsSettings settings;
    settings.beginGroup(QLatin1String(kCommonGroup));
    return settings.value(QLatin1String(key), QString()).toString().trimmed();
}

bool hostMatches(const QString &host, const QString &serviceHost)
{
    if (serviceHost.isEmpty())
        return false;
    return host == serviceHost || host.endsWith(QLatin1Char('.') + serviceHost);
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

void KFabroCommonHelper::sendDataReport(const QString &eventName, const QHash<QString, QString> &params,
                                        unsigned first, unsigned second, KDcProbability probability)
{
    QHash<QString, QString> fields = params;
    const QHash<QString, QString> templateInfo = templateFields(activeDocument());
    // United, not written over: a caller's own template fields stay as given.
    for (auto it = templateInfo.cbegin(); it != templateInfo.cend(); ++it) {
        if (!fields.contains(it.key()))
            fields.insert(it.key(), it.value());
    }
    if (fields.value(QStringLiteral("component")).isEmpty())
        fields.insert(QStringLiteral("component"), QCoreApplication::applicationName().toLower());
    KDcInfoC *channel = KDcInfoC::instance();
    channel->postGeneralEvent(eventName, fields, first, second, probability, true);
    if (fields.value(QStringLiteral("ababab_kfabro_kdc_all_event_efefef")).toLongLong() != 0) {
        QHash<QString, QString> copy = fields;
        copy.insert(QStringLiteral("sub_event_id"), eventName);
        channel->postGeneralEvent(QStringLiteral("fabro_commonality_data_fabrosvr"), copy, first, second,
                                  probability, true);
    }
}

void KFabroCommonHelper::reportApiVisit(KFabroCommonHttpAccess *access, const QString &appId,
                                        const QString &appVersion, int tryCount, const QString &responseId,
                                        const QString &privateResponseId)
{
    if (!access)
        return;
    const bool failed = access->isTimeout() || access->hasError();
    // In the order of the report's table; the failure log line keeps it.
    QList<QPair<QString, QString>> fields{
        {QStringLiteral("mod_name"), QCoreApplication::applicationName()},
        {QStringLiteral("app_id"), appId},
        {QStringLiteral("app_ver"), appVersion},
        {QStringLiteral("api_name"), apiName(access->url())},
        {QStringLiteral("uri"), access->url()},
        {QStringLiteral("try_count"), QString::number(tryCount)},
        {QStringLiteral("api_result"), failed ? QStringLiteral("0") : QStringLiteral("1")},
        {QStringLiteral("trans_layer"), QStringLiteral("qt")},
        {QStringLiteral("tl_code"), QString::number(access->errorCode())},
        {QStringLiteral("duration"), QString::number(access->duration())},
        {QStringLiteral("resp_id"), responseId},
        {QStringLiteral("priv_resp_id"), privateResponseId},
        {QStringLiteral("timestamp"), QString::number(access->startTime())},
        {QStringLiteral("al_method"), access->method()},
        {QStringLiteral("http_status"), QString::number(access->httpStatusCode())},
        {QStringLiteral("version"), QStringLiteral("3.0")}};
    if (failed) {
        if (isLoggedPlugin(appId)) {
            // The answer's body may carry user information or tokens: only its length is logged.
            QString line = QStringLiteral("KFabroRequester::request:net ok;httpAccess::rawResult:length=%1;")
                               .arg(access->rawResult().size());
            for (const auto &field : fields)
                line += field.first + QLatin1Char(':') + field.second + QLatin1Char(';');
            KFabroLog::instance()->log(line, KFabroLog::Error);
        }
        QString bestIp;
        QString dirtyIp;
        readHostBestIp(QUrl(access->url()).host(), bestIp, dirtyIp);
        fields.append({QStringLiteral("best_ip"), bestIp});
        fields.append({QStringLiteral("curdirty_ip"), dirtyIp});
        fields.append({QStringLiteral("samplerate"), QStringLiteral("1.0")});
        fields.append(
            {QStringLiteral("is_online"), isNetworkOnline() ? QStringLiteral("1") : QStringLiteral("0")});
    } else {
        fields.append({QStringLiteral("samplerate"), QStringLiteral("0.01")});
        fields.append({QStringLiteral("is_online"), QStringLiteral("1")});
    }
    QHash<QString, QString> params;
    for (const auto &field : fields)
        params.insert(field.first, field.second);
    sendDataReport(QStringLiteral("fabro_cloud_api_visit"), params, 0, 0,
                   failed ? KDcProbability_1 : KDcProbability_100);
}

bool KFabroCommonHelper::isDeviceInAbTestGroup(bool withDate)
{
    QString text = KDcInfoCDetail::getHdid();
    if (withDate)
        text += QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QByteArray hash = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex();
    bool ok = false;
    const int lastByte = QString::fromLatin1(hash.right(2)).toInt(&ok, 16);
    return ok && lastByte < 0x80;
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

QString clientApiBaseUrl()
{
    return settingText("clientApiBaseUrl");
}

QString commonApiBaseUrl()
{
    return settingText("commonApiBaseUrl");
}

QString abTestExperimentId()
{
    return settingText("abTestExperimentId");
}

QStringList accountCookieHosts()
{
    QStringList hosts;
    for (const QString &part :
         settingText("accountCookieHosts").split(QRegularExpression(QStringLiteral("[,;]")))) {
        const QString host = part.trimmed().toLower();
        if (!host.isEmpty())
            hosts.append(host);
    }
    return hosts;
}

bool isServiceHost(const QUrl &url)
{
    // Over plain http anyone on the way could read and replay them.
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return false;
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    QStringList serviceHosts = accountCookieHosts();
    serviceHosts.append(QUrl(clientApiBaseUrl()).host().toLower());
    KCoreApplication *app = KCoreApplication::instance();
    if (KDomainMgr *domains = app ? app->getDomainMgr() : nullptr) {
        for (const QString &domain : domains->getAllDomainUrls())
            serviceHosts.append(QUrl(domain).host().toLower());
    }
    for (const QString &serviceHost : serviceHosts) {
        if (hostMatches(host, serviceHost))
            return true;
    }
    return false;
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

// ---- Names from outside ----

bool isPlainPathName(const QString &name)
{
    return isPlainName(name);
}

void fabro::detail::forgetDebugViewSwitch()
{
    debugViewSwitch() = -1;
}
