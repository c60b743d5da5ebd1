// The page methods that reach the host and the desktop: addresses and local
// paths opened, host commands run, the log, encryption for the service and
// small facts of the machine and the document.
#include "kfabrocommonjsapi.h"

#include <kencryptedparams.h>
#include <kfabrocommonhelper.h>
#include <kfabrolog.h>
#include <kfabroresourcepaths.h>
#include <kxapphelpers.h>
#include <kxmoduleinfo.h>

#include <kaesencrypt.h>
#include <krsaencrypt.h>
#include <krt/krt.h>
#include <kxapplication.h>
#include <kxloggerlite.h>
#include <kxwebviewjscontext.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStorageInfo>
#include <QUrl>

namespace {

const char kTag[] = "KFabroCommonJsApi";
const int kAesKeyLength = 32;
// Counts UTF-8 bytes when a text is cut, though it also serves as the upper bound for the
// characters reserved.
const int kLogTextLimit = 4096;
const char kKeyVersion[] = "20160113";

// The main window a command runs in: the page's own, else the current one.
KxMainWindow *commandWindow(const QObject *api)
{
    KxMainWindow *window = KxApplication::findRelativeMainWindowX(api);
    return window ? window : KxApplication::currentMainWindow();
}

// Expects a path whose links are already resolved and resolves the folder the same way, so both
// compare in one form. The added slash keeps neighbours out: "/data/tpl" holds "/data/tpl/a" but
// not "/data/tplx". A folder that doesn't exist holds nothing.
bool liesIn(const QString &canonicalPath, const QString &folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    return !root.isEmpty() && (canonicalPath == root || canonicalPath.startsWith(root + QLatin1Char('/')));
}

// Opening a program or a desktop entry would run it; a page may open only
// folders and the files the module keeps.
bool mayOpenLocalPath(const QString &path)
{
    const QFileInfo info(path);
    // Resolves links and ".." and comes back empty for a path that doesn't exist, which is
    // refused.
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    // The tests below look at the file a link leads to, not at the link or its name.
    const QFileInfo target(canonical);
    if (target.isDir())
        return true;
    // This comes before the folder test, so an executable or a desktop entry is refused even
    // inside the module's own folders. The suffix is compared without regard to case.
    if (!target.isFile() || target.isExecutable() ||
        target.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0)
        return false;
    return liesIn(canonical, getTemplatesDir()) || liesIn(canonical, getModuleDataPath());
}

// A page's log text on one line of at most 4 KiB: control characters would
// forge lines of their own.
QString loggableText(const QString &text)
{
    QString clean;
    clean.reserve(qMin(text.size(), kLogTextLimit));
    for (const QChar c : text) {
        // Line breaks and tabs belong to this category too, so they are dropped, not replaced by a
        // space.
        if (c.category() == QChar::Other_Control)
            continue;
        clean.append(c);
    }
    // The limit is tested on encoded bytes because one character can take several. 2000 characters
    // of three bytes each make 6000 bytes and must be cut, though 2000 is below the limit.
    QByteArray utf8 = clean.toUtf8();
    if (utf8.size() <= kLogTextLimit)
        return clean;
    // In that example 4096 bytes hold 1365 whole characters (4095 bytes) and one stray byte.
    // Decoding turns the stray byte into a replacement character, which is chopped off below.
    utf8.truncate(kLogTextLimit);
    // Cut whole characters only: drop a sequence the cut left unfinished.
    QString cut = QString::fromUtf8(utf8);
    if (cut.endsWith(QChar(QChar::ReplacementCharacter)))
        cut.chop(1);
    return cut;
}

// Uses the same "encrypted" key as the successful answer of rsaAesEncrypt, so a page reads one
// field to tell the two apart.
QVariantMap encryptionError(const QString &message)
{
    return QVariantMap{{QStringLiteral("encrypted"), QStringLiteral("error")},
                       {QStringLiteral("msg"), message}};
}

} // namespace

QString KFabroCommonJsApi::moduleVersion() const
{
    return KxModuleInfo::instance()->fileVersion();
}

// Sends the page no answer: missing arguments end the call silently, and a refused address shows
// only in the log.
void KFabroCommonJsApi::navigateOnNewWindow(KxWebViewJSContext &context)
{
    const QVariantMap args = parseContextArgs(context);
    if (args.isEmpty())
        return;
    const QString text = args.value(QStringLiteral("url")).toString();
    const QUrl url(text, QUrl::TolerantMode);
    // The shell would start a program or open a local file by that name.
    if (!isWebAddress(url)) {
        // Only the scheme is logged, cut to 32 characters, so neither the full address nor a text
        // of unbounded length reaches the log.
        KFabroLog::instance()->log(
            QStringLiteral(
                "KFabroCommonJsApi::navigateOnNewWindow refused: not a web address (scheme \"%1\")")
                .arg(url.scheme().left(32)),
            KFabroLog::Warning);
        return;
    }
    // Both ways of opening get the same fully encoded form, not the page's raw text.
    const QString address = url.toString(QUrl::FullyEncoded);
    // The in-app browser is tried only if the page asks for it and the platform is available. A
    // negative result counts as a failure, and the address then goes to the system's shell below.
    if (args.contains(QStringLiteral("tavrobrowser")) &&
        args.value(QStringLiteral("tavrobrowser")).toBool() && KxApplication::isTavroPlatformAvailable() &&
        KxApplication::OpenTavroBrowser(address) >= 0)
        return;
    krt::shell::openUrl(address);
}

