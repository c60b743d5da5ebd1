// Hover previews asked for by a page of ours in the host's real web view: the
// page is served over loopback https, and so is the picture its popup
// downloads.
#include "../dialog/previewtestsupport.h"

#include <gtest/gtest.h>

#include "testhttpserver.h"
#include "testsupport.h"
#include "webviewtestpage.h"

#include <kcoreapplication.h>
#include <kfabrocommonjsapi.h>
#include <kfabrocommonwebwidget.h>
#include <kpopupwidget.h>
#include <kxhoverpreviewhandler.h>
#include <kxtaskpanecontainer.h>
#include <kxtemplatepreviewwidget.h>
#include <kxwebviewjscontext.h>
#include <khost/control.h>
#include <khost/webviewprocess.h>
#include <kxapplication.h>
#include <kxwebviewcontainer.h>

#include <QApplication>
#include <QCursor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>

#include <memory>

namespace control = khost::control;
using testsupport::waitUntil;

// C linkage keeps the name unmangled, so code outside this source can refer to it by its plain
// name.
extern "C" void kfabroTestBeforeApplication()
{
    khost::webview::prepareProcess();
}

namespace {

// A script object whose own preview path shows the page's picture: "url",
// "id", placed beside the page.
class PicturePreviewJsApi : public KFabroCommonJsApi
{
public:
    PicturePreviewJsApi(KxWebViewJsApiRunner *runner, QObject *widget, const QString &cache)
        : KFabroCommonJsApi(runner, widget), m_cache(cache)
    {
    }
    // Fills the popup's parameters from the page's arguments. A missing url or id returns false,
    // with those two fields already written and the rest untouched. The id also names the cached
    // file, so "p1" gives p1.png in the cache folder.
    bool getHoverPreviewParam(QVariantMap args, KFabroCommonPreviewDlg::HoverPreviewParam &param) override
    {
        param.url = args.value("url").toString();
        param.id = args.value("id").toString();
        if (param.url.isEmpty() || param.id.isEmpty())
            return false;
        param.localPath = m_cache + "/" + param.id + ".png";
        param.placementMode = 1;
        // The dialog is 16 pixels wider than the picture and 48 taller, which leaves room for a
        // frame and the title text.
        param.dialogSize = QSize(370, 284);
        param.imageSize = QSize(354, 236);
        param.title = args.value("title").toString();
        param.source = "Varnex Office";
        return true;
    }

private:
    QString m_cache;
};

class HoverPreviewPageTest : public webviewtest::PageTest
{
protected:
    HoverPreviewPageTest() : PageTest(QStringLiteral(KFABRO_HOVER_TEST_PAGES)) {}

    void SetUp() override
    {
        // The host state is reset first so that nothing from an earlier test leaks in, and the
        // application object is made before the base fixture and the window that are set up under
        // it.
        control::resetHostState();
        app.reset(new KCoreApplication);
        PageTest::SetUp();
        // A fatal failure inside the base SetUp merely returns from that function. Without this
        // check the lines below would go on to use a container that may not have been made.
        if (HasFatalFailure())
            return;
        // The picture has exactly the popup's image size and a single colour, so the test can
        // compare one pixel of the grab with it. The response is in place before a page is opened.
        server.setResponse("/img/photo.png",
                           testsupport::HttpResponse::text(previewtest::pngBytes(QSize(354, 236), QColor(0, 160, 0))));
        window = std::make_unique<KxMainWindow>();
        window->setGeometry(0, 0, 800, 600);
        // The container joins the window before the window is shown, so showing the window shows
        // it too. From here its geometry is relative to the window: it spans x 100 to 400.
        container->setParent(window.get());
        container->setGeometry(100, 100, 300, 400);
        window->show();
        control::setCurrentMainWindow(window.get());
        control::openDocument(QStringLiteral("doc.docx"));
        api = new PicturePreviewJsApi(container->runner(), container.get(), root.path() + "/cache");
        container->runner()->setJsObject(api);
        api->init();
        ASSERT_TRUE(waitUntil([&] { return container->isVisible(); }));
        // The cursor rests on the middle of the 300 x 400 container, as it would when a user
        // hovers over something in the page.
        QCursor::setPos(container->mapToGlobal(QPoint(150, 200)));
    }

