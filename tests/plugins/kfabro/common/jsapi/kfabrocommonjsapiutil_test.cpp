// The utility sub-handlers ("common.util", "fabro.util"), desktop shortcuts
// and the resource-shop page methods: what reaches the host, what is refused.
#include "jsapitestsupport.h"

#include "kfabrodesktopshortcuts.h"
#include "kfabrojsutilhandler.h"

#include "testcrypto.h"
#include "testhttpserver.h"

#include <kappcontext.h>
#include <krt/krt.h>
#include <ksettings.h>
#include <kxapplication.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>

namespace control = khost::control;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;
using testsupport::waitUntil;

namespace {

// The fixture gives the sub-handlers an empty record of platform requests and a desktop folder of
// their own. Answers come back in two ways: as the reply to a call, and as named pushes that may
// follow later. Tests of the second kind wait with waitUntil() and pick out their pushes by name
// with pushesTo().
class UtilHandlersTest : public JsApiTest
{
protected:
    void SetUp() override
    {
        JsApiTest::SetUp();
        control::clearTavroRequests();
        control::setTavroPlatformAvailable(true);
        m_desktop = QDir::tempPath() + QStringLiteral("/Desktop");
        control::setDesktopDir(m_desktop);
    }

    // Returns copies in the order of arrival, so first() and last() of the result are the oldest
    // and the newest push of that name. Tests also use the size as a counter while they wait.
    QList<control::RecordingJsTransport::Push> pushesTo(const QString &name) const
    {
        QList<control::RecordingJsTransport::Push> found;
        for (const auto &push : m_transport.pushes()) {
            if (push.name == name)
                found.append(push);
        }
        return found;
    }
    // The plug-in's folder with its "cfg.ini" values.
    static void addPluginWithConfig(const QString &name, const QVariantMap &values)
    {
        const QString folder = krt::getPluginPath(name);
        QDir().mkpath(folder);
        QSettings ini(folder + QStringLiteral("/cfg.ini"), QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ini.setValue(it.key(), it.value());
        // QSettings may hold values back until it is destroyed, and here it is still alive when
        // addPlugin() runs. sync() puts them into the file before that.
        ini.sync();
        control::addPlugin(name, folder, 3);
    }

    QString m_desktop;
};

// The same question is put to an app in growing states of completeness: unknown, switched off,
// registered without its plug-in folder, and registered with it. The order matters, since each
// step adds to what the host already knows.
TEST_F(UtilHandlersTest, CanOpenAppAnswersWithTheDependencyValues)
{
    // A missing id is an error of the call itself and stands at the top level of the reply. An app
    // that can't be opened is a regular answer under "result".
    EXPECT_EQ(call(QStringLiteral("common.util.canOpenApp"), {{QStringLiteral("appId"), QString()}}),
              (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("error")},
                           {QStringLiteral("errormsg"), QStringLiteral("appId can not be empty.")}}));
    // The status is the text "false", not a boolean, and pages have to compare it as text.
    const QJsonObject notFound{{QStringLiteral("status"), QStringLiteral("false")},
                               {QStringLiteral("message"), QStringLiteral("plugin not found.")}};
    EXPECT_EQ(
        result(QStringLiteral("common.util.canOpenApp"), {{QStringLiteral("appId"), QStringLiteral("app")}})
            .toObject(),
        notFound);
    control::addApp(QStringLiteral("off"), false);
    // An app that is registered but switched off gives the same answer as one that doesn't exist.
    EXPECT_EQ(
        result(QStringLiteral("common.util.canOpenApp"), {{QStringLiteral("appId"), QStringLiteral("off")}})
            .toObject(),
        notFound);

    control::addApp(
        QStringLiteral("app"), true,
        {{QStringLiteral("pluginName"), QStringLiteral("appplugin")},
         {QStringLiteral("pluginDependParams"),
          QVariantMap{{QStringLiteral("a"), QStringLiteral("x")}, {QStringLiteral("b"), QString()}}}});
    // The three keys cover different situations: "a" is declared with a value, "b" is declared
    // empty and "c" is not declared by the app.
    const QVariantMap asked{{QStringLiteral("appId"), QStringLiteral("app")},
                            {QStringLiteral("dependParams"),
                             QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}}};
    // Of the three keys only "a" has a declared value, so "b" and "c" are left out of the answer
    // instead of being sent empty.
    EXPECT_EQ(result(QStringLiteral("common.util.canOpenApp"), asked).toObject(),
              (QJsonObject{
                  {QStringLiteral("status"), QStringLiteral("true")},
                  {QStringLiteral("dependParams"), QJsonObject{{QStringLiteral("a"), QStringLiteral("x")}}}}))
        << "without the add-on folder only declared values";
    // Once the folder exists, each key that was asked for gets an answer. "a" is declared and in
    // the file and gives "1". "b" is declared but not in the file, and "c" is in the file with 2
    // but not declared; both give "0".
    addPluginWithConfig(QStringLiteral("appplugin"), {{QStringLiteral("a"), 1}, {QStringLiteral("c"), 2}});
    EXPECT_EQ(result(QStringLiteral("common.util.canOpenApp"), asked).toObject(),
              (QJsonObject{{QStringLiteral("status"), QStringLiteral("true")},
                           {QStringLiteral("dependParams"),
                            QJsonObject{{QStringLiteral("a"), QStringLiteral("1")},
                                        {QStringLiteral("b"), QStringLiteral("0")},
                                        {QStringLiteral("c"), QStringLiteral("0")}}}}));
}

