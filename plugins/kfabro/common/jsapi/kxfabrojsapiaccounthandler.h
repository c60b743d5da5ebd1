// The account sub-handler of the service's pages: login and logout of the
// page's script object. Pages reach the same methods on the script object
// itself; other code knows this class by its meta-object (casts).
// Thread-safety: the UI thread only.
#pragma once

#include <kxjsapiaccounthandler.h>

class KxWebViewJSContext;

class KxFabroJSApiAccountHandler : public KxJSApiAccountHandler
{
    Q_OBJECT
public:
    KxFabroJSApiAccountHandler(QObject *parent, KxWebViewAsynJSObject *jsObject);

public slots:
    // The script object's login and logout; nothing once it is gone.
    void login(KxWebViewJSContext &context);
    void logout(KxWebViewJSContext &context);
};