void KFabroCommonJsApi::openLocalPath(KxWebViewJSContext &context)
{
    // Pages write Windows paths: a backslash separates as "/" does.
    QString path = parseContextArgs(context).value(QStringLiteral("path")).toString();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Stays false for an empty or refused path, and also when the shell reports that it couldn't
    // open the folder or file; the last case writes no log line here.
    bool opened = false;
    if (!path.isEmpty() && mayOpenLocalPath(path)) {
        // What is opened is the resolved path, the form mayOpenLocalPath judges, so a link is
        // opened as its target. Building a file URL takes care of spaces and other special
        // characters in the path.
        opened = krt::shell::openUrl(QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath()).toString());
    } else {
        KFabroLog::instance()->log(QStringLiteral("KFabroCommonJsApi::openLocalPath refused"),
                                   KFabroLog::Warning);
    }
    setResult(context, QVariantMap{{QStringLiteral("open"), opened}});
}

void KFabroCommonJsApi::getDesktopPath(KxWebViewJSContext &context)
{
    // The free space is in bytes and is that of the volume holding the desktop folder, as
    // available to the current user.
    const QString path = krt::dirs::desktop();
    setResult(context, QVariantMap{{QStringLiteral("path"), path},
                                   {QStringLiteral("free"), QStorageInfo(path).bytesAvailable()}});
}

void KFabroCommonJsApi::getScreenResolution(KxWebViewJSContext &context)
{
    setResult(context, screenResolutionInfo(relativeMainWindow()));
}

void KFabroCommonJsApi::checkNetworkOnline(KxWebViewJSContext &context)
{
    // Written as the number 1 or 0 straight into the reply, not wrapped by setResult.
    context.reply().insert(QStringLiteral("online"), isNetworkOnline() ? 1 : 0);
}

// With a window found, "callstatus" is "ok" even if no command ran; a page must look for "msg" to
// learn that the id was empty or unknown. Without a window no result is set.
void KFabroCommonJsApi::triggerCommand(KxWebViewJSContext &context)
{
    KxMainWindow *window = commandWindow(this);
    if (!window)
        return;
    const QString id = parseContextArgs(context).value(QStringLiteral("commandid")).toString();
    QVariantMap result{{QStringLiteral("callstatus"), QStringLiteral("ok")}};
    if (id.isEmpty()) {
        result.insert(QStringLiteral("msg"), QStringLiteral("commandid is empty"));
    } else if (KCommand *command = findMainWindowCommand(window, id)) {
        // The method is found by its name at run time, so renaming it in the command's class would
        // break this call without a compile error.
        QMetaObject::invokeMethod(command, "trigger");
    } else {
        result.insert(QStringLiteral("msg"), QStringLiteral("can not find command"));
    }
    setResult(context, result);
}

// Answers in the same way as triggerCommand, but looks the id up in the command table of the
// running application type and executes it on the window's action target.
void KFabroCommonJsApi::triggerVmoCmd(KxWebViewJSContext &context)
{
    KxMainWindow *window = commandWindow(this);
    if (!window)
        return;
    const QString id = parseContextArgs(context).value(QStringLiteral("vmocmdid")).toString();
    QVariantMap result{{QStringLiteral("callstatus"), QStringLiteral("ok")}};
    // The item and the target are looked up in steps, each only if the one before succeeded. The
    // chain below tests them in the same order, so the message names the first thing that was
    // missing, and the target is executed only when all are there.
    const tagVmoCmdItem *item = id.isEmpty() ? nullptr : __findVmoCmd(KxApplication::getAppType(), id);
    IKActionTarget *target = item ? window->actionTarget() : nullptr;
    if (id.isEmpty())
        result.insert(QStringLiteral("msg"), QStringLiteral("commandid is empty"));
    else if (!item)
        result.insert(QStringLiteral("msg"), QStringLiteral("can not find vmocmd"));
    else if (!target)
        result.insert(QStringLiteral("msg"), QStringLiteral("no action Target"));
    else
        target->execute(item->cmdId, item->groupId, QVariant(), nullptr);
    setResult(context, result);
}

