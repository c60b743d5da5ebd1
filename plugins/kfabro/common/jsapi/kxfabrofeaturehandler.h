// The sub-handler "common.fabrofeature" of the service's pages: the panes of
// the resource-process features ask what the selection supports, fetch a
// feature's information, open a feature pane, report the use of a feature and
// forward changes of their open modules.
//
// A forwarded information call whose target the script object has not is
// answered as the bridge answers an unknown name ("method not found: <name>",
// publishing on), so the page is never left waiting.
// Thread-safety: the UI thread only.
#pragma once

#include <kxwebviewjsapihandler.h>

class KxFabroFeatureHandler : public KxWebViewJSApiHandler
{
    Q_OBJECT
public:
    // `jsObject` is the page's script object: the parent and the target of
    // the forwarded calls and of moduleItemsChange.
    KxFabroFeatureHandler(QObject *parent, KxWebViewAsynJSObject *jsObject);

public slots:
    // result: the dynamic property "klmInfo" (a map; empty when not set).
    void getKLMInfo(KxWebViewJSContext &context);
    // result: {"type", "shapeId", "diagramId", "shapeCount", "fabrofeatures"}
    // of the current main window's selection.
    void getFabroShapeSupportInfo(KxWebViewJSContext &context);
    // "type" creativecrop, partialzoom, placingpicture or picturemask: the
    // script object's method of that feature answers; any other: the core
    // library's map.
    void getFabroFeatureInfoMap(KxWebViewJSContext &context);
    // result: {"canOpen", "canFeatureAssociate"} for "pluginName".
    void canOpenFabroFeature(KxWebViewJSContext &context);
    // Opens the feature pane of "klmInfo" ("setQhTpFeatureModeOn" true unless
    // given), then tells the script object's tree with event 0x8001.
    void openFabroFeature(KxWebViewJSContext &context);
    // The statistics event "fabro_infeature_use" of "klmInfo" with its "klm" text.
    void reportResourceUse(KxWebViewJSContext &context);
    // Hands "openModules" (split at ",", empty parts kept) to the script
    // object's moduleItmesChanged, when it has one.
    void moduleItemsChange(KxWebViewJSContext &context);

private:
    QObject *m_jsApi;
};
