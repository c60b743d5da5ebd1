// One table of every page request that must not reach outside the module:
// for each, what the page is told, and that the host opened, launched,
// fetched and wrote nothing.
#include "jsapitestsupport.h"

#include "testcrypto.h"
#include "testhttpserver.h"

#include <krt/krt.h>
#include <kxapplication.h>

#include <QDir>
#include <QJsonDocument>

namespace control = khost::control;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;
using testsupport::waitUntil;

namespace {

// The fixture sets up a host where a request could succeed: a server that answers, a desktop
// folder, the platform switched on, one registered app and one registered plug-in. A refusal in
// the table then comes from the request itself and not from something the host lacks. The tests
// call page methods through the base fixture's transport and afterwards read what the host and the
// server recorded.
class RefusalTableTest : public JsApiTest
{
protected:
    void SetUp() override
    {
        JsApiTest::SetUp();
        testsupport::trustTestAuthority();
        ASSERT_TRUE(m_server.start());
        // A request that did get past the module would receive an ordinary answer here and be
        // counted by requestCount(), so it shows up as a failed check instead of being lost in a
        // connection error.
        m_server.setHandler(
            [](const testsupport::HttpRequest &request) { return HttpResponse::echo(request); });
        m_desktop = QDir::tempPath() + QStringLiteral("/Desktop");
        control::setDesktopDir(m_desktop);
        // With the platform off, a page address meant for the in-app browser goes to the desktop's
        // handler instead. Keeping it on means the row with "tavrobrowser" tests the in-app route.
        control::setTavroPlatformAvailable(true);
        // "app" and "p" are registered so that "openApp: no source" and the plug-in page rows fail
        // on their arguments and not on an unknown name.
        control::addApp(QStringLiteral("app"), true);
        control::addPlugin(QStringLiteral("p"), krt::getPluginPath(QStringLiteral("p")), 3);
    }

    // Nothing left the module: no address opened, no platform request, no
    // launch, no program, no request to the server, no desktop entry.
    void expectNothingReachedTheHost(const char *name)
    {
        // These are EXPECT checks, so one row reports each way out that was used, tagged with its
        // name, before the loop goes on.
        EXPECT_TRUE(control::openedUrls().isEmpty()) << name;
        EXPECT_TRUE(control::tavroRequests().isEmpty()) << name;
        EXPECT_TRUE(control::appRunRequests().isEmpty()) << name;
        EXPECT_TRUE(control::startedPrograms().isEmpty()) << name;
        EXPECT_EQ(m_server.requestCount(), 0) << name;
        // The Hidden flag makes a file whose name starts with a dot count too. For a folder that
        // doesn't exist entryList() returns an empty list, so the check also holds when the
        // desktop folder was not created.
        EXPECT_TRUE(QDir(m_desktop).entryList(QDir::Files | QDir::Hidden).isEmpty()) << name;
        // An access still running could send its request after this check, so none may be left
        // over.
        EXPECT_TRUE(m_api->runningHttpAccesses().isEmpty()) << name;
    }

