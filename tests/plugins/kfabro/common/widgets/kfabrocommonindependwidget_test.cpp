// The popup that hosts a page widget: sizing after its content, leaving its
// parent, the background reload onto the core add-on's preload page, raising
// its popup window; and the dragable page and the web dialog.
#include <gtest/gtest.h>

#include "widgetstestsupport.h"

#include "kfabrocommondragablewidget.h"
#include "kfabrocommonindependwidget.h"
#include "kfabrocommonhelper.h"

#include <kpopupwidget.h>
#include <kxonlinewidget.h>
#include <klitestyle.h>
#include <kxwebvieworiginrule.h>

#include <QSignalSpy>
#include <QTest>

using testsupport::waitUntil;

namespace {

// The popup's slots are protected: the tests reach them as the host's popups do.
class TestIndependWidget : public KFabroCommonIndependWidget
{
public:
    using KFabroCommonIndependWidget::KFabroCommonIndependWidget;
    using KFabroCommonIndependWidget::onBackGround;
    using KFabroCommonIndependWidget::onPopupQuit;
};

// Stands in for popup content whose size hint the test controls. Until a test sets it, the hint is
// a default QSize, which Qt treats as invalid.
class SizedWidget : public QWidget
{
public:
    QSize hint;
    QSize sizeHint() const override { return hint; }
};

class TestDragable : public KFabroCommonDragableWidget
{
public:
    TestDragable() : KFabroCommonDragableWidget(nullptr, KSKeletonWaitList, "drag", 0) {}
    // Both helpers reach the slots by name through the meta-object. On the same thread the call
    // runs directly, so its effect can be checked on the next line. The result is dropped: if a
    // slot's name or argument type no longer matches, nothing is called and only the later
    // expectations fail.
    void drag() { QMetaObject::invokeMethod(this, "onDragWidget"); }
    void setArea(const QRect &rect) { QMetaObject::invokeMethod(this, "onSetDragArea", Q_ARG(QRect, rect)); }

protected:
    void initJsObject() override {}
};

class TestDialog : public KFabroCommonWebDiaglog
{
public:
    TestDialog() : KFabroCommonWebDiaglog(nullptr, KSKeletonWaitList, "dialog", 0) {}

protected:
    void initJsObject() override {}
};

class IndependWidgetTest : public WidgetPageTest
{
};

TEST_F(IndependWidgetTest, ThePopupPassesThePageLoadOnAndIsNoEmbedding)
{
    TestIndependWidget popup;
    // Passing the popup as parent is all the test does to attach the page; it also lets the popup
    // delete the page at the end of the scope.
    auto *page = new TestPageWidget(&popup);
    QSignalSpy loads(&popup, &KFabroCommonIndependWidget::loadFinished);
    emit page->loadFinished(true);
    ASSERT_EQ(loads.count(), 1);
    EXPECT_TRUE(loads.first().first().toBool());
    EXPECT_EQ(popup.hostedPage(), page);
}

TEST_F(IndependWidgetTest, ThePopupFollowsItsContentsSizeAndFixesItsOnlineFrame)
{
    // Declaration order matters with stack widgets. They are destroyed in reverse, so each child
    // goes before its parent and no parent tries to delete an object on the stack.
    KxOnlineWidget top;
    KxOnlineWidget online(&top);
    TestIndependWidget popup(&online);
    SizedWidget content;
    popup.onUpdateWidgetSize(); // nothing without content
    popup.setContent(&content);

    // Equal minimum and maximum sizes are what Qt sets for a fixed size, so both are checked.
    content.hint = QSize(220, 140);
    popup.onUpdateWidgetSize();
    EXPECT_EQ(popup.minimumSize(), QSize(220, 140));
    EXPECT_EQ(popup.maximumSize(), QSize(220, 140));
    EXPECT_EQ(online.minimumSize(), QSize(220, 140)) << "the online frame has a parent";

    // An invalid hint: the content's own size counts.
    content.hint = QSize();
    // The popup is still fixed at 220x140 from the step before, so reaching 90x70 also shows that
    // an earlier fixed size can shrink.
    content.resize(90, 70);
    popup.onUpdateWidgetSize();
    EXPECT_EQ(popup.maximumSize(), QSize(90, 70));
}

TEST_F(IndependWidgetTest, AContentThatHandlesItsSizeIsFollowedWithoutFixingAnything)
{
    KxOnlineWidget top;
    KxOnlineWidget online(&top);
    TestIndependWidget popup(&online);
    SizedWidget content;
    content.hint = QSize(300, 180);
    // A dynamic property, looked up by name and set before the update. QWIDGETSIZE_MAX is Qt's
    // default maximum, so finding it unchanged afterwards means no upper limit was set.
    content.setProperty("handleUpdateSize", true);
    popup.setContent(&content);
    popup.onUpdateWidgetSize();
    EXPECT_EQ(popup.size(), QSize(300, 180));
    EXPECT_EQ(popup.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(online.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)) << "the online frame is left alone";
}

TEST_F(IndependWidgetTest, QuittingThePopupTakesItOutOfItsParent)
{
    QWidget parent;
    // Allocated on the heap because, once detached, the popup has no parent to delete it. The test
    // does so itself.
    auto *popup = new TestIndependWidget(&parent);
    popup->setInPopup(true);
    popup->onPopupQuit();
    EXPECT_EQ(popup->parentWidget(), nullptr);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(popup->inPopup());
    delete popup;
}

TEST_F(IndependWidgetTest, TheBackgroundReloadLoadsTheAllowedPreloadPageAndShowsTheLoadingView)
{
    TestIndependWidget popup;
    popup.resize(400, 300);
    auto *page = new TestPageWidget(&popup);
    page->resize(400, 300);
    popup.show();
    page->init(allowed + "/shown.html", "appid-popup", false, CefWebViewJSApiDefault);
    // Script readiness and the container view must both hold first, otherwise the checks after the
    // reload would pass without any change having happened.
    ASSERT_TRUE(waitUntil([&] { return page->isScriptReady() && page->currentView() == page->container(); }, 30000));
    EXPECT_TRUE(page->needClone()) << "a popup's page asks for a cloned browser";

    const QString preload = cefPreloadPageUrl();
    ASSERT_NE(preload, "about:blank") << "the core stand-in has its preload page";
    popup.onBackGround();
    // These checks run before the event loop is entered again, so they see the state the call
    // itself leaves. The arrival of the preload page is waited for further down.
    EXPECT_TRUE(popup.reloadedInBackground());
    EXPECT_FALSE(page->isScriptReady());
    EXPECT_FALSE(page->isErrorPageShown());
    EXPECT_EQ(page->currentView(), page->waitingWidget()) << "the waiting widget is the loading view while it lives";
    EXPECT_EQ(page->container()->focusPolicy(), Qt::TabFocus);
    const QUrl expected = QUrl::fromLocalFile(preload);
    ASSERT_TRUE(waitUntil([&] { return page->container()->url() == expected; }, 20000));
    EXPECT_TRUE(KxWebViewOriginRule::isAllowed(page->container()->url())) << "a page of the module's folders";
    EXPECT_TRUE(saveDrawnGrab(&popup));
}

TEST_F(IndependWidgetTest, WithoutTheWaitingWidgetTheLoadingViewIsATransitWidgetMadeOnce)
{
    TestPageWidget page;
    page.resize(300, 200);
    page.init(allowed + "/widget.html", "appid", false, CefWebViewJSApiDefault);
    delete page.waitingWidget();
    page.showLoadingView();
    QWidget *transit = page.transitWidget();
    ASSERT_NE(transit, nullptr);
    EXPECT_EQ(page.currentView(), transit);
    // The second call must reuse the widget: the same pointer is expected, not just some transit
    // widget.
    page.showLoadingView();
    EXPECT_EQ(page.transitWidget(), transit);
}

TEST_F(IndependWidgetTest, TheDragablePageMovesItsWindowByTheCursorsTravelFromItsArea)
{
    TestDragable page;
    page.setGeometry(100, 100, 300, 200);
    page.show();
    page.setArea(QRect(0, 0, 300, 30));
    EXPECT_EQ(page.dragArea(), KLiteStyle::dpi() >= 1.5 ? KLiteStyle::dpiScaledRect(QRect(0, 0, 300, 30)) : QRect(0, 0, 300, 30));
    // Here the drag starts without a mouse press, and a release alone has to end it.
    page.drag();
    EXPECT_TRUE(page.isDragging());
    QTest::mouseRelease(&page, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(page.isDragging());

    const QPoint start = page.pos();
    QTest::mousePress(&page, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(page.isDragging());
    // Built by hand so that the left button counts as held during the move. The cursor travels
    // from (10, 10) to (40, 25), so the window must move by (30, 15).
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 25), page.mapToGlobal(QPoint(40, 25)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&page, &move);
    EXPECT_EQ(page.pos(), start + QPoint(30, 15));
    QTest::mouseRelease(&page, Qt::LeftButton);
    // The area is 30 high before scaling, so y = 150 lies below it yet still inside the 200 high
    // page.
    QTest::mousePress(&page, Qt::LeftButton, Qt::NoModifier, QPoint(10, 150));
    EXPECT_FALSE(page.isDragging()) << "outside the area";
}

TEST_F(IndependWidgetTest, TheWebDialogClosesItsWindowWithReasonOneAndHidesItsButtonOnceLoaded)
{
    TestDialog dialog;
    dialog.resize(300, 200);
    // A child widget only counts as visible once its window is shown, so the button checks depend
    // on this.
    dialog.show();
    ASSERT_NE(dialog.closeButton(), nullptr);
    EXPECT_TRUE(dialog.closeButton()->isVisible());
    EXPECT_FALSE(testsupport::saveGrab(&dialog).isEmpty());
    emit dialog.loadFinished(true);
    EXPECT_FALSE(dialog.closeButton()->isVisible());
    // Shown again so that the slot has something to hide; loading has already hidden the button.
    dialog.closeButton()->show();
    QMetaObject::invokeMethod(&dialog, "onHideCloseBtn");
    EXPECT_FALSE(dialog.closeButton()->isVisible());
    QMetaObject::invokeMethod(&dialog, "onCloseBtnClicked");
    EXPECT_EQ(dialog.lastCloseReason(), 1);
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