    void TearDown() override
    {
        // The script object was built on the container's runner, so it goes while both still
        // exist. If it was already deleted, the QPointer is null and the delete does nothing.
        delete api.data();
        // The container is the window's child: it goes with the fixture's own end.
        container->setParent(nullptr);
        PageTest::TearDown();
        window.reset();
        control::setCurrentMainWindow(nullptr);
        app.reset();
    }

    // The calls travel as JSON in the part of the address after '#', which a browser keeps to
    // itself and does not send to the server. Percent-encoding keeps quotes, braces and any '#'
    // inside the JSON from breaking the address.
    QString page(const QJsonArray &calls)
    {
        const QByteArray json = QJsonDocument(QJsonObject{{"calls", calls}}).toJson(QJsonDocument::Compact);
        return allowed + "/hover.html#" + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(json)));
    }
    // Opens the page and waits up to 30 seconds for its script to set "done" in its results. If
    // opening fails, the wait is skipped and the result is false.
    bool runPage(const QJsonArray &calls)
    {
        return open(page(calls)) && waitUntil([this] { return results().value("done").toBool(); }, 30000);
    }
    // Expects a single reply recorded under the label. With none, the check fails but the test
    // goes on: at(0) of an empty array gives an undefined value, which turns into an empty object.
    QJsonObject answer(const QString &label)
    {
        const QJsonArray list = results().value("answers").toObject().value(label).toArray();
        EXPECT_EQ(list.size(), 1) << label.toStdString();
        return list.at(0).toObject();
    }
    // Messages the page received without asking, by name. A name that never arrived gives an empty
    // array, so callers can wait on its size.
    QJsonArray pushes(const QString &name) { return results().value("pushes").toObject().value(name).toArray(); }

    std::unique_ptr<KCoreApplication> app;
    std::unique_ptr<KxMainWindow> window;
    QPointer<PicturePreviewJsApi> api;
};

TEST_F(HoverPreviewPageTest, APageShowsAPicturePreviewThatHidesOnAnOutsideClick)
{
    const QString picture = server.url("/img/photo.png").toString();
    // Both calls run from one page load, the status being asked for after the show, so its "true"
    // describes the state with the preview requested.
    ASSERT_TRUE(runPage({QJsonObject{{"method", "showHoverPreview"},
                                     {"params", QJsonObject{{"url", picture}, {"id", "p1"}, {"title", "Meadow"}}}},
                         QJsonObject{{"method", "getHoverPreviewStatus"}}}));
    EXPECT_TRUE(refusals.isEmpty());
    EXPECT_EQ(answer("showHoverPreview"), (QJsonObject{{"callstatus", "ok"}, {"errormsg", ""}}));
    EXPECT_EQ(answer("getHoverPreviewStatus"), (QJsonObject{{"result", "true"}}));

    KFabroCommonPreviewDlg *popup = api->firstPreviewPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isVisible());
    const QPoint anchor = container->mapToGlobal(QPoint(0, 0));
    // The container is 300 pixels wide and the popup keeps a gap of 2, so it starts 302 pixels
    // right of the container's left edge.
    EXPECT_EQ(popup->pos().x(), anchor.x() + 300 + 2);
    EXPECT_EQ(popup->titleLabel()->text(), "Meadow");
    // The picture came from the loopback server over https.
    ASSERT_TRUE(waitUntil([&] { return !popup->pixmap().isNull(); }, 20000));
    EXPECT_EQ(server.requestCount("/img/photo.png"), 1);
    // The popup is grabbed after the wait for its pixmap; earlier the image label would not yet
    // hold the downloaded colour. The centre of the label is sampled to stay clear of its edges.
    const QImage shown = popup->grab().toImage();
    EXPECT_EQ(shown.pixelColor(popup->imageLabel()->geometry().center()), QColor(0, 160, 0));
    EXPECT_FALSE(previewtest::saveGrab(popup, previewtest::currentTestName()).isEmpty());

    // A click on the page, outside the popup: it hides and the page hears of it.
    const QPoint inPage = container->mapToGlobal(QPoint(20, 20));
    // The real cursor and the synthetic event name the same point, so code that asks either one
    // gets the same answer. The point lies inside the container and therefore left of the popup.
    QCursor::setPos(inPage);
    QMouseEvent press(QEvent::MouseButtonPress, container->mapFromGlobal(inPage), inPage, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the press before it returns, which is why the popup can be checked at
    // once. The push has to reach the page's script and be recorded there, so that is waited for.
    QApplication::sendEvent(container.get(), &press);
    EXPECT_FALSE(popup->isVisible());
    ASSERT_TRUE(waitUntil([&] { return pushes("hiddenPreview").size() == 1; }, 20000));
    EXPECT_EQ(pushes("hiddenPreview").at(0).toObject(),
              (QJsonObject{{"callstatus", "ok"}, {"result", QJsonObject{{"id", "p1"}}}}));
}

