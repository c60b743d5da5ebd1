/*
 * Keeps one page call and its reply as JSON objects, reads values and parameters out of the call,
 * and turns the whole state into text and back. toText and parse must agree on the three keys they
 * use.
 */
#include <kxwebviewjscontext.h>

#include <jsonhelper.h>

#include <QJsonDocument>

namespace {

// Text that is no JSON object gives an empty object, so damaged and empty input look alike to the
// callers.
QJsonObject objectOf(const QString &text)
{
    const QJsonDocument document = JsonHelper::parseDocument(text.toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

} // namespace

KxWebViewJSContext::KxWebViewJSContext(const QString &callText) : m_call(objectOf(callText)) {}

QVariant KxWebViewJSContext::getValue(const QString &name, const QVariant &defaultValue) const
{
    // A name present with JSON null counts as found and does not give the default.
    const auto it = m_call.constFind(name);
    return it == m_call.constEnd() ? defaultValue : it.value().toVariant();
}

QVariantMap KxWebViewJSContext::convertToMap() const
{
    const QJsonValue params = m_call.value(QStringLiteral("params"));
    if (params.isObject())
        return params.toObject().toVariantMap();
    // Parameters may also come as a text that itself holds a JSON object.
    if (params.isString())
        return objectOf(params.toString()).toVariantMap();
    return QVariantMap();
}

QString KxWebViewJSContext::toText() const
{
    QJsonObject stored;
    stored.insert(QStringLiteral("call"), m_call);
    stored.insert(QStringLiteral("reply"), m_reply);
    stored.insert(QStringLiteral("defaultPublish"), m_defaultPublish);
    return QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact));
}

bool KxWebViewJSContext::parse(const QString &text)
{
    const QJsonObject stored = objectOf(text);
    // Checked before the first assignment, so a failed parse leaves the context as it was.
    if (!stored.value(QStringLiteral("call")).isObject())
        return false;
    m_call = stored.value(QStringLiteral("call")).toObject();
    m_reply = stored.value(QStringLiteral("reply")).toObject();
    m_defaultPublish = stored.value(QStringLiteral("defaultPublish")).toBool(true);
    return true;
}
