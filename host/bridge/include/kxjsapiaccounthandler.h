// The host's bases of two page sub-handlers: the account handler (a page's
// login and logout) and the utility handler; the modules' handlers add the
// methods.
#pragma once

#include <kxwebviewjsapihandler.h>

class KHOST_API KxJSApiAccountHandler : public KxWebViewJSApiHandler
{
    Q_OBJECT
public:
    KxJSApiAccountHandler(QObject *parent, KxWebViewAsynJSObject *jsObject);
};

class KHOST_API KxJSApiUtilHandler : public KxWebViewJSApiHandler
{
    Q_OBJECT
public:
    KxJSApiUtilHandler(QObject *parent, KxWebViewAsynJSObject *jsObject);
};
