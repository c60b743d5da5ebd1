// The utility sub-handler "common.util" of the service's pages, on the host's
// utility handler: whether a host app can be opened, and opening it.
//
// openApp hands the app runner an argument list (the page's "cmdLine" split
// as a command line is, never given to a shell) and only for an app the
// host's app manager knows and reports usable.
// Thread-safety: the UI thread only.
#pragma once

#include <kxjsapiaccounthandler.h>

class KFabroCommonUtilHandler : public KxJSApiUtilHandler
{
    Q_OBJECT
public:
    KFabroCommonUtilHandler(QObject *parent, KxWebViewAsynJSObject *jsObject);

public slots:
    void canOpenApp(KxWebViewJSContext &context);
    void openApp(KxWebViewJSContext &context);
};
