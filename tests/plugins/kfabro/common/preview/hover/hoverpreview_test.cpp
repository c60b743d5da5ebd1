/*
 * Drives the hover previews without a web page and checks replies, popup contents and positions.
 * Calls enter either through a recording transport and the script object, or straight into a
 * kind's preview object with a handler whose page mode the test picks. The preview objects come
 * from one shared manager, so a test has to set its own handler before it shows anything. A second
 * fixture adds a selected shape and an HTTP server for the picture mask, and the remaining tests
 * build popup classes directly.
 */
#include "../dialog/previewtestsupport.h"

#include <gtest/gtest.h>

#include <kcoreapplication.h>
#include <kfabrobatchdownload.h>
#include <kfabrocommonjsapi.h>
#include <kfabroresourcepaths.h>
#include <khost/control.h>
#include <khost/recordingjstransport.h>
#include <kxapplication.h>
#include <kpopupwidget.h>
#include <kxdocument.h>
#include <kxtaskpanecontainer.h>
#include <kxhoverpreviewdialogs.h>
#include <kxhoverpreviewhandler.h>
#include <kxonlinehoverpreview.h>
#include <kxwebviewjscontext.h>
#include <kxwebviewjsapirunner.h>
#include <testhttpserver.h>
#include <testsupport.h>

#include <QCoreApplication>
#include <QCursor>
#include <QJsonDocument>
#include <QJsonObject>
#include <QBuffer>
#include <QDir>
#include <QLabel>

#include <memory>

namespace {

// Reports a page mode chosen by the test. The fixture's page is a plain widget, whose mode would
// be -1 and whose previews would be refused, so tests that want a popup on screen go through this
// handler.
class ModeHandler : public KxHoverPreviewHandler
{
public:
    ModeHandler(KxWebViewAsynJSObject *api, int mode) : KxHoverPreviewHandler(api, api), m_mode(mode) {}
    int pageMode() const override { return m_mode; }
    void setMode(int mode) { m_mode = mode; }

private:
    int m_mode;
};

// Wraps the arguments as a page's call would carry them, under "params" next to the method and
// call id. An empty map still yields a valid call, with an empty "params".
KxWebViewJSContext contextOf(const QVariantMap &params)
{
    QVariantMap call;
    call.insert("callId", "1");
    call.insert("method", "common.hoverhandler.showHoverPreview");
    call.insert("params", params);
    return KxWebViewJSContext(QString::fromUtf8(QJsonDocument::fromVariant(call).toJson(QJsonDocument::Compact)));
}

// A window with a page on the left, a task pane on the right and an open document: the state in
// which a preview may be shown. Tests take single parts away, such as the document or the current
// window, to reach the refusals.
class HoverPreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = std::make_unique<KCoreApplication>();
        window = std::make_unique<KxMainWindow>();
        window->setGeometry(0, 0, 800, 600);
        page = new QWidget(window.get());
        page->setGeometry(100, 100, 300, 400);
        // A popup made for a page keeps its kind's placement: for pictures
        // beside the task pane, which stands right of the page.
        taskPane = khost::control::addTaskPaneContainer(window.get());
        // The pane covers x 500 to 800 and the page 100 to 400, so the two do not overlap and a
        // position tells which of them the popup was placed against.
        taskPane->setGeometry(500, 0, 300, 600);
        taskPane->SetVisible(1, nullptr);
        window->show();
        khost::control::setCurrentMainWindow(window.get());
        document = khost::control::openDocument(QStringLiteral("doc.docx"));
        runner.setTransport(&transport);
        api = std::make_unique<KFabroCommonJsApi>(&runner, page);
        runner.setJsObject(api.get());
        // The checks and the placement look at widgets on screen, so the setup does not go on
        // before the page is visible. The cursor then goes to the middle of the page.
        ASSERT_TRUE(testsupport::waitUntil([&] { return page->isVisible(); }));
        QCursor::setPos(250, 300);
    }
    void TearDown() override
    {
        // Popups may be children of the window, so they are grabbed while it lives. The script
        // object goes next, because it was built on the page, which the window deletes.
        previewtest::saveGrabsOfPopups();
        api.reset();
        window.reset();
        khost::control::setCurrentMainWindow(nullptr);
        app.reset();
    }

    // Sends a call the way a page would, through the runner, and waits for the reply with the same
    // id. A missing reply is recorded as a failure naming the method, and the test goes on.
    QJsonObject call(const QString &method, const QVariantMap &params = QVariantMap())
    {
        const QString id = transport.call(&runner, method, params, QString());
        EXPECT_TRUE(testsupport::waitUntil([&] { return transport.replyCount(id) > 0; })) << method.toStdString();
        return transport.replyTo(id).object();
    }

    IFabroHoverPreviewFunc *preview(int kind) { return KxHoverPreviewMgr::instance()->getPreview(kind); }

    // Shows through `handler` and returns the call's reply.
    QJsonObject showThrough(KxHoverPreviewHandler *handler, int kind, const QVariantMap &params)
    {
        IFabroHoverPreviewFunc *p = preview(kind);
        p->setHandler(handler);
        KxWebViewJSContext context = contextOf(params);
        p->show(context);
        return context.reply();
    }

    QString file(const QString &name) const { return root.path() + QLatin1Char('/') + name; }

    // Arguments for a picture that is already cached. The address cannot be resolved, so the image
    // has to come from the file written here. Despite its name, localFile is no path: "red" gives
    // a red image and anything else a blue one.
    QVariantMap picture(const QString &id, const QString &localFile)
    {
        // The picture's cache file is where the parser looks: put the image there.
        const QString url = QStringLiteral("https://cdn.invalid/p/%1.png").arg(id);
        const QString cache = getPictureHoverPreviewPath(url, id, 0, QString());
        EXPECT_TRUE(previewtest::writeFile(cache, previewtest::pngBytes(QSize(354, 236), localFile == "red" ? Qt::red : Qt::blue)));
        return {{"url", url}, {"id", id}, {"from", "Varnex"}, {"title", "Pic " + id}};
    }

    // Members are destroyed in reverse order, so the temporary folder outlasts everything declared
    // after it, and the transport outlasts the runner that points to it.
    testsupport::TemporaryRoot root;
    std::unique_ptr<KCoreApplication> app;
    std::unique_ptr<KxMainWindow> window;
    QWidget *page = nullptr;
    KxTaskPaneContainer *taskPane = nullptr;
    KxDocument *document = nullptr;
    khost::control::RecordingJsTransport transport;
    KxWebViewJsApiRunner runner;
    std::unique_ptr<KFabroCommonJsApi> api;
};