// The first half shows that nothing starts without an id, a source and a known app. The second
// half reads the launch that the runner received and checks how the command line and the address
// were put together.
TEST_F(UtilHandlersTest, OpenAppHandsTheRunnerAnArgumentListForKnownAppsOnly)
{
    // Each row leaves out one of the two required values, so the message shows which check
    // answered.
    const struct
    {
        const char *name;
        QVariantMap args;
        const char *error;
    } refused[] = {
        {"no app id", {{QStringLiteral("src"), QStringLiteral("page")}}, "appId can not be empty."},
        {"no source", {{QStringLiteral("appId"), QStringLiteral("app")}}, "src can not be empty."},
    };
    for (const auto &row : refused) {
        EXPECT_EQ(call(QStringLiteral("common.util.openApp"), row.args),
                  (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("error")},
                               {QStringLiteral("errormsg"), QLatin1String(row.error)}}))
            << row.name;
    }
    // The arguments are complete here, so the call reaches the lookup, and the refusal arrives as
    // a status under "result".
    EXPECT_EQ(
        result(QStringLiteral("common.util.openApp"), {{QStringLiteral("appId"), QStringLiteral("unknown")},
                                                       {QStringLiteral("src"), QStringLiteral("p")}})
            .toObject()
            .value(QStringLiteral("status"))
            .toString(),
        QStringLiteral("false"));
    EXPECT_TRUE(control::appRunRequests().isEmpty());

    // The address already has a query, so the test can follow what happens to an existing key that
    // the page sets again and to one that it leaves alone.
    control::addApp(QStringLiteral("app"), true,
                    {{QStringLiteral("webappUrl"), QStringLiteral("https://apps.example/run?a=1&keep=2")}});
    // The command line has one quoted part with a space and shell characters in it, and one that a
    // shell would replace by the output of a command.
    const QVariantMap appParams{
        {QStringLiteral("cmdLine"), QStringLiteral("tool --x \"a b; rm -rf ~\" $(id)")},
        {QStringLiteral("entrance"), 3},
        {QStringLiteral("mode"), QStringLiteral("m")}};
    EXPECT_EQ(
        result(QStringLiteral("common.util.openApp"),
               {{QStringLiteral("appId"), QStringLiteral("app")},
                {QStringLiteral("src"), QStringLiteral("page")},
                {QStringLiteral("appParams"), appParams},
                {QStringLiteral("urlQueryParams"), QVariantMap{{QStringLiteral("a"), QStringLiteral("9")},
                                                               {QStringLiteral("skip"), QString()}}}})
            .toObject(),
        (QJsonObject{{QStringLiteral("status"), QStringLiteral("true")}}));
    ASSERT_EQ(control::appRunRequests().size(), 1);
    const QVariantMap launch = control::appRunRequests().first().params;
    EXPECT_EQ(control::appRunRequests().first().appId, QStringLiteral("app"));
    // The text is split at spaces, and the double quotes hold "a b; rm -rf ~" together and are
    // then dropped. The semicolon and $(id) get no special treatment, so four plain arguments
    // result.
    EXPECT_EQ(launch.value(QStringLiteral("arguments")).toStringList(),
              (QStringList{QStringLiteral("tool"), QStringLiteral("--x"), QStringLiteral("a b; rm -rf ~"),
                           QStringLiteral("$(id)")}));
    EXPECT_FALSE(launch.contains(QStringLiteral("cmdLine"))) << "no command line a shell could read";
    // "entrance" is lifted out of the page's map to the top level, and the map as a whole goes
    // along under "params".
    EXPECT_EQ(launch.value(QStringLiteral("entrance")).toInt(), 3);
    EXPECT_EQ(launch.value(QStringLiteral("src")).toString(), QStringLiteral("page"));
    EXPECT_EQ(launch.value(QStringLiteral("params")).toMap(), appParams);
    // The page's a=9 replaces the a=1 of the registered address: the old pair is removed and the
    // new one put at the end, so "keep" moves to the front. "skip" has an empty value and is left
    // out.
    EXPECT_EQ(launch.value(QStringLiteral("fullUrl")).toString(),
              QStringLiteral("https://apps.example/run?keep=2&a=9"));

    // "urlParams" wins over the query map.
    call(QStringLiteral("common.util.openApp"),
         {{QStringLiteral("appId"), QStringLiteral("app")},
          {QStringLiteral("src"), QStringLiteral("page")},
          {QStringLiteral("urlParams"), QStringLiteral("&b=2")},
          {QStringLiteral("urlQueryParams"), QVariantMap{{QStringLiteral("a"), QStringLiteral("9")}}}});
    ASSERT_EQ(control::appRunRequests().size(), 2);
    // The text is appended as it is, so a=1 stays in place, and the 9 from the query map appears
    // nowhere.
    EXPECT_EQ(control::appRunRequests().last().params.value(QStringLiteral("fullUrl")).toString(),
              QStringLiteral("https://apps.example/run?a=1&keep=2&b=2"));
}

