// The hover preview of one resource kind: what the page's show and hide calls
// reach, and the factory that makes one preview class per kind number.
// Thread-safety: the UI thread.
#pragma once

#include <kclassfactory.h>
#include <kfabrocommonpreviewdlg.h>

#include <QObject>
#include <QString>
#include <QVariantMap>

class KxWebViewJSContext;

class IFabroHoverPreviewFunc
{
public:
    virtual ~IFabroHoverPreviewFunc() = default;
    // Finds or makes the popup of the page's main window and prepares it.
    virtual void initHoverPreviewDlg(HoverPreviewParam param) = 0;
    // The kind's parser of the page's arguments; false refuses the call, with
    // `errorMsg` set or left as it was.
    virtual bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) = 0;
    // The popup of the latest preparation while it lives, else null.
    virtual KFabroCommonPreviewDlg *previewDlg() = 0;
    // The page's show call: writes "callstatus" and "errormsg".
    virtual void show(KxWebViewJSContext &context) = 0;
    virtual void hide() = 0;
    // The page handler that asked last (guarded).
    virtual void setHandler(QObject *handler) = 0;
    virtual bool isVisible() = 0;
};

Q_DECLARE_INTERFACE(IFabroHoverPreviewFunc, "IFabroHoverPreviewFunc")

// Kind numbers in decimal ("0", "4", "12", ...) to preview classes; the
// parent of a new preview is the manager.
using KxHoverPreviewFactory = KClassFactory<IFabroHoverPreviewFunc, QString, QObject *>;
template <class Class>
using KxHoverPreviewItem = KClassFactoryItem<IFabroHoverPreviewFunc, Class, QString, QObject *>;