// Takes the map by value, so the caller's arguments stay without the added type.
QVariantMap withType(QVariantMap args, const char *resType)
{
    args.insert("resType", resType);
    return args;
}

// ---- the handler's window checks, through the page's calls ----

TEST_F(HoverPreviewTest, StatusIsTheTextTrueOrFalse)
{
    EXPECT_EQ(call("common.hoverhandler.getHoverPreviewStatus").value("result"), QJsonValue("true"));
    KxMainWindow other;
    // Takes away one condition at a time: first another window is the current one, then the right
    // window is back but its document is closed. The window is restored before the local one goes
    // out of scope.
    khost::control::setCurrentMainWindow(&other);
    EXPECT_EQ(call("common.hoverhandler.getHoverPreviewStatus").value("result"), QJsonValue("false"));
    khost::control::setCurrentMainWindow(window.get());
    khost::control::closeDocument(document);
    EXPECT_EQ(call("common.hoverhandler.getHoverPreviewStatus").value("result"), QJsonValue("false"));
}

TEST_F(HoverPreviewTest, ShowIsRefusedOutsideTheWindowTheUserWorksIn)
{
    KxMainWindow other;
    khost::control::setCurrentMainWindow(&other);
    QJsonObject reply = call("common.hoverhandler.showHoverPreview", withType(picture("1", "red"), "pictures"));
    EXPECT_EQ(reply.value("callstatus"), QJsonValue("error"));
    // The two refusals have different texts: "no current active" when another window is the
    // current one, "no active" when the window is right but has no open document.
    EXPECT_EQ(reply.value("errormsg"), QJsonValue("no current active"));
    khost::control::setCurrentMainWindow(window.get());
    khost::control::closeDocument(document);
    reply = call("common.hoverhandler.showHoverPreview", withType(picture("1", "red"), "pictures"));
    EXPECT_EQ(reply.value("errormsg"), QJsonValue("no active"));
}

