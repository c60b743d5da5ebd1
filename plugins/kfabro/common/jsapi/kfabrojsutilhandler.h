// The utility sub-handler "fabro.util" of the service's pages: plug-in pages
// of the in-app platform opened after their plug-in has loaded, desktop
// shortcuts (kfabrodesktopshortcuts.h) and a plug-in's feature list.
//
// Later answers (load progress and outcome, a created shortcut, the feature
// list) hold guarded pointers to this handler or the script object and are
// dropped once it is gone.
// Thread-safety: the UI thread.
#pragma once

#include <kxwebviewjsapihandler.h>

class KFabroJsUtilHandler : public KxWebViewJSApiHandler
{
    Q_OBJECT
public:
    KFabroJsUtilHandler(QObject *parent, KxWebViewAsynJSObject *jsObject);

    // The page query of openTavroPluginPage: "key=value" pairs in key order
    // joined by "&", unescaped: the receiving page reads it as it is. Empty
    // when a key or value holds "&", "=" or a control character.
    static QString pluginPageQuery(const QVariantMap &args);

public slots:
    void openTavroPluginPage(KxWebViewJSContext &context);
    virtual void creatDesktopShortCut(KxWebViewJSContext &context);
    virtual void resolveDesktopShortCut(KxWebViewJSContext &context);
    virtual void deleteDesktopShortCut(KxWebViewJSContext &context);
    void getPluginFeatureList(KxWebViewJSContext &context);
};
