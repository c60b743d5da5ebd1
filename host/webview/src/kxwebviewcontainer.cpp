#include <kxwebviewcontainer.h>
#include <kxwebvieworiginrule.h>

#include "kxwebviewrelay.h"

#include <jsonhelper.h>
#include <kxloggerlite.h>
#include <kxcommonjsapi.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {

const char kLogTag[] = "KxWebViewContainer";

QString resourceText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString jsonString(const QString &text)
{
    // A JSON string is a JavaScript string literal.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

bool isHttpPage(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// Chromium keeps one store per folder: containers on the same folder share
// its profile, which goes with the last of them.
std::shared_ptr<QWebEngineProfile> profileForFolder(const QString &cacheFolder)
{
    if (cacheFolder.isEmpty())
        return std::shared_ptr<QWebEngineProfile>(new QWebEngineProfile());
    static QHash<QString, std::weak_ptr<QWebEngineProfile>> profiles;
    const QString folder = QDir::cleanPath(QDir(cacheFolder).absolutePath());
    if (std::shared_ptr<QWebEngineProfile> shared = profiles.value(folder).lock())
        return shared;
    QDir().mkpath(folder);
    const QString storage =
        QString::fromLatin1(QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    auto *profile = new QWebEngineProfile(QStringLiteral("kxwebview-") + storage);
    profile->setPersistentStoragePath(folder + QStringLiteral("/storage"));
    profile->setCachePath(folder + QStringLiteral("/cache"));
    std::shared_ptr<QWebEngineProfile> shared(profile, [folder](QWebEngineProfile *gone) {
        profiles.remove(folder);
        delete gone;
    });
    profiles.insert(folder, shared);
    return shared;
}

} // namespace

KxWebViewContainer::KxWebViewContainer(QWidget *parent) : QWidget(parent), m_runner(new KxWebViewJsApiRunner(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_runner->setTransport(this);
}

KxWebViewContainer::~KxWebViewContainer()
{
    m_runner->setTransport(nullptr);
    delete m_probe.data();
    // The page goes before its profile, the view before the page it shows.
    delete m_view;
    delete m_page;
    m_profile.reset();
}

QString KxWebViewContainer::relayName()
{
    return QStringLiteral("kxrelay");
}

bool KxWebViewContainer::createBrowser(const QString &url, int, int, const QNetworkProxy &, const QString &cacheFolder,
                                       const QString &)
{
    if (m_view)
        return false;
    m_profile = profileForFolder(cacheFolder);
    m_page = new KxWebViewPage(m_profile.get(), [this](const QUrl &target, QWebEnginePage::NavigationType type) { onNavigationStarted(target, type); });
    m_relay = new KxWebViewRelay([this](const QString &text) { onPageMessage(text); }, this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(relayName(), m_relay);
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    installPageScripts();

    m_view = new QWebEngineView(this);
    m_view->setPage(m_page);
    layout()->addWidget(m_view);
    connect(m_page, &QWebEnginePage::loadFinished, this, &KxWebViewContainer::onLoadFinished);
    connect(m_page, &QWebEnginePage::urlChanged, this, &KxWebViewContainer::urlChanged);
    // The first load of about:blank is the browser's creation, not a page load.
    m_blankStart = url == QLatin1String("about:blank");
    load(url);
    if (!m_blankStart)
        QTimer::singleShot(0, this, &KxWebViewContainer::browserCreated);
    return true;
}

void KxWebViewContainer::installPageScripts()
{
    QString externalName = QStringLiteral("cefQuery");
    if (KxWebViewAsynJSObject *object = m_runner->jsObject()) {
        if (auto *common = qobject_cast<vmolite::KxCommonJsApi *>(object))
            externalName = common->getExternalName();
    }

    QWebEngineScript world;
    world.setName(QStringLiteral("kxbridge-world"));
    world.setInjectionPoint(QWebEngineScript::DocumentCreation);
    world.setWorldId(QWebEngineScript::ApplicationWorld);
    world.setRunsOnSubFrames(true);
    world.setSourceCode(QStringLiteral("(function () {\n") + resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) +
                        QStringLiteral("\nvar relayName = ") + jsonString(relayName()) + QStringLiteral(";\n") +
                        resourceText(QStringLiteral(":/khost/webview/bridge-world.js")) + QStringLiteral("\n})();\n"));
    m_page->scripts().insert(world);

    QWebEngineScript page;
    page.setName(QStringLiteral("kxbridge-page"));
    page.setInjectionPoint(QWebEngineScript::DocumentCreation);
    page.setWorldId(QWebEngineScript::MainWorld);
    page.setRunsOnSubFrames(true);
    page.setSourceCode(QStringLiteral("(function () {\nvar externalName = ") + jsonString(externalName) +
                       QStringLiteral(";\n") + resourceText(QStringLiteral(":/khost/webview/bridge-page.js")) +
                       QStringLiteral("\n})();\n"));
    m_page->scripts().insert(page);
}

void KxWebViewContainer::load(const QString &url)
{
    if (!m_page)
        return;
    // What waits for the document being left is dropped; what is sent from
    // now on waits for the new one.
    m_outbox.clear();
    m_pageReady = false;
    // The navigation starts now: a report of any other document (the view's
    // first empty one included) is no report of this one.
    const QUrl target(url);
    delete m_probe.data();
    m_navigationUrl = target;
    m_redirected = false;
    m_navigating = true;
    m_targetOrigin = KxWebViewOriginRule::originOf(target);
    m_crossOriginNavigation = m_targetOrigin != m_committedOrigin;
    m_page->load(target);
}

QUrl KxWebViewContainer::url() const
{
    return m_page ? m_page->url() : QUrl();
}

QWidget *KxWebViewContainer::viewWidget() const
{
    return m_view;
}

void KxWebViewContainer::onPageMessage(const QString &text)
{
    const QJsonDocument document = JsonHelper::parseDocument(text.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject message = document.object();
    const QString callerOrigin = message.value(QStringLiteral("origin")).toString();
    if (message.value(QStringLiteral("ready")).toBool()) {
        onPageReady(callerOrigin, message.value(QStringLiteral("top")).toBool());
        return;
    }
    const QJsonObject call = message.value(QStringLiteral("call")).toObject();
    const QString callId = call.value(QStringLiteral("callId")).toString();
    if (callId.isEmpty() || call.value(QStringLiteral("method")).toString().isEmpty())
        return;

    const QUrl pageUrl = m_page->url();
    const QString pageOrigin = KxWebViewOriginRule::originOf(pageUrl);
    if (m_crossOriginNavigation || callerOrigin != pageOrigin || !KxWebViewOriginRule::isAllowed(pageUrl)) {
        refuse(callId, pageOrigin, callerOrigin);
        return;
    }
    const QString callText = QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact));
    emit callDelivered(callText);
    m_runner->pageCall(callText);
}

void KxWebViewContainer::refuse(const QString &callId, const QString &origin, const QString &callerOrigin)
{
    // Both texts are origins (scheme, host, port) or empty; the caller's comes
    // from the page and is cut short.
    const QString caller = callerOrigin.left(200);
    QString line = QStringLiteral("page not allowed: ") + (origin.isEmpty() ? QStringLiteral("(none)") : origin);
    if (caller != origin)
        line += QStringLiteral(" (call from ") + caller + QStringLiteral(")");
    if (m_crossOriginNavigation)
        line += QStringLiteral(" during navigation to ") + m_targetOrigin;
    KxLoggerLite::writeError(QString::fromLatin1(kLogTag), line);
    publishReply(callId, QStringLiteral("{\"callstatus\":\"error\",\"errormsg\":\"page not allowed\"}"));
    emit callRefused(origin);
}

void KxWebViewContainer::onPageReady(const QString &origin, bool top)
{
    // A frame's readiness says nothing of the page's document.
    if (!top)
        return;
    if (m_navigating) {
        // A late report of the document being left does not end the navigation.
        if (origin != m_targetOrigin)
            return;
        commitNavigation(origin);
    }
    m_committedOrigin = origin;
    m_pageReady = true;
    const QList<Outgoing> waiting = m_outbox;
    m_outbox.clear();
    for (const Outgoing &outgoing : waiting)
        emit m_relay->toPage(outgoing.kind, outgoing.name, outgoing.text);
    emit scriptReady();
}

void KxWebViewContainer::onNavigationStarted(const QUrl &url, int type)
{
    // A navigation of load() has dropped the waiting answers already, a
    // redirect continues the navigation: for the others (a link, a form, a
    // reload, the page's script) that happens here.
    if (type != QWebEnginePage::NavigationTypeTyped && type != QWebEnginePage::NavigationTypeRedirect)
        m_outbox.clear();
    if (type == QWebEnginePage::NavigationTypeRedirect) {
        // The address being loaded answered with a redirect.
        m_redirected = m_redirected || isHttpPage(m_navigationUrl);
    } else {
        delete m_probe.data();
        m_redirected = false;
    }
    m_navigationUrl = url;
    // Redirects move the target.
    m_navigating = true;
    m_targetOrigin = KxWebViewOriginRule::originOf(url);
    m_crossOriginNavigation = m_targetOrigin != m_committedOrigin;
}

void KxWebViewContainer::onLoadFinished(bool ok)
{
    if (m_navigating) {
        if (ok)
            commitNavigation(KxWebViewOriginRule::originOf(m_page->url()));
        else
            m_navigating = m_crossOriginNavigation = false;
    }
    if (m_blankStart) {
        m_blankStart = false;
        emit browserCreated();
        return;
    }
    const bool redirected = m_redirected;
    m_redirected = false;
    const QUrl shown = m_page->url();
    QPointer<KxWebViewContainer> self(this);
    emit loadFinished(ok);
    // Receivers may have gone on to another page, or deleted the container.
    if (!self || m_navigating || m_page->url() != shown || !isHttpPage(shown))
        return;
    if (redirected) {
        // The status of the address that was loaded; the container shows where it led.
        emit loadFinishedWithCode(shown, 302);
        return;
    }
    // Qt WebEngine reports an HTTP error page as a failed load: both are asked.
    probeStatus(shown);
}

void KxWebViewContainer::probeStatus(const QUrl &url)
{
    delete m_probe.data();
    // The manager's own empty jar: nothing of the page's session goes with the probe.
    if (!m_probeAccess)
        m_probeAccess = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = m_probeAccess->get(request);
    m_probe = reply;
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, url] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        // The headers are all the probe needs; an error answer ends by itself.
        disconnect(reply, nullptr, this, nullptr);
        if (status.toInt() < 400 && reply->error() == QNetworkReply::NoError)
            reply->abort();
        if (m_page && this->url() == url)
            emit loadFinishedWithCode(url, status.toInt());
    });
}

void KxWebViewContainer::commitNavigation(const QString &origin)
{
    m_navigating = false;
    m_crossOriginNavigation = false;
    m_committedOrigin = origin;
    // What is sent from now on waits for the new document's page side.
    m_pageReady = false;
}

void KxWebViewContainer::send(const QString &kind, const QString &name, const QString &text)
{
    if (!m_relay)
        return;
    if (m_pageReady)
        emit m_relay->toPage(kind, name, text);
    else
        m_outbox.append({kind, name, text});
}

void KxWebViewContainer::publishReply(const QString &callId, const QString &replyText)
{
    send(QStringLiteral("reply"), callId, replyText);
}

void KxWebViewContainer::pushToPage(const QString &name, const QString &text, bool raw)
{
    send(raw ? QStringLiteral("rawpush") : QStringLiteral("push"), name, text);
}
