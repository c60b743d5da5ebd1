/*
 * Tests the hover preview from its placement arithmetic up to the live dialog. The placement
 * functions are pure and get made-up screens, so their edge cases do not depend on the machine.
 * The dialog tests share a fixture with a real main window, a page widget as the host and a fake
 * host object that counts hide notices; popupPreview() then fills, places and shows the dialog.
 * Derived fixtures add a local HTTP server for downloads and synthetic events for hiding.
 * Placement mode 4 is used where content matters but a visible window does not.
 */
#include "previewtestsupport.h"

#include <gtest/gtest.h>

#include <kfabroclickablelabel.h>
#include <kfabrocommonhelper.h>
#include <kfabrocommonpreviewdlg.h>
#include <khost/control.h>
#include <khost/control/document.h>
#include <kxapplication.h>
#include <kxpreviewimage.h>
#include <kxpreviewplacement.h>
#include <kxtaskpanecontainer.h>
#include <testhttpserver.h>
#include <testsupport.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QMouseEvent>
#include <QMovie>
#include <QScreen>

#include <memory>

using namespace previewplacement;

namespace {

// ---- placement rules on made-up screens ----

struct BesideCase
{
    // Printed when the row fails, so it states the rule being tested.
    const char *name;
    QRect host;
    QSize dialog;
    QPoint cursor;
    QRect screen;
    // True adds the rule that the dialog may not reach below the host's bottom edge.
    bool keepAboveHostBottom;
    QPoint expected;
};

// Going right, x is host left + width + gap: 100 + 300 + 2 = 402. Going left, it is host left -
// gap - dialog width: 1000 - 2 - 370 = 628. The cursor sets y, less half the dialog's height: 400
// - 142 = 258.
TEST(PreviewPlacement, BesideTheHost)
{
    // Shorter than a 1080-pixel screen, like the area left over by a task bar.
    const QRect screen(0, 0, 1920, 1040);
    // The change of side falls where host right plus dialog width passes the screen: 1000 + 550 +
    // 370 = 1920 stays right and 1921 goes left, so the gap is not counted. For the host bottom,
    // 100 + 400 - 284 = 216 replaces the cursor's 308. In the rule-order row the cursor gives 110
    // - 160 = -50, the top rule raises it to 0, and the host bottom then gives 300 - 320 = -20.
    const BesideCase cases[] = {
        {"fits on the right: 2 pixels right of the host", QRect(100, 100, 300, 600), QSize(370, 284),
         QPoint(250, 400), screen, true, QPoint(402, 258)},
        {"exactly fits on the right", QRect(1000, 100, 550, 600), QSize(370, 284), QPoint(1100, 400), screen, true,
         QPoint(1552, 258)},
        {"one pixel too wide for the right: left of the host", QRect(1000, 100, 551, 600), QSize(370, 284),
         QPoint(1100, 400), screen, true, QPoint(628, 258)},
        {"above the screen top: raised to it", QRect(100, 0, 300, 600), QSize(370, 284), QPoint(250, 20), screen,
         true, QPoint(402, 0)},
        {"taller than the room to the host's bottom: level with it", QRect(100, 100, 300, 400), QSize(370, 284),
         QPoint(250, 450), screen, true, QPoint(402, 216)},
        {"mode 2 has no host-bottom rule", QRect(100, 100, 300, 400), QSize(370, 284), QPoint(250, 450), screen,
         false, QPoint(402, 308)},
        {"host bottom below the screen: the screen's bottom wins", QRect(100, 600, 300, 800), QSize(370, 284),
         QPoint(250, 1000), screen, true, QPoint(402, 756)},
        // The order of the rules is kept: a dialog taller than the host ends
        // level with the host's bottom, above the screen's top.
        {"the host-bottom rule comes after the top rule", QRect(100, 100, 300, 200), QSize(370, 320),
         QPoint(250, 110), screen, true, QPoint(402, -20)},
        {"screen not at the origin", QRect(2000, 100, 300, 600), QSize(370, 284), QPoint(2100, 400),
         QRect(1920, 0, 700, 600), true, QPoint(1628, 258)},
    };
    for (const BesideCase &c : cases) {
        // The 2 is the gap in pixels between host and dialog.
        EXPECT_EQ(besideHost(c.host, c.dialog, c.cursor, c.screen, 2, c.keepAboveHostBottom), c.expected)
            << c.name;
    }
}

// Here the cursor sets x: 200 - 122 = 78, kept within the screen. Below the host y is 100 + 40 + 2
// = 142. At host top 800 the dialog would end at 842 + 368 = 1210, past 1040, so it goes above:
// 800 - 2 - 368 = 430.
TEST(PreviewPlacement, BelowOrAboveTheHost)
{
    const QRect screen(0, 0, 1920, 1040);
    const struct
    {
        const char *name;
        QRect host;
        QSize dialog;
        QPoint cursor;
        QPoint expected;
    } cases[] = {
        {"fits below", QRect(100, 100, 300, 40), QSize(244, 368), QPoint(200, 120), QPoint(78, 142)},
        {"no room below: above", QRect(100, 800, 300, 40), QSize(244, 368), QPoint(200, 820), QPoint(78, 430)},
        {"left of the screen: moved to its edge", QRect(0, 100, 300, 40), QSize(244, 368), QPoint(10, 120),
         QPoint(0, 142)},
        {"past the right edge: moved back", QRect(1700, 100, 220, 40), QSize(244, 368), QPoint(1900, 120),
         QPoint(1676, 142)},
    };
    // At the right edge the cursor asks for 1900 - 122 = 1778; the dialog would end at 2022, so x
    // becomes 1920 - 244 = 1676.
    for (const auto &c : cases)
        EXPECT_EQ(belowOrAboveHost(c.host, c.dialog, c.cursor, screen, 2), c.expected) << c.name;
}

// The left side is tried first: 1500 - 370 = 1130. With the anchor at 100 that would be -270, so
// the dialog goes to the pane's right edge, 100 + 300 = 400. The tab bar's 30 pixels come off when
// the bar lies right of the pane or a sub-panel is shown, giving 370.
TEST(PreviewPlacement, BesideTheTaskPane)
{
    const struct
    {
        const char *name;
        int anchorX, paneWidth, dialogWidth, screenLeft, tabBarX, tabBarWidth;
        bool subPanelShown;
        int expected;
    } cases[] = {
        {"room on the left", 1500, 300, 370, 0, 1800, 30, false, 1130},
        {"no room, pane right of its tab bar: right of the pane", 100, 300, 370, 0, 50, 30, false, 400},
        {"no room, pane left of its tab bar: less the tab bar", 100, 300, 370, 0, 380, 30, false, 370},
        {"no room, sub-panel shown: less the tab bar", 100, 300, 370, 0, 50, 30, true, 370},
        {"exactly at the screen's left edge stays left", 370, 300, 370, 0, 700, 30, false, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(besideTaskPaneX(c.anchorX, c.paneWidth, c.dialogWidth, c.screenLeft, c.tabBarX, c.tabBarWidth,
                                  c.subPanelShown),
                  c.expected)
            << c.name;
    }
    const QRect screen(0, 0, 1920, 1040);
    // The result is held inside the screen: 10 - 100 is raised to 0, and 900 is lowered to 1040 -
    // 200 = 840.
    EXPECT_EQ(centredOnCursorY(10, 200, screen), 0);
    EXPECT_EQ(centredOnCursorY(1000, 200, screen), 840);
    // An odd height is halved by integer division: 500 - 100 = 400.
    EXPECT_EQ(centredOnCursorY(500, 201, screen), 400);
}

TEST(PreviewPlacement, ScreenOfTheAnchorOrTheFallback)
{
    // Each pair is a screen's full geometry followed by the part available to windows.
    const QList<Screen> screens{{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
                                {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 984)}};
    const QRect fallback(5, 5, 10, 10);
    // The point lies in the strip between 1040 and 1080. It is matched against the full geometry,
    // but the available part is returned.
    EXPECT_EQ(availableScreenAt(QPoint(10, 1060), screens, fallback), QRect(0, 0, 1920, 1040));
    // The first screen covers x 0 to 1919, so 1920 already belongs to the second.
    EXPECT_EQ(availableScreenAt(QPoint(1920, 0), screens, fallback), QRect(1920, 0, 1280, 984));
    // No screen holds the anchor (a widget dragged off every screen): never a
    // missing screen, the fallback.
    EXPECT_EQ(availableScreenAt(QPoint(-50, 10), screens, fallback), fallback);
    // An empty screen list takes the same way out as a point outside them.
    EXPECT_EQ(availableScreenAt(QPoint(10, 10), {}, fallback), fallback);
}

// ---- the dialog ----

class FakeHost : public KFabroCommonPreviewHost
{
public:
    // The counter belongs to the test, so hide notices can still be read whatever becomes of this
    // object.
    explicit FakeHost(QObject *widget, int *hidden) : m_widget(widget), m_hidden(hidden) {}
    // Gives null once the widget has been deleted, instead of a dangling pointer.
    QObject *hostWidget() override { return m_widget.data(); }
    QString pluginName() override { return QStringLiteral("fabro"); }
    // Counts the calls, so a test can tell one notice from none or from two.
    void onPreviewHidden() override { ++*m_hidden; }
    void callbackToJS(const QString &, const QString &, bool) override {}

private:
    QPointer<QObject> m_widget;
    int *m_hidden;
};

// Holds one main window, one page as host and at most one dialog. Tests set the cursor themselves
// when the position matters.
class PreviewDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<KxMainWindow>();
        window->setGeometry(0, 0, 800, 600);
        // A child of the window, which deletes it; the fixture keeps a plain pointer.
        page = new QWidget(window.get());
        page->setGeometry(100, 100, 300, 400);
        window->show();
        khost::control::setCurrentMainWindow(window.get());
        // Showing a window may take some rounds of the event loop, and a host that is not visible
        // would stop the preview from appearing.
        ASSERT_TRUE(testsupport::waitUntil([&] { return page->isVisible(); }));
    }
    void TearDown() override
    {
        // The pictures have to be taken while the dialog still exists.
        previewtest::saveGrabsOfPopups();
        // The dialog goes before the window and the page it refers to.
        dialog.reset();
        // The window is freed after TearDown, so the global pointer to it is cleared first.
        khost::control::setCurrentMainWindow(nullptr);
    }