TEST_F(HoverPreviewTest, APageOutsideAPageWidgetGetsAnErrorWithoutText)
{
    // The page's widget is no page widget: its mode is -1.
    const QJsonObject reply =
        call("common.hoverhandler.showHoverPreview", withType(picture("1", "red"), "groupshape"));
    EXPECT_EQ(reply.value("callstatus"), QJsonValue("error"));
    EXPECT_EQ(reply.value("errormsg"), QJsonValue(""));
    // A group of shapes is the picture kind: its popup is prepared, not shown.
    KFabroCommonPreviewDlg *popup = preview(4)->previewDlg();
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(HoverPreviewTest, KindsWithoutPreviewAnswerNothing)
{
    // "Pictures" with a capital letter is among the unknown names, so the names are
    // case-sensitive. An unknown kind gets an empty reply and not an error, for showing and for
    // hiding alike.
    for (const char *resType : {"sound", "video", "placingpicture", "Pictures", ""}) {
        EXPECT_TRUE(call("common.hoverhandler.showHoverPreview", {{"resType", resType}, {"id", "1"}}).isEmpty())
            << resType;
        EXPECT_TRUE(call("common.hoverhandler.hideHoverPreview", {{"resType", resType}}).isEmpty()) << resType;
    }
    // Hiding a known kind succeeds even though this test has shown nothing of it.
    const QJsonObject hidden = call("common.hoverhandler.hideHoverPreview", {{"resType", "charts"}});
    EXPECT_EQ(hidden.value("success"), QJsonValue(true));
}

// ---- the previews ----

TEST_F(HoverPreviewTest, APictureShowsBesideThePageAndAVisiblePopupStaysAsItIs)
{
    ModeHandler handler(api.get(), 0);
    const QJsonObject reply = showThrough(&handler, 4, picture("10", "red"));
    EXPECT_EQ(reply.value("callstatus"), QJsonValue("ok"));
    EXPECT_EQ(reply.value("errormsg"), QJsonValue(""));
    KFabroCommonPreviewDlg *popup = preview(4)->previewDlg();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->parentWidget(), window.get());
    EXPECT_EQ(popup->placementMode(), 0);
    EXPECT_EQ(popup->titleLabel()->text(), "Pic 10");
    EXPECT_EQ(popup->pos().x(), taskPane->getTaskPane()->mapToGlobal(QPoint(0, 0)).x() - 370);
    EXPECT_EQ(popup->grab().toImage().pixelColor(popup->imageLabel()->geometry().center()), QColor(Qt::red));
    previewtest::saveGrab(popup, previewtest::currentTestName());

    // The second show is answered "ok" while the first popup is still visible, yet id and title
    // stay those of picture 10. A caller that wants new content has to hide the popup first.
    const QJsonObject again = showThrough(&handler, 4, picture("11", "blue"));
    EXPECT_EQ(again.value("callstatus"), QJsonValue("ok"));
    EXPECT_EQ(popup->getImgId(), "10");
    EXPECT_EQ(popup->titleLabel()->text(), "Pic 10");
    EXPECT_TRUE(preview(4)->isVisible());

    preview(4)->hide();
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(HoverPreviewTest, ArgumentsAtTheTopLevelOrInParams)
{
    ModeHandler handler(api.get(), 0);
    // contextOf already puts its map under "params", so this picture ends up one level deeper, in
    // "params" within "params". The second call passes the same fields directly.
    QVariantMap nested{{"params", picture("20", "red")}};
    EXPECT_EQ(showThrough(&handler, 4, nested).value("callstatus"), QJsonValue("ok"));
    EXPECT_EQ(preview(4)->previewDlg()->getImgId(), "20");
    // Without this hide the popup would still be visible and keep id 20, and the next check could
    // not tell whether the flat arguments were read.
    preview(4)->hide();
    EXPECT_EQ(showThrough(&handler, 4, picture("21", "red")).value("callstatus"), QJsonValue("ok"));
    EXPECT_EQ(preview(4)->previewDlg()->getImgId(), "21");
    preview(4)->hide();
    // No arguments at all and arguments without a url are told apart by the message: the second
    // one adds "no url." to the general text.
    const QJsonObject empty = showThrough(&handler, 4, QVariantMap());
    EXPECT_EQ(empty.value("callstatus"), QJsonValue("error"));
    EXPECT_EQ(empty.value("errormsg"), QJsonValue("input json invalid"));
    const QJsonObject refused = showThrough(&handler, 4, {{"id", "1"}});
    EXPECT_EQ(refused.value("errormsg"), QJsonValue("input json invalid. no url."));
}

TEST_F(HoverPreviewTest, AWindowWhosePopupWentGetsANewOne)
{
    ModeHandler handler(api.get(), 0);
    showThrough(&handler, 4, picture("30", "red"));
    QPointer<KFabroCommonPreviewDlg> first = preview(4)->previewDlg();
    ASSERT_TRUE(first);
    // Deletes the popup behind the preview's back. The next show has to notice that and make a new
    // one; a plain pointer kept from the first show would dangle here.
    delete first.data();
    showThrough(&handler, 4, picture("31", "red"));
    KFabroCommonPreviewDlg *second = preview(4)->previewDlg();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->getImgId(), "31");
}

