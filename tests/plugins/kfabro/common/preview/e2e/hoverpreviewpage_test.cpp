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

extern "C" void kfabroTestBeforeApplication()
{
    // The page is shown beside its popup: without OpenGL (offscreen) the
    // view's Qt Quick scene must be drawn by software.
    qputenv("QT_QUICK_BACKEND", "software");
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
    bool getHoverPreviewParam(QVariantMap args, KFabroCommonPreviewDlg::HoverPreviewParam &param) override
    {
        param.url = args.value("url").toString();
        param.id = args.value("id").toString();
        if (param.url.isEmpty() || param.id.isEmpty())
            return false;
        param.localPath = m_cache + "/" + param.id + ".png";
        param.placementMode = 1;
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
        control::resetHostState();
        app.reset(new KCoreApplication);
        PageTest::SetUp();
        if (HasFatalFailure())
            return;
        server.setResponse("/img/photo.png",
                           testsupport::HttpResponse::text(previewtest::pngBytes(QSize(354, 236), QColor(0, 160, 0))));
        window = std::make_unique<KxMainWindow>();
        window->setGeometry(0, 0, 800, 600);
        container->setParent(window.get());
        container->setGeometry(100, 100, 300, 400);
        window->show();
        control::setCurrentMainWindow(window.get());
        control::openDocument(QStringLiteral("doc.docx"));
        api = new PicturePreviewJsApi(container->runner(), container.get(), root.path() + "/cache");
        container->runner()->setJsObject(api);
        api->init();
        ASSERT_TRUE(waitUntil([&] { return container->isVisible(); }));
        QCursor::setPos(container->mapToGlobal(QPoint(150, 200)));
    }

    void TearDown() override
    {
        delete api.data();
        // The container is the window's child: it goes with the fixture's own end.
        container->setParent(nullptr);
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
    bool runPage(const QJsonArray &calls)
    {
        return open(page(calls)) && waitUntil([this] { return results().value("done").toBool(); }, 30000);
    }
    QJsonObject answer(const QString &label)
    {
        const QJsonArray list = results().value("answers").toObject().value(label).toArray();
        EXPECT_EQ(list.size(), 1) << label.toStdString();
        return list.at(0).toObject();
    }
    QJsonArray pushes(const QString &name) { return results().value("pushes").toObject().value(name).toArray(); }

    std::unique_ptr<KCoreApplication> app;
    std::unique_ptr<KxMainWindow> window;
    QPointer<PicturePreviewJsApi> api;
};

TEST_F(HoverPreviewPageTest, APageShowsAPicturePreviewThatHidesOnAnOutsideClick)
{
    const QString picture = server.url("/img/photo.png").toString();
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
    EXPECT_EQ(popup->pos().x(), anchor.x() + 300 + 2);
    EXPECT_EQ(popup->titleLabel()->text(), "Meadow");
    // The picture came from the loopback server over https.
    ASSERT_TRUE(waitUntil([&] { return !popup->pixmap().isNull(); }, 20000));
    EXPECT_EQ(server.requestCount("/img/photo.png"), 1);
    const QImage shown = popup->grab().toImage();
    EXPECT_EQ(shown.pixelColor(popup->imageLabel()->geometry().center()), QColor(0, 160, 0));
    EXPECT_FALSE(previewtest::saveGrab(popup, previewtest::currentTestName()).isEmpty());

    // A click on the page, outside the popup: it hides and the page hears of it.
    const QPoint inPage = container->mapToGlobal(QPoint(20, 20));
    QCursor::setPos(inPage);
    QMouseEvent press(QEvent::MouseButtonPress, container->mapFromGlobal(inPage), inPage, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(container.get(), &press);
    EXPECT_FALSE(popup->isVisible());
    ASSERT_TRUE(waitUntil([&] { return pushes("hiddenPreview").size() == 1; }, 20000));
    EXPECT_EQ(pushes("hiddenPreview").at(0).toObject(),
              (QJsonObject{{"callstatus", "ok"}, {"result", QJsonObject{{"id", "p1"}}}}));
}

} // namespace