    // The shared starting point: a 370 by 284 dialog in placement mode 1, beside the host. Tests
    // change single fields, mostly the mode.
    static HoverPreviewParam pictureParam(const QString &localPath, const QString &id)
    {
        HoverPreviewParam param;
        param.dialogSize = QSize(370, 284);
        param.imageSize = QSize(354, 236);
        param.placementMode = 1;
        param.localPath = localPath;
        param.id = id;
        param.title = QStringLiteral("Image Preview");
        param.source = QStringLiteral("Varnex Office");
        return param;
    }

    // Replaces an earlier dialog. It does not show anything; popupPreview() does that, and takes
    // its own parameters.
    KFabroCommonPreviewDlg *makeDialog(const HoverPreviewParam &param, QWidget *parent = nullptr)
    {
        dialog = std::make_unique<KFabroCommonPreviewDlg>(parent, new FakeHost(page, &hidden), param);
        return dialog.get();
    }

    QString file(const QString &name) const { return root.path() + QLatin1Char('/') + name; }

    // Renders the dialog and reads the pixel at the middle of the image label. The test pictures
    // have one solid colour, so a single pixel tells which one is shown.
    QColor shownColor() const
    {
        const QImage image = dialog->grab().toImage();
        const QRect label = dialog->imageLabel()->geometry();
        return image.pixelColor(label.center());
    }