void KFabroCommonJsApi::writeLogInfo(KxWebViewJSContext &context)
{
    const QVariantMap args = parseContextArgs(context);
    const QString text = args.value(QStringLiteral("text")).toString();
    if (args.isEmpty() || text.isEmpty())
        return;
    // Only the exact text "error" raises the level; a missing or different one is logged as
    // information.
    const KxLoggerLite::Level level = args.value(QStringLiteral("level")).toString() == QLatin1String("error")
                                          ? KxLoggerLite::Error
                                          : KxLoggerLite::Info;
    // The mark is added after loggableText has run, so the byte limit covers the page's text
    // alone.
    KxLoggerLite::writeMsg(level, QLatin1String(kTag),
                           QStringLiteral("--XX jscall XX-- ") + loggableText(text));
}

// Encrypts in two layers: a new AES key made for this call encrypts the data, and the service's
// public RSA key encrypts that AES key. The page gets the two results as "en" and "sk". A failing
// step answers with its own message and ends the call, so no partial result goes out.
void KFabroCommonJsApi::rsaAesEncrypt(KxWebViewJSContext &context)
{
    const QVariantMap args = parseContextArgs(context);
    // The indented JSON text is what gets encrypted and measured, so its line breaks and spaces
    // are part of the plain text.
    const QString plain =
        QString::fromUtf8(QJsonDocument::fromVariant(args.value(QStringLiteral("data")).toMap())
                              .toJson(QJsonDocument::Indented));
    const bool urlEncode = args.value(QStringLiteral("urlEncode"), false).toBool();
    if (plain.isEmpty()) {
        setResult(context, encryptionError(QStringLiteral("param error")));
        return;
    }
    QByteArray key;
    if (!KAesEncrypt::generateAesKey(key, kAesKeyLength)) {
        setResult(context, encryptionError(QStringLiteral("generateAesKey error")));
        return;
    }
    QString sk;
    if (!KRsaEncrypt::rsaEncrypt(servicePublicKey(), key, sk)) {
        setResult(context, encryptionError(QStringLiteral("rsaEncrypt error")));
        return;
    }
    // Percent-encoding comes after the encryption, so a receiver must undo it before decrypting. A
    // "+" would become "%2B" and a "/" would become "%2F". Below, "en" is treated alike.
    if (urlEncode)
        sk = QString::fromLatin1(sk.toUtf8().toPercentEncoding());
    QString en;
    if (!KAesEncrypt::aesEncryptCBCMode(key, QByteArray(16, '\0'), plain.toUtf8(), en)) {
        setResult(context, encryptionError(QStringLiteral("aesEncrypt error")));
        return;
    }
    if (urlEncode)
        en = QString::fromLatin1(en.toUtf8().toPercentEncoding());
    setResult(context, QVariantMap{{QStringLiteral("encrypted"), QStringLiteral("ok")},
                                   {QStringLiteral("kv"), QLatin1String(kKeyVersion)},
                                   {QStringLiteral("sk"), sk},
                                   {QStringLiteral("len"), QString::number(plain.size())},
                                   {QStringLiteral("en"), en}});
}

void KFabroCommonJsApi::isHitABTest(KxWebViewJSContext &context)
{
    setResult(context, QVariantMap{{QStringLiteral("devabtest"),
                                    KFabroCommonHelper::instance()->isDeviceInAbTestGroup(false)}});
}

void KFabroCommonJsApi::isActiveDocInCoopMode(KxWebViewJSContext &context)
{
    setResult(context, QVariantMap{{QStringLiteral("callstatus"), QStringLiteral("ok")},
                                   {QStringLiteral("value"),
                                    coop::IsActiveDocInCoopMode(KxApplication::coreApplication())}});
}

void KFabroCommonJsApi::getDocCustomPropertyValue(KxWebViewJSContext &context)
{
    bool ok = true;
    QString value;
    // Without a core application the active document isn't asked for, and the call ends as an
    // error.
    KxDocument *document = KxApplication::coreApplication() ? activeDocument() : nullptr;
    if (!document) {
        ok = false;
    } else {
        // The default property name holds only when the arguments have no "key"; a key that is
        // present replaces it, even by an empty text.
        QString name = QStringLiteral("VMOTemplateUUID");
        const QVariantMap args = parseContextArgs(context);
        if (!args.isEmpty() && args.contains(QStringLiteral("key")))
            name = args.value(QStringLiteral("key")).toString();
        // A negative result means the property couldn't be read.
        if (getDocCustomProperty(document, name, value) < 0)
            ok = false;
    }
    // The envelope's own status tells the failure: setResult would say "ok".
    context.reply().insert(QStringLiteral("callstatus"), ok ? QStringLiteral("ok") : QStringLiteral("error"));
    // On failure the value is replaced by an empty text, so a page must go by "callstatus" to tell
    // that from a property that is empty.
    context.reply().insert(QStringLiteral("result"),
                           QJsonObject{{QStringLiteral("value"), ok ? value : QString()}});
}
