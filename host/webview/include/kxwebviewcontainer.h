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
// script object's network access manager or cookie jar. Containers given the
// same cache folder share one profile (Chromium keeps one store per folder);
// it goes with the last of them.
//
// Browser creation. createBrowser on "about:blank" loads that page first:
// browserCreated comes when that load has finished, and that load is never
// reported as loadFinished. With another address browserCreated comes from
// the event loop and the address's load is reported.
//
// HTTP status. Qt WebEngine tells no status, so the container works it out
// for the main frame's http and https pages, after loadFinished and only
// while the container still shows that page: a load whose address was
// redirected (seen in the navigation request) is reported as 302 for the
// address it shows; any other load's address is asked once more with the
// host's HTTP stack (GET, no redirect followed, the manager's own empty
// cookie jar, headers only) and its status is reported when it arrives,
// unless the page has moved on by then.
// Thread-safety: the UI thread.
#pragma once

#include <kxwebviewjsapirunner.h>

#include <QList>
#include <QNetworkProxy>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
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
    QWebEngineProfile *profile() const { return m_profile.get(); }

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
    // The HTTP status of the page at `url` (see above).
    void loadFinishedWithCode(const QUrl &url, int code);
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
    void probeStatus(const QUrl &url);

    KxWebViewJsApiRunner *m_runner;
    std::shared_ptr<QWebEngineProfile> m_profile;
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
    // The address the main frame is loading (before its redirects).
    QUrl m_navigationUrl;
    bool m_blankStart = false;
    bool m_redirected = false;
    QNetworkAccessManager *m_probeAccess = nullptr;
    QPointer<QNetworkReply> m_probe;
};
