/*
 * Lets a page open a plug-in's page, handle desktop shortcuts and ask for a plug-in's features.
 * The slots read their arguments out of the call context, and the page and shortcut slots refuse a
 * needed text that is empty before any work starts. Resolving or deleting a shortcut finishes
 * inside the call and fills its reply. Loading a plug-in or creating a shortcut ends later, in a
 * lambda that pushes an event to the page or publishes a kept copy of the context, so those
 * lambdas capture copies and guarded pointers.
 */
#include "kfabrojsutilhandler.h"

#include "kfabrocommonjsapi.h"
#include "kfabrodesktopshortcuts.h"

#include <kfabrolog.h>
#include <kpluginloadhost.h>

#include <jsonhelper.h>
#include <kpluginmanager.h>
#include <kxapplication.h>
#include <kxwebviewasynjsobject.h>
#include <kxwebviewjscontext.h>

#include <QJsonObject>
#include <QPointer>

namespace {

// An absent key yields an invalid variant, whose text is empty, so callers treat a missing
// argument and an empty one alike.
QString text(const QVariantMap &args, const char *key)
{
    return args.value(QLatin1String(key)).toString();
}

// Empty text passes, so a key without a value is allowed. "a=b" fails at the "=", while "a b" and
// "50%" pass and go into the query unescaped.
bool isQueryText(const QString &value)
{
    for (const QChar c : value) {
        if (c == QLatin1Char('&') || c == QLatin1Char('=') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// Callers may hand in a guarded pointer: once the page object is gone it converts to null and the
// event is dropped.
void pushEvent(KxWebViewAsynJSObject *jsObject, const QString &name, const QVariantMap &payload)
{
    if (jsObject)
        jsObject->callbackToJS(name, JsonHelper::variantMapSerialize(payload), true);
}

} // namespace

KFabroJsUtilHandler::KFabroJsUtilHandler(QObject *parent, KxWebViewAsynJSObject *jsObject)
    : KxWebViewJSApiHandler(parent, jsObject)
{}

QString KFabroJsUtilHandler::pluginPageQuery(const QVariantMap &args)
{
    QString query;
    // A QVariantMap iterates sorted by key, which fixes the order: pluginName "p" and pageType
    // "home" build "pageType=home&pluginName=p&", and the chop below takes off the last "&".
    for (auto it = args.cbegin(); it != args.cend(); ++it) {
        const QString value = it.value().toString();
        // One bad pair discards the whole query instead of being skipped, so a page is not opened
        // with part of its arguments.
        if (!isQueryText(it.key()) || !isQueryText(value))
            return QString();
        // The two-text form of arg() fills both markers in one pass, so a key or value that itself
        // holds "%1" or "%2" is copied unchanged.
        query += QStringLiteral("%1=%2&").arg(it.key(), value);
    }
    query.chop(1);
    return query;
}

// The reply is filled here for a refusal only. Once loading has begun, the page learns the outcome
// from the pluginloadComplete or pluginloadFailed event.
void KFabroJsUtilHandler::openTavroPluginPage(KxWebViewJSContext &context)
{
    const QVariantMap args = parseContextArgs(context, true);
    const QString pluginName = text(args, "pluginName");
    const QString pageType = text(args, "pageType");
    auto answerError = [&context](const QString &message) {
        context.reply().insert(QStringLiteral("result"),
                               QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("error")},
                                           {QStringLiteral("errormsg"), message}});
    };
    if (pluginName.isEmpty()) {
        answerError(QStringLiteral("plugin name can not be empty."));
        return;
    }
    if (pageType.isEmpty()) {
        answerError(QStringLiteral("page type can not be empty."));
        return;
    }
    // The query takes in all arguments, pluginName and pageType included. Both are non-empty at
    // this point, so an empty query means refused text and not a call without arguments.
    const QString query = pluginPageQuery(args);
    // An "&" or "=" inside a value would hand the page keys it never sent.
    if (query.isEmpty()) {
        KFabroLog::instance()->log(
            QStringLiteral("KFabroJsUtilHandler::openTavroPluginPage refused: query text"),
            KFabroLog::Warning);
        answerError(QStringLiteral("page query invalid."));
        return;
    }
    QPointer<KFabroJsUtilHandler> self(this);
    fabro::KPluginLoadHost::loadPlugin(
        pluginName,
        [self, pluginName, pageType, query](bool ok) {
            if (!self)
                return;
            if (ok) {
                // Hex keeps the inner "&" and "=" from being read as part of the outer "pageFrom="
                // pair: the query "a=1" is handed over as "pageFrom=613d31".
                KxApplication::OpenTavroFabroCommonPage(
                    pageType, QStringLiteral("pageFrom=") + QString::fromLatin1(query.toUtf8().toHex()));
                pushEvent(self->jsObject(), QStringLiteral("pluginloadComplete"),
                          {{QStringLiteral("name"), pluginName}});
            } else {
                pushEvent(self->jsObject(), QStringLiteral("pluginloadFailed"),
                          {{QStringLiteral("name"), pluginName}});
            }
        },
        [self, pluginName](const double &progress) {
            // The cast cuts off the fraction, so a progress of 0.456 is sent as 45.
            if (self)
                pushEvent(self->jsObject(), QStringLiteral("pluginloadProgress"),
                          {{QStringLiteral("name"), pluginName},
                           {QStringLiteral("progress"), int(progress * 100)}});
        });
}

void KFabroJsUtilHandler::creatDesktopShortCut(KxWebViewJSContext &context)
{
    const QVariantMap args = parseContextArgs(context, true);
    const QString callback = context.getValue(QStringLiteral("callback")).toString();
    QString refusal;
    // The callback name is checked first because the result of the download can reach the page
    // through that name alone.
    if (callback.isEmpty())
        refusal = QStringLiteral("callback empty");
    else if (text(args, "icon").isEmpty())
        refusal = QStringLiteral("icon empty");
    else if (text(args, "argument").isEmpty())
        refusal = QStringLiteral("argument empty");
    else if (text(args, "shortCutName").isEmpty())
        refusal = QStringLiteral("shortCutName empty");
    if (!refusal.isEmpty()) {
        setScriptCallError(context, refusal);
        return;
    }
    QPointer<KxWebViewAsynJSObject> api(jsObject());
    // Passing this as the guard drops the result once the handler is gone; the separate pointer to
    // the script object covers the page going away first.
    createDesktopShortcut(text(args, "shortCutName"), text(args, "icon"), text(args, "argument"),
                          text(args, "description"), text(args, "saveIconName"), text(args, "saveIconPath"),
                          this, [api, callback](bool ok, const QString &message) {
                              // "callstatus" says that the call itself was carried out. Whether
                              // the shortcut exists is told by "success", with the reason in
                              // "errormsg".
                              pushEvent(api, callback,
                                        {{QStringLiteral("callstatus"), QStringLiteral("ok")},
                                         {QStringLiteral("errormsg"), message},
                                         {QStringLiteral("success"), ok}});
                          });
}

void KFabroJsUtilHandler::resolveDesktopShortCut(KxWebViewJSContext &context)
{
    const QVariantMap args = parseContextArgs(context, true);
    const QString name = text(args, "shortCutName");
    const QString argument = text(args, "argument");
    if (name.isEmpty()) {
        setScriptCallError(context, QStringLiteral("shortCutName empty"));
        return;
    }
    if (argument.isEmpty()) {
        setScriptCallError(context, QStringLiteral("argument empty"));
        return;
    }
    KDesktopShortcutInfo info;
    const bool resolved = resolveDesktopShortcut(name, info);
    const QVariantMap target{{QStringLiteral("target"), info.target},
                             {QStringLiteral("targetArgument"), info.targetArgument},
                             {QStringLiteral("iconPath"), info.iconPath},
                             {QStringLiteral("iconIndex"), info.iconIndex}};
    context.reply().insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
    // Success needs both a readable entry and the same argument. If the entry starts with "/a" and
    // the page asks for "/b", success is false although targetInfo still shows "/a".
    context.reply().insert(QStringLiteral("success"), resolved && info.targetArgument == argument);
    context.reply().insert(QStringLiteral("errormsg"), info.errorText);
    context.reply().insert(QStringLiteral("targetInfo"), JsonHelper::variantMapSerialize(target));
}

void KFabroJsUtilHandler::deleteDesktopShortCut(KxWebViewJSContext &context)
{
    const QString name = text(parseContextArgs(context, true), "shortCutName");
    if (name.isEmpty()) {
        setScriptCallError(context, QStringLiteral("shortCutName empty"));
        return;
    }
    QString error;
    const bool deleted = deleteDesktopShortcut(name, error);
    context.reply().insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
    // False also covers a name for which there is no entry of ours, so deleting the same shortcut
    // twice reports success once.
    context.reply().insert(QStringLiteral("success"), deleted);
}

void KFabroJsUtilHandler::getPluginFeatureList(KxWebViewJSContext &context)
{
    const QString name = text(parseContextArgs(context, true), "pluginName");
    KPluginManager *manager = KPluginManager::getInstance();
    KPlugin *plugin = manager ? manager->getPlugin(name) : nullptr;
    // An unknown plug-in is answered within the call, in the same form as a plug-in whose features
    // could not be read: status "ok" and an empty list.
    if (!plugin) {
        context.reply().insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
        context.reply().insert(QStringLiteral("featureList"), QString());
        return;
    }
    QPointer<KxWebViewAsynJSObject> api(jsObject());
    QPointer<KPlugin> guardedPlugin(plugin);
    // The context is a reference that belongs to this call, so the later answer needs its own
    // copy.
    const KxWebViewJSContext copy = context;
    fabro::KPluginLoadHost::loadPlugin(
        name,
        [api, guardedPlugin, copy](bool ok) {
            if (!api)
                return;
            QString features;
            KPluginAttribute attribute;
            // The attributes are read after loading has succeeded. The plug-in may have been
            // destroyed meanwhile, hence the guarded pointer; if one condition fails the list
            // stays empty.
            if (ok && guardedPlugin && guardedPlugin->getLocalAttr(attribute))
                features = attribute.featureList;
            // Captures are const inside this lambda, so a second, writable copy is needed to fill
            // the reply.
            KxWebViewJSContext answer = copy;
            answer.reply().insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
            answer.reply().insert(QStringLiteral("featureList"), features);
            api->publishResult(answer);
        },
        nullptr);
}
