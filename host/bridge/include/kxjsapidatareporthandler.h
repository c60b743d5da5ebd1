// The host's base of the handlers that carry a page's statistics events
// ("common.report"); the module's handler adds the methods.
#pragma once

#include <kxwebviewjsapihandler.h>

class KHOST_API KxJSApiDataReportHandler : public KxWebViewJSApiHandler
{
    Q_OBJECT
public:
    KxJSApiDataReportHandler(QObject *parent, KxWebViewAsynJSObject *jsObject);
};