// A page widget of the tests: the page's script object is the service's own.
class HoverPageWidget : public KFabroCommonWebWidget
{
public:
    HoverPageWidget(QWidget *parent, int mode) : KFabroCommonWebWidget(parent, KSKeletonWaitList, "hovertest", mode) {}
    QPointer<KFabroCommonJsApi> api;

protected:
    // Makes the script object on the container's runner, so the container has to exist by the time
    // this runs. The object is registered and initialised before its signal is connected; the
    // widget is shown when the page reports itself initialised.
    void initJsObject() override
    {
        api = new KFabroCommonJsApi(container()->runner(), this);
        setJsObject(api);
        api->init();
        connect(api.data(), &KFabroCommonJsApi::webPageInitialed, this, &KFabroCommonWebWidget::showWebWidget);
    }
};

class PageWidgetHoverTest : public webviewtest::PageTest
{
protected:
    PageWidgetHoverTest() : PageTest(QStringLiteral(KFABRO_HOVER_TEST_PAGES)) {}

    // Prepares the window, the task pane and the document but leaves the window hidden and makes
    // no page widget. Each test adds the widgets it needs and shows the window itself where
    // visibility matters.
    void SetUp() override
    {
        control::resetHostState();
        app.reset(new KCoreApplication);
        PageTest::SetUp();
        if (HasFatalFailure())
            return;
        server.setResponse("/img/kind.png",
                           testsupport::HttpResponse::text(previewtest::pngBytes(QSize(354, 236), QColor(200, 40, 120))));
        window = std::make_unique<KxMainWindow>();
        window->setGeometry(0, 0, 900, 600);
        taskPane = control::addTaskPaneContainer(window.get());
        // The pane fills the right of the 900-pixel window, from 560 to 900, clear of the page
        // widget that the tests place at 100 to 400.
        taskPane->setGeometry(560, 0, 340, 600);
        taskPane->SetVisible(1, nullptr);
        control::setCurrentMainWindow(window.get());
        control::openDocument(QStringLiteral("doc.docx"));
    }
    void TearDown() override
    {
        // The grabs come first because they need living popups, and deleting the page widget or
        // the window may take the popups along. Tests that made no page widget leave a null
        // pointer here, which is fine to delete.
        previewtest::saveGrabsOfPopups();
        delete widget.data();
        PageTest::TearDown();
        window.reset();
        control::setCurrentMainWindow(nullptr);
        app.reset();
    }

    QString page(const QJsonArray &calls)
    {
        const QByteArray json = QJsonDocument(QJsonObject{{"calls", calls}}).toJson(QJsonDocument::Compact);
        return allowed + "/hover.html#" + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(json)));
    }
    // Dereferences the widget's container, so a test has to wait until that container exists
    // before it calls this.
    QJsonObject widgetResults() { return webviewtest::pageResults(*widget->container()); }
    QJsonObject answer(const QString &label)
    {
        const QJsonArray list = widgetResults().value("answers").toObject().value(label).toArray();
        EXPECT_EQ(list.size(), 1) << label.toStdString();
        return list.at(0).toObject();
    }

    std::unique_ptr<KCoreApplication> app;
    std::unique_ptr<KxMainWindow> window;
    KxTaskPaneContainer *taskPane = nullptr;
    QPointer<HoverPageWidget> widget;
};