    testsupport::TemporaryRoot root;
    std::unique_ptr<KxMainWindow> window;
    QWidget *page = nullptr;
    std::unique_ptr<KFabroCommonPreviewDlg> dialog;
    // Number of hide notices the fake host has received.
    int hidden = 0;
};

TEST_F(PreviewDialogTest, ShowsTheLocalFileBesideTheHost)
{
    ASSERT_TRUE(previewtest::writeFile(file("red.png"), previewtest::pngBytes(QSize(354, 236), Qt::red)));
    // The y expected below follows from this cursor: 300 - 142 = 158. The dialog then ends at 442,
    // above the page's bottom at 500, so no limit applies.
    QCursor::setPos(250, 300);
    KFabroCommonPreviewDlg *dlg = makeDialog(pictureParam(file("red.png"), QStringLiteral("42")));
    dlg->popupPreview(pictureParam(file("red.png"), QStringLiteral("42")));

    ASSERT_TRUE(dlg->isVisible());
    const QPoint anchor = page->mapToGlobal(QPoint(0, 0));
    // Page left edge + its width of 300 + the gap of 2.
    EXPECT_EQ(dlg->pos(), QPoint(anchor.x() + 300 + 2, 158));
    EXPECT_EQ(dlg->size(), QSize(370, 284));
    EXPECT_EQ(dlg->getImgId(), QStringLiteral("42"));
    EXPECT_EQ(dlg->picIdLabel()->text(), QStringLiteral("ID42"));
    // The separator is part of the source label's text, since the title follows in a label of its
    // own.
    EXPECT_EQ(dlg->sourceLabel()->text(), QStringLiteral("Varnex Office / "));
    EXPECT_EQ(dlg->titleLabel()->text(), QStringLiteral("Image Preview"));
    EXPECT_EQ(shownColor(), QColor(Qt::red));
    EXPECT_FALSE(previewtest::saveGrab(dlg, previewtest::currentTestName()).isEmpty());
}

