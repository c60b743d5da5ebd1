/*
 * Drives a plug-in page from construction to destruction on top of the host's web widget. The
 * host's init leads through the overridden hooks to a blank browser, whose creation loads the page
 * address; load results then lead either to the error page or to showWebWidget, which brings the
 * browser to the front. Two flags steer this: m_errorPageShown decides how a finished load is
 * judged, and m_scriptReady decides whether an enqueued call runs at once or waits. User
 * information and formatted results go through that queue, while skin and document notices go
 * straight to the script object. Stage records and timings are taken along the way.
 */
#include "kfabrocommonwebwidget.h"

#include "kfabrocommonindependwidget.h"
#include "kfabrowebpageperfhelper.h"
#include "kxtransitwidget.h"

#include "kfabroclock.h"
#include "kfabrocommonhelper.h"
#include "kfabrocommonjsapi.h"
#include "kfabrolog.h"
#include "kfabroresourceutils.h"
#include "kuserinfohelper.h"
#include "kxfabrocore.h"

#include <kappskin.h>
#include <kcoreapplication.h>
#include <kdcinfo.h>
#include <kfabroappconfighelper.h>
#include <kfabrocore.h>
#include <kpopupwidget.h>
#include <krt/krt.h>
#include <ksettings.h>
#include <kxjsapieventhandler.h>
#include <kxonlinewidget.h>
#include <kxwebviewasynjsobject.h>
#include <kxwebviewcontainer.h>
#include <kxwebviewhost.h>
#include <kxwebvieworiginrule.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QStackedLayout>


namespace {

// The script object's getPopupWidgetStatus asks page widgets through this.
const bool embeddingQueryInstalled = [] {
    // Registered during static initialisation, so the query is in place before a page widget is
    // built. For an object that is no page widget, or for null, the cast gives null: the lambda
    // returns false and leaves *embedding untouched, so the result counts only when true comes
    // back.
    fabro::detail::setEmbeddingQuery([](const QObject *object, bool *embedding) {
        const auto *page = qobject_cast<const KFabroCommonWebWidget *>(object);
        if (page)
            *embedding = page->isEmbedding();
        return page != nullptr;
    });
    // The value itself carries nothing; the constant exists so that its initialiser runs.
    return true;
}();

} // namespace

namespace {

const char kTag[] = "KFabroCommonWebWidget";
const char kCloneGroup[] = "webwidget";
const char kCloneKey[] = "cefclone";
const int kDocumentThrottleMs = 500;

// Returns a reference so that the setter below can write the same variable init reads.
int &watchdogDelay()
{
    static int delay = 20000;
    return delay;
}

// One flag for the whole process, shared by the pages of all plug-ins, not one per widget or
// plug-in name.
bool &pluginShowReported()
{
    static bool reported = false;
    return reported;
}

// A missing value reads as true, so cloning counts as on until a watchdog has written false.
bool cloneSettingOn()
{
    KPluginsSettings settings;
    settings.beginGroup(QLatin1String(kCloneGroup));
    return settings.value(QLatin1String(kCloneKey), true).toBool();
}

void writeCloneSetting(bool on)
{
    KPluginsSettings settings;
    settings.beginGroup(QLatin1String(kCloneGroup));
    settings.setValue(QLatin1String(kCloneKey), on);
    settings.endGroup();
    // Written out at once rather than left to a later flush, since the caller has just found a
    // page that hangs.
    settings.sync();
}

// Starts at the widget itself and climbs to the top; null gives false. The answer depends on the
// parents of the moment, so a page must already lie in its popup when init asks.
bool insideIndependWidget(const QWidget *widget)
{
    for (const QWidget *at = widget; at; at = at->parentWidget()) {
        if (qobject_cast<const KFabroCommonIndependWidget *>(at))
            return true;
    }
    return false;
}

// Milliseconds from `since` to now, as text: since 1000 at time 1250 gives "250". A zero start
// would give the whole time since the epoch, which is why showWebWidget tests startLoadTime first.
QString elapsedText(qint64 since)
{
    return QString::number(fabro::currentMSecsSinceEpoch() - since);
}

} // namespace

