// A transport of the script bridge that records what the bridge sends to the
// page, and sends page calls in; for tests.
#pragma once

#include <khost/khostglobal.h>
#include <kxwebviewjsapirunner.h>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace khost {
namespace control {

class KHOST_API RecordingJsTransport : public IKxWebViewJsTransport
{
public:
    struct Reply
    {
        QString callId;
        QString text;
        QJsonObject object() const; // the reply as an object
    };
    struct Push
    {
        QString name;
        QString text;
        bool raw;
        QJsonObject object() const; // the text as an object (empty for raw or non-object text)
    };

    void publishReply(const QString &callId, const QString &replyText) override;
    void pushToPage(const QString &name, const QString &text, bool raw) override;

    // Sends a call as the page would and returns its id ("1", "2", ...).
    QString call(KxWebViewJsApiRunner *runner, const QString &method, const QVariantMap &params,
                 const QString &callback = QString());

    QList<Reply> replies() const { return m_replies; }
    QList<Push> pushes() const { return m_pushes; }
    // The reply of one call; an empty reply (no id) until it has come.
    Reply replyTo(const QString &callId) const;
    int replyCount(const QString &callId) const;
    void clear();

private:
    QList<Reply> m_replies;
    QList<Push> m_pushes;
    int m_nextCallId = 1;
};

} // namespace control
} // namespace khost
