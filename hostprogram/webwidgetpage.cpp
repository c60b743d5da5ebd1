#include "webwidgetpage.h"

#include "eventloopwait.h"

#include <kfabrocommonwebwidget.h>
#include <ktemplatepreviewjsapi.h>

#include <kxwebviewcontainer.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

const char kPage[] = "qrc:/kfabrohost/widgetpage.html";
const char kMissingPage[] = "qrc:/kfabrohost/nosuchpage.html";

// The page widget of the mode: the template preview page's script object,
// shown when its page says it has initialised.
class HostPageWidget : public KFabroCommonWebWidget
{
public:
    HostPageWidget() : KFabroCommonWebWidget(nullptr, KSKeletonWaitList, QStringLiteral("kfabrohostpage"), -1) {}

protected:
    void initJsObject() override
    {
        auto *api = new KTemplatePreviewJsApi(container()->runner(), this);
        setJsObject(api);
        api->init();
        connect(api, &KFabroCommonJsApi::webPageInitialed, this, &KFabroCommonWebWidget::showWebWidget);
    }
};

QJsonArray pageRecords(KxWebViewContainer *container, int timeoutMs)
{
    auto text = std::make_shared<QString>();
    auto done = std::make_shared<bool>(false);
    container->webView()->page()->runJavaScript(QStringLiteral("JSON.stringify(window.kxRecords || [])"),
                                                [text, done](const QVariant &value) {
                                                    *text = value.toString();
                                                    *done = true;
                                                });
    runEventsUntil([done] { return *done; }, timeoutMs);
    return QJsonDocument::fromJson(text->toUtf8()).array();
}

} // namespace

bool WebWidgetPageSession::run(int timeoutMs)
{
    Q_INIT_RESOURCE(pages);
    m_out.step(QStringLiteral("The plug-in page widget shows %1 (platform %2)")
                   .arg(QString::fromLatin1(kPage), QGuiApplication::platformName()));
    auto widget = std::make_unique<HostPageWidget>();
    widget->resize(800, 600);
    widget->show();
    for (int n = 1; n <= 3; ++n) {
        const QString text = QStringLiteral("{\"n\":%1}").arg(n);
        widget->callbackToJSWhenReady(QStringLiteral("onHostRecord"), text, true);
        m_out.line(QStringLiteral("callback onHostRecord %1 before the page is ready: %2 waiting")
                       .arg(text)
                       .arg(widget->pendingCallbackCount()));
    }
    widget->init(QString::fromLatin1(kPage), QStringLiteral("kfabrohost"), false, CefWebViewJSApiDefault);
    const bool shown = runEventsUntil(
        [&] { return widget->isScriptReady() && widget->currentView() == widget->container(); }, timeoutMs);
    bool ok = m_out.check(shown, QStringLiteral("the page reported ready and the widget shows it"));
    m_out.line(QStringLiteral("waiting callbacks now: %1").arg(widget->pendingCallbackCount()));
    widget->callbackToJSWhenReady(QStringLiteral("onHostRecord"), QStringLiteral("{\"n\":4}"), true);
    m_out.line(QStringLiteral("callback onHostRecord {\"n\":4} after the page is ready: sent at once"));
    QJsonArray records;
    runEventsUntil([&] { return (records = pageRecords(widget->container(), timeoutMs)).size() >= 4; }, timeoutMs);
    m_out.line(QStringLiteral("the page received: ") +
               QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact)));
    ok = m_out.check(records == QJsonArray{1, 2, 3, 4}, QStringLiteral("the page's callbacks arrived in order")) && ok;
    widget.reset();

    m_out.step(QStringLiteral("The widget on a page that does not exist: %1").arg(QString::fromLatin1(kMissingPage)));
    auto missing = std::make_unique<HostPageWidget>();
    missing->resize(800, 600);
    missing->show();
    missing->init(QString::fromLatin1(kMissingPage), QStringLiteral("kfabrohost"), false, CefWebViewJSApiDefault);
    const bool errorShown = runEventsUntil(
        [&] { return missing->isErrorPageShown() && missing->currentView() == missing->container(); }, timeoutMs);
    m_out.line(QStringLiteral("the widget shows ") + missing->container()->url().toString());
    ok = m_out.check(errorShown && missing->container()->url() == QUrl(vmolite::KxCommonWebWidget::getErrorPage()),
                     QStringLiteral("the host's error page is shown")) &&
         ok;
    return ok;
}
