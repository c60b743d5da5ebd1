// The pages' hover previews: the sub-handler "common.hoverhandler" of a
// page's script object and the process-wide manager of one preview object
// per resource kind.
//
// A show or status call passes only while a document is open and the page's
// main window is the current one ("no active", "no current active"); a hide
// works from any window. The kind comes from "resType" through the one table
// of kinds, "groupshape" shown as "pictures"; a kind without preview class
// answers nothing.
//
// Lifetimes: the manager lives until the module ends (its static goes at
// unload, or the application's quit comes first): its previews, and with
// them the popups that have no parent window, go with it.
// Thread-safety: the UI thread.
#pragma once

#include "ifabrohoverpreviewfunc.h"

#include <kxwebviewjsapihandler.h>

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class KxWebViewJSContext;

class KxHoverPreviewHandler : public KxWebViewJSApiHandler
{
    Q_OBJECT
public:
    KxHoverPreviewHandler(QObject *parent, KxWebViewAsynJSObject *jsObject);

    // The widget the page's script object was made for, while it lives.
    virtual QWidget *relativeWidget() const;
    // The page widget's mode; -1 when the page is not in a page widget.
    virtual int pageMode() const;

    // Empty when a preview may be shown now, else the reason.
    QString windowCheck() const;

public slots:
    virtual void showHoverPreview(KxWebViewJSContext &context);
    virtual void hideHoverPreview(KxWebViewJSContext &context);
    virtual void getHoverPreviewStatus(KxWebViewJSContext &context);

private:
    // The preview of the call's "resType"; null for a kind without class.
    IFabroHoverPreviewFunc *previewOf(const KxWebViewJSContext &context) const;
};

class KxHoverPreviewMgr : public QObject
{
public:
    static KxHoverPreviewMgr *instance();
    ~KxHoverPreviewMgr() override;

    // The preview of a kind, made on first request; null without a class.
    IFabroHoverPreviewFunc *getPreview(int kind);
    // The kinds made so far (decimal keys).
    QList<QString> previewKeys() const { return m_previews.keys(); }

private:
    KxHoverPreviewMgr();
    void release();

    QMap<QString, IFabroHoverPreviewFunc *> m_previews;
};
