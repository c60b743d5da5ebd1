// Helpers of the tests that run pages of ours in the host's web view: a
// folder of pages served over loopback https, the fixture that opens them in a
// container, a script object of the tests' own, and running script in a page.
#pragma once

#include "testhttpserver.h"
#include "testsupport.h"

#include <kxcommonjsapi.h>
#include <kxwebviewcontainer.h>
#include <kxwebviewjscontext.h>

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QStringList>
#include <QVariant>
#include <QWebEngineScript>

#include <memory>

namespace webviewtest {

// The web view's own test pages (tests/host/webview/pages).
QString webViewPagesFolder();

// The text of a file of `folder` (empty: the web view's pages).
QByteArray pageFile(const QString &name, const QString &folder = QString());

// Serves `folder` (empty: the web view's pages) at GET "/<name>", names of
// that folder and, where it lacks them, of the web view's own pages (their
// shared scripts such as run.js); a path that names no page answers 404. `delays` holds
// answers held back, by path.
void servePages(testsupport::TestHttpServer &server, const QMap<QString, int> &delays = {},
                const QString &folder = QString());

// Runs `code` in the page (its main frame) and waits for its value.
QVariant evaluate(KxWebViewContainer &container, const QString &code,
                  quint32 world = QWebEngineScript::MainWorld, int timeoutMs = 10000);

// The page's results object (window.kxResults) as JSON.
QJsonObject pageResults(KxWebViewContainer &container);

// Sets "kfabrocommon"/"scriptPageOrigins".
void setAllowedOrigins(const QString &value);

// Pages of a folder served over loopback https from "https://127.0.0.1:<port>"
// (`allowed`, listed in "kfabrocommon"/"scriptPageOrigins") and from
// "https://localhost:<port>" (`other`, not listed), and a container whose
// script object the derived fixture attaches to container->runner().
class PageTest : public ::testing::Test
{
protected:
    explicit PageTest(const QString &folder = QString(), const QMap<QString, int> &delays = {})
        : m_folder(folder), m_delays(delays)
    {
    }
    void SetUp() override;
    // Deletes the container; a script object still on its runner must be gone first.
    void TearDown() override;

    // Creates the browser on the page and waits for its page side.
    bool open(const QString &url);
    // The page's window.kxResults.
    QJsonObject results();
    // How many answers the page has recorded under kxResults.answers[key].
    int answerCount(const QString &key);

    testsupport::TemporaryRoot root;
    testsupport::TestHttpServer server{testsupport::TestHttpServer::Tls::Trusted};
    QString allowed;
    QString other;
    std::unique_ptr<KxWebViewContainer> container;
    QStringList refusals;

private:
    QString m_folder;
    QMap<QString, int> m_delays;
};

// A script object of the tests: records each call it answers.
class TestJsApi : public vmolite::KxCommonJsApi
{
    Q_OBJECT
public:
    using vmolite::KxCommonJsApi::KxCommonJsApi;
    QStringList calls;   // method names, in order
    QList<QVariantMap> arguments;
    KxWebViewJSContext stored;

public slots:
    // {"callstatus": "ok", "result": {"args": <arguments>, "callback": <value>}}
    void echo(KxWebViewJSContext &context);
    // Answers twice: at once, then from a copy of the context on a later turn.
    void twice(KxWebViewJSContext &context);
    // Pushes {"n": <args.n>} to args.name (and the raw text to args.rawName).
    void pushBack(KxWebViewJSContext &context);
    // For ticks during navigations: answers {"callstatus": "ok"}.
    void tick(KxWebViewJSContext &context);
};

} // namespace webviewtest
