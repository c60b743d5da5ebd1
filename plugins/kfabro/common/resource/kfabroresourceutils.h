// The process-wide utility object of the resource service's document side:
// the resource shop's plug-in settings and what the pages and service windows
// share about the open document.
// Thread-safety: the UI thread.
#pragma once

#include <windows.h>

#include <QObject>
#include <QString>
#include <QVariantMap>

class KxMainWindow;
class IKDocument;
struct QirContentRecord;
struct VypContentRecord;
struct ZolqContentRecord;

class KFabroResourceUtils : public QObject
{
    Q_OBJECT

public:
    // Made on first use, without parent; lives until the process ends.
    static KFabroResourceUtils *instance();

    // Merges {key: {"displayMarkEncrypt": value}} into the "internal" (or,
    // with external, the "external") part of the plug-in setting
    // "kfabroresourceshop"/"displayMarkEncrypt", plain base64 of the JSON
    // object. An empty key changes nothing; a stored value that does not
    // decode to an object starts again from an empty one.
    static void saveDisplayMarks(const QString &key, const QString &value, bool external);

    // ---- Opening the resource shop ----
    // The shop is the host app "fabroresourceshop" of the resource plug-in
    // "kfabroresource", or that plug-in's task pane "TpFabroResourceShop" of a
    // main window. An open parameter "mode" of "silent" opens nothing that
    // shows; "forcePopupMode" (its presence alone) always opens the app.

    // Whether the plug-in is found and the host's app manager knows the app.
    static bool canUseResourceShopPlugin();
    // Whether the main window of `context` has the plug-in available and an
    // enabled command "TpFabroResourceShop".
    static bool canUseResourceShopTaskPane(QObject *context);
    // Opens the shop as the setting "kfabroresourceshop"/"mode" says (1: the
    // task pane of the current main window, else the app); `params` gets the
    // "appType" and "action" sent. True when the open was started.
    static bool openResourceShop(QVariantMap &params);
    // Opens the task pane of the main window of `context`, loading the plug-in
    // first when its library is not installed: then false now, and the pane
    // opens when the load succeeds (with "bPluginLoadSuccess" true) while
    // this object and the window still live.
    bool openResourceShopTaskPane(QObject *context, const QVariantMap &params);
    // Queues "onOpenTpbyAction"(params) on the pane's command of `window`;
    // true when the call was accepted.
    static bool openTaskPaneWithParams(KxMainWindow *window, const QVariantMap &params);

    // ---- The open document ----

    // What recommended pictures are matched against: "colors", the dominant
    // colours of the document's current page rendered at 200 by 200 pixels
    // (when the host's picture mixer renders it), and "words", the text
    // features of the running application's collector ({"text_features":
    // [...]} encrypted for the service, rsaAesEncryptPayload, as compact
    // JSON). An empty map without document or while it is not available;
    // either key is missing when its part gives nothing. `appName` is
    // compared ignoring case. Only counts are logged, never the texts.
    static QVariantMap getMatchParams(IKDocument *document, const QString &appName);
    // The text-feature JSON of a collector's record: one object in an array,
    // {"docNames": [...], "title": [...], "content": [...]}; an item that is
    // no JSON object becomes {}.
    static QString zolqContentToJson(const ZolqContentRecord &record);
    static QString vypContentToJson(const VypContentRecord &record);
    static QString qirContentToJson(const QirContentRecord &record);
    // Whether the document has a view; in the word processor also whether
    // that view reports itself ready (its state value 1).
    static bool isDocumentAvailable(IUnknown *document);
    // createUniqueTempFolder(): a new private folder below the temporary one.
    static QString createUniqueTempDir();

private:
    KFabroResourceUtils() = default;
};
