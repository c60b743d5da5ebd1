// KFabroCommonJsApi: the match parameters of the page's document.
#include "kfabrocommonjsapi.h"

#include "kfabroresourceutils.h"
#include "kxshapeaccess.h"

#include <jsonhelper.h>
#include <kcoreapplication.h>
#include <kxapplication.h>
#include <kxwebviewjscontext.h>
#include <vmoshapes.h>

#include <QCoreApplication>

// A failure is reported on the context itself, while the match parameters go out as serialized
// JSON through the page's named callback, so a page that gives no callback can't be answered that
// way and is refused.
void KFabroCommonJsApi::getMatchParams(KxWebViewJSContext &context)
{
    // Only the window this page lies in: another window's document is not the page's.
    KxMainWindow *window =
        KCoreApplication::instance() ? KxApplication::findRelativeMainWindowX(this) : nullptr;
    KxHeld<IKView> view;
    KxHeld<IKDocument> document;
    const QVariantMap args = parseContextArgs(context);
    const QString callback = context.getValue(QStringLiteral("callback"), QString()).toString();
    // The tests run left to right: the window is known to exist before its core window is asked,
    // and the view before its document. Each cause ends in the same error text.
    if (!window || FAILED(window->coreWindow()->get_ActiveView(view.out())) || !view ||
        FAILED(view->get_Document(document.out())) || !document || args.isEmpty() || callback.isEmpty()) {
        setScriptCallError(context, QStringLiteral("input json invalid. no args."));
        return;
    }
    // The parameters depend on the document and also on the name of the running application.
    const QVariantMap params =
        KFabroResourceUtils::getMatchParams(document.get(), QCoreApplication::applicationName());
    const QVariantMap answer{{QStringLiteral("result"), params},
                             {QStringLiteral("callstatus"), QStringLiteral("ok")}};
    callbackToJS(callback, ConvertJsonHelper::variantMapSerialize(answer), true);
}