TEST_F(HoverPreviewTest, PopupsWithoutParentGoWithTheirPreview)
{
    ModeHandler handler(api.get(), 1);
    // Made by the factory and owned by the test, not by the shared manager, so that the test can
    // destroy the preview itself. The popup has no parent widget that would delete it, which
    // leaves that to the preview.
    std::unique_ptr<IFabroHoverPreviewFunc> icons(KxHoverPreviewFactory::create("3", nullptr));
    icons->setHandler(&handler);
    KxWebViewJSContext context = contextOf({{"hoverUrl", "https://cdn.invalid/i/h.png"},
                                            {"resId", "r1"},
                                            {"resInfo", QVariantMap{{"hoverUrl", "https://cdn.invalid/i/h.png"},
                                                                    {"groupId", "g"},
                                                                    {"name", "n"},
                                                                    {"id", "r1"}}}});
    icons->show(context);
    EXPECT_EQ(context.reply().value("callstatus"), QJsonValue("ok"));
    QPointer<KFabroCommonPreviewDlg> popup = icons->previewDlg();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->parent(), nullptr);
    EXPECT_NE(dynamic_cast<KFabroIconPreviewDlg *>(popup.data()), nullptr);
    icons.reset();
    EXPECT_TRUE(popup.isNull());
}

TEST_F(HoverPreviewTest, TextBoxesOfTwoOrientationsHaveTwoPopupsAndOneHideClosesBoth)
{
    ModeHandler handler(api.get(), 0);
    auto *boxes = dynamic_cast<KxTextBoxHoverPreview *>(preview(6));
    ASSERT_NE(boxes, nullptr);
    auto box = [&](const char *orientation, const char *id) {
        // The orientation picks the popup. The spelling "horizonal" is the value under which the
        // horizontal one is found below, so it has to stay as it is.
        return QVariantMap{{"orientation", orientation}, {"url", QStringLiteral("https://cdn.invalid/t/%1.png").arg(id)},
                           {"id", id}};
    };
    EXPECT_EQ(showThrough(&handler, 6, box("horizonal", "1")).value("callstatus"), QJsonValue("ok"));
    EXPECT_EQ(showThrough(&handler, 6, box("vertical", "2")).value("callstatus"), QJsonValue("ok"));
    ASSERT_NE(boxes->horizontalDialog(), nullptr);
    ASSERT_NE(boxes->verticalDialog(), nullptr);
    EXPECT_NE(boxes->horizontalDialog(), boxes->verticalDialog());
    EXPECT_EQ(boxes->horizontalDialog()->getImgId(), "1");
    EXPECT_EQ(boxes->verticalDialog()->getImgId(), "2");
    // With two popups there is no single one to return, so previewDlg() is null here although both
    // exist. Code that works on any kind has to allow for that.
    EXPECT_EQ(boxes->previewDlg(), nullptr);
    EXPECT_FALSE(boxes->isVisible());
    // Both popups are shown by hand, because the shows above left the preview not visible and a
    // hide would then prove nothing.
    boxes->horizontalDialog()->show();
    boxes->verticalDialog()->show();
    boxes->hide();
    EXPECT_FALSE(boxes->horizontalDialog()->isVisible());
    EXPECT_FALSE(boxes->verticalDialog()->isVisible());
}