// The id and caption are set although the dialog stays hidden; the later tests with mode 4 rely on
// this.
TEST_F(PreviewDialogTest, PlacementModeFourFillsButNeverShows)
{
    ASSERT_TRUE(previewtest::writeFile(file("red.png"), previewtest::pngBytes(QSize(20, 20), Qt::red)));
    HoverPreviewParam param = pictureParam(file("red.png"), QStringLiteral("7"));
    param.placementMode = 4;
    KFabroCommonPreviewDlg *dlg = makeDialog(param);
    dlg->popupPreview(param);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->getImgId(), QStringLiteral("7"));
    EXPECT_EQ(dlg->picIdLabel()->text(), QStringLiteral("ID7"));
}

TEST_F(PreviewDialogTest, AHiddenHostStopsTheShowAtOnce)
{
    page->hide();
    HoverPreviewParam param = pictureParam(QString(), QStringLiteral("7"));
    KFabroCommonPreviewDlg *dlg = makeDialog(param);
    dlg->popupPreview(param);
    EXPECT_FALSE(dlg->isVisible());
    // The stop comes before the layout is made and before the id is stored, so nothing of the
    // request remains.
    EXPECT_EQ(dlg->layoutState(), nullptr);
    EXPECT_TRUE(dlg->getImgId().isEmpty());
}

TEST_F(PreviewDialogTest, CaptionAndTitleElision)
{
    // Two hundred digits are far wider than the image, so the caption has to be shortened.
    HoverPreviewParam param = pictureParam(QString(), QString(200, QLatin1Char('9')));
    param.title = QStringLiteral("ABCDEF");
    param.placementMode = 4;
    KFabroCommonPreviewDlg *dlg = makeDialog(param);
    dlg->popupPreview(param);
    const QString caption = dlg->picIdLabel()->text();
    EXPECT_TRUE(caption.endsWith(QChar(0x2026))) << caption.toStdString();
    // The text may take the image width less 32, so 322 pixels here; the label adds 16 and is 338
    // wide.
    EXPECT_LE(QFontMetrics(dlg->picIdLabel()->font()).horizontalAdvance(caption), 354 - 32);
    EXPECT_EQ(dlg->picIdLabel()->width(), 354 - 32 + 16);

    // Six characters are never elided, however wide the font makes them.
    QFont huge = dlg->titleLabel()->font();
    // At this size even a few letters exceed the label, so the number of characters is what
    // decides the two cases below.
    huge.setPixelSize(200);
    dlg->titleLabel()->setFont(huge);
    dlg->setTitle(QStringLiteral("WWWWWW"));
    EXPECT_EQ(dlg->titleLabel()->text(), QStringLiteral("WWWWWW"));
    // Seven characters is the first length that may be elided.
    dlg->setTitle(QStringLiteral("WWWWWWW"));
    EXPECT_NE(dlg->titleLabel()->text(), QStringLiteral("WWWWWWW"));
}

TEST_F(PreviewDialogTest, UserResourceTextAndEmptySourceHideOrShowTheSourceLabel)
{
    HoverPreviewParam param = pictureParam(QString(), QStringLiteral("1"));
    param.placementMode = 4;
    // Neither a source nor a user resource: the label is hidden instead of showing a bare
    // separator.
    param.source.clear();
    KFabroCommonPreviewDlg *dlg = makeDialog(param);
    dlg->popupPreview(param);
    EXPECT_TRUE(dlg->sourceLabel()->isHidden());
    param.bUserRes = true;
    param.userResText = QStringLiteral("Personal Resource");
    dlg->popupPreview(param);
    // The user resource text is shown as it stands, without the " / " that follows a normal
    // source.
    EXPECT_EQ(dlg->sourceLabel()->text(), QStringLiteral("Personal Resource"));
    EXPECT_FALSE(dlg->sourceLabel()->isHidden());
}

TEST_F(PreviewDialogTest, LayoutTwoShowsTheCaptionByThePluginsSetting)
{
    HoverPreviewParam param = pictureParam(QString(), QStringLiteral("5"));
    // The layout is chosen from this string at the first popup.
    param.layoutVersion = QStringLiteral("V2");
    param.placementMode = 4;
    KFabroCommonPreviewDlg *dlg = makeDialog(param);
    dlg->popupPreview(param);
    ASSERT_NE(dynamic_cast<KPicIdLabelV2 *>(dlg->picIdLabel()), nullptr);
    EXPECT_TRUE(dlg->picIdLabel()->isHidden());
    // The setting is stored under the name FakeHost::pluginName() returns. The popup that follows
    // picks it up, so no new dialog is needed.
    writePluginSettingValue(QStringLiteral("fabro"), QStringLiteral("previewIdVisible"), QStringLiteral("1"), true);
    dlg->popupPreview(param);
    EXPECT_FALSE(dlg->picIdLabel()->isHidden());
    // The first layout stays for the dialog's life.
    param.layoutVersion = QStringLiteral("V3");
    dlg->popupPreview(param);
    EXPECT_NE(dynamic_cast<KFabroCommonPreviewDlgStateV2 *>(dlg->layoutState()), nullptr);
    EXPECT_EQ(dynamic_cast<KFabroCommonPreviewDlgStateV3 *>(dlg->layoutState()), nullptr);
}

