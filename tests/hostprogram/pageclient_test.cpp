#include "pageclient.h"

#include "listenerstandin.h"
#include "testsupport.h"

#include <kplatform/control.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

class PageClientTest : public ::testing::Test
{
protected:
    kplatform::control::SimulatedApplication program{u"zolq.exe", u"C:\\Office\\zolq.exe"};
    CopyDataInbox inbox{program};
};

QByteArray json(const QVariantMap &map)
{
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(PageClientEncoding, FollowsTheCommandTable)
{
    using E = PageClient::Encoding;
    const struct
    {
        E encoding;
        std::vector<int> commands;
    } table[] = {
        {E::None, {3, 4, 7, 24, 28, 53}},
        {E::Utf8, {6, 8, 10, 11, 15, 16, 17, 19, 20, 21, 22, 33, 34, 37, 51, 52}},
        {E::Base64, {9, 25, 26, 27, 42, 43, 44, 45, 46, 48}},
        {E::Local8Bit, {47}},
    };
    for (const auto &row : table) {
        for (int command : row.commands)
            EXPECT_EQ(PageClient::commandEncoding(command), row.encoding) << "command " << command;
    }
}

TEST(PageClientEncoding, AnswersInBase64AreUnwrapped)
{
    const QString text = QStringLiteral("{\"requestKey\":\"k\",\"folder\":\"Ber\u00e4tung\"}");
    const QByteArray base64 = text.toUtf8().toBase64();
    for (int message : {20, 21, 29, 42, 43, 45}) {
        EXPECT_TRUE(PageClient::isBase64Message(message)) << message;
        EXPECT_EQ(PageClient::decodeMessage(message, base64), text) << message;
    }
    for (int message : {5, 9, 10, 25, 46, 54}) {
        EXPECT_FALSE(PageClient::isBase64Message(message)) << message;
        EXPECT_EQ(PageClient::decodeMessage(message, text.toLocal8Bit()), text) << message;
    }
    EXPECT_EQ(PageClient::decodeBase64Text(QStringLiteral("cTM7d29yaw==")), QStringLiteral("q3;work"));
}

TEST_F(PageClientTest, WindowIsThePagesMessageWindowInItsProgram)
{
    PageClient page(inbox);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, u"DCDF7F48-842B-461A-8728-48A398E28834_kfabropage",
                            u"ThreadRunnerWindow_kfabropage"),
              page.window());
    DWORD processId = 0;
    GetWindowThreadProcessId(page.window(), &processId);
    EXPECT_EQ(processId, program.processId());
}

TEST_F(PageClientTest, CommandsReachTheListenerEncodedAsTheTableSays)
{
    ListenerStandIn listener;
    PageClient page(inbox);
    const QString request = QStringLiteral("{\"requestKey\":\"k\",\"tag\":\"\u00fcber\"}");
    const struct
    {
        int command;
        WPARAM wParam;
        QByteArray expected;
    } cases[] = {
        {9, 0, request.toUtf8().toBase64()},
        {10, 0, request.toUtf8()},
        {8, 0x1234, request.toUtf8()},
        {47, 0, request.toLocal8Bit()},
        {3, 0x42, QByteArray()},
    };
    for (const auto &c : cases)
        ASSERT_TRUE(page.send(c.command, request, c.wParam)) << c.command;
    const QList<ListenerStandIn::Command> received = listener.commands();
    ASSERT_EQ(received.size(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(received[int(i)].number, ULONG_PTR(cases[i].command));
        EXPECT_EQ(received[int(i)].bytes, cases[i].expected) << cases[i].command;
        EXPECT_EQ(received[int(i)].wParam, cases[i].wParam) << cases[i].command;
    }
}

TEST_F(PageClientTest, SendingWithoutTheAddOnFails)
{
    PageClient page(inbox);
    EXPECT_FALSE(page.send(9, QStringLiteral("{}")));
    EXPECT_FALSE(page.request(9, {}, 9, 100).has_value());
}

TEST_F(PageClientTest, MessagesAreDecodedByTheirNumber)
{
    PageClient page(inbox);
    const QByteArray folder = json({{QStringLiteral("requestKey"), QStringLiteral("k")},
                                    {QStringLiteral("folder"), QStringLiteral("Reports")}});
    ListenerStandIn::sendNow(page.window(), 42, folder.toBase64());
    ListenerStandIn::sendNow(page.window(), 5, QByteArray("0123;zolq.exe;0;"));
    ListenerStandIn::sendNow(page.window(), 54, QByteArray("{\"multiClipEnable\":true}"));
    const QList<PageMessage> messages = page.messages();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0].number, 42);
    EXPECT_EQ(messages[0].object().value(QStringLiteral("folder")).toString(), QStringLiteral("Reports"));
    EXPECT_EQ(messages[1].text, QStringLiteral("0123;zolq.exe;0;"));
    EXPECT_TRUE(messages[1].object().isEmpty()) << "a text that is no JSON object has no keys";
    EXPECT_TRUE(messages[2].object().value(QStringLiteral("multiClipEnable")).toBool());
    EXPECT_EQ(page.messages(2).size(), 1);
}

TEST_F(PageClientTest, RequestTakesOnlyTheAnswerWithItsKey)
{
    ListenerStandIn listener;
    PageClient page(inbox);
    listener.setHandler([&](const ListenerStandIn::Command &command) {
        const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromBase64(command.bytes)).object();
        // Another page's answer first: every answer goes to every page.
        ListenerStandIn::answer(page.window(), 25,
                                json({{QStringLiteral("requestKey"), QStringLiteral("other")},
                                      {QStringLiteral("data"), false}}));
        ListenerStandIn::answer(page.window(), 25,
                                json({{QStringLiteral("requestKey"), request.value(QStringLiteral("requestKey"))},
                                      {QStringLiteral("data"), true},
                                      {QStringLiteral("tag"), request.value(QStringLiteral("tag"))}}));
    });
    const std::optional<QVariantMap> answer = page.request(25, {{QStringLiteral("tag"), QStringLiteral("q3")}}, 25, 5000);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->value(QStringLiteral("data")).toBool());
    EXPECT_EQ(answer->value(QStringLiteral("tag")).toString(), QStringLiteral("q3"));
    const QVariantMap sent = QJsonDocument::fromJson(page.lastRequestText().toUtf8()).object().toVariantMap();
    EXPECT_EQ(sent.value(QStringLiteral("tag")).toString(), QStringLiteral("q3"));
    EXPECT_FALSE(sent.value(QStringLiteral("requestKey")).toString().isEmpty());

    // A second request has a key of its own, and an answer that never comes is none.
    listener.setHandler({});
    EXPECT_FALSE(page.request(25, {{QStringLiteral("tag"), QStringLiteral("q4")}}, 25, 200).has_value());
    const QString secondKey =
        QJsonDocument::fromJson(page.lastRequestText().toUtf8()).object().value(QStringLiteral("requestKey")).toString();
    EXPECT_NE(secondKey, sent.value(QStringLiteral("requestKey")).toString());
}
