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
    // The page goes before its profile, the view before the page it shows.
    delete m_view;
    delete m_page;
    delete m_profile;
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
    if (cacheFolder.isEmpty()) {
        m_profile = new QWebEngineProfile();
    } else {
        // One storage name per folder: two views on one folder share it.
        const QString folder = QDir::cleanPath(cacheFolder);
        QDir().mkpath(folder);
        const QString storage = QString::fromLatin1(
            QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
        m_profile = new QWebEngineProfile(QStringLiteral("kxwebview-") + storage);
        m_profile->setPersistentStoragePath(folder + QStringLiteral("/storage"));
        m_profile->setCachePath(folder + QStringLiteral("/cache"));
    }
    m_page = new KxWebViewPage(m_profile, [this](const QUrl &target, QWebEnginePage::NavigationType type) { onNavigationStarted(target, type); });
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
    load(url);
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
    emit loadFinished(ok);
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
