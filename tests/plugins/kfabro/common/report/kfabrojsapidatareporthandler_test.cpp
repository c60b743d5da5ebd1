#include <gtest/gtest.h>

#include "testsupport.h"

#include "kfabrojsapidatareporthandler.h"

#include <kdcinfo.h>
#include <khost/control.h>
#include <khost/recordingjstransport.h>
#include <ksettings.h>
#include <kxcommonjsapi.h>
#include <kxwebviewjsapirunner.h>

#include <QCryptographicHash>

namespace control = khost::control;

namespace {

// A page's script object that registers the report handler as the module's script object does.
class ReportPageApi : public vmolite::KxCommonJsApi
{
public:
    using vmolite::KxCommonJsApi::KxCommonJsApi;
    void initHandlers() override
    {
        setHandler(QStringLiteral("common.report"), new KFabroJSApiDataReportHandler(this, this));
    }
};

class DataWarehouseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        control::clearPostedEvents();
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        settings.setValue(QStringLiteral("abTestExperimentId"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
        m_runner.setTransport(&m_transport);
        m_runner.setJsObject(&m_api);
    }

    QJsonObject send(const QVariantMap &args)
    {
        const QString id = m_transport.call(&m_runner, QStringLiteral("common.report.dataWarehouseSend"), args);
        EXPECT_TRUE(testsupport::waitUntil([&] { return m_transport.replyCount(id) > 0; }));
        return m_transport.replyTo(id).object();
    }

    static QVariantMap event(const char *name, const QVariantList &content = {})
    {
        return {{QStringLiteral("eventName"), QLatin1String(name)}, {QStringLiteral("content"), content}};
    }

    static QVariantMap item(const char *attribute, const QVariant &value)
    {
        return {{QStringLiteral("attribute"), QLatin1String(attribute)}, {QStringLiteral("value"), value}};
    }

    testsupport::TemporaryRoot m_root;
    control::RecordingJsTransport m_transport;
    KxWebViewJsApiRunner m_runner;
    ReportPageApi m_api{nullptr};
};

TEST_F(DataWarehouseTest, AnEventGoesOutWithItsAttributes)
{
    const QJsonObject reply = send(event("page_click", {item("a", QStringLiteral("1")), QStringLiteral("not a map"),
                                                        QVariantMap(), item("n", 5), item("a", QStringLiteral("2"))}));
    EXPECT_EQ(reply.value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok"));
    const auto events = control::postedEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].name, QStringLiteral("page_click"));
    EXPECT_EQ(events[0].params.value(QStringLiteral("a")), QStringLiteral("2")); // the later one wins
    EXPECT_EQ(events[0].params.value(QStringLiteral("n")), QStringLiteral("5"));
    EXPECT_FALSE(events[0].params.contains(QStringLiteral("devabtest")));
    EXPECT_TRUE(events[0].params.contains(QStringLiteral("component")));
    EXPECT_EQ(events[0].first, 0u);
    EXPECT_EQ(events[0].second, 0u);
}

TEST_F(DataWarehouseTest, AnEventWithoutNameIsRefused)
{
    const QJsonObject reply = send({{QStringLiteral("content"), QVariantList{item("a", 1)}}});
    EXPECT_EQ(reply.value(QStringLiteral("callstatus")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(reply.value(QStringLiteral("errormsg")).toString(), QStringLiteral("eventName is empty"));
    EXPECT_TRUE(control::postedEvents().isEmpty());
}

TEST_F(DataWarehouseTest, SamplingIsOneHundredOrAThousandOrElseOne)
{
    struct Case
    {
        QVariant prob; // invalid: absent
        unsigned sent;
    };
    const Case cases[] = {{QVariant(), 1}, {1, 1}, {100, 100}, {1000, 1000}, {10, 1}, {0, 1}, {QStringLiteral("100"), 100}};
    for (const Case &c : cases) {
        control::clearPostedEvents();
        QVariantMap args = event("sampled");
        if (c.prob.isValid())
            args.insert(QStringLiteral("prob"), c.prob);
        send(args);
        ASSERT_EQ(control::postedEvents().size(), 1);
        EXPECT_EQ(control::postedEvents()[0].probability, c.sent) << c.prob.toString().toStdString();
    }
}

TEST_F(DataWarehouseTest, OnlineIconEventsCarryTheDevicesGroup)
{
    for (const char *hdid : {"DEVICE-A", "DEVICE-B", "DEVICE-C", "DEVICE-D"}) {
        control::clearPostedEvents();
        control::setDeviceIds(QLatin1String(hdid), QStringLiteral("MC"), QStringLiteral("1.0"));
        const int last = QCryptographicHash::hash(QByteArray(hdid), QCryptographicHash::Md5).toHex().right(2).toInt(nullptr, 16);
        send(event("res_onlineicon_show"));
        ASSERT_EQ(control::postedEvents().size(), 1);
        EXPECT_EQ(control::postedEvents()[0].params.value(QStringLiteral("devabtest")),
                  QLatin1String(last < 0x80 ? "A_" : "B_") + QStringLiteral("0123456789ABCDEF0123456789ABCDEF"))
            << hdid;
    }
    control::clearPostedEvents();
    send(event("res_OnlineIcon_show")); // the test is case-sensitive
    EXPECT_FALSE(control::postedEvents().value(0).params.contains(QStringLiteral("devabtest")));
}

} // namespace
