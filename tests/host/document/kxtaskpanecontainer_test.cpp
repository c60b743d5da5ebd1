/*
 * Checks the parts around a main window: the task pane container, the quick help bar, the search
 * for an enclosing window, the feature core and the requests to the platform pages. Widgets are
 * added to a window through the control namespace and then looked up from the window, so the tests
 * cover both the creation and the lookup. Feature and platform state is shared by the process and
 * is changed through control switches, so a test that alters it affects what later calls see.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include <khost/control.h>
#include <klitefabrocoremgr.h>
#include <kxapplication.h>
#include <kxtaskpanecontainer.h>

#include <QLayout>
#include <QMetaObject>
#include <QPointer>

namespace control = khost::control;

namespace {

TEST(KxTaskPaneContainer, AWindowHasOneOnlyOnceItIsAddedAndItStartsHidden)
{
    KxMainWindow window;
    EXPECT_EQ(window.taskpaneContainer(), nullptr);
    // A QPointer turns null when its object is deleted, which is how the test notices below that
    // the first container is gone.
    QPointer<KxTaskPaneContainer> first = control::addTaskPaneContainer(&window);
    ASSERT_EQ(window.taskpaneContainer(), first.data());
    EXPECT_EQ(first->GetVisible(), 0);
    EXPECT_FALSE(first->isLock());
    EXPECT_NE(first->getTaskPane(), nullptr);
    EXPECT_NE(first->taskTabBar(), nullptr);
    KxTaskPaneContainer *second = control::addTaskPaneContainer(&window);
    EXPECT_EQ(window.taskpaneContainer(), second);
    EXPECT_TRUE(first.isNull()) << "the replaced container goes";
    // Without a window nothing is created.
    EXPECT_EQ(control::addTaskPaneContainer(nullptr), nullptr);
}

TEST(KxTaskPaneContainer, SetVisibleShowsHidesAndTakesTheGivenPane)
{
    KxMainWindow window;
    KxTaskPaneContainer *container = control::addTaskPaneContainer(&window);
    // A null pane means that the present one stays. The window is never shown here, so the answer
    // has to come from the container's own state and not from what is on screen.
    container->SetVisible(1, nullptr);
    EXPECT_EQ(container->GetVisible(), 1) << "also while its window is not on screen";
    auto *pane = new QWidget;
    container->SetVisible(1, pane);
    EXPECT_EQ(container->getTaskPane(), pane);
    // Taking a pane also makes the container its parent, so the container deletes it and the test
    // must not.
    EXPECT_EQ(pane->parent(), container);
    container->SetVisible(0, nullptr);
    EXPECT_EQ(container->GetVisible(), 0);
    // Hiding does not drop the pane, so showing again needs no new one.
    EXPECT_EQ(container->getTaskPane(), pane);
}

TEST(KxTaskPaneContainer, SubPanelsAreFoundByTheirCommand)
{
    KxMainWindow window;
    KxTaskPaneContainer *container = control::addTaskPaneContainer(&window);
    container->setLock(true);
    EXPECT_TRUE(container->isLock());
    EXPECT_EQ(container->subPanel(QStringLiteral("TpFabroResourceShop")), nullptr);
    auto *panel = new QWidget;
    container->setSubPanel(QStringLiteral("TpFabroResourceShop"), panel);
    EXPECT_EQ(container->subPanel(QStringLiteral("TpFabroResourceShop")), panel);
    // The command name is compared with its case.
    EXPECT_EQ(container->subPanel(QStringLiteral("tpfabroresourceshop")), nullptr);
    // The panel is deleted behind the container's back. The lookup has to answer null afterwards
    // and not a dangling pointer.
    delete panel;
    EXPECT_EQ(container->subPanel(QStringLiteral("TpFabroResourceShop")), nullptr) << "a deleted panel is gone";
}

TEST(QuickHelpBar, AButtonStandsForItsCommandAndPopsUpByName)
{
    KxMainWindow window;
    auto *command = new KCommand(QStringLiteral("TpFabroIconProcess"));
    window.commands()->addCommand(command);
    // A button may exist without a command. It still takes its place in the bar, ahead of the one
    // added after it.
    KQuickHelpShadowButtonBase *first = control::addQuickHelpButton(&window, nullptr);
    KQuickHelpShadowButtonBase *button = control::addQuickHelpButton(&window, command);
    auto *container = window.findChild<KxQuickHelpBarContainer *>();
    ASSERT_NE(container, nullptr);
    auto *bar = container->findChild<KQuickHelpBarWidget *>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->layout()->count(), 2);
    EXPECT_EQ(bar->layout()->itemAt(0)->widget(), first);
    EXPECT_EQ(bar->layout()->itemAt(1)->widget(), button);
    EXPECT_EQ(button->getDefaultCommand(), command);
    EXPECT_EQ(first->getDefaultCommand(), nullptr);

    // The slot is called by its name, so renaming it would still compile and fail only here. The
    // queued connection merely posts the call, so the count stays 0 until events are processed.
    ASSERT_TRUE(QMetaObject::invokeMethod(button, "onAutoPopUp", Qt::QueuedConnection));
    EXPECT_EQ(button->autoPopUpCount(), 0) << "queued";
    ASSERT_TRUE(testsupport::waitUntil([&] { return button->autoPopUpCount() == 1; }));
    // The call reaches the button it was sent to and leaves its neighbour alone.
    EXPECT_EQ(first->autoPopUpCount(), 0);
}

// The search climbs the parents, here from child to widget to window, and starts with the object
// itself, so a window finds itself. A chain without a window, or a null start, gives null.
TEST(KxApplication, TheRelativeMainWindowIsTheFirstWindowAmongTheAncestors)
{
    KxMainWindow window;
    auto *widget = new QWidget(&window);
    auto *child = new QObject(widget);
    EXPECT_EQ(KxApplication::findRelativeMainWindowX(child), &window);
    EXPECT_EQ(KxApplication::findRelativeMainWindowX(&window), &window);
    QObject loose;
    EXPECT_EQ(KxApplication::findRelativeMainWindowX(&loose), nullptr);
    EXPECT_EQ(KxApplication::findRelativeMainWindowX(nullptr), nullptr);
}

TEST(KLiteFabroCoreMgr, TheCoreAnswersItsFeaturesWhileItIsThere)
{
    fabro::KLiteFabroCoreInterface *core = fabro::KLiteFabroCoreMgr::GetLiteFabroCore();
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(core->isFeatureEnabled(QStringLiteral("FabroFeature")));
    EXPECT_FALSE(core->isFeatureEnabled(QStringLiteral("fabrofeature")));
    // The pointer fetched earlier sees the change, so it need not be fetched again after a feature
    // is switched.
    control::setLiteFabroFeatureEnabled(QStringLiteral("FabroFeature"), false);
    EXPECT_FALSE(core->isFeatureEnabled(QStringLiteral("FabroFeature")));
    control::setLiteFabroCoreAvailable(false);
    EXPECT_EQ(fabro::KLiteFabroCoreMgr::GetLiteFabroCore(), nullptr);
    // The reset brings the core back and also turns the feature on again that was switched off
    // above. The old pointer is not used after the core was withdrawn.
    control::resetDocumentModel();
    ASSERT_NE(fabro::KLiteFabroCoreMgr::GetLiteFabroCore(), nullptr);
    EXPECT_TRUE(fabro::KLiteFabroCoreMgr::GetLiteFabroCore()->isFeatureEnabled(QStringLiteral("FabroFeature")));
}

TEST(TavroPlatform, RequestsAreRecordedWhileThePlatformIsAvailable)
{
    EXPECT_TRUE(KxApplication::isTavroPlatformAvailable());
    EXPECT_TRUE(KxApplication::OpenTavroFabroPage(QStringLiteral("detail"), QStringLiteral("id=1")));
    EXPECT_TRUE(KxApplication::OpenTavroFabroCommonPage(QStringLiteral("shop"), QStringLiteral("pageFrom=61")));
    EXPECT_TRUE(KxApplication::TavroRunApp(QStringLiteral("fabroresourceshop"), QStringLiteral("entry"), QStringLiteral("{}")));
    const QList<control::TavroRequest> requests = control::tavroRequests();
    // Three calls give exactly three entries in the order of the calls, so the list held nothing
    // before.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].operation, QStringLiteral("OpenTavroFabroPage"));
    // The extra parentheses are needed because the preprocessor would split the macro argument at
    // the comma inside the braces.
    EXPECT_EQ(requests[0].arguments, (QStringList{QStringLiteral("detail"), QStringLiteral("id=1")}));
    EXPECT_EQ(requests[2].arguments.first(), QStringLiteral("fabroresourceshop"));

    control::setTavroPlatformAvailable(false);
    EXPECT_FALSE(KxApplication::isTavroPlatformAvailable());
    // The refusal shows both in the return value and in the list, which does not grow.
    EXPECT_FALSE(KxApplication::TavroRunApp(QStringLiteral("fabroresourceshop"), QString(), QString()));
    EXPECT_EQ(control::tavroRequests().size(), 3) << "an unavailable platform takes nothing";
}

} // namespace
