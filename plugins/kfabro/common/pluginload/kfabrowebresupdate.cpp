/*
 * Checks a plug-in's web-resource package on disk and, when it is not usable, replaces it through
 * a chain of callbacks. update() makes the whole check in one call and may start the chain with
 * requestRecord(), which goes on through onRecordReply(), downloadPackage() and
 * onPackageDownloaded(). The steps hand on only the plug-in's name and share the rest through its
 * entry in the records map, so a step must have filled its fields before the next one reads them.
 * A step that cannot go on leaves through fail(), which ends the chain for that plug-in.
 */
#include "kfabrowebresupdate.h"

#include "kfabrocommonhelper.h"
#include "kfabrodownloadhost.h"
#include "kfabrolog.h"
#include "kfabrorequesterhost.h"
#include "kfabrozip.h"
#include "kxapphelpers.h"

#include <jsonhelper.h>
#include <kfabroappconfighelper.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace {

const char kEventName[] = "fabro_common_webres_update";
// Written into the state file at installation and parsed again by update(); with another format
// the stamps of packages already installed would no longer parse.
const char kTimeFormat[] = "yyyy-MM-dd hh:mm:ss";
const int kRecordTimeoutMs = 15000;
const int kPost = 2;

// The two fallbacks differ: defaultValue is handed to the configuration helper, while absent is
// returned when there is no helper instance to ask.
QString appConfig(const QString &group, const QString &key, const QString &defaultValue,
                  const QString &absent)
{
    fabro::KFabroAppconfigHelper *config = fabro::KFabroAppconfigHelper::Instance();
    return config ? config->getFabroAppConfig(group, key, defaultValue, false, 3600) : absent;
}

// An "rVersion" names a folder: only digits and dots pass.
bool isDottedVersion(const QString &text)
{
    // Each dot needs digits on both sides: "1.0.12" passes, while "", "1..2" and ".." do not, so
    // the text cannot climb out of the web-resource root.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return pattern.match(text).hasMatch();
}

bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !url.host().isEmpty();
}

// update() and downloadPackage() both build the name here, so the folder that is checked and the
// one that is installed follow one pattern: "abc" and "1.0.3" give "abc_1.0.3".
QString packageFolderName(const QString &plugin, const QString &rVersion)
{
    return plugin + QLatin1Char('_') + rVersion;
}

// Whether a folder of the web-resource root is a package of exactly this plug-in.
bool isPackageFolderOf(const QString &folderName, const QString &plugin)
{
    // For the plug-in "abc", "abc_1.0.3" is a match; "abc_ex_1.0.3" leaves "ex_1.0.3" after the
    // prefix, which is no version, and "xabc_1.0.3" lacks the prefix.
    const QString prefix = plugin + QLatin1Char('_');
    return folderName.startsWith(prefix) && isDottedVersion(folderName.mid(prefix.size()));
}

void logError(const QString &text)
{
    KFabroLog::instance()->log(text, KFabroLog::Error);
}

} // namespace

KFabroWebresUpdate::KFabroWebresUpdate(QObject *parent) : QObject(parent) {}