namespace fabro {
namespace detail {

void setWebWidgetWatchdogDelay(int ms)
{
    // A watchdog already running keeps its old interval, because init reads the delay just once,
    // when it starts the timer.
    watchdogDelay() = ms;
}

int webWidgetWatchdogDelay()
{
    return watchdogDelay();
}

void resetPluginShowReport()
{
    pluginShowReported() = false;
}

} // namespace detail
} // namespace fabro

// The load start time set here is provisional: init sets it again, and so does
// createWaitingWidget, so load times count from the latest of these.
KFabroCommonWebWidget::KFabroCommonWebWidget(QWidget *parent, KSKeletonWaitWidgetType skeletonType,
                                             const QString &pluginName, int pageMode)
    : vmolite::KxCommonWebWidget(parent), m_skeletonType(skeletonType), m_pageMode(pageMode),
      m_pluginName(pluginName), m_loadStartTime(fabro::currentMSecsSinceEpoch())
{
    // onBrowserCreated hands this flag to the web view host when it registers the container.
    setPageFlag(QStringLiteral("FabroPage"));
    setProperty("qtspyName", QStringLiteral("FabroCommonWebWidget"));
    fabro::KxFabroCore *core = fabro::KxFabroCore::instance();
    if (KAppSkin *skin = KApplication::skin())
        connect(skin, &KAppSkin::skinChanged, this, &KFabroCommonWebWidget::onSkinChanged);
    // The nearest popup above the page, as the parents stand now, passes loadFinished on. A later
    // change of parent is not followed.
    for (QWidget *at = parent; at; at = at->parentWidget()) {
        if (auto *popup = qobject_cast<KFabroCommonIndependWidget *>(at)) {
            connect(this, &KFabroCommonWebWidget::loadFinished, popup, &KFabroCommonIndependWidget::loadFinished);
            break;
        }
    }
    // User information has two sources. Plug-ins that are listed skip the core's broadcaster and
    // hear just the service connected below; the others may hear both. Passing `this` as context
    // ends the lambda's connection with the widget.
    if (!FabroTr::KUserInfoHelper::isListedPlugin() && core) {
        if (auto *broadcaster = qobject_cast<KFabroUserInfoBroadcaster *>(core->userInfoBroadcaster())) {
            connect(broadcaster, &KFabroUserInfoBroadcaster::broadcastUserInfo, this,
                    [this](const QVariantMap &info) { onUserInfoUpdate(info); });
        }
    }
    if (FabroTr::KUserInfoHelper *service = FabroTr::KUserInfoHelper::instance()) {
        connect(service, &FabroTr::KUserInfoHelper::broadcastUserInfo, this, &KFabroCommonWebWidget::onAllInfoUpdate,
                Qt::UniqueConnection);
    }
    // A period of its own, so that later activations reach the page too.
    m_documentTimer.setSingleShot(true);
    m_documentTimer.setInterval(kDocumentThrottleMs);
    if (KCoreApplication *app = KCoreApplication::instance())
        connect(app, &KCoreApplication::documentActivated, this, &KFabroCommonWebWidget::onDocumentActivated);
    // Stage numbers used by this class: 0 construction, 1 browser created, 2 page loaded, 3 error
    // page requested, 4 page shown or reported by the page itself, 5 destruction.
    KFabroWebPagePerfHelper::instance()->recordStage(this, 0, m_pluginName);
}

KFabroCommonWebWidget::~KFabroCommonWebWidget()
{
    // Cut here, while this class's members still exist; QObject's own destructor would drop the
    // connection only after they are gone. The core may already be absent at shutdown, hence the
    // test.
    if (fabro::KxFabroCore *core = fabro::KxFabroCore::instance()) {
        if (QObject *broadcaster = core->userInfoBroadcaster())
            disconnect(broadcaster, nullptr, this, nullptr);
    }
    KFabroWebPagePerfHelper::instance()->recordStage(this, 5, m_pluginName);
    m_pendingCallbacks.clear();
}

