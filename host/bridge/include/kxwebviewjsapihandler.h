// A node of an embedded page's handler tree.
//
// The page reaches a handler's slots by the handler's registered name, a point
// and the method name ("common.report.dataWarehouseSend"); the script object at
// the root answers bare method names. A page method is a slot of the handler's
// meta-object taking one `KxWebViewJSContext &`; nothing else can be called.
// Handlers registered with setHandler are held by guarded pointers: one that is
// deleted simply stops being found.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class KxWebViewAsynJSObject;
class KxWebViewJSContext;
class KxWebViewJsApiRunner;

class KHOST_API KxWebViewJSApiHandler : public QObject
{
    Q_OBJECT
public:
    KxWebViewJSApiHandler(QObject *parent, KxWebViewAsynJSObject *jsObject);
    ~KxWebViewJSApiHandler() override;

    // Registers the sub-handlers of this node; called once by the bridge before
    // the page's first call. The base registers none.
    virtual void initHandlers();

    // Makes `handler` answer the calls "<name>.<method>"; a later handler of the
    // same name replaces the earlier one. A null handler removes the name.
    void setHandler(const QString &name, KxWebViewJSApiHandler *handler);
    // The handler of a full method name and the method name left for it: the
    // longest registered "<name>." prefix wins, searched down the tree; without
    // one, this node and the whole name.
    QPair<QString, KxWebViewJSApiHandler *> findHandler(const QString &fullName);
    // Whether every registered handler still lives.
    bool isHandlersValid() const;

    // Calls the slot `method(KxWebViewJSContext&)` of this object; false when
    // there is none. `force` is accepted for the host's callers and changes nothing.
    virtual bool handleMethod(const QString &method, KxWebViewJSContext &context, bool force);

    // The call's argument map; with `parseText`, a "params" text is read as JSON.
    // Empty when the call has none.
    static QVariantMap parseContextArgs(const KxWebViewJSContext &context, bool parseText = true);

    // The page's script object; null once it is gone.
    KxWebViewAsynJSObject *jsObject() const;
    // The page's runner (container); null without script object or runner.
    KxWebViewJsApiRunner *container() const;

protected:
    void setJsObject(KxWebViewAsynJSObject *jsObject);

private:
    QPointer<KxWebViewAsynJSObject> m_jsObject;
    QMap<QString, QPointer<KxWebViewJSApiHandler>> m_handlers;
};