// A page opens in stages: the arguments are checked, the plug-in is loaded while progress is
// pushed, and then the platform receives the request. The test follows this order with refusals
// first, then a plug-in that loads later, and finally one whose load fails.
TEST_F(UtilHandlersTest, PluginPagesOpenAfterTheLoadWithTheQueryAsTheyBuildIt)
{
    // For this method the error stands inside "result", unlike the argument errors of openApp,
    // which stand at the top level.
    EXPECT_EQ(call(QStringLiteral("fabro.util.openTavroPluginPage"),
                   {{QStringLiteral("pageType"), QStringLiteral("t")}}),
              (QJsonObject{{QStringLiteral("result"),
                            QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("error")},
                                        {QStringLiteral("errormsg"),
                                         QStringLiteral("plugin name can not be empty.")}}}}));
    EXPECT_EQ(call(QStringLiteral("fabro.util.openTavroPluginPage"),
                   {{QStringLiteral("pluginName"), QStringLiteral("p")}}),
              (QJsonObject{{QStringLiteral("result"),
                            QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("error")},
                                        {QStringLiteral("errormsg"),
                                         QStringLiteral("page type can not be empty.")}}}}));

    // What the receiving page reads: keys in order, values as they are; text
    // that would split into other keys is refused.
    EXPECT_EQ(KFabroJsUtilHandler::pluginPageQuery({{QStringLiteral("pluginName"), QStringLiteral("p")},
                                                    {QStringLiteral("pageType"), QStringLiteral("t")}}),
              QStringLiteral("pageType=t&pluginName=p"));
    // Joined as it is, the first row would give from=a&admin=1&pageType=t&pluginName=p, and the
    // receiving page would read a key "admin" that was not sent as one.
    const struct
    {
        const char *name;
        QVariantMap extra;
    } hostile[] = {
        {"an ampersand in a value", {{QStringLiteral("from"), QStringLiteral("a&admin=1")}}},
        {"an equals sign in a value", {{QStringLiteral("from"), QStringLiteral("a=b")}}},
        {"an ampersand in a key", {{QStringLiteral("a&b"), QStringLiteral("v")}}},
        {"a line break", {{QStringLiteral("from"), QStringLiteral("a\nb")}}},
    };
    // The plug-in has to be known here, so that a refused call can't be explained by a missing
    // plug-in.
    control::addPlugin(QStringLiteral("p"), krt::getPluginPath(QStringLiteral("p")), 3);
    for (const auto &row : hostile) {
        QVariantMap args{{QStringLiteral("pluginName"), QStringLiteral("p")},
                         {QStringLiteral("pageType"), QStringLiteral("t")}};
        // The name and the type are valid, so the added pair is the one reason for a refusal.
        args.insert(row.extra);
        // An empty query stands for a refusal. The rule is checked on the function itself and then
        // through the page method, which has to turn it into a message.
        EXPECT_TRUE(KFabroJsUtilHandler::pluginPageQuery(args).isEmpty()) << row.name;
        EXPECT_EQ(call(QStringLiteral("fabro.util.openTavroPluginPage"), args)
                      .value(QStringLiteral("result"))
                      .toObject()
                      .value(QStringLiteral("errormsg"))
                      .toString(),
                  QStringLiteral("page query invalid."))
            << row.name;
    }
    // Loading and opening happen after the call has returned. Looking at the lists at once would
    // prove nothing, so the event loop runs first.
    testsupport::processEventsFor(20);
    EXPECT_TRUE(control::tavroRequests().isEmpty());
    EXPECT_TRUE(pushesTo(QStringLiteral("pluginloadComplete")).isEmpty());

    // A plug-in that loads later: progress, then the page and the completion.
    control::addPlugin(QStringLiteral("later"), krt::getPluginPath(QStringLiteral("later")));
    control::setPluginLoadDeferred(QStringLiteral("later"));
    EXPECT_EQ(
        call(QStringLiteral("openTavroPluginPage"), {{QStringLiteral("pluginName"), QStringLiteral("later")},
                                                     {QStringLiteral("pageType"), QStringLiteral("shop")},
                                                     {QStringLiteral("from"), QStringLiteral("pane")}}),
        QJsonObject())
        << "the script object hands the call to the sub-handler";
    // The reply above was empty and came before the load. This push is what tells a page that the
    // plug-in is ready.
    ASSERT_TRUE(waitUntil([&] { return pushesTo(QStringLiteral("pluginloadComplete")).size() == 1; }));
    const auto progress = pushesTo(QStringLiteral("pluginloadProgress"));
    // The number of progress pushes is left open. What counts is that there is at least one and
    // that the last of them says 100.
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().object(), (QJsonObject{{QStringLiteral("name"), QStringLiteral("later")},
                                                     {QStringLiteral("progress"), 100}}));
    EXPECT_EQ(pushesTo(QStringLiteral("pluginloadComplete")).first().object(),
              (QJsonObject{{QStringLiteral("name"), QStringLiteral("later")}}));
    // There is no further wait here, so the platform request must already have been made by the
    // time the completion push is seen.
    ASSERT_EQ(control::tavroRequests().size(), 1);
    EXPECT_EQ(control::tavroRequests().first().operation, QStringLiteral("OpenTavroFabroCommonPage"));
    // The second argument is the query in hexadecimal: the "from" at its start becomes 66726f6d.
    // The keys are in sorted order, not in the order in which the page passed them.
    EXPECT_EQ(control::tavroRequests().first().arguments,
              (QStringList{
                  QStringLiteral("shop"),
                  QStringLiteral("pageFrom=") +
                      QString::fromLatin1(QByteArray("from=pane&pageType=shop&pluginName=later").toHex())}));

    // One that fails.
    control::addPlugin(QStringLiteral("broken"), krt::getPluginPath(QStringLiteral("broken")), 0, false);
    call(QStringLiteral("fabro.util.openTavroPluginPage"),
         {{QStringLiteral("pluginName"), QStringLiteral("broken")},
          {QStringLiteral("pageType"), QStringLiteral("t")}});
    ASSERT_TRUE(waitUntil([&] { return pushesTo(QStringLiteral("pluginloadFailed")).size() == 1; }));
    // The one request is still that of the plug-in "later"; a failed load must not open a page.
    EXPECT_EQ(control::tavroRequests().size(), 1);
}