void KFabroCommonWebWidget::init(const QString &url, const QString &appid, bool takeFocus, CefWebViewJSApiFlag flag)
{
    m_loadStartTime = fabro::currentMSecsSinceEpoch();
    KFabroWebPagePerfHelper::instance()->markPage(this, true);
    // A clone is asked for when four things agree: the page lies in an independent popup, its view
    // type is 0, the local setting is on and the configuration says "1". With neither a stored
    // setting nor a configuration helper, the defaults true and "1" still ask for it. A local
    // false ends the test before the configuration is queried. The choice is made ahead of the
    // host's init, which sets off the browser's creation.
    if (insideIndependWidget(this) && webviewType() == 0 && cloneSettingOn()) {
        fabro::KFabroAppconfigHelper *config = fabro::KFabroAppconfigHelper::Instance();
        const QString clone = config ? config->getFabroAppConfig(QStringLiteral("KFabroCommon"),
                                                                 QLatin1String(kCloneKey), QStringLiteral("1"),
                                                                 false, 3600)
                                     : QStringLiteral("1");
        if (clone == QLatin1String("1"))
            setNeedClone(true);
    }
    debugLog(QLatin1String(kTag), QStringLiteral("appid:%1, init url : %2").arg(appid, url), false);
    vmolite::KxCommonWebWidget::init(url, appid, takeFocus, flag);

    // A repeated init replaces the earlier timer, so one watchdog at most is running per widget.
    // On the first call the pointer is null and delete does nothing.
    delete m_watchdog;
    m_watchdog = new QTimer(this);
    m_watchdog->setSingleShot(true);
    connect(m_watchdog, &QTimer::timeout, this, &KFabroCommonWebWidget::onWatchdog);
    // Started after the host's init has returned, so time spent inside that call does not count
    // against the page.
    m_watchdog->start(watchdogDelay());
}

// Checks once, when the delay has run out. Turning the setting off affects later init calls of
// pages in popups, not this page.
void KFabroCommonWebWidget::onWatchdog()
{
    if (m_scriptReady)
        return;
    // Skips the write when the setting is already off; the hang is reported either way.
    if (cloneSettingOn())
        writeCloneSetting(false);
    KFabroWebPagePerfHelper::reportPageHung(appId());
}

// The nearest online widget, counting the page itself, can veto embedding by its property; ones
// further up are not asked.
bool KFabroCommonWebWidget::isEmbedding() const
{
    for (const QWidget *at = this; at; at = at->parentWidget()) {
        if (qobject_cast<const KxOnlineWidget *>(at)) {
            if (at->property("NoEmbeding").toBool())
                return false;
            break;
        }
    }
    QWidget *parent = parentWidget();
    // Looks at the direct parent alone: a page with another widget between it and the popup counts
    // as embedded, and so does a page without a parent, since both casts then give null.
    return !(qobject_cast<KPopupWidget *>(parent) || qobject_cast<KFabroCommonIndependWidget *>(parent));
}

int KFabroCommonWebWidget::pageMode() const
{
    return m_pageMode;
}

// Does nothing here; a derived page that cares about the selected shape overrides it.
void KFabroCommonWebWidget::notifySelectedShapeInfo(KFabroShapeInfo, bool) {}

QString KFabroCommonWebWidget::pageUrl() const
{
    return vmolite::KxCommonWebWidget::pageUrl();
}

void KFabroCommonWebWidget::doHandleInit() {}

// The host's protected hook is passed on to the public virtual doHandleInit, empty here, which is
// the place for a derived page's own start-up work.
void KFabroCommonWebWidget::handleInit()
{
    doHandleInit();
}

void KFabroCommonWebWidget::loadPageUrl()
{
    KxWebViewContainer *view = container();
    if (!view)
        return;
    // Set before the load, so that a page opened without focus cannot take it by keyboard or click
    // while loading.
    if (!takeFocus())
        view->setFocusPolicy(Qt::NoFocus);
    // Goes through the virtual pageUrl, so a derived page can change the address without
    // overriding the load.
    view->load(pageUrl());
}

