/*
 * Answers a page's questions about host apps and launches them. Both slots read the arguments,
 * refuse an empty app id with a script error, and then ask the app manager whether the app exists;
 * an unknown app is a normal answer with the status "false", not an error. One slot collects the
 * values of the dependency parameters the page names. The other turns the page's arguments into a
 * launch request, with an address built for web apps, and hands it to the app runner.
 */
#include "kfabrocommonutilhandler.h"

#include "kfabrocommonjsapi.h"

#include <kfabrocommonhelper.h>
#include <kxapphelpers.h>

#include <kappmgr.h>
#include <kxwebviewjscontext.h>

#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Puts the result into the reply as a JSON object beside "callstatus". That status is "ok" here
// even for an app that wasn't found, so the page must read the inner "status".
void setUtilResult(KxWebViewJSContext &context, const QVariantMap &result)
{
    context.reply().insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
    context.reply().insert(QStringLiteral("result"), QJsonObject::fromVariantMap(result));
}

// The status is the text "false", as the successful answers use the text "true"; a page comparing
// with a boolean would misread it.
QVariantMap notFound()
{
    return QVariantMap{{QStringLiteral("status"), QStringLiteral("false")},
                       {QStringLiteral("message"), QStringLiteral("plugin not found.")}};
}

} // namespace

KFabroCommonUtilHandler::KFabroCommonUtilHandler(QObject *parent, KxWebViewAsynJSObject *jsObject)
    : KxJSApiUtilHandler(parent, jsObject)
{}

void KFabroCommonUtilHandler::canOpenApp(KxWebViewJSContext &context)
{
    const QVariantMap args = parseContextArgs(context, true);
    const QString appId = args.value(QStringLiteral("appId")).toString();
    if (appId.isEmpty()) {
        setScriptCallError(context, QStringLiteral("appId can not be empty."));
        return;
    }
    if (!appExists(appId)) {
        setUtilResult(context, notFound());
        return;
    }
    // The values can come from two sources: what the app declares in its attributes, and the ini
    // file of the plug-in it names.
    const QString pluginName = getAppStringAttr(appId, QStringLiteral("pluginName"));
    const QVariantMap declared = getAppVariantAttr(appId, QStringLiteral("pluginDependParams")).toMap();
    // addonExists refuses a plug-in name that is not one path component.
    const bool hasAddon = !pluginName.isEmpty() && addonExists(pluginName);
    QVariantMap values;
    // Only the names the page lists are answered. A name that has no declared value and no add-on
    // to ask is left out of the reply.
    for (const QVariant &entry : args.value(QStringLiteral("dependParams")).toList()) {
        const QString name = entry.toString();
        const QString value = declared.value(name).toString();
        if (!value.isEmpty())
            values.insert(name, value);
        // The add-on's flag is written last and replaces a declared value of the same name. If
        // "beta" is declared as "x" and the flag is off, the page gets "0".
        if (hasAddon) {
            const bool on = KFabroCommonHelper::instance()->readPluginAppIniFlag(pluginName, name, false,
                                                                                 QStringLiteral("./cfg.ini"));
            values.insert(name, on ? QStringLiteral("1") : QStringLiteral("0"));
        }
    }
    setUtilResult(context, QVariantMap{{QStringLiteral("status"), QStringLiteral("true")},
                                       {QStringLiteral("dependParams"), values}});
}

// The id, the source and the app's existence are checked in that order before anything is built,
// so a refused call launches nothing.
void KFabroCommonUtilHandler::openApp(KxWebViewJSContext &context)
{
    const QVariantMap args = parseContextArgs(context, true);
    const QString appId = args.value(QStringLiteral("appId")).toString();
    const QString source = args.value(QStringLiteral("src")).toString();
    if (appId.isEmpty()) {
        setScriptCallError(context, QStringLiteral("appId can not be empty."));
        return;
    }
    if (source.isEmpty()) {
        setScriptCallError(context, QStringLiteral("src can not be empty."));
        return;
    }
    if (!appExists(appId)) {
        setUtilResult(context, notFound());
        return;
    }
    const QVariantMap appParams = args.value(QStringLiteral("appParams")).toMap();
    QVariantMap params;
    // Entries with an empty key are dropped; the others are passed on with their values unchanged.
    for (auto it = appParams.cbegin(); it != appParams.cend(); ++it) {
        if (!it.key().isEmpty())
            params.insert(it.key(), it.value());
    }
    // A missing or non-numeric entrance becomes 0. A command line of -a "b c" becomes two
    // arguments, -a and b c, with the quotes removed.
    QVariantMap launch{
        {QStringLiteral("appId"), appId},
        {QStringLiteral("src"), source},
        {QStringLiteral("entrance"), appParams.value(QStringLiteral("entrance"), 0).toInt()},
        // The command line as the arguments it stands for: the runner passes them on one by one.
        {QStringLiteral("arguments"),
         QProcess::splitCommand(appParams.value(QStringLiteral("cmdLine")).toString())},
        {QStringLiteral("params"), params}};

    const QString webappUrl = getAppStringAttr(appId, QStringLiteral("webappUrl"));
    const QString urlParams = args.value(QStringLiteral("urlParams")).toString();
    const QVariantMap urlQueryParams = args.value(QStringLiteral("urlQueryParams")).toMap();
    // Only an app with a web address gets a "fullUrl". The text in "urlParams" is appended as it
    // stands, so it must bring its own "?" or "&", and it takes precedence over "urlQueryParams".
    if (!webappUrl.isEmpty()) {
        if (!urlParams.isEmpty()) {
            launch.insert(QStringLiteral("fullUrl"), webappUrl + urlParams);
        } else if (!urlQueryParams.isEmpty()) {
            QUrl url(webappUrl);
            QUrlQuery query(url);
            for (auto it = urlQueryParams.cbegin(); it != urlQueryParams.cend(); ++it) {
                const QString value = it.value().toString();
                // An empty value doesn't delete anything: an item of that name already in the
                // app's address stays.
                if (value.isEmpty())
                    continue;
                // Removing the old items first makes the page's value replace them instead of
                // standing beside them. With "?a=1&b=2" and a page value of 9 for "a", the query
                // becomes "?b=2&a=9".
                query.removeAllQueryItems(it.key());
                query.addQueryItem(it.key(), value);
            }
            url.setQuery(query);
            launch.insert(QStringLiteral("fullUrl"), url.toString());
        }
    }
    // The answer below reports that the request was handed over; it doesn't depend on how the
    // launch turns out.
    runApp(KAppLaunchRequest{appId, launch}, nullptr);
    setUtilResult(context, QVariantMap{{QStringLiteral("status"), QStringLiteral("true")}});
}