// The mode changes only together with the widget: passing the current host or null leaves the 1 in
// place, and a new widget brings in its 3.
TEST_F(PreviewDialogTest, SetHostWidgetKeepsTheModeForTheWidgetItHolds)
{
    KFabroCommonPreviewDlg *dlg = makeDialog(pictureParam(QString(), QStringLiteral("1")));
    dlg->setHostWidget(page, 3);
    EXPECT_EQ(dlg->placementMode(), 1);
    dlg->setHostWidget(nullptr, 3);
    EXPECT_EQ(dlg->placementMode(), 1);
    auto *other = new QWidget(window.get());
    dlg->setHostWidget(other, 3);
    EXPECT_EQ(dlg->placementMode(), 3);
    EXPECT_EQ(dlg->hostWidget(), other);
}

// ---- image loading ----

TEST_F(PreviewDialogTest, FilesOfFiveMillionBytesOrMoreLoadEmpty)
{
    const QByteArray png = previewtest::pngBytes(QSize(30, 30), Qt::green);
    // Bytes after the image's end do not hurt a PNG.
    ASSERT_TRUE(previewtest::writeFile(file("below.png"), png + QByteArray(4999999 - png.size(), '\0')));
    ASSERT_TRUE(previewtest::writeFile(file("at.png"), png + QByteArray(5000000 - png.size(), '\0')));
    ASSERT_EQ(QFileInfo(file("below.png")).size(), 4999999);

    HoverPreviewParam param = pictureParam(QString(), QStringLiteral("1"));
    param.placementMode = 4;
    KFabroCommonPreviewDlg *dlg = makeDialog(param);
    dlg->popupPreview(param);
    dlg->loadImage(file("below.png"));
    EXPECT_FALSE(dlg->imageLabel()->pixmap(Qt::ReturnByValue).isNull());
    // The previous picture was showing, so the null pixmap also proves that a refused file clears
    // the label.
    dlg->loadImage(file("at.png"));
    EXPECT_TRUE(dlg->imageLabel()->pixmap(Qt::ReturnByValue).isNull());
}

TEST(PreviewImage, DecodesAreBoundedByTheHeadersSize)
{
    testsupport::TemporaryRoot root;
    // A one-bit picture compresses to a few kilobytes whatever its size: the
    // header's claim, not the file's length, decides.
    QImage large(6000, 6000, QImage::Format_Mono);
    large.fill(0);
    // 6000 by 6000 is 36,000,000 pixels, over the bound, while the 4000 by 4000 picture below has
    // 16,000,000.
    ASSERT_TRUE(large.save(root.path() + "/large.png", "PNG"));
    // Rules out the file size limit as the reason for the refusal that follows.
    ASSERT_LT(QFileInfo(root.path() + "/large.png").size(), previewimage::kMaxPreviewFileBytes);
    EXPECT_TRUE(previewimage::readImageFile(root.path() + "/large.png").isNull());

    QImage allowed(4000, 4000, QImage::Format_Mono);
    allowed.fill(0);
    ASSERT_TRUE(allowed.save(root.path() + "/allowed.png", "PNG"));
    EXPECT_FALSE(previewimage::readImageFile(root.path() + "/allowed.png").isNull());

    QFile bytes(root.path() + "/large.png");
    ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
    // The same bound holds for bytes already in memory.
    EXPECT_TRUE(previewimage::readImageData(bytes.readAll()).isNull());

    // The limit lies between 5792 squared, 33,547,264 pixels, and 5793 squared, 33,558,849.
    EXPECT_TRUE(previewimage::sizeWithinBound(QSize(5792, 5792)));
    EXPECT_FALSE(previewimage::sizeWithinBound(QSize(5793, 5793)));
    // A default QSize is -1 by -1, whose product is a harmless looking 1, so validity has to be
    // tested apart from the area.
    EXPECT_FALSE(previewimage::sizeWithinBound(QSize()));
}

