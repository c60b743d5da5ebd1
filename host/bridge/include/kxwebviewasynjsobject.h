// The script object of an embedded page: it receives the page's calls and
// pushes to the page.
//
// How a call travels: the page's transport hands the call's text to
// fromJSAsynCall (or its base64 form); the call is queued and delivered on a
// later turn of the event loop, calls in arrival order; doCallFunction finds the
// handler (findHandler), calls its slot (handleMethod) and then sends the
// context's reply object to the page, unless the slot turned default publishing
// off. A call of a name that no slot answers is answered with
// {"callstatus": "error", "errormsg": "method not found: <name>"}.
// Pushes (callbackToJS, callbackToJSRaw) and late answers (publishResult) go out
// through the runner's transport at once; without a runner or transport they
// are dropped.
// Thread-safety: the UI thread.
#pragma once

#include <kxwebviewjsapihandler.h>

#include <QPointer>
#include <QStringList>

class KxJSApiEventHandler;

class KHOST_API KxWebViewAsynJSObject : public KxWebViewJSApiHandler
{
    Q_OBJECT
public:
    explicit KxWebViewAsynJSObject(KxWebViewJsApiRunner *runner, QObject *parent = nullptr);
    ~KxWebViewAsynJSObject() override;

    void setWebViewContainer(KxWebViewJsApiRunner *runner);
    KxWebViewJsApiRunner *webViewContainer() const;

    // Entry of the page's calls: the call's JSON text, or its base64 (UTF-8).
    void fromJSAsynCall(const QString &callText);
    void fromJSAsynCallBase64(const QString &base64Text);
    // Queues a call for delivery from the event loop; `isBase64` as above.
    void queueJSAsynCall(const QString &callText, bool isBase64);
    // Calls the method on the handler and publishes the reply (see above).
    void doCallFunction(const QString &method, KxWebViewJSContext &context, KxWebViewJSApiHandler *handler);

    bool handleMethod(const QString &method, KxWebViewJSContext &context, bool force) override;

    // Delivers the text (the JSON text of an envelope, or any JSON value) to
    // the page function or event of that name. `async` is accepted for the
    // host's callers; delivery is always immediate.
    virtual void callbackToJS(const QString &name, const QString &jsonText, bool async);
    // The same, the text going to the page as a plain string.
    virtual void callbackToJSRaw(const QString &name, const QString &text, bool async);
    // Answers the call of that context with its reply object.
    void publishResult(const KxWebViewJSContext &context);
    // The object's event handler (a child, made on first use); never null.
    KxJSApiEventHandler *eventHandler();

private slots:
    void deliverQueuedCalls();

private:
    QPointer<KxWebViewJsApiRunner> m_runner;
    QStringList m_queuedCalls;
    KxJSApiEventHandler *m_eventHandler = nullptr;
};
