// One call of an embedded page into its script object.
//
// A call arrives as the text of a JSON object:
//   {"callId": <text>, "method": "<handler name>.<method>" or "<method>",
//    "params": <object, or the text of one>, "callback": <page function>, ...}
// Top-level members are the call's values (getValue, property); "params" is its
// argument map. The reply object collects what the method answers; the bridge
// sends it to the page when the method returns, unless the method turned the
// default publication off, and a copy of the context can answer later
// (KxWebViewAsynJSObject::publishResult). toText and parse carry a context
// across time: a rebuilt context answers the same call.
// Thread-safety: a value type; the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class KHOST_API KxWebViewJSContext
{
public:
    KxWebViewJSContext() = default;
    // Reads a call's text; an unreadable text gives a context without method.
    explicit KxWebViewJSContext(const QString &callText);

    bool isValid() const { return !method().isEmpty(); }
    QString callId() const { return m_call.value(QStringLiteral("callId")).toString(); }
    QString method() const { return m_call.value(QStringLiteral("method")).toString(); }

    // A top-level value of the call, or the default when it has none.
    QVariant getValue(const QString &name, const QVariant &defaultValue = QVariant()) const;
    // A top-level value of the call; invalid when it has none.
    QVariant property(const QString &name) const { return getValue(name); }
    // The argument map ("params" as an object, or the object its text holds).
    QVariantMap convertToMap() const;

    // What the method answers; sent as the reply of the call.
    QJsonObject &reply() { return m_reply; }
    const QJsonObject &reply() const { return m_reply; }

    // false: the bridge sends nothing when the method returns.
    void setDefaultPublishResult(bool publish) { m_defaultPublish = publish; }
    bool defaultPublishResult() const { return m_defaultPublish; }

    // The call and its reply as text, and back; parse answers false (and
    // leaves the context unchanged) for a text that is no stored context.
    QString toText() const;
    bool parse(const QString &text);

private:
    QJsonObject m_call;
    QJsonObject m_reply;
    bool m_defaultPublish = true;
};
