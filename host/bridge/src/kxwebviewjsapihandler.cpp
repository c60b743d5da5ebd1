/*
 * Routes a dotted method name through a tree of named handlers and runs the Qt slot that carries
 * the remaining name. findHandler strips one registered prefix per level and returns the handler
 * with the rest of the name; handleMethod then looks that rest up among the handler's slots. The
 * handlers at the end add nothing to the base but their type.
 */
#include <kxjsapiaccounthandler.h>
#include <kxjsapidatareporthandler.h>
#include <kxwebviewasynjsobject.h>
#include <kxwebviewjsapihandler.h>
#include <kxwebviewjscontext.h>

#include <QMetaMethod>

KxWebViewJSApiHandler::KxWebViewJSApiHandler(QObject *parent, KxWebViewAsynJSObject *jsObject)
    : QObject(parent), m_jsObject(jsObject)
{}

KxWebViewJSApiHandler::~KxWebViewJSApiHandler() = default;

void KxWebViewJSApiHandler::initHandlers() {}

void KxWebViewJSApiHandler::setHandler(const QString &name, KxWebViewJSApiHandler *handler)
{
    if (name.isEmpty())
        return;
    // A null handler removes the name; any other replaces the one registered before.
    if (!handler) {
        m_handlers.remove(name);
        return;
    }
    m_handlers.insert(name, handler);
}

// The longest matching prefix wins, whatever the map's order. With "account" and "account.info"
// registered, "account.info.get" goes to the second: bestName has 12 characters, so mid(13) passes
// "get" on to it.
QPair<QString, KxWebViewJSApiHandler *> KxWebViewJSApiHandler::findHandler(const QString &fullName)
{
    QString bestName;
    KxWebViewJSApiHandler *best = nullptr;
    for (auto it = m_handlers.cbegin(); it != m_handlers.cend(); ++it) {
        if (!it.value() || it.key().size() <= bestName.size())
            continue;
        // The dot is part of the comparison, so a handler "acc" does not catch "account.get".
        if (fullName.startsWith(it.key() + QLatin1Char('.')))
            bestName = it.key(), best = it.value().data();
    }
    // Without a matching prefix this handler is the target and gets the name unchanged.
    if (!best)
        return qMakePair(fullName, this);
    return best->findHandler(fullName.mid(bestName.size() + 1));
}

bool KxWebViewJSApiHandler::isHandlersValid() const
{
    for (const auto &handler : m_handlers) {
        if (!handler)
            return false;
    }
    return true;
}

bool KxWebViewJSApiHandler::handleMethod(const QString &method, KxWebViewJSContext &context, bool)
{
    if (method.isEmpty())
        return false;
    // The text must equal the normalized signature Qt stores, so a slot is found only when its one
    // parameter is KxWebViewJSContext&.
    const QByteArray signature =
        QMetaObject::normalizedSignature((method.toLatin1() + "(KxWebViewJSContext&)").constData());
    const int index = metaObject()->indexOfMethod(signature.constData());
    if (index < 0)
        return false;
    const QMetaMethod slot = metaObject()->method(index);
    // Signals and invokables have the same shape but are no page methods.
    if (slot.methodType() != QMetaMethod::Slot)
        return false;
    // The slot gets the caller's context by address and fills its reply in place. The direct call
    // ends before the context goes out of scope. False from invoke counts as a method not handled.
    return slot.invoke(this, Qt::DirectConnection, QGenericArgument("KxWebViewJSContext&", &context));
}

QVariantMap KxWebViewJSApiHandler::parseContextArgs(const KxWebViewJSContext &context, bool parseText)
{
    // With parseText false, params sent as a text give an empty map instead of being parsed as
    // JSON.
    if (!parseText && !context.getValue(QStringLiteral("params")).canConvert<QVariantMap>())
        return QVariantMap();
    return context.convertToMap();
}

KxWebViewAsynJSObject *KxWebViewJSApiHandler::jsObject() const
{
    return m_jsObject.data();
}

KxWebViewJsApiRunner *KxWebViewJSApiHandler::container() const
{
    return m_jsObject ? m_jsObject->webViewContainer() : nullptr;
}

void KxWebViewJSApiHandler::setJsObject(KxWebViewAsynJSObject *jsObject)
{
    m_jsObject = jsObject;
}

KxJSApiDataReportHandler::KxJSApiDataReportHandler(QObject *parent, KxWebViewAsynJSObject *jsObject)
    : KxWebViewJSApiHandler(parent, jsObject)
{}

KxJSApiAccountHandler::KxJSApiAccountHandler(QObject *parent, KxWebViewAsynJSObject *jsObject)
    : KxWebViewJSApiHandler(parent, jsObject)
{}

KxJSApiUtilHandler::KxJSApiUtilHandler(QObject *parent, KxWebViewAsynJSObject *jsObject)
    : KxWebViewJSApiHandler(parent, jsObject)
{}
