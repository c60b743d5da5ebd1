#include <gtest/gtest.h>

#include "kuserinfohelper.h"
#include "kuserinfoqueryresult.h"

namespace {

using FabroTr::KUserInfoQueryResult;

QVariantMap answer(std::initializer_list<std::pair<QString, QVariant>> members)
{
    QVariantMap map;
    for (const auto &member : members)
        map.insert(member.first, member.second);
    return map;
}

TEST(KUserInfoQueryResult, AFreshRecordIsAnErrorWithoutReason)
{
    KUserInfoQueryResult record;
    record.setValue(QStringLiteral("network_error"), 5);
    record.reset();
    EXPECT_TRUE(record.allInfo().isEmpty());
    EXPECT_TRUE(record.resultMap().contains(QStringLiteral("all_info")));
    EXPECT_EQ(record.state(), 1);
    EXPECT_EQ(record.stateName(), QStringLiteral("error"));
    EXPECT_EQ(record.failReason(), QStringLiteral("empty"));
    EXPECT_TRUE(record.requestId().isEmpty());
}

TEST(KUserInfoQueryResult, TheConfigurationSurvivesAReset)
{
    KUserInfoQueryResult record;
    FabroTr::KUserInfoConfig config;
    config.clientName = QStringLiteral("client");
    config.urls = QStringList{QStringLiteral("https://a")};
    record.setConfig(config);
    record.reset();
    EXPECT_EQ(record.config().clientName, QStringLiteral("client"));
    EXPECT_EQ(record.config().urls, QStringList{QStringLiteral("https://a")});
}

TEST(KUserInfoQueryResult, StatesFollowTheAnswerAndTheLoginMark)
{
    struct Case
    {
        const char *name;
        QVariantMap allInfo;
        QVariant logined; // invalid: absent
        int state;
        const char *stateName;
    };
    const QVariant data = QVariantMap{{QStringLiteral("nick"), QStringLiteral("n")}};
    const Case cases[] = {
        {"good answer", answer({{"result", "ok"}, {"data", data}}), QVariant(), 0, "ok"},
        {"good answer, signed in", answer({{"result", "ok"}, {"data", data}}), true, 0, "ok"},
        {"signed out wins over a good answer", answer({{"result", "ok"}, {"data", data}}), false, 2, "nologin"},
        {"ok without data", answer({{"result", "ok"}}), QVariant(), 1, "error"},
        {"no_login", answer({{"result", "error"}, {"msg", "no_login"}}), QVariant(), 2, "nologin"},
        {"no_hardwar_net", answer({{"result", "error"}, {"msg", "no_hardwar_net"}}), QVariant(), 3, "noHardwareNet"},
        {"other message", answer({{"result", "error"}, {"msg", "busy"}}), QVariant(), 1, "error"},
        {"empty", QVariantMap(), QVariant(), 1, "error"},
    };
    for (const Case &c : cases) {
        KUserInfoQueryResult record;
        record.reset();
        record.setValue(QStringLiteral("all_info"), c.allInfo);
        if (c.logined.isValid())
            record.setValue(QStringLiteral("user_logined"), c.logined);
        EXPECT_EQ(record.state(), c.state) << c.name;
        EXPECT_EQ(record.stateName(), QLatin1String(c.stateName)) << c.name;
        EXPECT_EQ(FabroTr::KUserInfoHelper::HandleAllInfoState(c.allInfo),
                  c.logined.isValid() && !c.logined.toBool() ? 0 : c.state)
            << c.name;
    }
}

TEST(KUserInfoQueryResult, TheFailReasonTakesTheFirstRuleThatApplies)
{
    struct Case
    {
        const char *name;
        QVariantMap values;
        const char *reason;
    };
    const QVariantMap good{{QStringLiteral("result"), QStringLiteral("ok")},
                           {QStringLiteral("data"), 1},
                           {QStringLiteral("zolq-fabro-request-id"), QStringLiteral("rid")}};
    const QVariantMap noNet{{QStringLiteral("msg"), QStringLiteral("no_hardwar_net")}};
    const Case cases[] = {
        {"no hardware net before all else",
         {{QStringLiteral("all_info"), noNet}, {QStringLiteral("network_timeout"), true}},
         "network_no_hardware_net"},
        {"nothing parsed", {{QStringLiteral("all_info"), good}}, "empty"},
        {"time-out before error",
         {{QStringLiteral("network_timeout"), true}, {QStringLiteral("network_error"), 4}},
         "network_timeout"},
        {"network error",
         {{QStringLiteral("network_timeout"), false}, {QStringLiteral("network_error"), 99}},
         "network_error"},
        {"decryption",
         {{QStringLiteral("network_timeout"), false},
          {QStringLiteral("network_error"), 0},
          {QStringLiteral("decrypt_error"), true}},
         "decrypt_error"},
        {"the request id",
         {{QStringLiteral("all_info"), good}, {QStringLiteral("network_timeout"), false},
          {QStringLiteral("network_error"), 0}},
         "rid"},
        {"no request id", {{QStringLiteral("network_timeout"), false}, {QStringLiteral("network_error"), 0}}, ""},
    };
    for (const Case &c : cases) {
        KUserInfoQueryResult record;
        record.reset();
        for (auto it = c.values.cbegin(); it != c.values.cend(); ++it)
            record.setValue(it.key(), it.value());
        EXPECT_EQ(record.failReason(), QLatin1String(c.reason)) << c.name;
    }
}

} // namespace
