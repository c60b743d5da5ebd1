#include "kxfabrojsapiaccounthandler.h"

#include <kxcommonjsapi.h>

KxFabroJSApiAccountHandler::KxFabroJSApiAccountHandler(QObject *parent, KxWebViewAsynJSObject *jsObject)
    : KxJSApiAccountHandler(parent, jsObject)
{}

void KxFabroJSApiAccountHandler::login(KxWebViewJSContext &context)
{
    if (auto *api = qobject_cast<vmolite::KxCommonJsApi *>(jsObject()))
        api->login(context);
}

void KxFabroJSApiAccountHandler::logout(KxWebViewJSContext &context)
{
    if (auto *api = qobject_cast<vmolite::KxCommonJsApi *>(jsObject()))
        api->logout(context);
}