// Swaps the loadFinished route and starts the load, but does not set m_errorPageShown: the two
// callers do that. An override has to keep the route swap, or the error page's result would be
// judged as the page's own.
void KFabroCommonWebWidget::loadErrorPage()
{
    KxWebViewContainer *view = container();
    if (!view)
        return;
    KFabroWebPagePerfHelper::instance()->recordStage(this, 3, m_pluginName);
    // The error page's own load has a route of its own.
    disconnect(view, &KxWebViewContainer::loadFinished, this, nullptr);
    connect(view, &KxWebViewContainer::loadFinished, this, &KFabroCommonWebWidget::onErrorPageLoadedFinished);
    view->load(getErrorPage());
}

// Kinds 5, 6 and 7, like other unknown numbers, give an empty string. Kind 3 gives
// "<home>/addons/data/win-i386". Kinds 0 and 8 differ in the last part alone: the running
// application's name against a fixed one.
QString KFabroCommonWebWidget::addonFolderPath(int kind, bool create)
{
    const QString home = krt::dirs::varnexHome() + QStringLiteral("/zolq");
    const QString version = krt::info::version();
    QString path;
    switch (kind) {
    case 0:
        path = home + QStringLiteral("/addons/list/") + QStringLiteral("win-i386") + QLatin1Char('/') + version +
               QLatin1Char('/') + QCoreApplication::applicationName();
        break;
    case 1:
        path = home + QStringLiteral("/addons/list/") + QStringLiteral("win-i386") + QLatin1Char('/') + version;
        break;
    case 2:
        path = home + QStringLiteral("/addons/pool/") + QStringLiteral("win-i386");
        break;
    case 3:
        path = home + QStringLiteral("/addons/data/") + QStringLiteral("win-i386");
        break;
    case 4:
        path = krt::dirs::frameworks() + QStringLiteral("/addons");
        break;
    case 8:
        path = home + QStringLiteral("/addons/list/") + QStringLiteral("win-i386") + QLatin1Char('/') + version +
               QLatin1Char('/') + QStringLiteral("zolqoffice");
        break;
    default:
        return QString();
    }
    // Without `create` the path comes back whether or not the folder exists, and the result of
    // mkpath is not passed on, so a returned path is no proof of a folder.
    if (create && !QDir(path).exists())
        QDir().mkpath(path);
    return path;
}

void KFabroCommonWebWidget::initWebView()
{
    // The host goes first because jsObject() is asked for its script object right after.
    vmolite::KxCommonWebWidget::initWebView();
    // The script object's constructor may have made the same connection by
    // name: one connection, one stage record per report.
    KxWebViewAsynJSObject *object = jsObject();
    // The signal belongs to some script object classes and is looked up by name at run time; an
    // index of -1 means this object lacks it and no connection is tried.
    if (object && object->metaObject()->indexOfSignal("sig_notifyWebPerfCollect()") >= 0)
        connect(object, SIGNAL(sig_notifyWebPerfCollect()), this, SLOT(onNotifyWebPerfCollect()), Qt::UniqueConnection);
}

void KFabroCommonWebWidget::loadWebView()
{
    KxWebViewContainer *view = container();
    if (!view)
        return;
    // The call creates the data folder of kind 3; its subfolder needs the mkpath below before the
    // browser is given it as cache.
    const QString cacheFolder =
        QDir::toNativeSeparators(addonFolderPath(3, true) + QDir::separator() + QStringLiteral("fabros"));
    QDir().mkpath(cacheFolder);
    view->createBrowser(QStringLiteral("about:blank"), 1, 1, QNetworkProxy::applicationProxy(), cacheFolder, QString());
}

QWidget *KFabroCommonWebWidget::createWaitingWidget()
{
    auto *waiting = new KLiteSkeletonWaitingWidget(this, m_skeletonType, true);
    // The filter lets eventFilter see the widget hide, which ends the measured loading time; the
    // clock restarts on the next line for the same reason.
    waiting->installEventFilter(this);
    m_loadStartTime = fabro::currentMSecsSinceEpoch();
    m_waitingWidget = waiting;
    return waiting;
}

void KFabroCommonWebWidget::onBrowserCreated()
{
    KFabroWebPagePerfHelper::instance()->recordStage(this, 1, m_pluginName);
    KxWebViewHost::instance()->addInstance(pageFlag(), container(), QString());
    // Cleared before the first real load, so that its success is not taken for a load that follows
    // an error page.
    m_errorPageShown = false;
    loadPageUrl();
}