TEST_F(PreviewDialogTest, AGifPlaysAsAMovieAndAnOversizedOneShowsNothing)
{
    // The upper-case ending checks that a GIF is recognised whatever the case of its suffix.
    ASSERT_TRUE(previewtest::writeFile(file("anim.GIF"), previewtest::gifBytes(QSize(40, 30), 3)));
    // The frames are small; the last argument makes the header claim a canvas of 60000 by 60000.
    ASSERT_TRUE(previewtest::writeFile(file("huge.gif"),
                                       previewtest::gifBytes(QSize(40, 30), 3, QSize(60000, 60000))));
    HoverPreviewParam param = pictureParam(QString(), QStringLiteral("1"));
    param.placementMode = 4;
    KFabroCommonPreviewDlg *dlg = makeDialog(param);
    dlg->popupPreview(param);

    dlg->loadImage(file("anim.GIF"));
    QMovie *movie = dlg->imageLabel()->movie();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->fileName(), file("anim.GIF"));
    EXPECT_EQ(movie->state(), QMovie::Running);
    EXPECT_EQ(movie->scaledSize(), QSize(40, 30));
    // A running state alone could hide a movie stuck on its first frame, so the test waits for the
    // second.
    EXPECT_TRUE(testsupport::waitUntil([&] { return movie->currentFrameNumber() >= 1; }));

    dlg->loadImage(file("huge.gif"));
    // The earlier movie is taken off too, so a refused GIF leaves neither a movie nor a pixmap.
    EXPECT_EQ(dlg->imageLabel()->movie(), nullptr);
    EXPECT_TRUE(dlg->imageLabel()->pixmap(Qt::ReturnByValue).isNull());
}

// ---- downloads ----

class PreviewDownloadTest : public PreviewDialogTest
{
protected:
    void SetUp() override
    {
        // The base fixture builds the window and page first; without this call they would be
        // missing.
        PreviewDialogTest::SetUp();
        ASSERT_TRUE(server.start());
    }
    // TearDown deletes the dialog before this member is destroyed, so the server outlives the
    // dialog.
    testsupport::TestHttpServer server;
};

TEST_F(PreviewDownloadTest, DownloadsTheImageIntoTheCacheFileAndShowsIt)
{
    server.setResponse("/img/blue.png", testsupport::HttpResponse::text(
                                            previewtest::pngBytes(QSize(354, 236), Qt::blue)));
    // Neither "cache" nor "deeper" exists yet, so the download has to create the folders as well.
    HoverPreviewParam param = pictureParam(file("cache/deeper/blue.png"), QStringLiteral("9"));
    param.url = server.url("/img/blue.png").toString();
    QCursor::setPos(250, 300);
    KFabroCommonPreviewDlg *dlg = makeDialog(param);
    dlg->popupPreview(param);
    ASSERT_TRUE(dlg->isVisible());
    // Until the answer has arrived the label shows the loading animation.
    EXPECT_EQ(dlg->imageLabel()->movie(), dlg->loadingMovie());

    ASSERT_TRUE(testsupport::waitUntil([&] { return !dlg->pixmap().isNull(); }, 10000));
    EXPECT_EQ(shownColor(), QColor(Qt::blue));
    EXPECT_TRUE(QFileInfo(file("cache/deeper/blue.png")).isFile());
    // One popup must cause one request, not a second one when the image is shown.
    ASSERT_EQ(server.requestCount("/img/blue.png"), 1);
    const testsupport::HttpRequest request = server.requests("/img/blue.png").first();
    EXPECT_EQ(request.header("Cache-Control"), QByteArray("max-age=900"));
    EXPECT_EQ(request.header("User-Agent"),
              QByteArray("Mozilla/5.0 (Windows NT 6.1; WOW64; rv:48.0) Gecko/20100101 Firefox/48.0"));
    EXPECT_FALSE(request.hasHeader("Cookie"));
    EXPECT_FALSE(previewtest::saveGrab(dlg, previewtest::currentTestName()).isEmpty());
}

TEST_F(PreviewDownloadTest, AStaleImageIsDroppedByItsImageId)
{
    server.setResponse("/img/slow.png",
                       testsupport::HttpResponse::text(previewtest::pngBytes(QSize(354, 236), Qt::red))
                           .withDelay(1200));
    server.setResponse("/img/fast.png", testsupport::HttpResponse::text(
                                            previewtest::pngBytes(QSize(354, 236), Qt::green)));
    HoverPreviewParam first = pictureParam(file("cache/slow.png"), QStringLiteral("slow"));
    first.url = server.url("/img/slow.png").toString();
    HoverPreviewParam second = pictureParam(file("cache/fast.png"), QStringLiteral("fast"));
    second.url = server.url("/img/fast.png").toString();
    QCursor::setPos(250, 300);
    KFabroCommonPreviewDlg *dlg = makeDialog(first);
    dlg->popupPreview(first);
    // The first request must have reached the server before the switch; otherwise the test might
    // pass without two downloads overlapping.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requestCount("/img/slow.png") == 1; }));
    dlg->hide();
    dlg->popupPreview(second);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !dlg->pixmap().isNull(); }, 10000));
    EXPECT_EQ(shownColor(), QColor(Qt::green));

    // Longer than the slow answer takes: it never replaces the newer image.
    testsupport::processEventsFor(1800);
    EXPECT_EQ(dlg->getImgId(), QStringLiteral("fast"));
    EXPECT_EQ(shownColor(), QColor(Qt::green));
    // The late answer is dropped before it is stored, so it leaves no cache file either.
    EXPECT_FALSE(QFileInfo(file("cache/slow.png")).exists());
}

