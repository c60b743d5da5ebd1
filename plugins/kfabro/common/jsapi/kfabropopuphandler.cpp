/*
 * Passes a page's switch requests on to one shared helper object, after finding the main window
 * they apply to and dropping requests that lack a window or a needed text.
 */
#include "kfabropopuphandler.h"

#include "kfabropopuphelper.h"

#include <kxapplication.h>
#include <kxwebviewjscontext.h>

// Built at the first call and kept until the process ends, so callers share its state and must not
// delete the pointer.
KFabroPopupHelper *KFabroPopupHelper::instance()
{
    static KFabroPopupHelper helper;
    return &helper;
}

KFabroPopupHandler::KFabroPopupHandler(QObject *parent, KxWebViewAsynJSObject *jsObject)
    : KxWebViewJSApiHandler(parent, jsObject)
{}

KxMainWindow *KFabroPopupHandler::mainWindow() const
{
    // With several windows open, the current one need not be the one showing this page, so the
    // handler's own window is tried first.
    if (KxMainWindow *window = KxApplication::findRelativeMainWindowX(this))
        return window;
    return KxApplication::currentMainWindow();
}

void KFabroPopupHandler::switchProcess(KxWebViewJSContext &context)
{
    const QVariantMap args = parseContextArgs(context, true);
    const QString processName = args.value(QStringLiteral("processName")).toString();
    const QString commandId = args.value(QStringLiteral("cmdId")).toString();
    KxMainWindow *window = mainWindow();
    if (!window || processName.isEmpty() || commandId.isEmpty())
        return;
    KFabroPopupHelper::instance()->switchProcess(window, commandId, processName);
}

void KFabroPopupHandler::canShowSwitchProces(KxWebViewJSContext &context)
{
    context.reply().insert(QStringLiteral("result"), KFabroPopupHelper::instance()->canShowSwitchProcess());
}

void KFabroPopupHandler::disableSwitchProces(KxWebViewJSContext &context)
{
    const QString commandId = parseContextArgs(context, true).value(QStringLiteral("cmdId")).toString();
    KxMainWindow *window = mainWindow();
    if (!window || commandId.isEmpty())
        return;
    KFabroPopupHelper::instance()->disableSwitchProcess(window, commandId);
}