// A known plug-in gets two replies to a single call, one with the list and one that is an empty
// object. Their order depends on whether the plug-in is loaded at the time of the call, so code on
// the page can't rely on a fixed position.
TEST_F(UtilHandlersTest, TheFeatureListAnswersTwiceTheRealAnswerFirstForALoadedPlugin)
{
    EXPECT_EQ(call(QStringLiteral("fabro.util.getPluginFeatureList"),
                   {{QStringLiteral("pluginName"), QStringLiteral("none")}}),
              (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")},
                           {QStringLiteral("featureList"), QString()}}));

    control::addPlugin(QStringLiteral("loaded"), krt::getPluginPath(QStringLiteral("loaded")), 3);
    control::setPluginProp(QStringLiteral("loaded"), QStringLiteral("featureList"),
                           QStringLiteral("crop,mask"));
    // The transport is used directly because both replies are needed.
    QString id = m_transport.call(&m_runner, QStringLiteral("fabro.util.getPluginFeatureList"),
                                  {{QStringLiteral("pluginName"), QStringLiteral("loaded")}});
    ASSERT_TRUE(waitUntil([&] { return m_transport.replyCount(id) == 2; }));
    QList<QJsonObject> answers;
    // Replies to other calls are in the same list, so they are filtered by the id of this call.
    // The order of arrival is kept, and the checks below rest on it.
    for (const auto &reply : m_transport.replies()) {
        if (reply.callId == id)
            answers.append(reply.object());
    }
    EXPECT_EQ(answers.at(0), (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")},
                                          {QStringLiteral("featureList"), QStringLiteral("crop,mask")}}));
    EXPECT_EQ(answers.at(1), QJsonObject());

    control::addPlugin(QStringLiteral("later"), krt::getPluginPath(QStringLiteral("later")));
    control::setPluginLoadDeferred(QStringLiteral("later"));
    id = m_transport.call(&m_runner, QStringLiteral("fabro.util.getPluginFeatureList"),
                          {{QStringLiteral("pluginName"), QStringLiteral("later")}});
    // With the load put off, the empty reply comes first and the list follows after the load.
    ASSERT_TRUE(waitUntil([&] { return m_transport.replyCount(id) == 2; }));
    // The list is used a second time, and old entries would shift the positions.
    answers.clear();
    for (const auto &reply : m_transport.replies()) {
        if (reply.callId == id)
            answers.append(reply.object());
    }
    EXPECT_EQ(answers.at(0), QJsonObject());
    EXPECT_EQ(answers.at(1), (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")},
                                          {QStringLiteral("featureList"), QString()}}))
        << "no local attributes: empty";
}

// Creating a shortcut means fetching an icon over https, storing it and writing an entry to the
// desktop folder. The fixture supplies the server for the icon, shortcut() builds complete
// arguments, create() runs the page method to its end, and entryText() reads back what was
// written.
class DesktopShortcutTest : public UtilHandlersTest
{
protected:
    void SetUp() override
    {
        // The base comes first because it sets the desktop folder that entryText() reads from.
        UtilHandlersTest::SetUp();
        testsupport::trustTestAuthority();
        ASSERT_TRUE(m_icons.start());
        // The bytes needn't be an image; the test compares them with the stored file.
        m_icons.setResponse(QStringLiteral("/icons/app.png"), HttpResponse::text("PNGDATA"));
        m_launcher = krt::dirs::compactLaunchExePath();
    }