TEST_F(PreviewDownloadTest, AFailedDownloadKeepsTheLoadingAnimation)
{
    server.setResponse("/img/missing.png", testsupport::HttpResponse::text("no", 404));
    HoverPreviewParam param = pictureParam(file("cache/missing.png"), QStringLiteral("m"));
    param.url = server.url("/img/missing.png").toString();
    KFabroCommonPreviewDlg *dlg = makeDialog(param);
    dlg->popupPreview(param);
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requestCount("/img/missing.png") == 1; }));
    // The task disappears when the download is over. Without this wait the checks below could run
    // before the failure had been handled.
    ASSERT_TRUE(testsupport::waitUntil([&] { return dlg->findChildren<KDownloadTask *>().isEmpty(); }, 10000));
    EXPECT_EQ(dlg->imageLabel()->movie(), dlg->loadingMovie());
    EXPECT_EQ(dlg->loadingMovie()->state(), QMovie::Running);
}

// ---- hiding ----

class PreviewHidingTest : public PreviewDialogTest
{
protected:
    // Returns a dialog that is already visible. ASSERT macros need a void function, so a failure
    // here is recorded and the test goes on.
    KFabroCommonPreviewDlg *shownDialog()
    {
        previewtest::writeFile(file("red.png"), previewtest::pngBytes(QSize(40, 40), Qt::red));
        QCursor::setPos(250, 300);
        KFabroCommonPreviewDlg *dlg = makeDialog(pictureParam(file("red.png"), QStringLiteral("1")));
        dlg->popupPreview(pictureParam(file("red.png"), QStringLiteral("1")));
        EXPECT_TRUE(dlg->isVisible());
        previewtest::saveGrab(dlg, previewtest::currentTestName());
        return dlg;
    }