void KFabroCommonWebWidget::onLoadedFinished(bool bOk)
{
    KxWebViewContainer *view = container();
    // The browser's initial blank page also finishes successfully and must not count as the
    // plug-in's page being loaded.
    if (bOk && view && view->url().toString() != QLatin1String("about:blank"))
        KFabroWebPagePerfHelper::instance()->recordStage(this, 2, m_pluginName);
    // With the error page up, a later successful load shows the widget at once. With the flag
    // clear, success shows nothing here: the waiting widget stays until showWebWidget is called
    // from elsewhere.
    if (bOk && m_errorPageShown) {
        showWebWidget();
        return;
    }
    // Not guarded by the flag: once the normal route is back, a retry that fails loads the error
    // page again.
    if (!bOk) {
        loadErrorPage();
        m_errorPageShown = true;
    }
}

void KFabroCommonWebWidget::onLoadedFinishedWithCode(const QUrl &url, int code)
{
    KxWebViewContainer *view = container();
    // Results for other addresses, such as a resource inside the page, are ignored, so a missing
    // image does not replace the page with the error page.
    if (!view || view->url().toString() != url.toString())
        return;
    if (code == 200) {
        KFabroWebPagePerfHelper::instance()->recordStage(this, 2, m_pluginName);
        return;
    }
    // Other codes, 500 for example, change nothing here; such a load is judged by
    // onLoadedFinished.
    if (code != 404 && code != 302 && code != 503)
        return;
    // One failure can arrive both as a code and as a plain failed load. The flag keeps the second
    // report from starting the error page again.
    if (!m_errorPageShown) {
        loadErrorPage();
        m_errorPageShown = true;
    }
}

// If the error page itself fails, nothing is shown from here and this route stays connected.
void KFabroCommonWebWidget::onErrorPageLoadedFinished(bool bOk)
{
    KxWebViewContainer *view = container();
    if (!bOk || !view)
        return;
    showWebWidget();
    // Puts the normal route back, so that a retry from the error page is judged by
    // onLoadedFinished again.
    disconnect(view, &KxWebViewContainer::loadFinished, this, nullptr);
    connect(view, &KxWebViewContainer::loadFinished, this, &KFabroCommonWebWidget::onLoadedFinished);
}

void KFabroCommonWebWidget::showWebWidget()
{
    const qint64 startLoadTime = property("startLoadTime").toLongLong();
    // The flag is set only when the report really goes out, so a page without a start time (an
    // unset property reads as 0) leaves the report to a later one.
    if (!pluginShowReported() && startLoadTime != 0 && KDcInfoC::instance()) {
        pluginShowReported() = true;
        // The two durations have different starts. With startLoadTime 1000, m_loadStartTime 1600
        // and the time now 2500, the page load is 900 and the total 1500.
        KFabroCommonHelper::instance()->sendDataReport(
            QStringLiteral("fabro_common_plugin_show"),
            {{QStringLiteral("plugin_name"), m_pluginName},
             {QStringLiteral("plugin_pageload"), elapsedText(m_loadStartTime)},
             {QStringLiteral("contain_download"), property("needDownload").toString()},
             {QStringLiteral("plugin_total"), elapsedText(startLoadTime)},
             {QStringLiteral("version"), QStringLiteral("1.0")}},
            0, 0, KDcProbability_1);
    }
    // An error page on screen does not count as the plug-in's page being shown.
    if (!m_errorPageShown)
        KFabroWebPagePerfHelper::instance()->recordStage(this, 4, m_pluginName);
    QStackedLayout *stack = stackedLayout();
    KxWebViewContainer *view = container();
    if (stack && view && view->viewWidget())
        stack->setCurrentWidget(view);
    // Set before the flush, so that what a delivered call enqueues in turn runs directly.
    // loadFinished follows after the queue has been worked off.
    m_scriptReady = true;
    runPendingCallbacks();
    emit loadFinished(true);
}

// Opens the queue without bringing the browser to the front and without loadFinished, for a page
// whose script is ready before it is to be seen.
void KFabroCommonWebWidget::onScriptReady()
{
    m_scriptReady = true;
    runPendingCallbacks();
}

