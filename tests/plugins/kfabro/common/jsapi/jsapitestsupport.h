// A page's script object on the recording transport, for the script
// interface's tests.
#pragma once

#include "testsupport.h"

#include "kfabrocommonjsapi.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <khost/recordingjstransport.h>
#include <kxwebviewjsapirunner.h>

#include <gtest/gtest.h>

#include <QJsonObject>

#include <memory>

// Tests derive from this to talk to the script object as a page does, with calls and answers
// passing through a transport that records them.
class JsApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        khost::control::resetHostState();
        m_app.reset(new KCoreApplication);
        m_runner.setTransport(&m_transport);
        m_api.reset(new KFabroCommonJsApi(&m_runner, nullptr));
        // The runner gets a bare pointer; m_api keeps the ownership.
        m_runner.setJsObject(m_api.get());
    }
    void TearDown() override
    {
        // The script object goes while the application still exists.
        m_api.reset();
        m_app.reset();
    }

    // Calls a page method and waits for its (first) answer.
    QJsonObject call(const QString &method, const QVariantMap &params = QVariantMap(),
                     const QString &callback = QString())
    {
        const QString id = m_transport.call(&m_runner, method, params, callback);
        // A timeout marks the test failed but lets it run on, since ASSERT macros cannot be used
        // in a function that returns a value.
        EXPECT_TRUE(testsupport::waitUntil([&] { return m_transport.replyCount(id) > 0; })) << method.toStdString();
        return m_transport.replyTo(id).object();
    }
    // For methods that answer in an envelope; a reply without a "result" entry gives an undefined
    // value.
    QJsonValue result(const QString &method, const QVariantMap &params = QVariantMap())
    {
        const QJsonObject reply = call(method, params);
        EXPECT_EQ(reply.value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok")) << method.toStdString();
        return reply.value(QStringLiteral("result"));
    }

    // Declared first, so it outlives the members below.
    testsupport::TemporaryRoot m_root;
    std::unique_ptr<KCoreApplication> m_app;
    khost::control::RecordingJsTransport m_transport;
    KxWebViewJsApiRunner m_runner;
    std::unique_ptr<KFabroCommonJsApi> m_api;
};