bool KFabroWebresUpdate::update(const QString &pluginName, QString &folder, const QString &pluginVersion,
                                bool manual)
{
    // The name becomes part of a folder's name.
    if (!isSinglePathComponent(pluginName))
        return false;
    // A repeated call does no new check: its pluginVersion and manual are ignored, and only a
    // stored StateValid gives true.
    const auto known = records.constFind(pluginName);
    if (known != records.constEnd()) {
        folder = known->dir;
        return known->state == StateValid;
    }
    // The record enters the map before the first test, because matchConfig() works on the map's
    // entry and because every early return below must leave an answer for the next call.
    // StateValid is provisional; the tests only replace it.
    KFabroWebresRecord fresh;
    fresh.name = pluginName;
    fresh.pluginVersion = pluginVersion;
    fresh.manual = manual;
    fresh.state = StateValid;
    // QMap's nodes stay put: the reference holds while other calls use the map.
    KFabroWebresRecord &record = records[pluginName] = fresh;

    if (appConfig(QStringLiteral("KFabroCommon"), QStringLiteral("webres"), QStringLiteral("1"),
                  QStringLiteral("1")) == QLatin1String("0")) {
        record.state = StateSwitchedOff;
        return false;
    }
    if (!matchConfig(pluginName)) {
        record.state = StateNoConfig;
        return false;
    }
    const QString dir = webresPath(packageFolderName(pluginName, record.rVersion));
    if (dir.isEmpty()) {
        // No application-data folder: nothing may be made relative to the current one.
        logError(QStringLiteral("KFabroWebresUpdate::update no web-resource folder for ") + pluginName);
        record.state = StateFailed;
        sendEvent(pluginName, {{QStringLiteral("apply"), QStringLiteral("0")}});
        return false;
    }
    // Set before the package is examined, so the caller learns the folder even when the answer is
    // false.
    record.dir = dir;
    folder = dir;

    // The order matters: the state file can be read only from an existing folder, and the file
    // test needs the time and the file list that come with it. The first test to fail decides the
    // state.
    if (!QFileInfo(dir).isDir()) {
        record.state = StateNoFolder;
    } else if (!readWebresAttr(dir, record)) {
        record.state = StateNoAttr;
    } else if (isWebResCheckOn()) {
        // The stamp holds whole seconds, so a file written at 10:00:05.7 would look newer than a
        // seal of 10:00:05. The two extra seconds move the limit to 10:00:07.
        const QDateTime installed = QDateTime::fromString(record.time, QLatin1String(kTimeFormat));
        if (!isWebresUnchanged(dir, toFileTime(installed.addSecs(2)), record.files))
            record.state = StateChanged;
    }
    // Copied because requestRecord() puts StateRequested into the record; the report and the
    // answer below are about what the check found.
    const int state = record.state;
    if (state == StateNoFolder || state == StateNoAttr || state == StateChanged)
        requestRecord(pluginName);
    sendEvent(pluginName,
              {{QStringLiteral("apply"), state == StateValid ? QStringLiteral("1") : QStringLiteral("0")}});
    // False with a request under way is not final: the outcome comes later through
    // downloadFinished.
    return state == StateValid;
}

