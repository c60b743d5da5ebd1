#include "kfabrocommonutilhandler.h"

KFabroCommonUtilHandler::KFabroCommonUtilHandler(QObject *parent, KxWebViewAsynJSObject *jsObject)
    : KxJSApiUtilHandler(parent, jsObject)
{}