TEST_F(PageWidgetHoverTest, APageInAPageWidgetShowsThePictureKindBesideTheTaskPane)
{
    widget = new HoverPageWidget(window.get(), 0);
    widget->setGeometry(100, 100, 300, 400);
    window->show();
    const QString picture = server.url("/img/kind.png").toString();
    widget->init(page({QJsonObject{{"method", "common.hoverhandler.showHoverPreview"},
                                   {"params", QJsonObject{{"resType", "pictures"}, {"url", picture}, {"id", "k1"}, {"from", "Varnex"}}}},
                       QJsonObject{{"method", "common.hoverhandler.getHoverPreviewStatus"}}}),
                 "hovertest", false, CefWebViewJSApiDefault);
    // The container is tested for null before it is asked about its script, since it may not be
    // there yet right after init.
    ASSERT_TRUE(waitUntil([&] { return widget->container() && widget->container()->isScriptReady(); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return widgetResults().value("done").toBool(); }, 30000));
    EXPECT_TRUE(refusals.isEmpty());
    EXPECT_EQ(answer("common.hoverhandler.showHoverPreview"), (QJsonObject{{"callstatus", "ok"}, {"errormsg", ""}}));
    EXPECT_EQ(answer("common.hoverhandler.getHoverPreviewStatus"), (QJsonObject{{"result", "true"}}));

    // The page named its kind by the text "pictures"; the same popup is reached here through the
    // manager as kind 4.
    IFabroHoverPreviewFunc *pictures = KxHoverPreviewMgr::instance()->getPreview(4);
    KFabroCommonPreviewDlg *popup = pictures->previewDlg();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isVisible());
    // A page widget of mode 0 beside the task pane: the picture kind's placement.
    EXPECT_EQ(popup->pos().x(), taskPane->getTaskPane()->mapToGlobal(QPoint(0, 0)).x() - 370);
    ASSERT_TRUE(waitUntil([&] { return !popup->pixmap().isNull(); }, 20000));
    EXPECT_EQ(popup->grab().toImage().pixelColor(popup->imageLabel()->geometry().center()), QColor(200, 40, 120));
    EXPECT_EQ(server.requestCount("/img/kind.png"), 1);
    previewtest::saveGrab(popup, previewtest::currentTestName());

    // "done" is still true from the first run, so it is cleared before the second one starts;
    // otherwise the wait below would end at once. The label files the reply under "hide" in place
    // of the method's name.
    webviewtest::evaluate(*widget->container(),
                          "kxResults.done = false; kxRun([{method: 'common.hoverhandler.hideHoverPreview', "
                          "label: 'hide', params: {resType: 'pictures'}}])");
    ASSERT_TRUE(waitUntil([&] { return widgetResults().value("done").toBool(); }, 20000));
    EXPECT_EQ(answer("hide"), (QJsonObject{{"success", true}}));
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(PageWidgetHoverTest, TheTemplatePopupTellsItsPageTheAddressAndClearsItOnHide)
{
    window->show();
    auto *pageWidget = new QWidget(window.get());
    pageWidget->setGeometry(100, 100, 300, 80);
    pageWidget->show();
    // A host that supplies nothing but the widget to stand beside. Its callbacks are empty, so the
    // pushes checked below cannot have come through callbackToJS.
    struct Host : KFabroCommonPreviewHost
    {
        QObject *widget = nullptr;
        QObject *hostWidget() override { return widget; }
        QString pluginName() override { return "fabro"; }
        void onPreviewHidden() override {}
        void callbackToJS(const QString &, const QString &, bool) override {}
    };
    auto *host = new Host;
    host->widget = pageWidget;
    HoverPreviewParam param;
    param.dialogSize = QSize(244, 368);
    param.imageSize = QSize(228, 320);
    param.placementMode = 3;
    param.id = "t9";
    // A decoy: the label is expected to read "IDt9", built from the id and not from this text.
    param.picIdText = "not this";
    // Names under .invalid never resolve, so nothing can be fetched from here. The address serves
    // as plain text for the popup to pass to its page.
    param.url = "https://cdn.invalid/t/cover.png";
    param.previewPageUrl = allowed + "/template.html";
    // The popup is a child of the window yet lives on the stack. It is destroyed when the test
    // body ends, before TearDown deletes the window, and so leaves the window's list of children
    // in time.
    KTemplatePreviewWidget popup(window.get(), host, param);
    QCursor::setPos(250, 150);
    popup.popupPreview(param);
    ASSERT_NE(popup.webWidget(), nullptr);
    EXPECT_EQ(popup.webWidget()->pageMode(), -1);
    EXPECT_EQ(popup.webWidget()->pageUrl(), allowed + "/template.html");
    ASSERT_TRUE(popup.isVisible());
    // Below the host: its bottom and the 2-pixel gap.
    EXPECT_EQ(popup.pos().y(), pageWidget->mapToGlobal(QPoint(0, 0)).y() + 80 + 2);
    EXPECT_EQ(popup.picIdLabel()->text(), "IDt9");
    ASSERT_TRUE(waitUntil([&] { return popup.webWidget()->isScriptReady(); }, 20000));
    // Reads the page's results afresh on every call, because the list grows: one entry after the
    // popup is shown and a second after it hides.
    const auto pushes = [&] {
        return webviewtest::pageResults(*popup.webWidget()->container()).value("pushes").toObject().value("templatePreviewWebInfo").toArray();
    };
    ASSERT_TRUE(waitUntil([&] { return pushes().size() == 1; }, 20000));
    EXPECT_EQ(pushes().at(0).toObject(), (QJsonObject{{"callstatus", "ok"}, {"result", "https://cdn.invalid/t/cover.png"}}));
    previewtest::saveGrab(&popup, previewtest::currentTestName());
    popup.hide();
    ASSERT_TRUE(waitUntil([&] { return pushes().size() == 2; }, 20000));
    EXPECT_EQ(pushes().at(1).toObject(), (QJsonObject{{"callstatus", "ok"}, {"result", ""}}));

    // Modes 1 and 2 fill the popup and never show it.
    param.placementMode = 1;
    KTemplatePreviewWidget beside(window.get(), nullptr, param);
    // This popup has no host object, so the widget to stand beside is handed over directly. The id
    // read back below shows that the popup was filled although it stays hidden.
    beside.setHostWidget(pageWidget, 1);
    beside.popupPreview(param);
    EXPECT_FALSE(beside.isVisible());
    EXPECT_EQ(beside.getImgId(), "t9");
}

