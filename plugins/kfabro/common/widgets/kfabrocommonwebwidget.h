// The page of a service plug-in in the host's browser: the host's common web
// widget with what the resource service needs around a page.
//
// Load states. init arms the watchdog and lets the host widget make the
// container, the script object, the skeleton waiting widget and the browser
// on "about:blank" (cache folder "<addonFolderPath(3)>/fabros", one browser
// profile per folder). When the browser is created the page URL loads. A
// failed load, or HTTP 404, 302 or 503 for the page's own address, loads the
// host's error page instead (errorPageShown); once that page has loaded the
// widget is shown and the next successful load shows the widget again. The
// page is shown (showWebWidget: the container replaces the waiting widget,
// loadFinished(true)) by the concrete widget, typically when the page says it
// has initialised.
//
// Callbacks. callbackToJSWhenReady delivers at once while the page's script
// is ready (onScriptReady or showWebWidget) and otherwise queues, first in
// first out; the queue is flushed in order when the script becomes ready and
// dropped unrun when the widget goes. Every queued call checks, when it runs,
// that the widget and its script object still exist.
//
// Pushes. "onAllInfoUpdate" (user information from the core library's
// broadcaster and from the user-information service) goes only to pages the
// host's origin rule allows, judged when it is delivered, and the map is
// never logged. "onSkinChanged" and the event "event.skin.change" follow the
// skin's skinChanged; "onDocumentChanged" follows the core application's
// documentActivated, at most once per 500 ms.
//
// Watchdog. A single-shot timer, the widget's child (it goes with the widget,
// and so with the module): 20 s after init, when the page's script is not
// ready, "webwidget"/"cefclone" is written false and the hang is reported.
// Nothing here reads that setting's effect: this host does not clone browsers.
//
// Reports: "fabro_common_plugin_load" when the waiting widget hides,
// "fabro_common_plugin_show" at the first shown page of the process that
// carries "startLoadTime", and the stage records of KFabroWebPagePerfHelper.
// Thread-safety: the UI thread.
#pragma once

#include "ifabrouserinfoevent.h"
#include "kfabroshapeinfo.h"

#include <kliteskeletonwaitingwidget.h>
#include <kxcommonwebwidget.h>
#include <kxwebviewcontainer.h>

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <deque>
#include <functional>

class KFabroCommonIndependWidget;

class KFabroCommonWebWidget : public vmolite::KxCommonWebWidget, public fabro::IUserInfoEvent
{
    Q_OBJECT
public:
    KFabroCommonWebWidget(QWidget *parent, KSKeletonWaitWidgetType skeletonType, const QString &pluginName,
                          int pageMode);
    ~KFabroCommonWebWidget() override;

    void init(const QString &url, const QString &appid, bool takeFocus, CefWebViewJSApiFlag flag) override;

    virtual bool isEmbedding() const;
    virtual int pageMode() const;
    virtual QString pageUrl() const;
    virtual void doHandleInit();
    virtual void loadPageUrl();
    virtual void loadErrorPage();

    void callbackToJSWhenReady(const QString &callback, const QString &result, bool flag);
    void runPendingCallbacks();
    void showLoadingView();
    void onUserInfoUpdate(const QVariantMap &info) override;

    // The suite's add-on folders by kind (0 to 8); `create` makes a missing one.
    static QString addonFolderPath(int kind, bool create);

    QString pluginName() const { return m_pluginName; }
    bool isScriptReady() const { return m_scriptReady; }
    bool isErrorPageShown() const { return m_errorPageShown; }
    int pendingCallbackCount() const { return int(m_pendingCallbacks.size()); }
    QWidget *waitingWidget() const { return m_waitingWidget.data(); }
    QWidget *transitWidget() const { return m_transitWidget.data(); }
    qint64 loadStartTime() const { return m_loadStartTime; }
    bool isDocumentTimerActive() const { return m_documentTimer.isActive(); }
    // The widget shown now: the waiting widget, the loading view or the container.
    QWidget *currentView() const;

signals:
    void loadFinished(bool);

public slots:
    void showWebWidget();
    void onScriptReady();
    void onNotifyWebPerfCollect();
    virtual void notifySelectedShapeInfo(KFabroShapeInfo shapeInfo, bool forceNotify = false);
    void onDocumentActivated(QString docId);
    void callbackToJS(QString callback, QVariantMap infoMap);

protected slots:
    void onBrowserCreated() override;
    void onLoadedFinished(bool bOk) override;

private slots:
    void onErrorPageLoadedFinished(bool bOk);
    void onAllInfoUpdate(QVariantMap info);
    void onLoadedFinishedWithCode(const QUrl &url, int code) override;
    void onSkinChanged();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    QWidget *createWaitingWidget() override;
    void initWebView() override;
    void loadWebView() override;
    void handleInit() override;

private:
    friend class KFabroCommonIndependWidget;

    void enqueue(std::function<void()> call);
    void pushUserInfo(const QVariantMap &info);
    void onWatchdog();

    bool m_errorPageShown = false;
    bool m_scriptReady = false;
    QPointer<QWidget> m_waitingWidget;
    QPointer<QWidget> m_transitWidget;
    std::deque<std::function<void()>> m_pendingCallbacks;
    KSKeletonWaitWidgetType m_skeletonType;
    int m_pageMode;
    QString m_pluginName;
    qint64 m_loadStartTime = 0;
    QTimer m_documentTimer;
    QTimer *m_watchdog = nullptr;
};

namespace fabro {
namespace detail {
// The watchdog's delay for widgets initialised from now on (20000 ms by default).
void setWebWidgetWatchdogDelay(int ms);
int webWidgetWatchdogDelay();
// As in a new process: the next shown page may send "fabro_common_plugin_show".
void resetPluginShowReport();
} // namespace detail
} // namespace fabro