TEST_F(HoverPreviewTest, TemplatePopupsByApplicationAndNoGrowthFromThePage)
{
    ModeHandler handler(api.get(), 0);
    // Returns the popup used for an application type and hides it again, since a popup left
    // visible keeps its old content. The pointers are then compared to see which types share a
    // popup.
    auto show = [&](const char *appType) {
        showThrough(&handler, 8, {{"appType", appType}, {"url", "https://cdn.invalid/t/a.png"}, {"id", "1"}});
        KFabroCommonPreviewDlg *popup = preview(8)->previewDlg();
        if (popup)
            popup->hide();
        return popup;
    };
    KFabroCommonPreviewDlg *qir = show("qir");
    KFabroCommonPreviewDlg *zolq = show("zolq");
    ASSERT_NE(qir, nullptr);
    ASSERT_NE(zolq, nullptr);
    EXPECT_NE(qir, zolq);
    EXPECT_EQ(show("qir"), qir);
    // Names the page makes up share one popup: the cache does not grow.
    KFabroCommonPreviewDlg *madeUp = show("made-up-1");
    EXPECT_EQ(show("made-up-2"), madeUp);
    EXPECT_NE(madeUp, qir);
}

TEST_F(HoverPreviewTest, APageModeOfMinusOneRefusesWithAnEmptyMessage)
{
    ModeHandler handler(api.get(), -1);
    const QJsonObject reply = showThrough(&handler, 4, picture("40", "red"));
    EXPECT_EQ(reply.value("callstatus"), QJsonValue("error"));
    EXPECT_EQ(reply.value("errormsg"), QJsonValue(""));
    // The refusal comes after the popup was made: it exists but stays hidden. A null check on the
    // popup therefore does not tell whether a preview was shown.
    ASSERT_NE(preview(4)->previewDlg(), nullptr);
    EXPECT_FALSE(preview(4)->previewDlg()->isVisible());
}

// ---- the picture mask: its batch through the real batch downloads ----

class PictureMaskTest : public HoverPreviewTest
{
protected:
    void SetUp() override
    {
        // The application name is global to the process. It is set before the base fixture starts
        // up and emptied again in TearDown, so the other tests do not run under it.
        QCoreApplication::setApplicationName(QStringLiteral("vyp"));
        HoverPreviewTest::SetUp();
        document->addSlide();
        document->setActiveSlide(0);
        red = KxShapePtr::create();
        red->geometry = QRectF(0, 0, 72, 36);
        red->fill = drawing::Fill(khost::codes::DrawingFillSolid);
        red->fill.setColor(drawing::Color::fromRgb(qRgb(255, 0, 0)));
        document->insertShape(0, red);
        // The red shape is selected, so it is what a preview finds when it is asked to use the
        // selected picture.
        khost::control::selectModelShapes(window.get(), document, {red});
        ASSERT_TRUE(server.start());
        // The mask is transparent except for a blue block from x 150 to 199 and y 100 to 135. The
        // tests sample (175, 118) inside the block and (20, 20) outside it.
        QImage mask(354, 236, QImage::Format_ARGB32);
        mask.fill(Qt::transparent);
        for (int y = 100; y < 136; ++y)
            for (int x = 150; x < 200; ++x)
                mask.setPixelColor(x, y, Qt::blue);
        QByteArray maskPng;
        QBuffer buffer(&maskPng);
        buffer.open(QIODevice::WriteOnly);
        mask.save(&buffer, "PNG");
        server.setResponse("/m/mask.png", testsupport::HttpResponse::text(maskPng));
        server.setResponse("/p/photo.png",
                           testsupport::HttpResponse::text(previewtest::pngBytes(QSize(354, 236), Qt::green)));
    }
    void TearDown() override
    {
        // The selection is cleared while the window it belongs to still exists; the base TearDown
        // destroys that window.
        khost::control::clearShapeSelection(window.get());
        HoverPreviewTest::TearDown();
        QCoreApplication::setApplicationName(QString());
    }

