// Shared set-up of the cloud proxy's tests: a host profile of the test's own,
// the host's core application with its cloud-documents client stand-in, a
// signed-in user with a special group, and a proxy whose reply receiver a test
// can answer by hand.
#pragma once

#include "moduletestsupport.h"

#include "kxcloudfileproxy.h"

#include <kcoreapplication.h>
#include <khost/control.h>

#include <gtest/gtest.h>

#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

namespace clipboardtest {

// Makes the component log under the process-wide root before a test's own
// root takes over: the log fixes its path when it is first used.
struct ComponentLogFirst
{
    ComponentLogFirst();
};

class CloudProxyTest : public ::testing::Test
{
protected:
    CloudProxyTest();
    ~CloudProxyTest() override;

    static void signIn(const QString &userId);
    // A value of the group "multiclipboard" of the host's plug-in settings.
    static void setProxySetting(const QString &key, const QVariant &value);
    static int callCount(const QString &method) { return khost::control::hoovCalls().count(method); }

    // A new proxy (the old one goes first), past its start-up refresh.
    void makeProxy();
    // The special group of the user, made on first use.
    QString specialGroup(const QString &userId = QStringLiteral("u1"));
    // A local file of the test's temporary folder.
    QString writeLocalFile(const QString &name, const QByteArray &content);

    // Delivers a reply to the last accepted call as the client would.
    template <typename Result> bool replyToLastCall(const char *slot, bool ok, const Result &result)
    {
        return replyTo(khost::control::hoovLastRequestId(), slot, ok, result);
    }
    template <typename Result>
    bool replyTo(const QString &requestId, const char *slot, bool ok, const Result &result)
    {
        if (!m_receiver)
            return false;
        return QMetaObject::invokeMethod(m_receiver, slot, Qt::DirectConnection, Q_ARG(bool, ok),
                                         Q_ARG(QString, requestId),
                                         QGenericArgument(QMetaType::typeName(qMetaTypeId<Result>()), &result));
    }

    ComponentLogFirst m_log;
    SessionRoot m_session;
    KCoreApplication m_application;
    std::unique_ptr<clpbrd::KxCloudFileProxy> m_proxy;
    QPointer<QObject> m_receiver;
    QString m_groupId;
};

} // namespace clipboardtest