    // Yields a request that is accepted as it stands, so a test changes one value to see how that
    // value is treated.
    QVariantMap shortcut(const QString &name, const QString &argument,
                         const QString &description = QStringLiteral("d")) const
    {
        return {{QStringLiteral("icon"), m_icons.url(QStringLiteral("/icons/app.png")).toString()},
                {QStringLiteral("argument"), argument},
                {QStringLiteral("shortCutName"), name},
                {QStringLiteral("description"), description}};
    }
    // Creates through the page method and waits for the callback's payload.
    QJsonObject create(const QVariantMap &args)
    {
        // Pushes of earlier calls stay in the list, so the wait is for one more than before.
        // Waiting for any push would return the answer of the previous call when several calls
        // follow one another.
        const int before = pushesTo(QStringLiteral("onShortcut")).size();
        m_transport.call(&m_runner, QStringLiteral("fabro.util.creatDesktopShortCut"), args,
                         QStringLiteral("onShortcut"));
        // The answer may depend on a download, hence the long limit. EXPECT is used because the
        // function returns a value.
        EXPECT_TRUE(waitUntil([&] { return pushesTo(QStringLiteral("onShortcut")).size() > before; }, 15000));
        return pushesTo(QStringLiteral("onShortcut")).last().object();
    }
    // A file that can't be opened gives an empty text.
    QString entryText(const QString &name) const
    {
        QFile file(m_desktop + QLatin1Char('/') + name + QStringLiteral(".desktop"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    TestHttpServer m_icons{TestHttpServer::Tls::Trusted};
    QString m_launcher; // the program the entries start
};

// The entry goes through its whole life: it is created, read back with the right and with a wrong
// argument, and deleted twice. The argument has to survive being written and read.
TEST_F(DesktopShortcutTest, AnEntryIsWrittenReadBackAndDeleted)
{
    // The argument holds a space and each of the characters that an Exec line treats in a special
    // way: double quote, dollar sign, backtick, percent sign and backslash.
    const QString argument = QStringLiteral("/open \"a b\" $HOME `id` 100% back\\slash");
    const QJsonObject created =
        create(shortcut(QStringLiteral("My Shop"), argument, QStringLiteral("Shop of ours")));
    EXPECT_EQ(created, (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")},
                                    {QStringLiteral("errormsg"), QString()},
                                    {QStringLiteral("success"), true}}));
    const QString text = entryText(QStringLiteral("My Shop"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // Two rounds of escaping lie on top of each other. Quoting puts a backslash before a quote,
    // dollar sign, backtick or backslash and doubles a percent sign; the entry format then doubles
    // each backslash. A quote thus ends up behind two backslashes, and the single backslash in
    // "back\slash" becomes four. The line breaks in the searched text pin it to one complete line.
    EXPECT_TRUE(text.contains(
        QStringLiteral("\nExec=\"") + QString(m_launcher).replace(QLatin1Char('\\'), QStringLiteral("\\\\")) +
        QStringLiteral("\" \"/open \\\\\"a b\\\\\" \\\\$HOME \\\\`id\\\\` 100%% back\\\\\\\\slash\"\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nComment=Shop of ours\n")));
    // Without a "saveIconName" the file takes its name from the end of the icon's address.
    const QString iconPath = shortcutIconDir() + QStringLiteral("/app.png");
    EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=") + iconPath + QLatin1Char('\n')));
    QFile icon(iconPath);
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    EXPECT_EQ(icon.readAll(), QByteArray("PNGDATA"));

    // The method takes the argument along with the name, and the stored entry has to match both.
    QJsonObject resolved = call(QStringLiteral("fabro.util.resolveDesktopShortCut"),
                                {{QStringLiteral("shortCutName"), QStringLiteral("My Shop")},
                                 {QStringLiteral("argument"), argument}});
    EXPECT_EQ(resolved.value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok"));
    EXPECT_TRUE(resolved.value(QStringLiteral("success")).toBool());
    // "targetInfo" is JSON text inside the JSON reply, so it is parsed a second time. The argument
    // comes back as the page gave it, with none of the escaping of the Exec line.
    EXPECT_EQ(
        QJsonDocument::fromJson(resolved.value(QStringLiteral("targetInfo")).toString().toUtf8()).object(),
        (QJsonObject{{QStringLiteral("target"), m_launcher},
                     {QStringLiteral("targetArgument"), argument},
                     {QStringLiteral("iconPath"), iconPath},
                     {QStringLiteral("iconIndex"), 0}}));
    resolved = call(QStringLiteral("fabro.util.resolveDesktopShortCut"),
                    {{QStringLiteral("shortCutName"), QStringLiteral("My Shop")},
                     {QStringLiteral("argument"), QStringLiteral("other")}});
    // "callstatus" says that the call was handled and "success" how it ended. An entry with
    // another argument is an ordinary "no".
    EXPECT_EQ(resolved.value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok"));
    EXPECT_FALSE(resolved.value(QStringLiteral("success")).toBool()) << "another argument";

    EXPECT_EQ(call(QStringLiteral("fabro.util.deleteDesktopShortCut"),
                   {{QStringLiteral("shortCutName"), QStringLiteral("My Shop")}}),
              (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")},
                           {QStringLiteral("success"), true}}));
    EXPECT_FALSE(QFileInfo::exists(m_desktop + QStringLiteral("/My Shop.desktop")));
    // Deleting an entry that is already gone is not an error of the call either.
    EXPECT_EQ(call(QStringLiteral("fabro.util.deleteDesktopShortCut"),
                   {{QStringLiteral("shortCutName"), QStringLiteral("My Shop")}}),
              (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")},
                           {QStringLiteral("success"), false}}));
}

// There are two layers of checks. Those on the values answer through the callback, and those for
// missing arguments answer in the reply. The first table runs through the one, the second through
// the other.
TEST_F(DesktopShortcutTest, HostileRequestsAreRefused)
{
    const QString good = m_icons.url(QStringLiteral("/icons/app.png")).toString();
    // Each row spoils one value of an otherwise complete request, so the message names the check
    // that was meant.
    const struct
    {
        const char *name;
        QVariantMap args;
        const char *message;
    } cases[] = {
        {"a name leaving the folder", shortcut(QStringLiteral("../evil"), QStringLiteral("/a")),
         "shortCutName invalid"},
        {"a name with a separator", shortcut(QStringLiteral("a/b"), QStringLiteral("/a")),
         "shortCutName invalid"},
        {"a hidden name", shortcut(QStringLiteral(".profile"), QStringLiteral("/a")), "shortCutName invalid"},
        {"a name with a line break", shortcut(QStringLiteral("a\nExec=xterm"), QStringLiteral("/a")),
         "shortCutName invalid"},
        {"an argument with a line break", shortcut(QStringLiteral("s"), QStringLiteral("/a\nExec=xterm")),
         "shortcut values invalid"},
        {"a description with CR",
         shortcut(QStringLiteral("s"), QStringLiteral("/a"), QStringLiteral("d\rExec=xterm")),
         "shortcut values invalid"},
        {"an icon over http",
         {{QStringLiteral("icon"), QStringLiteral("http://127.0.0.1/app.png")},
          {QStringLiteral("argument"), QStringLiteral("/a")},
          {QStringLiteral("shortCutName"), QStringLiteral("s")}},
         "iconUrl must be https"},
        {"an icon from a file",
         {{QStringLiteral("icon"), QStringLiteral("file:///etc/passwd")},
          {QStringLiteral("argument"), QStringLiteral("/a")},
          {QStringLiteral("shortCutName"), QStringLiteral("s")}},
         "iconUrl must be https"},
        {"an icon folder elsewhere",
         {{QStringLiteral("icon"), good},
          {QStringLiteral("argument"), QStringLiteral("/a")},
          {QStringLiteral("shortCutName"), QStringLiteral("s")},
          {QStringLiteral("saveIconPath"), QDir::tempPath()}},
         "errorPath="},
        {"an icon name leaving the folder",
         {{QStringLiteral("icon"), good},
          {QStringLiteral("argument"), QStringLiteral("/a")},
          {QStringLiteral("shortCutName"), QStringLiteral("s")},
          {QStringLiteral("saveIconName"), QStringLiteral("../../x.png")}},
         "iconName invalid"},
    };
    for (const auto &row : cases) {
        const QJsonObject answer = create(row.args);
        EXPECT_FALSE(answer.value(QStringLiteral("success")).toBool()) << row.name;
        // Only the beginning is compared, because "errorPath=" is followed by a folder that
        // differs from run to run.
        EXPECT_TRUE(
            answer.value(QStringLiteral("errormsg")).toString().startsWith(QLatin1String(row.message)))
            << row.name << ": " << answer.value(QStringLiteral("errormsg")).toString().toStdString();
    }
    // No row reached the icon server, although most of them carry a valid icon address. The values
    // are therefore checked before the download, and a refused request leaves no icon behind.
    EXPECT_EQ(m_icons.requestCount(), 0);
    EXPECT_TRUE(QDir(m_desktop).entryList(QDir::Files).isEmpty());

    // The page method's own checks, in their order, at the top level.
    const struct
    {
        QVariantMap args;
        const char *callback;
        const char *error;
    } missing[] = {
        {shortcut(QStringLiteral("s"), QStringLiteral("/a")), "", "callback empty"},
        {{{QStringLiteral("argument"), QStringLiteral("/a")}}, "cb", "icon empty"},
        {{{QStringLiteral("icon"), good}}, "cb", "argument empty"},
        {{{QStringLiteral("icon"), good}, {QStringLiteral("argument"), QStringLiteral("/a")}},
         "cb",
         "shortCutName empty"},
    };
    for (const auto &row : missing) {
        const QString id = m_transport.call(&m_runner, QStringLiteral("fabro.util.creatDesktopShortCut"),
                                            row.args, QLatin1String(row.callback));
        ASSERT_TRUE(waitUntil([&] { return m_transport.replyCount(id) > 0; }));
        // Without a callback name there is nowhere to push to, so these errors come back as the
        // reply to the call.
        EXPECT_EQ(m_transport.replyTo(id).object(),
                  (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("error")},
                               {QStringLiteral("errormsg"), QLatin1String(row.error)}}));
    }
}

// A file on the desktop may have the name a page asks for and still belong to something else.
// Reading, deleting and creating under that name must all fail and leave the file as it was.
TEST_F(DesktopShortcutTest, EntriesOfOtherProgramsAreNeitherReadNorTouched)
{
    QDir().mkpath(m_desktop);
    QFile foreign(m_desktop + QStringLiteral("/Editor.desktop"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    // The entry carries the module's own key with the very argument that is asked for, but its
    // Exec line starts another program. The key alone must not be enough to recognise an entry as
    // the module's.
    foreign.write("[Desktop Entry]\nType=Application\nExec=editor\nX-KFabro-Argument=/a\n");
    // Closing puts the text on disk before the module reads the file.
    foreign.close();

    const QJsonObject resolved = call(QStringLiteral("fabro.util.resolveDesktopShortCut"),
                                      {{QStringLiteral("shortCutName"), QStringLiteral("Editor")},
                                       {QStringLiteral("argument"), QStringLiteral("/a")}});
    EXPECT_FALSE(resolved.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(call(QStringLiteral("fabro.util.deleteDesktopShortCut"),
                   {{QStringLiteral("shortCutName"), QStringLiteral("Editor")}})
                  .value(QStringLiteral("success"))
                  .toBool(),
              false);
    const QJsonObject created = create(shortcut(QStringLiteral("Editor"), QStringLiteral("/a")));
    EXPECT_FALSE(created.value(QStringLiteral("success")).toBool());
    // The full text is compared, so a partial change or an added line would be noticed too.
    EXPECT_EQ(entryText(QStringLiteral("Editor")),
              QStringLiteral("[Desktop Entry]\nType=Application\nExec=editor\nX-KFabro-Argument=/a\n"));
}

// The handler is destroyed in the middle of the icon download. The late answer must not lead to a
// push or to a file.
TEST_F(DesktopShortcutTest, NoCallbackOnceTheHandlerIsGone)
{
    // The delay leaves time between the arrival of the request and its answer, and the handler has
    // to go away within that time.
    m_icons.setResponse(QStringLiteral("/icons/app.png"), HttpResponse::text("PNGDATA").withDelay(500));
    m_transport.call(&m_runner, QStringLiteral("fabro.util.creatDesktopShortCut"),
                     shortcut(QStringLiteral("s"), QStringLiteral("/a")), QStringLiteral("onShortcut"));
    // Seeing the request at the server proves that the download has begun. Without this wait the
    // handler might be gone before it asked for anything, and the test would pass for the wrong
    // reason.
    ASSERT_TRUE(waitUntil([&] { return m_icons.requestCount() == 1; }, 10000));
    m_api.reset();
    // Twice the server's delay, so the answer would have come in by now if something were still
    // waiting for it.
    testsupport::processEventsFor(1000);
    EXPECT_TRUE(pushesTo(QStringLiteral("onShortcut")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_desktop + QStringLiteral("/s.desktop")));
}

// This checks the quoting on its own, without the second round of escaping that a written entry
// shows. It needs no fixture, since the functions take and return plain values.
TEST(DesktopEntryText, ExecQuotesEveryReservedCharacterAndFieldCode)
{
    // With the C++ escapes removed, the fourth row turns a lone backslash into two and puts one
    // before the dollar sign and each backtick. The percent sign is doubled and gets no backslash.
    // The last row stays as it is, because those characters mean nothing special between double
    // quotes.
    const struct
    {
        const char *argument;
        const char *quoted;
    } cases[] = {
        {"/plain", "\"/plain\""},
        {"a b", "\"a b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"$HOME `id` \\", "\"\\$HOME \\`id\\` \\\\\""},
        {"50% %f", "\"50%% %%f\""},
        {"a;b|c&d>e<f'g", "\"a;b|c&d>e<f'g\""},
    };
    for (const auto &row : cases)
        EXPECT_EQ(fabro::detail::quotedExecArgument(QString::fromUtf8(row.argument)),
                  QString::fromUtf8(row.quoted))
            << row.argument;
    QString text;
    // One tab in a value is enough to refuse the whole entry, and the output stays empty, so there
    // is no partial text to write.
    EXPECT_FALSE(fabro::detail::desktopEntryText(QStringLiteral("n"), QStringLiteral("/l"),
                                                 QStringLiteral("a\tb"), QStringLiteral("/"),
                                                 QStringLiteral("/i"), QString(), text));
    EXPECT_TRUE(text.isEmpty());
}

// The answers are followed from an empty host to one with the plug-in and the app. After that the
// table checks what the platform receives for each set of arguments. The detail page at the end is
// a separate method with its own conditions.
TEST_F(UtilHandlersTest, TheShopMethodsAnswerFromTheLadder)
{
    EXPECT_EQ(result(QStringLiteral("getFabroResourceShopInfo")).toObject(),
              (QJsonObject{{QStringLiteral("result"), false},
                           {QStringLiteral("shop"), false},
                           {QStringLiteral("taskpane"), false}}));
    auto shopAnswer = [this](const QVariantMap &args) {
        return result(QStringLiteral("openFabroResourceShop"), args).toObject();
    };
    auto answer = [](bool ok, const char *message) {
        return QJsonObject{{QStringLiteral("result"), ok},
                           {QStringLiteral("message"), QLatin1String(message)}};
    };
    EXPECT_EQ(shopAnswer({{QStringLiteral("type"), QStringLiteral("taskpane")}}),
              answer(false, "taskpane cannot use"));
    // The type is compared exactly. "TaskPane" is not taken as the task pane, so the request goes
    // on to the plug-in check and fails there with another message.
    EXPECT_EQ(shopAnswer({{QStringLiteral("type"), QStringLiteral("TaskPane")}}),
              answer(false, "plugin cannot use"))
        << "another case is the app's way";

    control::addPlugin(QStringLiteral("kfabroresource"),
                       krt::getPluginPath(QStringLiteral("kfabroresource")));
    control::addApp(QStringLiteral("fabroresourceshop"), true);
    // The plug-in and the app turn two of the three values to true; the task pane stays
    // unavailable.
    EXPECT_EQ(result(QStringLiteral("getFabroResourceShopInfo")).toObject(),
              (QJsonObject{{QStringLiteral("result"), true},
                           {QStringLiteral("shop"), true},
                           {QStringLiteral("taskpane"), false}}));

    // The event the shop's container hears before it opens.
    struct EventCounter : QObject
    {
        int seen = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            seen += event->type() == QEvent::Type(0x8001) ? 1 : 0;
            return false;
        }
    } counter;
    m_api->installEventFilter(&counter);
    // Without an entry the request is refused before the event is sent, so the counter stays at
    // zero.
    EXPECT_EQ(shopAnswer({}), answer(false, "entry cannot be empty"));
    EXPECT_EQ(counter.seen, 0);

    const QString previous = QCoreApplication::applicationName();
    // The name has a capital letter on purpose: the default "appType" in the table is "zolq", so
    // the method has to convert it to lower case.
    QCoreApplication::setApplicationName(QStringLiteral("Zolq"));
    // `sent` is what the platform must receive. "forcePopupMode" is passed on for "1" and dropped
    // for "0" and "true". The page writes "apptype" and the platform gets "appType"; an empty
    // value counts as given and does not bring back the default.
    const struct
    {
        const char *name;
        QVariantMap args;
        QVariantMap sent;
    } cases[] = {
        {"the defaults",
         {{QStringLiteral("entry"), QStringLiteral("e")}},
         {{QStringLiteral("entry"), QStringLiteral("e")},
          {QStringLiteral("action"), QStringLiteral("home")},
          {QStringLiteral("appType"), QStringLiteral("zolq")}}},
        {"forcePopupMode 1",
         {{QStringLiteral("entry"), QStringLiteral("e")},
          {QStringLiteral("action"), QStringLiteral("detail")},
          {QStringLiteral("forcePopupMode"), QStringLiteral("1")}},
         {{QStringLiteral("entry"), QStringLiteral("e")},
          {QStringLiteral("action"), QStringLiteral("detail")},
          {QStringLiteral("appType"), QStringLiteral("zolq")},
          {QStringLiteral("forcePopupMode"), QStringLiteral("1")}}},
        {"forcePopupMode 0",
         {{QStringLiteral("entry"), QStringLiteral("e")},
          {QStringLiteral("forcePopupMode"), QStringLiteral("0")}},
         {{QStringLiteral("entry"), QStringLiteral("e")},
          {QStringLiteral("action"), QStringLiteral("home")},
          {QStringLiteral("appType"), QStringLiteral("zolq")}}},
        {"forcePopupMode true",
         {{QStringLiteral("entry"), QStringLiteral("e")},
          {QStringLiteral("forcePopupMode"), QStringLiteral("true")}},
         {{QStringLiteral("entry"), QStringLiteral("e")},
          {QStringLiteral("action"), QStringLiteral("home")},
          {QStringLiteral("appType"), QStringLiteral("zolq")}}},
        {"an empty apptype",
         {{QStringLiteral("entry"), QStringLiteral("e")}, {QStringLiteral("apptype"), QString()}},
         {{QStringLiteral("entry"), QStringLiteral("e")},
          {QStringLiteral("action"), QStringLiteral("home")},
          {QStringLiteral("appType"), QString()}}},
        {"a page's apptype",
         {{QStringLiteral("entry"), QStringLiteral("e")}, {QStringLiteral("apptype"), QStringLiteral("qir")}},
         {{QStringLiteral("entry"), QStringLiteral("e")},
          {QStringLiteral("action"), QStringLiteral("home")},
          {QStringLiteral("appType"), QStringLiteral("qir")}}},
    };
    for (const auto &row : cases) {
        control::clearTavroRequests();
        EXPECT_EQ(shopAnswer(row.args), answer(true, "")) << row.name;
        ASSERT_EQ(control::tavroRequests().size(), 1) << row.name;
        // value(2) gives an empty text when the list is shorter, so a missing argument is a failed
        // comparison and not a crash. The expected map goes through the same conversion function,
        // which keeps its text format out of this test.
        EXPECT_EQ(control::tavroRequests().first().arguments.value(2),
                  KAppContext::switchMapToString(row.sent))
            << row.name;
    }
    QCoreApplication::setApplicationName(previous);
    // One event for each of the six rows, and none for the call that was refused before them.
    EXPECT_EQ(counter.seen, int(sizeof(cases) / sizeof(cases[0])));

    // The detail page: both texts, and the platform there.
    control::clearTavroRequests();
    EXPECT_EQ(
        call(QStringLiteral("openFabroPageShowDetail"),
             {{QStringLiteral("action"), QStringLiteral("detail")}, {QStringLiteral("content"), QString()}}),
        QJsonObject());
    // The page gets the same empty reply as for an opened page; that nothing was requested shows
    // only in this list.
    EXPECT_TRUE(control::tavroRequests().isEmpty());
    call(QStringLiteral("openFabroPageShowDetail"), {{QStringLiteral("action"), QStringLiteral("detail")},
                                                     {QStringLiteral("content"), QStringLiteral("id=1")}});
    ASSERT_EQ(control::tavroRequests().size(), 1);
    EXPECT_EQ(control::tavroRequests().first().operation, QStringLiteral("OpenTavroFabroPage"));
    EXPECT_EQ(control::tavroRequests().first().arguments,
              (QStringList{QStringLiteral("detail"), QStringLiteral("id=1")}));
}

} // namespace
