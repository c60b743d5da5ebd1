// The popup sub-handler "common.popuphandler" of the service's pages: the
// switch offer for a small selected picture, through the process-wide
// KFabroPopupHelper. The window is the one holding the handler, else the
// current main window. Nothing is reported: a call without window or with an
// empty text does nothing, and the page gets the bridge's default answer.
// Thread-safety: the UI thread only.
#pragma once

#include <kxwebviewjsapihandler.h>

class KxMainWindow;

class KFabroPopupHandler : public KxWebViewJSApiHandler
{
    Q_OBJECT
public:
    KFabroPopupHandler(QObject *parent, KxWebViewAsynJSObject *jsObject);

public slots:
    // "processName", "cmdId": hands the switch to the window's command.
    void switchProcess(KxWebViewJSContext &context);
    // "result": whether the offer may show for the selection.
    void canShowSwitchProces(KxWebViewJSContext &context);
    // "cmdId": the user turned the offer down for the selected picture.
    void disableSwitchProces(KxWebViewJSContext &context);

private:
    KxMainWindow *mainWindow() const;
};
