// Helpers of the web view's tests: the pages of pages/ served over loopback
// https, a script object of the tests' own, and running script in a page.
#pragma once

#include "testhttpserver.h"

#include <kxcommonjsapi.h>
#include <kxwebviewjscontext.h>

#include <QJsonObject>
#include <QStringList>
#include <QVariant>
#include <QWebEngineScript>

class KxWebViewContainer;

namespace webviewtest {

// The text of a file of pages/.
QByteArray pageFile(const QString &name);

// Serves pages/ (GET "/<name>", names of that folder only); a path that
// names no page answers 404. `delays` holds answers held back, by path.
void servePages(testsupport::TestHttpServer &server, const QMap<QString, int> &delays = {});

// Runs `code` in the page (its main frame) and waits for its value.
QVariant evaluate(KxWebViewContainer &container, const QString &code,
                  quint32 world = QWebEngineScript::MainWorld, int timeoutMs = 10000);

// The page's results object (window.kxResults) as JSON.
QJsonObject pageResults(KxWebViewContainer &container);

// Sets "kfabrocommon"/"scriptPageOrigins".
void setAllowedOrigins(const QString &value);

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
