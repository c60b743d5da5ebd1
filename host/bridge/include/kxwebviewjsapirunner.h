// The page's runner (container) and the transport between it and the page.
//
// A transport carries the bridge's output to the page: the reply of each call
// and the pushes to named page functions or events. A real web view implements
// it; tests use khost::control::RecordingJsTransport. The page's calls come in
// through pageCall, which hands them to the script object.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QObject>
#include <QPointer>
#include <QString>

class KxWebViewAsynJSObject;

class KHOST_API IKxWebViewJsTransport
{
public:
    virtual ~IKxWebViewJsTransport();
    // The reply object (JSON text) of the call with that id.
    virtual void publishReply(const QString &callId, const QString &replyText) = 0;
    // A push to a page function or event; `raw`: the text is a plain string,
    // otherwise JSON.
    virtual void pushToPage(const QString &name, const QString &text, bool raw) = 0;
};

class KHOST_API KxWebViewJsApiRunner : public QObject
{
    Q_OBJECT
public:
    explicit KxWebViewJsApiRunner(QObject *parent = nullptr);
    ~KxWebViewJsApiRunner() override;

    // The transport is not owned and must outlive its use (or be reset to null).
    void setTransport(IKxWebViewJsTransport *transport) { m_transport = transport; }
    IKxWebViewJsTransport *transport() const { return m_transport; }

    // Attaches the page's script object: it takes this runner as its container
    // and its handler tree is set up (initHandlers).
    void setJsObject(KxWebViewAsynJSObject *jsObject);
    KxWebViewAsynJSObject *jsObject() const;

    // A call from the page (its JSON text); dropped without script object.
    void pageCall(const QString &callText);

private:
    IKxWebViewJsTransport *m_transport = nullptr;
    QPointer<KxWebViewAsynJSObject> m_jsObject;
};