    // Arguments for one mask preview. With useSelected there is no picture address, so the picture
    // can come from the selection alone. Otherwise the address ends in "?v=1", and the file is
    // still expected to be stored as photo.png.
    QVariantMap mask(const QString &id, bool useSelected, const QString &maskPath = "/m/mask.png")
    {
        QVariantMap args{{"id", id},
                         {"maskUrl", server.url(maskPath).toString()},
                         {"name", "Heart"},
                         {"from", "Varnex"},
                         {"useSelectImg", useSelected}};
        if (!useSelected)
            args.insert("picUrl", server.url("/p/photo.png?v=1").toString());
        return args;
    }
    // Null when kind 11 has no popup yet or its popup is of another class, so the tests check the
    // result before using it.
    KPicMaskPreviewDlg *dialog() { return dynamic_cast<KPicMaskPreviewDlg *>(preview(11)->previewDlg()); }

    KxShapePtr red;
    testsupport::TestHttpServer server;
};

TEST_F(PictureMaskTest, PaintsTheMaskOverTheDownloadedPicture)
{
    ModeHandler handler(api.get(), 0);
    EXPECT_EQ(showThrough(&handler, 11, mask("pm-a", false)).value("callstatus"), QJsonValue("ok"));
    KPicMaskPreviewDlg *popup = dialog();
    ASSERT_NE(popup, nullptr);
    // Mask and picture arrive by a real download, so the test waits until both are in place before
    // it grabs the popup.
    ASSERT_TRUE(testsupport::waitUntil([&] { return popup->maskReady(); }, 10000));
    EXPECT_TRUE(popup->pendingIds().isEmpty());
    EXPECT_FALSE(popup->pictureImage().isNull());
    EXPECT_FALSE(popup->maskImage().isNull());
    const QImage shown = popup->grab().toImage();
    // The image starts at (8, 40) inside the popup. Image point (20, 20) lies outside the mask's
    // block and shows the green picture; (175, 118) lies inside it and shows blue.
    EXPECT_EQ(shown.pixelColor(8 + 20, 40 + 20), QColor(Qt::green));
    EXPECT_EQ(shown.pixelColor(8 + 175, 40 + 118), QColor(Qt::blue));
    previewtest::saveGrab(popup, previewtest::currentTestName());
    // Only the preview's own folder was made.
    const QDir shop(QDir::cleanPath(getResourceShopDir("picturemask", QString())));
    EXPECT_EQ(shop.entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"pm-a_preview"});
    EXPECT_TRUE(QFileInfo(shop.filePath("pm-a_preview/mask.png")).isFile());
    EXPECT_TRUE(QFileInfo(shop.filePath("pm-a_preview/photo.png")).isFile());
}

TEST_F(PictureMaskTest, UsesTheSelectedPictureUnderTheMask)
{
    ModeHandler handler(api.get(), 0);
    showThrough(&handler, 11, mask("pm-b", true));
    KPicMaskPreviewDlg *popup = dialog();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return popup->maskReady(); }, 10000));
    // The picture was not fetched, so the red below can only stem from the selected shape.
    EXPECT_EQ(server.requestCount("/p/photo.png"), 0);
    ASSERT_FALSE(popup->pictureImage().isNull());
    EXPECT_EQ(popup->pictureImage().pixelColor(popup->pictureImage().rect().center()), QColor(Qt::red));
    const QImage shown = popup->grab().toImage();
    EXPECT_EQ(shown.pixelColor(8 + 20, 40 + 20), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(8 + 175, 40 + 118), QColor(Qt::blue));
    previewtest::saveGrab(popup, previewtest::currentTestName());
}

