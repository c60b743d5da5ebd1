// The page methods that open the resource shop and the in-app platform's pages.
#include "kfabrocommonjsapi.h"
#include "kfabrojsutilhandler.h"

#include <kfabroresourceutils.h>

#include <kxapplication.h>
#include <kxwebviewjscontext.h>

#include <QCoreApplication>

namespace {

// The common shape of the shop methods' answers; the message stays empty unless the call is
// refused.
QVariantMap shopAnswer(bool result, const QString &message)
{
    return QVariantMap{{QStringLiteral("result"), result}, {QStringLiteral("message"), message}};
}

} // namespace

// "result" and "shop" carry the same value, while the task pane has a check of its own that
// depends on this object.
void KFabroCommonJsApi::getFabroResourceShopInfo(KxWebViewJSContext &context)
{
    const bool shop = KFabroResourceUtils::canUseResourceShopPlugin();
    const bool taskPane = KFabroResourceUtils::canUseResourceShopTaskPane(this);
    setResult(context, QVariantMap{{QStringLiteral("result"), shop},
                                   {QStringLiteral("shop"), shop},
                                   {QStringLiteral("taskpane"), taskPane}});
}

void KFabroCommonJsApi::openFabroResourceShop(KxWebViewJSContext &context)
{
    const QVariantMap args = parseContextArgs(context);
    // The task pane is a separate route: it has its own availability check, gets the page's
    // arguments unchanged and doesn't ask for an "entry".
    if (args.value(QStringLiteral("type")).toString() == QLatin1String("taskpane")) {
        if (!KFabroResourceUtils::canUseResourceShopTaskPane(this)) {
            setResult(context, shopAnswer(false, QStringLiteral("taskpane cannot use")));
            return;
        }
        setResult(context, shopAnswer(KFabroResourceUtils::instance()->openResourceShopTaskPane(this, args),
                                      QString()));
        return;
    }
    if (!KFabroResourceUtils::canUseResourceShopPlugin()) {
        setResult(context, shopAnswer(false, QStringLiteral("plugin cannot use")));
        return;
    }
    const QString entry = args.value(QStringLiteral("entry")).toString();
    if (entry.isEmpty()) {
        setResult(context, shopAnswer(false, QStringLiteral("entry cannot be empty")));
        return;
    }
    // Only these named arguments go on to the shop. The page's "apptype" becomes "appType", and
    // without it the lower-cased application name is used. A page that gives just an entry gets
    // the action "home".
    QVariantMap params{
        {QStringLiteral("entry"), entry},
        {QStringLiteral("action"), args.value(QStringLiteral("action"), QStringLiteral("home")).toString()},
        {QStringLiteral("appType"), args.contains(QStringLiteral("apptype"))
                                        ? args.value(QStringLiteral("apptype")).toString()
                                        : QCoreApplication::applicationName().toLower()}};
    // Passed on only if the argument reads as "1"; a boolean true reads as "true" and has no
    // effect.
    if (args.value(QStringLiteral("forcePopupMode")).toString() == QLatin1String("1"))
        params.insert(QStringLiteral("forcePopupMode"), QStringLiteral("1"));
    // Called after the last refusal and just before opening, so a refused call doesn't trigger it.
    // The task pane route doesn't call it.
    beforeOpenFabroResourceShop();
    setResult(context, shopAnswer(KFabroResourceUtils::openResourceShop(params), QString()));
}

// Gives the page no answer. An empty action, an empty content or an unavailable platform makes the
// call do nothing.
void KFabroCommonJsApi::openFabroPageShowDetail(KxWebViewJSContext &context)
{
    const QVariantMap args = parseContextArgs(context);
    const QString action = args.value(QStringLiteral("action")).toString();
    const QString content = args.value(QStringLiteral("content")).toString();
    if (!action.isEmpty() && !content.isEmpty() && KxApplication::isTavroPlatformAvailable())
        KxApplication::OpenTavroFabroPage(action, content);
}

void KFabroCommonJsApi::openTavroPluginPage(KxWebViewJSContext &context)
{
    // The work is left to the handler registered under this prefix. If none is found, or it is of
    // another class, the cast gives null and the call does nothing.
    if (auto *util = qobject_cast<KFabroJsUtilHandler *>(findHandler(QStringLiteral("fabro.util.")).second))
        util->openTavroPluginPage(context);
}
