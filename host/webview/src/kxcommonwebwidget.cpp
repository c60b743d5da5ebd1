/*
 * Shows a page in a stacked layout that holds the browser container and, if a derived widget
 * supplies one, a waiting widget. init drives the set-up through virtual steps, and the
 * container's signals then drive the virtual slots. The script object is reached through the
 * container's runner, so it exists only while the container does.
 */
#include <kxcommonwebwidget.h>
#include <kxwebviewcontainer.h>

#include <kxwebviewasynjsobject.h>

#include <QNetworkProxy>
#include <QStackedLayout>

namespace vmolite {

KxCommonWebWidget::KxCommonWebWidget(QWidget *parent) : QWidget(parent), m_stack(new QStackedLayout(this)) {}

KxCommonWebWidget::~KxCommonWebWidget()
{
    // The script object lives on the container's runner: it goes first.
    if (KxWebViewAsynJSObject *object = jsObject())
        delete object;
    delete m_container.data();
}

void KxCommonWebWidget::init(const QString &url, const QString &appid, bool takeFocus, CefWebViewJSApiFlag)
{
    m_pageUrl = url;
    m_appId = appid;
    m_takeFocus = takeFocus;
    initWebView();
    if (QWidget *waiting = createWaitingWidget()) {
        m_waitingWidget = waiting;
        m_stack->addWidget(waiting);
        // The container was added first and is therefore current; the waiting widget has to be
        // raised explicitly.
        m_stack->setCurrentWidget(waiting);
    }
    loadWebView();
    handleInit();
}

KxWebViewAsynJSObject *KxCommonWebWidget::jsObject() const
{
    return m_container ? m_container->runner()->jsObject() : nullptr;
}

QString KxCommonWebWidget::getErrorPage()
{
    return QStringLiteral("qrc:/khost/webview/error.html");
}

void KxCommonWebWidget::setJsObject(KxWebViewAsynJSObject *jsObject)
{
    if (m_container)
        m_container->runner()->setJsObject(jsObject);
}

QWidget *KxCommonWebWidget::createWaitingWidget()
{
    return nullptr;
}

void KxCommonWebWidget::initWebView()
{
    if (m_container)
        return;
    m_container = new KxWebViewContainer(this);
    m_stack->addWidget(m_container);
    connect(m_container, &KxWebViewContainer::browserCreated, this, &KxCommonWebWidget::onBrowserCreated);
    connect(m_container, &KxWebViewContainer::loadFinished, this, &KxCommonWebWidget::onLoadedFinished);
    connect(m_container, &KxWebViewContainer::loadFinishedWithCode, this,
            &KxCommonWebWidget::onLoadedFinishedWithCode);
    // Needs the container made above, and must precede loadWebView: createBrowser reads the script
    // object's external name when it installs the page scripts.
    initJsObject();
}

void KxCommonWebWidget::loadWebView()
{
    if (m_container)
        m_container->createBrowser(m_pageUrl, 1, 1, QNetworkProxy::applicationProxy(), QString(), QString());
}

void KxCommonWebWidget::handleInit() {}

void KxCommonWebWidget::onBrowserCreated() {}

void KxCommonWebWidget::closeWindow(int reason)
{
    // Stored before closing, so that close handlers can already read it.
    m_closeReason = reason;
    window()->close();
}

void KxCommonWebWidget::onLoadedFinishedWithCode(const QUrl &, int) {}

// The result is ignored: a failed load also replaces the waiting widget.
void KxCommonWebWidget::onLoadedFinished(bool)
{
    if (m_container)
        m_stack->setCurrentWidget(m_container);
}

} // namespace vmolite