// Picks the package for the plug-in's version from a list separated by semicolons. With
// "1.0.3_11.8_a_b;1.0.4_12.1_a_b" and version "12.1" the second entry is chosen, which gives
// rVersion "1.0.4" and version "1.0.4_12.1_a".
bool KFabroWebresUpdate::matchConfig(const QString &plugin)
{
    KFabroWebresRecord &record = records[plugin];
    const QString value = appConfig(QStringLiteral("webRes"), plugin, QString(), QString());
    if (value.isEmpty())
        return false;
    QString chosen;
    bool found = false;
    for (const QString &entry : value.split(QLatin1Char(';'))) {
        // A plain substring test in list order: the first entry that contains the version wins,
        // and an empty version matches the first entry.
        if (entry.contains(record.pluginVersion)) {
            chosen = entry;
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    const QStringList parts = chosen.split(QLatin1Char('_'));
    // The first part names the package folder.
    if (parts.size() != 4 || !isDottedVersion(parts.first())) {
        // The config_code values tell the failures apart: 1 is a malformed entry here, 2 a reply
        // that is not JSON, 3 a failed request, 4 a record refused or with a bad rVersion, 5 JSON
        // that is no object. A missing entry sends no event.
        sendEvent(plugin, {{QStringLiteral("config"), QStringLiteral("0")},
                           {QStringLiteral("config_code"), QStringLiteral("1")}});
        return false;
    }
    record.rVersion = parts.first();
    // The first three of the four parts, joined as they were; the record request sends this text,
    // and failure reports repeat it as req_version.
    record.version = chosen.left(chosen.lastIndexOf(QLatin1Char('_')));
    return true;
}

void KFabroWebresUpdate::requestRecord(const QString &plugin)
{
    KFabroWebresRecord &record = records[plugin];
    record.state = StateRequested;
    // The request can outlive this object; the pointer then turns null and the callbacks stop,
    // where a captured this would dangle.
    QPointer<KFabroWebresUpdate> self(this);
    const QString base = domainUrl(QStringLiteral("webresrecord"));
    if (!isHttps(QUrl(base))) {
        // The record names the code to install: only a verified service may.
        logError(
            QStringLiteral("KFabroWebresUpdate::requestRecord refused a record service that is not https"));
        // Deferred to the event loop because update() is still on the stack and must return before
        // downloadFinished is emitted. Passing this as context drops the call if the updater is
        // destroyed first.
        QTimer::singleShot(0, this, [this, plugin] { onRecordError(plugin); });
        return;
    }
    // Encoded in full because it becomes one query value: a raw "&" or "#" in it would cut the
    // value short.
    const QString rmsp = QString::fromLatin1(QUrl::toPercentEncoding(buildRmspParam(plugin)));
    const QUrl url(base + QStringLiteral("/record/v1/get?rmsp=") + rmsp);
    const QString body = JsonHelper::convertQJsonToString(
        {{QStringLiteral("name"), plugin},
         {QStringLiteral("version"), record.version},
         {QStringLiteral("type"), record.manual ? QStringLiteral("manual") : QStringLiteral("auto")}});
    const QVariantMap options{{QStringLiteral("data"), body},
                              {QStringLiteral("header"), QVariantMap{{QStringLiteral("Content-Type"),
                                                                      QStringLiteral("application/json")}}},
                              {QStringLiteral("plgName"), plugin}};
    fabro::KFabroRequesterHost::request(
        url, options, kPost,
        [self, plugin](const QByteArray &reply) {
            if (self)
                self->onRecordReply(plugin, reply);
        },
        [self, plugin](KFabroRequestErrorInfo) {
            if (self)
                self->onRecordError(plugin);
        },
        kRecordTimeoutMs, 0, true);
}

void KFabroWebresUpdate::onRecordReply(const QString &plugin, const QByteArray &reply)
{
    // operator[] below would create an empty record for an unknown name, so the name is tested
    // first.
    if (!records.contains(plugin))
        return;
    KFabroWebresRecord &record = records[plugin];
    QJsonParseError error{};
    const QJsonDocument document = JsonHelper::parseDocument(reply, &error);
    if (error.error != QJsonParseError::NoError) {
        fail(plugin, {{QStringLiteral("config"), QStringLiteral("0")},
                      {QStringLiteral("config_code"), QStringLiteral("2")}});
        return;
    }
    if (!document.isObject()) {
        fail(plugin, {{QStringLiteral("config"), QStringLiteral("0")},
                      {QStringLiteral("config_code"), QStringLiteral("5")},
                      {QStringLiteral("reply_msg"), QString::fromUtf8(reply)},
                      {QStringLiteral("req_version"), record.version}});
        return;
    }
    const QJsonObject object = document.object();
    const QJsonValue data = object.value(QStringLiteral("data"));
    // toObject() gives an empty object when data is something else, so this line needs no test of
    // its own; the condition below then refuses the reply.
    const QJsonValue pass = data.toObject().value(QStringLiteral("pass"));
    // Only the JSON number 1 passes; the string "1" and true are refused.
    if (!data.isObject() || !pass.isDouble() || pass.toDouble() != 1.0) {
        const QJsonValue message = object.value(QStringLiteral("msg"));
        fail(plugin, {{QStringLiteral("config"), QStringLiteral("0")},
                      {QStringLiteral("config_code"), QStringLiteral("4")},
                      {QStringLiteral("reply_msg"),
                       message.isString() ? message.toString() : QStringLiteral("server not reply")},
                      {QStringLiteral("req_version"), record.version}});
        return;
    }
    // Writes into the live record, from which downloadPackage() and onPackageDownloaded() later
    // take rVersion, urls and md5. The rVersion test therefore has to come before the download
    // starts.
    readWebresRecord(data.toObject(), record);
    // The service's rVersion names the folder the package goes to.
    if (!isDottedVersion(record.rVersion)) {
        logError(
            QStringLiteral("KFabroWebresUpdate::onRecordReply refused an rVersion that is no version for ") +
            plugin);
        fail(plugin, {{QStringLiteral("config"), QStringLiteral("0")},
                      {QStringLiteral("config_code"), QStringLiteral("4")},
                      {QStringLiteral("reply_msg"), QStringLiteral("bad rVersion")},
                      {QStringLiteral("req_version"), record.version}});
        return;
    }
    // Reports only that the record was accepted; the download and installation send an event of
    // their own.
    sendEvent(plugin, {{QStringLiteral("config"), QStringLiteral("1")}});
    downloadPackage(plugin);
}

// Serves both a failed request and a record service refused for not being https, so config_code 3
// covers the two.
void KFabroWebresUpdate::onRecordError(const QString &plugin)
{
    if (!records.contains(plugin))
        return;
    fail(plugin, {{QStringLiteral("config"), QStringLiteral("0")},
                  {QStringLiteral("config_code"), QStringLiteral("3")}});
}

void KFabroWebresUpdate::downloadPackage(const QString &plugin)
{
    KFabroWebresRecord &record = records[plugin];
    const QString root = webresPath();
    const QString dir = webresPath(packageFolderName(plugin, record.rVersion));
    if (root.isEmpty() || dir.isEmpty()) {
        onPackageError(plugin);
        return;
    }
    // The plug-in's old package goes first; at most one folder.
    const QFileInfoList entries =
        QDir(root).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        // A symbolic link is skipped even when it leads to a folder, since what it points to lies
        // elsewhere.
        if (entry.isDir() && !entry.isSymLink() && isPackageFolderOf(entry.fileName(), plugin)) {
            removePath(entry.absoluteFilePath());
            break;
        }
    }
    // mkdir() makes only the last level, so the root must already exist.
    if (!QFileInfo::exists(dir))
        QDir().mkdir(dir);
    // The service's rVersion can differ from the configured one, so the folder update() stored is
    // replaced; onPackageDownloaded() rebuilds the zip's path from this field.
    record.dir = dir;
    const QString savePath = dir + QDir::separator() + QStringLiteral("download.zip");

    QStringList urls;
    for (const QString &address : qAsConst(record.urls)) {
        // Other addresses are dropped without a report; one https address is enough to go on.
        if (isHttps(QUrl(address)))
            urls.append(address);
    }
    if (urls.isEmpty()) {
        logError(QStringLiteral("KFabroWebresUpdate::downloadPackage has no https address for ") + plugin);
        QTimer::singleShot(0, this, [this, plugin] { onPackageError(plugin); });
        return;
    }
    KFabroDownloadParam param;
    param.plgName = QStringLiteral("webres_%1").arg(plugin);
    param.plgVersion = record.rVersion;
    param.timeout = -1;
    // Unpacking and the md5 test are switched off here because onPackageDownloaded() does both,
    // which lets the event say which of them failed.
    param.unzip = false;
    param.checkMd5 = false;
    param.md5 = record.md5;
    param.resId = record.id;
    param.resType = QStringLiteral("webres");
    param.resSize = record.size;
    param.saveToCloud = false;
    QPointer<KFabroWebresUpdate> self(this);
    fabro::KFabroDownloadHost::download(
        urls, param, savePath,
        [self, plugin](const QByteArray &) {
            if (self)
                self->onPackageDownloaded(plugin);
        },
        [self, plugin](KFabroDownloadErrorInfo) {
            if (self)
                self->onPackageError(plugin);
        });
}

void KFabroWebresUpdate::onPackageError(const QString &plugin)
{
    if (!records.contains(plugin))
        return;
    // The key "downlod" must stay the same here and in onPackageDownloaded(), so that both
    // outcomes land in one field.
    fail(plugin, {{QStringLiteral("downlod"), QStringLiteral("0")}});
}

// Tests and unpacks the zip, then seals the package. The fields pile up step by step, so one event
// shows how far it got: a version mismatch sends downlod 1, md5 1, unzip 1 and dll_version 0.
void KFabroWebresUpdate::onPackageDownloaded(const QString &plugin)
{
    if (!records.contains(plugin))
        return;
    KFabroWebresRecord &record = records[plugin];
    const QString savePath = record.dir + QDir::separator() + QStringLiteral("download.zip");
    QHash<QString, QString> fields{{QStringLiteral("downlod"), QStringLiteral("1")}};
    // Comes before unpacking, so that nothing from a damaged or wrong zip reaches the folder. The
    // comparison is case-sensitive.
    if (fileMd5Hex(savePath) != record.md5) {
        fields.insert(QStringLiteral("md5"), QStringLiteral("0"));
        fail(plugin, fields);
        return;
    }
    fields.insert(QStringLiteral("md5"), QStringLiteral("1"));
    const int code = fabro::unzipAllZipEntries(savePath, record.dir);
    if (code != 0) {
        fields.insert(QStringLiteral("unzip"), QStringLiteral("0"));
        fields.insert(QStringLiteral("unzip_code"), QString::number(code));
        fail(plugin, fields);
        return;
    }
    fields.insert(QStringLiteral("unzip"), QStringLiteral("1"));
    // Stays empty when the file cannot be opened, which then counts as a mismatch for any plug-in
    // version that is not empty.
    QString packageVersion;
    QFile versionFile(record.dir + QStringLiteral("/version"));
    if (versionFile.open(QIODevice::ReadOnly))
        packageVersion = QString::fromUtf8(versionFile.readAll());
    // The file must hold exactly the version's text: "1.2" followed by a line break does not equal
    // "1.2". After a mismatch the unpacked files stay, but no state file is written for them here.
    if (packageVersion != record.pluginVersion) {
        fields.insert(QStringLiteral("dll_version"), QStringLiteral("0"));
        fail(plugin, fields);
        return;
    }
    fields.insert(QStringLiteral("dll_version"), QStringLiteral("1"));
    // Taken after unpacking, so that files just written are not later than the stamp update()
    // measures them against.
    record.time = QDateTime::currentDateTime().toString(QLatin1String(kTimeFormat));
    // A seal that cannot be written shows in the next process, which asks again.
    writeWebresAttr(record.dir, record);
    // Not StateValid: later update() calls in this process still return false, though with the new
    // folder.
    record.state = StateInstalled;
    sendEvent(plugin, fields);
    emit downloadFinished(true);
}

// The state is set before the signal, so a slot that calls record() or update() already sees the
// failure. Callers return right after this call.
void KFabroWebresUpdate::fail(const QString &plugin, const QHash<QString, QString> &fields)
{
    records[plugin].state = StateFailed;
    sendEvent(plugin, fields);
    emit downloadFinished(false);
}

// Takes the fields by value because it adds to them. "module_name" and "version" replace entries
// of the same name, which is why callers send the package version as "req_version".
void KFabroWebresUpdate::sendEvent(const QString &plugin, QHash<QString, QString> fields) const
{
    fields.insert(QStringLiteral("module_name"), plugin);
    fields.insert(QStringLiteral("version"), QStringLiteral("2.0"));
    if (KFabroCommonHelper *helper = KFabroCommonHelper::instance())
        helper->sendDataReport(QLatin1String(kEventName), fields, 0, 0, KDcProbability_1);
}