void KFabroCommonWebWidget::onNotifyWebPerfCollect()
{
    KFabroWebPagePerfHelper::instance()->recordStage(this, 4, m_pluginName);
}

QWidget *KFabroCommonWebWidget::currentView() const
{
    QStackedLayout *stack = stackedLayout();
    return stack ? stack->currentWidget() : nullptr;
}

bool KFabroCommonWebWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_waitingWidget && event->type() == QEvent::Hide && KDcInfoC::instance()) {
        KFabroCommonHelper::instance()->sendDataReport(QStringLiteral("fabro_common_plugin_load"),
                                                       {{QStringLiteral("plugin_name"), m_pluginName},
                                                        {QStringLiteral("time"), elapsedText(m_loadStartTime)},
                                                        {QStringLiteral("result"), QStringLiteral("success")},
                                                        {QStringLiteral("version"), QStringLiteral("2.0")}},
                                                       0, 0, KDcProbability_1);
        // Removing the filter limits the report to the first hide of this waiting widget. While no
        // data collector exists, the branch is not entered and the filter stays.
        m_waitingWidget->removeEventFilter(this);
    }
    return vmolite::KxCommonWebWidget::eventFilter(watched, event);
}

// Runs the call inside the caller's stack when the script is ready, so a caller must expect its
// effects before this returns. KFabroCommonIndependWidget clears the flag on a background reload,
// and calls then wait again.
void KFabroCommonWebWidget::enqueue(std::function<void()> call)
{
    if (m_scriptReady) {
        call();
        return;
    }
    m_pendingCallbacks.push_back(std::move(call));
}

// The script object is looked up at delivery, not now, so a call queued before the object exists
// still reaches it.
void KFabroCommonWebWidget::callbackToJSWhenReady(const QString &callback, const QString &result, bool flag)
{
    QPointer<KFabroCommonWebWidget> self(this);
    enqueue([self, callback, result, flag] {
        KxWebViewAsynJSObject *object = self ? self->jsObject() : nullptr;
        if (object)
            object->callbackToJS(callback, result, flag);
    });
}

void KFabroCommonWebWidget::runPendingCallbacks()
{
    // A call may delete the widget (a page handler closing its window).
    QPointer<KFabroCommonWebWidget> self(this);
    // Each call is taken out of the queue before it runs, so it stays alive if it destroys the
    // widget, and a nested flush cannot run it twice. With A and B queued, a flush started inside
    // A runs B, and the outer loop then finds the queue empty. The guard is tested before the
    // queue is touched.
    while (self && !m_pendingCallbacks.empty()) {
        std::function<void()> call = std::move(m_pendingCallbacks.front());
        m_pendingCallbacks.pop_front();
        call();
    }
}

void KFabroCommonWebWidget::callbackToJS(QString callback, QVariantMap infoMap)
{
    auto *object = qobject_cast<vmolite::KxCommonJsApi *>(jsObject());
    // Without a script object of the common kind the result is dropped, not queued, because that
    // object does the formatting. The text is made now, even if delivery has to wait.
    if (!object)
        return;
    callbackToJSWhenReady(callback, object->formatResult(infoMap), true);
}

void KFabroCommonWebWidget::pushUserInfo(const QVariantMap &info)
{
    // The page receives an envelope: a map with name "x" becomes
    // {"callstatus":"ok","result":{"name":"x"}}. The text is fixed here, so later changes to the
    // account do not alter a waiting push.
    const QJsonObject envelope{{QStringLiteral("callstatus"), QStringLiteral("ok")},
                               {QStringLiteral("result"), QJsonObject::fromVariantMap(info)}};
    const QString text = QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
    QPointer<KFabroCommonWebWidget> self(this);
    enqueue([self, text] {
        KxWebViewAsynJSObject *object = self ? self->jsObject() : nullptr;
        KxWebViewContainer *view = self ? self->container() : nullptr;
        // The account's information goes only to a page of ours, as the page is when it arrives.
        if (object && view && KxWebViewOriginRule::isAllowed(view->url()))
            object->callbackToJS(QStringLiteral("onAllInfoUpdate"), text, true);
    });
    // The map holds the account's details: the log names the request only.
    QString line = QStringLiteral("KFabroCommonWebWidget::onAllInfoUpdate callback to js");
    const QString requestKey = QStringLiteral("zolq-fabro-request-id");
    if (info.contains(requestKey))
        line += QStringLiteral(" result requestId: ") + info.value(requestKey).toString();
    // Written when the push is handed over, so the line does not show that the page received it:
    // delivery may still wait or be refused by the origin rule.
    KFabroLog::instance()->log(line, 0);
}

