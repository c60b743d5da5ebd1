/*
 * Takes the texts of a web page's calls, queues them, runs them one by one from the event loop and
 * hands a JSON reply for each to the transport. A call comes in through the runner's pageCall,
 * waits in the queue, is routed by findHandler and run by doCallFunction, and its reply leaves
 * through publishResult. Runner and JS object must be linked through setJsObject first: without an
 * object pageCall does nothing, and without a runner or transport replies and pushes are dropped.
 */
#include <kxjsapieventhandler.h>
#include <kxwebviewasynjsobject.h>
#include <kxwebviewjsapirunner.h>
#include <kxwebviewjscontext.h>

#include <QJsonDocument>
#include <QTimer>

namespace {

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

KxWebViewAsynJSObject::KxWebViewAsynJSObject(KxWebViewJsApiRunner *runner, QObject *parent)
    : KxWebViewJSApiHandler(parent, nullptr), m_runner(runner)
{
    // The root of the handler tree is its own JS object, so jsObject() and container() work here
    // as they do in a handler below it.
    setJsObject(this);
}

KxWebViewAsynJSObject::~KxWebViewAsynJSObject() = default;

void KxWebViewAsynJSObject::setWebViewContainer(KxWebViewJsApiRunner *runner)
{
    m_runner = runner;
}

KxWebViewJsApiRunner *KxWebViewAsynJSObject::webViewContainer() const
{
    return m_runner.data();
}

void KxWebViewAsynJSObject::fromJSAsynCall(const QString &callText)
{
    queueJSAsynCall(callText, false);
}

void KxWebViewAsynJSObject::fromJSAsynCallBase64(const QString &base64Text)
{
    queueJSAsynCall(base64Text, true);
}

void KxWebViewAsynJSObject::queueJSAsynCall(const QString &callText, bool isBase64)
{
    // A damaged Base64 text is not rejected here: whatever it decodes to is queued and judged by
    // isValid() at delivery.
    const QString text = isBase64 ? QString::fromUtf8(QByteArray::fromBase64(callText.toLatin1())) : callText;
    m_queuedCalls.append(text);
    // Only the call that makes the queue non-empty starts a timer, since one delivery drains the
    // whole queue. A slot that queues a call while the queue is empty starts one more timer; if
    // the running loop has already taken that call, the timer finds nothing to do.
    if (m_queuedCalls.size() == 1)
        QTimer::singleShot(0, this, &KxWebViewAsynJSObject::deliverQueuedCalls);
}

void KxWebViewAsynJSObject::deliverQueuedCalls()
{
    QPointer<KxWebViewAsynJSObject> self(this);
    // self is tested first because a slot may have deleted this object, and m_queuedCalls with it.
    while (self && !m_queuedCalls.isEmpty()) {
        // The call leaves the queue before it runs, so a slot that spins a nested event loop
        // cannot have it delivered twice.
        KxWebViewJSContext context(m_queuedCalls.takeFirst());
        // An invalid call is dropped without a reply.
        if (!context.isValid())
            continue;
        const QPair<QString, KxWebViewJSApiHandler *> target = findHandler(context.method());
        doCallFunction(target.first, context, target.second);
    }
}

void KxWebViewAsynJSObject::doCallFunction(const QString &method, KxWebViewJSContext &context,
                                           KxWebViewJSApiHandler *handler)
{
    // A slot may delete its own handler or this object; both are re-checked after it.
    QPointer<KxWebViewAsynJSObject> self(this);
    const bool handled = handler && handler->handleMethod(method, context, true);
    if (!self)
        return;
    if (!handled) {
        // Replaces whatever the reply held. The text names the full method as the page sent it,
        // not the remainder left after routing.
        context.reply() = QJsonObject{
            {QStringLiteral("callstatus"), QStringLiteral("error")},
            {QStringLiteral("errormsg"), QStringLiteral("method not found: ") + context.method()}};
        publishResult(context);
        return;
    }
    // The reply goes out as the slot left it, unless default publishing is off for this context.
    if (context.defaultPublishResult())
        publishResult(context);
}

bool KxWebViewAsynJSObject::handleMethod(const QString &method, KxWebViewJSContext &context, bool force)
{
    return KxWebViewJSApiHandler::handleMethod(method, context, force);
}

void KxWebViewAsynJSObject::callbackToJS(const QString &name, const QString &jsonText, bool)
{
    IKxWebViewJsTransport *transport = m_runner ? m_runner->transport() : nullptr;
    // The last argument tells the transport whether the text is raw; here it is JSON. A push
    // without a name is dropped.
    if (transport && !name.isEmpty())
        transport->pushToPage(name, jsonText, false);
}

void KxWebViewAsynJSObject::callbackToJSRaw(const QString &name, const QString &text, bool)
{
    IKxWebViewJsTransport *transport = m_runner ? m_runner->transport() : nullptr;
    if (transport && !name.isEmpty())
        transport->pushToPage(name, text, true);
}

KxJSApiEventHandler *KxWebViewAsynJSObject::eventHandler()
{
    // Created at the first request; later requests get the same handler.
    if (!m_eventHandler)
        m_eventHandler = new KxJSApiEventHandler(this);
    return m_eventHandler;
}

void KxWebViewAsynJSObject::publishResult(const KxWebViewJSContext &context)
{
    IKxWebViewJsTransport *transport = m_runner ? m_runner->transport() : nullptr;
    if (transport)
        transport->publishReply(context.callId(), jsonText(context.reply()));
}

IKxWebViewJsTransport::~IKxWebViewJsTransport() = default;

KxWebViewJsApiRunner::KxWebViewJsApiRunner(QObject *parent) : QObject(parent) {}

KxWebViewJsApiRunner::~KxWebViewJsApiRunner() = default;

void KxWebViewJsApiRunner::setJsObject(KxWebViewAsynJSObject *jsObject)
{
    m_jsObject = jsObject;
    if (!jsObject)
        return;
    // The runner is set before initHandlers, so that handlers set up there can already reach it
    // through container().
    jsObject->setWebViewContainer(this);
    jsObject->initHandlers();
}

KxWebViewAsynJSObject *KxWebViewJsApiRunner::jsObject() const
{
    return m_jsObject.data();
}

void KxWebViewJsApiRunner::pageCall(const QString &callText)
{
    if (m_jsObject)
        m_jsObject->fromJSAsynCall(callText);
}