TEST_F(PageWidgetHoverTest, PopupWidgetStatusTellsTheEmbeddingOfThePageWidget)
{
    // Calls the method directly on a script object without a runner and reads the reply from the
    // context, so no web page has to be loaded.
    const auto status = [&](QObject *widget) {
        KFabroCommonJsApi api(nullptr, widget);
        KxWebViewJSContext context(QStringLiteral(R"({"callId": "1", "method": "getPopupWidgetStatus"})"));
        api.getPopupWidgetStatus(context);
        return context.reply();
    };
    // Three embeddings are compared: a plain widget is not embedded, a page widget in the main
    // window is, and one inside a popup window is not, although its mode is also 0.
    QWidget plain;
    EXPECT_EQ(status(&plain).value("result").toObject(), (QJsonObject{{"embeding", false}, {"callstatus", "ok"}}));
    HoverPageWidget embedded(window.get(), 0);
    EXPECT_EQ(status(&embedded).value("result").toObject().value("embeding"), QJsonValue(true));
    // Declared before its child so that it is destroyed after it. In the other order the popup
    // window would delete a widget that lives on the stack.
    KPopupWidget popupWindow;
    HoverPageWidget inPopup(&popupWindow, 0);
    EXPECT_EQ(status(&inPopup).value("result").toObject().value("embeding"), QJsonValue(false));
}

} // namespace