void KFabroCommonWebWidget::onUserInfoUpdate(const QVariantMap &info)
{
    pushUserInfo(info);
}

void KFabroCommonWebWidget::onAllInfoUpdate(QVariantMap info)
{
    FabroTr::KUserInfoHelper *service = FabroTr::KUserInfoHelper::instance();
    // Tests the service's stored result, while the map that came with the signal is what gets
    // sent. With nothing stored, neither the push nor the login callback happens.
    if (!service || service->queryResult().allInfo().isEmpty())
        return;
    pushUserInfo(info);
    // Called directly, without the queue, so it can run before the push above has been delivered.
    if (auto *api = qobject_cast<KFabroCommonJsApi *>(jsObject()))
        api->notifyLoginCallback();
}

void KFabroCommonWebWidget::onSkinChanged()
{
    KxWebViewAsynJSObject *object = jsObject();
    if (!object)
        return;
    // Sent without the queue: a notice for a page whose script is not ready is not kept for later.
    object->callbackToJS(QStringLiteral("onSkinChanged"), QString(), true);
    if (KxJSApiEventHandler *handler = object->eventHandler())
        handler->broadcastEventToCurrentWebview(QStringLiteral("event.skin.change"),
                                                QStringLiteral("{\"callstatus\":\"ok\"}"));
    // The cast gives null when the waiting widget has been deleted, as the guarded pointer clears
    // itself.
    if (auto *skeleton = qobject_cast<KLiteSkeletonWaitingWidgetBase *>(m_waitingWidget.data()))
        skeleton->resetBaseColor();
}

void KFabroCommonWebWidget::onDocumentActivated(QString)
{
    KxWebViewAsynJSObject *object = jsObject();
    // The first activation goes out at once and those during the timer's run are dropped, with no
    // catch-up at the end: of activations at 0, 200 and 600 ms, the first and last are sent.
    // Without a script object the timer is not started, so no period is used up.
    if (!object || m_documentTimer.isActive())
        return;
    m_documentTimer.start();
    object->callbackToJS(QStringLiteral("onDocumentChanged"), QString(), true);
}

bool KFabroCommonWebWidget::event(QEvent *event)
{
    if (event->type() == QEvent::Show) {
        static const char *const marked[] = {"kfabrovyppicture", "kfabropicture", "konlinefonts", "konlinechart",
                                             "konlinewordart",   "konlineicon",   "konlinepicture"};
        for (const char *name : marked) {
            // A prefix match that respects case, so a longer plug-in name beginning with one of
            // these counts too. It is made on each show event, and the first match ends the loop,
            // giving one save per show.
            if (m_pluginName.startsWith(QLatin1String(name), Qt::CaseSensitive)) {
                KFabroResourceUtils::saveDisplayMarks(QCoreApplication::applicationName().toLower(), m_pluginName,
                                                      true);
                break;
            }
        }
    }
    return vmolite::KxCommonWebWidget::event(event);
}

// Prefers the skeleton while it exists; otherwise the transit widget is made on first need, added
// to the stack once and reused. m_scriptReady is left alone, so a caller that reloads the page has
// to clear it.
void KFabroCommonWebWidget::showLoadingView()
{
    QStackedLayout *stack = stackedLayout();
    if (!stack)
        return;
    if (m_waitingWidget) {
        stack->setCurrentWidget(m_waitingWidget);
        return;
    }
    if (!m_transitWidget) {
        m_transitWidget = new KxTransitWidget(this, 1);
        stack->addWidget(m_transitWidget);
    }
    stack->setCurrentWidget(m_transitWidget);
}
