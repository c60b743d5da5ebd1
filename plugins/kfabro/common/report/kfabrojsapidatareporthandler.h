// The pages' statistics events: the handler a page's script object registers
// as "common.report".
//
// dataWarehouseSend (page method): arguments "eventName" (text), "content"
// (a list of {"attribute", "value"}) and "prob" (1, 100 or 1000; anything else
// counts as 1); the event goes out through KFabroCommonHelper::sendDataReport.
// Events whose name holds "onlineicon" carry the device's A/B group in
// "devabtest" ("A_<experiment id>" or "B_<experiment id>").
// The reply is {"callstatus": "ok"}, or {"callstatus": "failed",
// "errormsg": "eventName is empty"}.
// Thread-safety: the UI thread.
#pragma once

#include <kxjsapidatareporthandler.h>

class KxWebViewJSContext;

class KFabroJSApiDataReportHandler : public KxJSApiDataReportHandler
{
    Q_OBJECT
public:
    KFabroJSApiDataReportHandler(QObject *parent, KxWebViewAsynJSObject *jsObject);

public slots:
    void dataWarehouseSend(KxWebViewJSContext &context);
};