    static void click(QWidget *target, const QPoint &global)
    {
        // The real cursor moves along with the event, so code that asks for either position sees
        // the same point.
        QCursor::setPos(global);
        QMouseEvent press(QEvent::MouseButtonPress, target->mapFromGlobal(global), global, Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // sendEvent() delivers at once, so callers can check the result on the next line. No
        // release follows: the press itself has to hide the popup.
        QApplication::sendEvent(target, &press);
    }
};

TEST_F(PreviewHidingTest, AClickInsideThePageHidesAndTellsTheHost)
{
    KFabroCommonPreviewDlg *dlg = shownDialog();
    // The point lies in the page's top left corner, which the popup beside it does not cover.
    click(page, page->mapToGlobal(QPoint(20, 20)));
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(hidden, 1);
}

TEST_F(PreviewHidingTest, AClickInsideThePopupDoesNotHide)
{
    KFabroCommonPreviewDlg *dlg = shownDialog();
    // Sent to the dialog itself at its own middle.
    click(dlg, dlg->geometry().center());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(hidden, 0);
}

TEST_F(PreviewHidingTest, DeactivatingTheMainWindowHides)
{
    KFabroCommonPreviewDlg *dlg = shownDialog();
    QEvent deactivate(QEvent::WindowDeactivate);
    // The event goes to the main window, not to the dialog, so the dialog must be watching that
    // window.
    QApplication::sendEvent(window.get(), &deactivate);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(hidden, 1);
}

TEST_F(PreviewHidingTest, HidingTheHostWidgetHides)
{
    KFabroCommonPreviewDlg *dlg = shownDialog();
    page->hide();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(hidden, 1);
}

TEST_F(PreviewHidingTest, LeavingThePopupHidesWithoutTellingTheHost)
{
    KFabroCommonPreviewDlg *dlg = shownDialog();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(dlg, &leave);
    EXPECT_FALSE(dlg->isVisible());
    // Leaving hides the popup quietly, unlike the three cases above in which the host receives one
    // notice.
    EXPECT_EQ(hidden, 0);
}

// ---- the task-pane placement ----

TEST_F(PreviewDialogTest, TaskPanePlacementGoesLeftOfTheUnlockedPane)
{
    auto *container = new KxTaskPaneContainer(window.get());
    // With no lock set, the pane inside is the anchor. There are 500 pixels on its left in the
    // window, enough for the dialog's 370.
    container->setGeometry(500, 0, 300, 600);
    window->setTaskpaneContainer(container);
    container->show();
    container->getTaskPane()->setGeometry(0, 30, 300, 570);
    HoverPreviewParam param = pictureParam(QString(), QStringLiteral("1"));
    param.placementMode = 0;
    QCursor::setPos(600, 300);
    KFabroCommonPreviewDlg *dlg = makeDialog(param);
    dlg->popupPreview(param);
    ASSERT_TRUE(dlg->isVisible());
    const int paneX = container->getTaskPane()->mapToGlobal(QPoint(0, 0)).x();
    // The dialog touches the pane without a gap; the cursor's 300 less half of 284 gives y.
    EXPECT_EQ(dlg->pos(), QPoint(paneX - 370, 300 - 142));
}

TEST_F(PreviewDialogTest, TaskPanePlacementFollowsALockedContainer)
{
    auto *container = new KxTaskPaneContainer(window.get());
    container->setGeometry(420, 0, 380, 600);
    window->setTaskpaneContainer(container);
    container->show();
    container->setLock(true);
    HoverPreviewParam param = pictureParam(QString(), QStringLiteral("1"));
    param.placementMode = 0;
    // Must be the same id as the one given to setSubPanel() below, since it selects the sub-panel
    // to look for.
    param.taskPaneCommandId = QStringLiteral("TpOnlineTextbox");
    QCursor::setPos(600, 300);

    // Locked, no sub-panel shown: left of the container, mapped from the window.
    KFabroCommonPreviewDlg *dlg = makeDialog(param);
    dlg->popupPreview(param);
    ASSERT_TRUE(dlg->isVisible());
    // The container starts at 420 in the window, so the dialog begins 50 pixels right of the
    // window's edge.
    EXPECT_EQ(dlg->pos(), QPoint(window->mapToGlobal(container->pos()).x() - 370, 300 - 142));

    // The command's sub-panel shown: its position as the container reports it;
    // no room on its left, so right of the container less the tab bar.
    auto *subPanel = new QWidget;
    container->setSubPanel(QStringLiteral("TpOnlineTextbox"), subPanel);
    // With x at 100 the left side would need -270, which forces the dialog to the right.
    subPanel->setGeometry(100, 0, 200, 600);
    subPanel->show();
    // Hidden first, so that the next popup places the dialog afresh.
    dlg->hide();
    dlg->popupPreview(param);
    ASSERT_TRUE(dlg->isVisible());
    // The width added is the container's 380, not the sub-panel's own 200.
    EXPECT_EQ(dlg->pos(), QPoint(100 + 380 - container->taskTabBar()->width(), 300 - 142));
}

// ---- the clickable label ----

TEST(FabroClickableLabel, ColoursFollowTheMouseState)
{
    KFabroClickableLabel label;
    // A known size, so that (40, 10) is the middle and (200, 5) lies outside.
    label.resize(80, 20);
    EXPECT_EQ(label.textColor("text", Qt::blue), QColor(Qt::blue));
    label.setTextColors({Qt::red, Qt::green});
    // Two colours are too few and are ignored; the caller's default still applies until normal,
    // hover and pressed are given together.
    EXPECT_EQ(label.textColor("text", Qt::blue), QColor(Qt::blue));
    label.setTextColors({Qt::red, Qt::green, Qt::black});
    EXPECT_EQ(label.textColor("text", Qt::blue), QColor(Qt::red));

    label.setBackgroundColors({Qt::white, Qt::yellow, Qt::cyan});
    QEvent enter(QEvent::Enter);
    // The enter event is sent by hand, so the hover state does not depend on where the cursor is.
    QApplication::sendEvent(&label, &enter);
    EXPECT_EQ(label.textColor("text", Qt::blue), QColor(Qt::green));
    EXPECT_EQ(label.grab().toImage().pixelColor(40, 10), QColor(Qt::yellow));

    int clicks = 0;
    QObject::connect(&label, &KLiteClickableLabel::labelClicked, [&] { ++clicks; });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&label, &press);
    EXPECT_EQ(label.textColor("text", Qt::blue), QColor(Qt::black));
    EXPECT_EQ(label.grab().toImage().pixelColor(40, 10), QColor(Qt::cyan));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&label, &release);
    // The click is counted after a press and a release that both fall inside the label.
    EXPECT_EQ(clicks, 1);
    // A press that ends outside the label is no click.
    QApplication::sendEvent(&label, &press);
    QMouseEvent outside(QEvent::MouseButtonRelease, QPointF(200, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&label, &outside);
    // Still 1: the release at x 200 lies beyond the label's 80 pixels.
    EXPECT_EQ(clicks, 1);
}

} // namespace
