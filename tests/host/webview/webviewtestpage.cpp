/*
 * Serves folders of test pages over https, opens them in a web view container and reads back what
 * they recorded. PageTest::SetUp starts the server, lists one of its two origins in the settings
 * and then creates the container; open() loads a page into it. Results come back through
 * evaluate(), which turns the asynchronous script call into a waiting one. TestJsApi is the native
 * side a page can call: it notes the calls and answers at once, later or by a pushed callback.
 */
#include "webviewtestpage.h"

#include "testcrypto.h"
#include "testsupport.h"

#include <kxwebviewcontainer.h>
#include <ksettings.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace webviewtest {

QString webViewPagesFolder()
{
    return QStringLiteral(KFABRO_WEBVIEW_TEST_PAGES);
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray pageFile(const QString &name, const QString &folder)
{
    QFile file(QDir(folder.isEmpty() ? webViewPagesFolder() : folder).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void servePages(testsupport::TestHttpServer &server, const QMap<QString, int> &delays, const QString &folder)
{
    // A name the folder lacks comes from the web view's own pages, so that
    // every folder's pages share its scripts (run.js).
    QMap<QString, QString> folderOf;
    // The web view's own folder comes first and insert() overwrites, so a file of the same name in
    // the given folder wins. Subfolders are not searched.
    for (const QString &root : {webViewPagesFolder(), folder}) {
        if (root.isEmpty())
            continue;
        for (const QString &name : QDir(root).entryList(QDir::Files))
            folderOf.insert(name, root);
    }
    // The handler keeps copies of both maps, so names are fixed at this call, while a file's
    // content is read anew for each request.
    server.setHandler([folderOf, delays](const testsupport::HttpRequest &request) {
        // Drops the leading slash, so "/run.js" is looked up as "run.js". The delays below are
        // keyed by the path with its slash.
        const QString name = request.path().mid(1);
        if (!folderOf.contains(name))
            return testsupport::HttpResponse::text("not found", 404);
        const QByteArray type = name.endsWith(QLatin1String(".js")) ? "application/javascript" : "text/html; charset=utf-8";
        testsupport::HttpResponse response = testsupport::HttpResponse::text(pageFile(name, folderOf.value(name)));
        response.withHeader("Content-Type", type);
        if (name == QLatin1String("cookie.html"))
            response.withHeader("Set-Cookie", "viewcookie=fromserver; Secure; Path=/");
        if (delays.contains(request.path()))
            response.withDelay(delays.value(request.path()));
        return response;
    });
}

QVariant evaluate(KxWebViewContainer &container, const QString &code, quint32 world, int timeoutMs)
{
    // Held by shared pointers because the script's answer may come after the wait has timed out
    // and this function has returned. On a timeout the caller gets an invalid QVariant.
    auto result = std::make_shared<QVariant>();
    auto done = std::make_shared<bool>(false);
    container.webView()->page()->runJavaScript(code, world, [result, done](const QVariant &value) {
        *result = value;
        *done = true;
    });
    testsupport::waitUntil([done] { return *done; }, timeoutMs);
    return *result;
}

QJsonObject pageResults(KxWebViewContainer &container)
{
    // The results travel as JSON text. A page that has recorded nothing yet gives "{}", and a
    // timeout gives empty text; both end as an empty object.
    const QString text = evaluate(container, QStringLiteral("JSON.stringify(window.kxResults || {})")).toString();
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Replaces the whole list, so a test that calls this after SetUp must name the fixture's own
// origin again if it still needs it.
void setAllowedOrigins(const QString &value)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("kfabrocommon"));
    settings.setValue(QStringLiteral("scriptPageOrigins"), value);
    settings.endGroup();
    settings.sync();
}

void PageTest::SetUp()
{
    testsupport::trustTestAuthority();
    servePages(server, m_delays, m_folder);
    ASSERT_TRUE(server.start());
    // The port is asked for only after the server has started.
    allowed = QStringLiteral("https://127.0.0.1:%1").arg(server.port());
    other = QStringLiteral("https://localhost:%1").arg(server.port());
    setAllowedOrigins(allowed);
    container = std::make_unique<KxWebViewContainer>();
    QObject::connect(container.get(), &KxWebViewContainer::callRefused,
                     [this](const QString &origin) { refusals << origin; });
}

void PageTest::TearDown()
{
    // The container goes first, so that no page is still loading from the server when it stops.
    container.reset();
    server.stop();
}

bool PageTest::open(const QString &url)
{
    container->createBrowser(url, 1, 1, QNetworkProxy(), QString(), QString());
    return testsupport::waitUntil([this] { return container->isScriptReady(); }, 20000);
}

QJsonObject PageTest::results()
{
    return pageResults(*container);
}

// A missing key on the way turns into an empty object or array, so the count is 0 before the first
// answer.
int PageTest::answerCount(const QString &key)
{
    return results().value(QStringLiteral("answers")).toObject().value(key).toArray().size();
}

void TestJsApi::echo(KxWebViewJSContext &context)
{
    calls << QStringLiteral("echo");
    arguments << parseContextArgs(context);
    setResult(context, QVariantMap{{QStringLiteral("args"), parseContextArgs(context)},
                                   {QStringLiteral("callback"), context.getValue(QStringLiteral("callback"))}});
}

void TestJsApi::twice(KxWebViewJSContext &context)
{
    calls << QStringLiteral("twice");
    setResult(context, QVariantMap{{QStringLiteral("answer"), 1}});
    // The context is a reference handed in for this call, so the timer works from a copy, which it
    // turns to text and parses into a fresh context.
    stored = context;
    QPointer<TestJsApi> self(this);
    QTimer::singleShot(50, this, [self] {
        if (!self)
            return;
        KxWebViewJSContext later;
        if (!later.parse(self->stored.toText()))
            return;
        self->setResult(later, QVariantMap{{QStringLiteral("answer"), 2}});
        // The slot has long returned by now, so this answer has to be published explicitly; the
        // first one is only set in the context.
        self->publishResult(later);
    });
}

void TestJsApi::pushBack(KxWebViewJSContext &context)
{
    calls << QStringLiteral("pushBack");
    const QVariantMap args = parseContextArgs(context);
    // The push goes out before the slot fills in its own reply, which carries a call status and no
    // result.
    callbackToJS(args.value(QStringLiteral("name")).toString(),
                 formatResult(QVariantMap{{QStringLiteral("n"), args.value(QStringLiteral("n"))}}), true);
    if (args.contains(QStringLiteral("rawName")))
        callbackToJSRaw(args.value(QStringLiteral("rawName")).toString(), args.value(QStringLiteral("raw")).toString(), true);
    context.reply().insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
}

void TestJsApi::tick(KxWebViewJSContext &context)
{
    calls << QStringLiteral("tick");
    arguments << parseContextArgs(context);
    context.reply().insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
}

} // namespace webviewtest
