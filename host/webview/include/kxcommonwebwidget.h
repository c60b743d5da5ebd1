// The host's common web-page widget: a page of a plug-in in the host's
// browser container, with the page's script object.
//
// Order of work: init stores the page and calls initWebView (the container and,
// through the concrete widget's initJsObject, the script object on the
// container's runner), createWaitingWidget, loadWebView (createBrowser with the
// page URL, unless a derived widget does otherwise) and handleInit. The
// container's browserCreated reaches onBrowserCreated, its loadFinished
// onLoadedFinished, its loadFinishedWithCode onLoadedFinishedWithCode; the
// widget's stacked layout shows the waiting widget until a load has finished,
// then the container.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class QStackedLayout;
class KxWebViewAsynJSObject;
class KxWebViewContainer;

enum CefWebViewJSApiFlag
{
    CefWebViewJSApiDefault = 0
};

namespace vmolite {

class KHOST_API KxCommonWebWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KxCommonWebWidget(QWidget *parent = nullptr);
    ~KxCommonWebWidget() override;

    virtual void init(const QString &url, const QString &appid, bool takeFocus, CefWebViewJSApiFlag flag);

    QString pageUrl() const { return m_pageUrl; }
    QString appId() const { return m_appId; }
    bool takeFocus() const { return m_takeFocus; }
    // Null before init.
    KxWebViewContainer *container() const { return m_container.data(); }
    KxWebViewAsynJSObject *jsObject() const;

    void setPageFlag(const QString &flag) { m_pageFlag = flag; }
    QString pageFlag() const { return m_pageFlag; }
    // This host has one browser implementation (0) and does not clone
    // browsers; the request is kept for its callers.
    int webviewType() const { return 0; }
    void setNeedClone(bool needClone) { m_needClone = needClone; }
    bool needClone() const { return m_needClone; }
    // The host's page shown for a failed load.
    static QString getErrorPage();
    // Closes the widget's window; `reason` is kept for the host's callers.
    virtual void closeWindow(int reason);
    int lastCloseReason() const { return m_closeReason; }

protected:
    // Makes the page's script object and attaches it with setJsObject.
    virtual void initJsObject() = 0;
    void setJsObject(KxWebViewAsynJSObject *jsObject);

    virtual QWidget *createWaitingWidget();
    virtual void initWebView();
    virtual void loadWebView();
    virtual void handleInit();
    QStackedLayout *stackedLayout() const { return m_stack; }

protected slots:
    virtual void onBrowserCreated();
    virtual void onLoadedFinished(bool ok);
    // The HTTP status of the page at `url` (KxWebViewContainer); nothing here.
    virtual void onLoadedFinishedWithCode(const QUrl &url, int code);

private:
    QStackedLayout *m_stack;
    QPointer<KxWebViewContainer> m_container;
    QPointer<QWidget> m_waitingWidget;
    QString m_pageUrl;
    QString m_appId;
    QString m_pageFlag;
    bool m_takeFocus = false;
    bool m_needClone = false;
    int m_closeReason = -1;
};

} // namespace vmolite
