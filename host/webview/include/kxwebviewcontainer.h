// The host's browser container: one page in a Qt WebEngine view, and the
// script bridge's transport between that page and its runner.
//
// Page side. Two scripts of ours are injected at document creation, so pages
// need no script tag. One, in a script world of its own that the page's
// scripts cannot reach, holds the page's Qt WebChannel, which carries only
// the relay object; the other gives the page `window.<external name>`
// (the script object's getExternalName, "cefQuery" by default):
//   call(method, params, onAnswer, values) -> callId
//       onAnswer(answer) runs for every answer of the call, in order (some
//       methods answer twice); `values` are further top-level values of the
//       call, such as {"callback": "onLogin"}.
//   on(name, handler) / off(name, handler): handlers of pushed events.
// A push names a page function (a dotted path of the page's own properties
// from `window`, never a built-in) or event handlers; the text is handed over
// parsed (plain text for raw pushes) and never evaluated. Calls made before
// the channel is up wait on the page side. Frames of the page's own origin
// get the same; other frames get nothing.
//
// Host side. Replies and pushes wait until the page side reports ready; those
// still waiting when a navigation starts are dropped (they belong to the
// document being left); from load() on, or from the commit of a document the
// page navigated to, they wait for the new document's page side. A call is handed to the
// runner only when its page's origin, taken when the call arrives, is allowed
// (KxWebViewOriginRule), the call comes from a document of that origin, and no
// navigation to another origin has started and not yet committed. A refused
// call is answered {"callstatus": "error", "errormsg": "page not allowed"},
// nothing else runs, and one log line names the origin.
//
// The view has a profile (cookies, cache) of its own: nothing is shared with a
// script object's network access manager or cookie jar.
// Thread-safety: the UI thread.
#pragma once

#include <kxwebviewjsapirunner.h>

#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>
#include <QWidget>

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;
class KxWebViewPage;
class KxWebViewRelay;

class KHOST_API KxWebViewContainer : public QWidget, public IKxWebViewJsTransport
{
    Q_OBJECT
public:
    explicit KxWebViewContainer(QWidget *parent = nullptr);
    ~KxWebViewContainer() override;

    // Creates the view and loads `url`; `browserCreated` follows from the
    // event loop. A cache folder gives the view a persistent profile there;
    // without one it keeps nothing on disk. The policies, the proxy (Qt
    // WebEngine follows the application's proxy) and `text` are accepted for
    // the host's callers. false when the browser exists already.
    bool createBrowser(const QString &url, int linkClickPolicy, int customHeaderPolicy, const QNetworkProxy &proxy,
                       const QString &cacheFolder, const QString &text);
    bool isBrowserCreated() const { return m_view != nullptr; }

    void load(const QString &url);
    QUrl url() const;
    // The view widget; null before createBrowser.
    QWidget *viewWidget() const;
    QWebEngineView *webView() const { return m_view; }
    QWebEngineProfile *profile() const { return m_profile; }

    // The page's runner; its transport is this container.
    KxWebViewJsApiRunner *runner() const { return m_runner; }
    // Whether the page side has reported ready since the last navigation.
    bool isScriptReady() const { return m_pageReady; }

    // The relay's name on the page's channel.
    static QString relayName();

    void publishReply(const QString &callId, const QString &replyText) override;
    void pushToPage(const QString &name, const QString &text, bool raw) override;

signals:
    void browserCreated();
    void loadFinished(bool ok);
    void urlChanged(const QUrl &url);
    // The page side of a new document reported ready.
    void scriptReady();
    // A call of an allowed page, as it goes to the runner.
    void callDelivered(const QString &callText);
    // A call was refused; the origin as the log line names it.
    void callRefused(const QString &origin);

private:
    struct Outgoing
    {
        QString kind;
        QString name;
        QString text;
    };

    void installPageScripts();
    void onPageMessage(const QString &text);
    void onPageReady(const QString &origin, bool top);
    void onNavigationStarted(const QUrl &url, int type);
    void onLoadFinished(bool ok);
    void commitNavigation(const QString &origin);
    void refuse(const QString &callId, const QString &origin, const QString &callerOrigin);
    void send(const QString &kind, const QString &name, const QString &text);

    KxWebViewJsApiRunner *m_runner;
    QWebEngineProfile *m_profile = nullptr;
    KxWebViewPage *m_page = nullptr;
    QWebEngineView *m_view = nullptr;
    QWebChannel *m_channel = nullptr;
    KxWebViewRelay *m_relay = nullptr;
    QList<Outgoing> m_outbox;
    bool m_pageReady = false;
    bool m_navigating = false;
    bool m_crossOriginNavigation = false;
    QString m_targetOrigin;
    QString m_committedOrigin;
};