TEST_F(PictureMaskTest, StaleAndFailedBatchesLeaveNoPendingEntry)
{
    // The delay of 800 ms keeps this batch running while the next preview finishes, which produces
    // the stale result the test is after.
    server.setResponse("/m/slow.png", testsupport::HttpResponse::text("x").withDelay(800));
    server.setResponse("/m/missing.png", testsupport::HttpResponse::text("no", 404));
    ModeHandler handler(api.get(), 0);
    showThrough(&handler, 11, mask("pm-slow", true, "/m/slow.png"));
    KPicMaskPreviewDlg *popup = dialog();
    ASSERT_NE(popup, nullptr);
    // Hidden first, because a show on a visible popup would leave its content alone and the second
    // batch would not start.
    popup->hide();
    showThrough(&handler, 11, mask("pm-new", true));
    ASSERT_TRUE(testsupport::waitUntil([&] { return popup->maskReady(); }, 10000));
    // The newer preview is complete while the older batch is still listed. Entries are therefore
    // kept by id, and a batch that ends removes its own.
    EXPECT_EQ(popup->pendingIds(), QStringList{"pm-slow"});
    // The earlier preview's batch ends later: ignored, and its entry goes.
    ASSERT_TRUE(testsupport::waitUntil([&] { return popup->pendingIds().isEmpty(); }, 10000));
    EXPECT_TRUE(popup->maskReady());

    popup->hide();
    showThrough(&handler, 11, mask("pm-fail", true, "/m/missing.png"));
    // The failing id is listed right after the show, and the ready flag of the previous preview is
    // already gone. When the download ends with 404 the entry is removed, but the flag stays
    // false.
    EXPECT_EQ(popup->pendingIds(), QStringList{"pm-fail"});
    EXPECT_FALSE(popup->maskReady());
    ASSERT_TRUE(testsupport::waitUntil([&] { return popup->pendingIds().isEmpty(); }, 20000));
    EXPECT_FALSE(popup->maskReady());
}

// ---- the kinds' popups ----

TEST(KindPopups, TheIconCanvasAndItsHatch)
{
    EXPECT_EQ(KFabroIconPreviewDlg::stripeCount(QSize(150, 150)), 11);
    HoverPreviewParam param;
    param.canvasSize = QSize(150, 150);
    param.fitSize = QSize(130, 130);
    param.dialogSize = QSize(216, 248);
    param.imageSize = QSize(200, 200);
    KFabroIconPreviewDlg plain(nullptr, nullptr, param);
    QPixmap red(300, 200);
    red.fill(Qt::red);
    const QImage canvas = plain.scaledPixmap(red).toImage();
    EXPECT_EQ(canvas.size(), QSize(150, 150));
    EXPECT_EQ(canvas.pixelColor(75, 75), QColor(Qt::red));
    // Fitted into 130 x 130: 130 x 87, centred.
    EXPECT_EQ(canvas.pixelColor(75, 10).alpha(), 0);
    EXPECT_EQ(canvas.pixelColor(10, 75), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(5, 75).alpha(), 0);

    param.drawSlash = true;
    KFabroIconPreviewDlg hatched(nullptr, nullptr, param);
    const QImage striped = hatched.scaledPixmap(red).toImage();
    // Counts the tinted pixels of row 3, which lies above the fitted icon, so that any colour
    // there comes from the hatch. The bounds are wide because the exact number depends on how the
    // stripes are drawn.
    int tinted = 0;
    for (int x = 0; x < 150; ++x) {
        const QColor c = striped.pixelColor(x, 3);
        if (c.alpha() > 0)
            ++tinted;
    }
    // Diagonal stripes cross the top row where the icon is not: some pixels
    // tinted, others clear.
    EXPECT_GT(tinted, 10);
    EXPECT_LT(tinted, 140);
}