    TestHttpServer m_server{TestHttpServer::Tls::Trusted};
    QString m_desktop;
};

// Each row goes through one page method. The loop waits for the call's reply, picks the object
// that carries the answer, compares one key of it and then checks the recorders. A new refusal
// needs a new row and no further code.
TEST_F(RefusalTableTest, EveryRefusedRequestIsAnsweredAndReachesNothing)
{
    // Both addresses point at the counting server. The header and cookie rows use this valid https
    // address so that the line break is the one thing left to refuse.
    const QString https = m_server.url(QStringLiteral("/x")).toString();
    const QString icon = m_server.url(QStringLiteral("/icon.png")).toString();
    // Builds a complete argument map with an acceptable icon, so a row that uses it is refused for
    // the one value it spoils. Rows that need another icon or an icon folder write out their map
    // themselves.
    auto shortcut = [&](const QString &name, const QString &argument, const QString &description) {
        return QVariantMap{{QStringLiteral("icon"), icon},
                           {QStringLiteral("argument"), argument},
                           {QStringLiteral("shortCutName"), name},
                           {QStringLiteral("description"), description}};
    };
    // A Push row receives a reply to its call as well, and the loop waits for that reply first.
    // The enum says which of the two messages is compared.
    enum class Answer
    {
        Reply, // the call's reply holds `expected` (a key and its text)
        Push   // the callback's push holds it, under "result" for HTTP
    };
    const struct
    {
        const char *name;
        const char *method;
        QVariantMap params;
        Answer answer;
        // An empty key means that the whole answer must be an empty object; `expected` is then not
        // read.
        const char *key;
        // The value as text: a string as it is, a boolean as true or false, an object as compact
        // JSON. QJsonObject keeps its keys sorted, so "message" has to stand before "status" here.
        const char *expected;
    } cases[] = {
        // HTTP
        {"http: a local file",
         "httpGet",
         {{QStringLiteral("url"), QStringLiteral("file:///etc/passwd")}},
         Answer::Push,
         "error_code",
         "network_error"},
        {"http: ftp",
         "httpPost",
         {{QStringLiteral("url"), QStringLiteral("ftp://127.0.0.1/")}},
         Answer::Push,
         "error_code",
         "network_error"},
        {"http: a header line break",
         "httpGet",
         {{QStringLiteral("url"), https},
          {QStringLiteral("header"), QVariantMap{{QStringLiteral("A"), QStringLiteral("1\r\nB: 2")}}}},
         Answer::Push,
         "error_code",
         "network_error"},
        {"http: a cookie line break",
         "httpDelete",
         {{QStringLiteral("url"), https},
          {QStringLiteral("cookie"), QVariantMap{{QStringLiteral("c"), QStringLiteral("1\nx")}}}},
         Answer::Push,
         "error_code",
         "network_error"},
        // Addresses and paths
        {"navigate: a file",
         "navigateOnNewWindow",
         {{QStringLiteral("url"), QStringLiteral("file:///etc/passwd")}},
         Answer::Reply,
         "",
         ""},
        {"navigate: a program",
         "navigateOnNewWindow",
         {{QStringLiteral("url"), QStringLiteral("/bin/sh")}, {QStringLiteral("tavrobrowser"), true}},
         Answer::Reply,
         "",
         ""},
        {"navigate: a script",
         "navigateOnNewWindow",
         {{QStringLiteral("url"), QStringLiteral("javascript:alert(1)")}},
         Answer::Reply,
         "",
         ""},
        {"open: a program",
         "openLocalPath",
         {{QStringLiteral("path"), QStringLiteral("/bin/sh")}},
         Answer::Reply,
         "result",
         "{\"open\":false}"},
        {"open: a file elsewhere",
         "openLocalPath",
         {{QStringLiteral("path"), QStringLiteral("/etc/passwd")}},
         Answer::Reply,
         "result",
         "{\"open\":false}"},
        // Apps and plug-in pages
        {"openApp: an unknown app",
         "common.util.openApp",
         {{QStringLiteral("appId"), QStringLiteral("nope")},
          {QStringLiteral("src"), QStringLiteral("p")},
          {QStringLiteral("appParams"),
           QVariantMap{{QStringLiteral("cmdLine"), QStringLiteral("/bin/sh -c id")}}}},
         Answer::Reply,
         "result",
         "{\"message\":\"plugin not found.\",\"status\":\"false\"}"},
        {"openApp: no source",
         "common.util.openApp",
         {{QStringLiteral("appId"), QStringLiteral("app")}},
         Answer::Reply,
         "errormsg",
         "src can not be empty."},
        {"plug-in page: a value that splits",
         "fabro.util.openTavroPluginPage",
         {{QStringLiteral("pluginName"), QStringLiteral("p")},
          {QStringLiteral("pageType"), QStringLiteral("t")},
          {QStringLiteral("x"), QStringLiteral("1&admin=1")}},
         Answer::Reply,
         "result",
         "{\"callstatus\":\"error\",\"errormsg\":\"page query invalid.\"}"},
        {"plug-in page: a control character",
         "openTavroPluginPage",
         {{QStringLiteral("pluginName"), QStringLiteral("p")},
          {QStringLiteral("pageType"), QStringLiteral("t\x01")}},
         Answer::Reply,
         "result",
         "{\"callstatus\":\"error\",\"errormsg\":\"page query invalid.\"}"},
        {"shop detail: no content",
         "openFabroPageShowDetail",
         {{QStringLiteral("action"), QStringLiteral("a")}},
         Answer::Reply,
         "",
         ""},
        // Desktop shortcuts
        {"shortcut: a name that leaves the desktop", "fabro.util.creatDesktopShortCut",
         shortcut(QStringLiteral("../../.bashrc"), QStringLiteral("/a"), QString()), Answer::Push, "errormsg",
         "shortCutName invalid"},
        {"shortcut: an argument that adds a line", "fabro.util.creatDesktopShortCut",
         shortcut(QStringLiteral("s"), QStringLiteral("/a\nExec=/bin/sh"), QString()), Answer::Push,
         "errormsg", "shortcut values invalid"},
        {"shortcut: a description that adds a line", "fabro.util.creatDesktopShortCut",
         shortcut(QStringLiteral("s"), QStringLiteral("/a"), QStringLiteral("d\r\nExec=/bin/sh")),
         Answer::Push, "errormsg", "shortcut values invalid"},
        {"shortcut: an icon over http", "fabro.util.creatDesktopShortCut",
         QVariantMap{{QStringLiteral("icon"), QStringLiteral("http://127.0.0.1/i.png")},
                     {QStringLiteral("argument"), QStringLiteral("/a")},
                     {QStringLiteral("shortCutName"), QStringLiteral("s")}},
         Answer::Push, "errormsg", "iconUrl must be https"},
        {"shortcut: an icon folder elsewhere", "fabro.util.creatDesktopShortCut",
         QVariantMap{{QStringLiteral("icon"), icon},
                     {QStringLiteral("argument"), QStringLiteral("/a")},
                     {QStringLiteral("shortCutName"), QStringLiteral("s")},
                     {QStringLiteral("saveIconPath"), QStringLiteral("/etc")}},
         Answer::Push, "errormsg", "errorPath=/etc"},
        {"shortcut: delete another program's entry",
         "fabro.util.deleteDesktopShortCut",
         {{QStringLiteral("shortCutName"), QStringLiteral("../x")}},
         Answer::Reply,
         "success",
         "false"},
    };
    for (const auto &row : cases) {
        // The recorders are emptied before each row, so what the checks find belongs to this row.
        // Clearing the transport matters as well, because the answer of a Push row is read from
        // the first push.
        control::clearOpenedUrls();
        control::clearTavroRequests();
        control::clearStartedPrograms();
        m_server.clearRequests();
        m_transport.clear();
        // The table is const, so the callback name goes into a copy.
        QVariantMap params = row.params;
        // The prefix picks out httpGet, httpPost and httpDelete. They get the callback name inside
        // their parameters in addition to the one given to call().
        const bool http = QByteArray(row.method).startsWith("http");
        if (http)
            params.insert(QStringLiteral("callback"), QStringLiteral("onAnswer"));
        const QString id =
            m_transport.call(&m_runner, QLatin1String(row.method), params, QStringLiteral("onAnswer"));
        // ASSERT leaves the whole test, so the rows after a call that gets no reply are not run.
        ASSERT_TRUE(waitUntil([&] { return m_transport.replyCount(id) > 0; })) << row.name;
        QJsonObject answer = m_transport.replyTo(id).object();
        if (row.answer == Answer::Push) {
            ASSERT_TRUE(waitUntil([&] { return !m_transport.pushes().isEmpty(); })) << row.name;
            answer = m_transport.pushes().first().object();
            // An HTTP push looks like {"result":{"error_code":"network_error"}}, so the inner
            // object has to be taken out before the key is looked up.
            if (http)
                answer = answer.value(QStringLiteral("result")).toObject();
        }
        if (*row.key) {
            const QJsonValue value = answer.value(QLatin1String(row.key));
            // For openLocalPath the value is an object and becomes {"open":false}; for the
            // shortcut deletion it is a boolean and becomes false. A missing key gives an
            // undefined value, which ends up as {} and matches no row, so a lost key can't pass
            // unnoticed.
            const QString text =
                value.isString() ? value.toString()
                : value.isBool()
                    ? QString::fromLatin1(value.toBool() ? "true" : "false")
                    : QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
            EXPECT_EQ(text, QString::fromUtf8(row.expected)) << row.name;
        } else {
            EXPECT_EQ(answer, QJsonObject()) << row.name;
        }
        // Work that the method queued behind its answer gets a chance to run before the host is
        // checked.
        testsupport::processEventsFor(20);
        expectNothingReachedTheHost(row.name);
    }
}

} // namespace
