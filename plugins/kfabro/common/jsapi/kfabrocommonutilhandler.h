// The utility sub-handler "common.util" of the service's pages, on the host's
// utility handler; its page methods come with the apps they open.
// Thread-safety: the UI thread only.
#pragma once

#include <kxjsapiaccounthandler.h>

class KFabroCommonUtilHandler : public KxJSApiUtilHandler
{
    Q_OBJECT
public:
    KFabroCommonUtilHandler(QObject *parent, KxWebViewAsynJSObject *jsObject);
};
