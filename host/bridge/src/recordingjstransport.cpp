/*
 * Plays the page's side of the bridge in memory: call() sends a JSON call into a runner, and the
 * replies and pushes that come back are kept in order of arrival. The object delivers calls from
 * the event loop, so replyTo finds an answer only after that loop has run.
 */
#include <khost/recordingjstransport.h>

#include <jsonhelper.h>

#include <QJsonDocument>

namespace khost {
namespace control {

namespace {

QJsonObject objectOf(const QString &text)
{
    const QJsonDocument document = JsonHelper::parseDocument(text.toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

} // namespace

QJsonObject RecordingJsTransport::Reply::object() const
{
    return objectOf(text);
}

QJsonObject RecordingJsTransport::Push::object() const
{
    // A raw push is not taken for JSON, so it has no object form.
    return raw ? QJsonObject() : objectOf(text);
}

void RecordingJsTransport::publishReply(const QString &callId, const QString &replyText)
{
    m_replies.append({callId, replyText});
}

void RecordingJsTransport::pushToPage(const QString &name, const QString &text, bool raw)
{
    m_pushes.append({name, text, raw});
}

QString RecordingJsTransport::call(KxWebViewJsApiRunner *runner, const QString &method,
                                   const QVariantMap &params, const QString &callback)
{
    // The id is used up even without a runner; that id then never gets a reply.
    const QString callId = QString::number(m_nextCallId++);
    QJsonObject call{{QStringLiteral("callId"), callId},
                     {QStringLiteral("method"), method},
                     {QStringLiteral("params"), QJsonObject::fromVariantMap(params)}};
    if (!callback.isEmpty())
        call.insert(QStringLiteral("callback"), callback);
    if (runner)
        runner->pageCall(QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact)));
    return callId;
}

RecordingJsTransport::Reply RecordingJsTransport::replyTo(const QString &callId) const
{
    // The first reply with the id wins, and an empty Reply means none has come; replyCount tells
    // whether there were several.
    for (const Reply &reply : m_replies) {
        if (reply.callId == callId)
            return reply;
    }
    return Reply();
}

int RecordingJsTransport::replyCount(const QString &callId) const
{
    int count = 0;
    for (const Reply &reply : m_replies)
        count += reply.callId == callId ? 1 : 0;
    return count;
}

void RecordingJsTransport::clear()
{
    // The id counter goes on, so a late reply to an earlier call cannot pass for the answer to a
    // new one.
    m_replies.clear();
    m_pushes.clear();
}

} // namespace control
} // namespace khost