TEST(KindPopups, TablesShowOnWhiteAndDiagramsAreCentredOnWhite)
{
    HoverPreviewParam param;
    param.dialogSize = QSize(244, 368);
    param.imageSize = QSize(228, 320);
    KFabroTablePreviewDlg table(nullptr, nullptr, param);
    QImage source(10, 10, QImage::Format_ARGB32);
    source.fill(Qt::transparent);
    // One half-transparent pixel in a clear image separates two treatments: fully clear pixels are
    // expected to turn opaque white, while this one keeps its colour and its alpha of 128 and is
    // not blended with the white.
    source.setPixelColor(5, 5, QColor(0, 0, 255, 128));
    const QImage shown = table.scaledPixmap(QPixmap::fromImage(source)).toImage();
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(255, 255, 255, 255));
    EXPECT_EQ(shown.pixelColor(5, 5), QColor(0, 0, 255, 128));

    param.dialogSize = QSize(370, 270);
    param.imageSize = QSize(354, 222);
    KFabroTxToDgmPreviewDlg diagram(nullptr, nullptr, param);
    // The 20 x 10 picture is not enlarged. Centred on 354 x 222 it covers x 167 to 186 and y 106
    // to 115, so (177, 111) is green and x 165 is already white.
    QPixmap small(20, 10);
    small.fill(Qt::green);
    const QImage centred = diagram.scaledPixmap(small).toImage();
    EXPECT_EQ(centred.size(), QSize(354, 222));
    EXPECT_EQ(centred.pixelColor(177, 111), QColor(Qt::green));
    EXPECT_EQ(centred.pixelColor(177 - 12, 111), QColor(Qt::white));
    EXPECT_EQ(centred.pixelColor(0, 0), QColor(Qt::white));
}

TEST_F(HoverPreviewTest, TheFontPopupGoesBesideTheDropDownsPopupWindow)
{
    HoverPreviewParam param;
    param.dialogSize = QSize(370, 213);
    param.imageSize = QSize(354, 165);
    param.placementMode = 1;
    param.onlyWhileHostVisible = false;
    KPopupWidget dropDown;
    dropDown.setGeometry(50, 60, 200, 300);
    // The host's widget is a child of the drop-down, while the popup is expected beside the
    // drop-down window itself.
    auto *list = new QWidget(&dropDown);
    dropDown.show();
    struct Host : KFabroCommonPreviewHost
    {
        QObject *widget;
        QObject *hostWidget() override { return widget; }
        QString pluginName() override { return "fabro"; }
        void onPreviewHidden() override {}
        void callbackToJS(const QString &, const QString &, bool) override {}
    };
    auto *host = new Host;
    host->widget = list;
    KFontPreviewWidget font(nullptr, host, param);
    QCursor::setPos(100, 200);
    font.popupPreview(param);
    ASSERT_TRUE(font.isVisible());
    // The window's left edge, its width of 200 and a gap of 2 give the x position. Vertically the
    // popup is centred on the cursor: half of its height of 213 is 106 in whole pixels, so it
    // starts at 200 - 106 = 94.
    EXPECT_EQ(font.pos(), QPoint(dropDown.mapToGlobal(QPoint(0, 0)).x() + 200 + 2, 200 - 106));
    previewtest::saveGrab(&font, previewtest::currentTestName());

    // Without the host's popup window above its widget it is not shown.
    auto *plainHost = new Host;
    // The page sits in the main window and not in a popup window, so there is nothing to place the
    // font popup against.
    plainHost->widget = page;
    KFontPreviewWidget lost(nullptr, plainHost, param);
    lost.popupPreview(param);
    EXPECT_FALSE(lost.isVisible());
}

TEST(KindPopups, FileNamesOfAddresses)
{
    EXPECT_EQ(fileNameFromUrl("https://s/a/b.png?x=1"), "b.png");
    EXPECT_EQ(fileNameFromUrl("https://s/a/b.png"), "b.png");
    // A question mark at the very start does not cut the name off as a query would; what follows
    // the last slash is returned.
    EXPECT_EQ(fileNameFromUrl("?x/y"), "y");
}

} // namespace
