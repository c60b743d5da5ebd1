/*
 * Checks how the application object switches skins, tells registered widgets about it and loads
 * images through its style, and how skin::ncHitTest answers for a cursor position. The switch
 * tests write a one-icon skin to a temporary root, put a new KSkinStyle on the shared qApp and
 * count the events their widgets receive. As qApp outlives each test, TearDown has to undo
 * registrations, skin and style. The hit tests need no skin: a child widget gives a fixed answer
 * and a table lists what should come of it.
 */
#include <gtest/gtest.h>

#include <skin/ksapplication.h>
#include <skin/kskinstyle.h>

#include "skinpack.h"
#include "testoptionroot.h"

#include <QPointer>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <functional>

namespace {

using skin::KEvent;
using skin::KNcHitTestEvent;
using skin::KSApplication;

// Null if the process was started with another application class; SetUp stops the test in that
// case.
KSApplication *application()
{
    return qobject_cast<KSApplication *>(qApp);
}

// Counts the skin-changed events it receives and runs onSkinChanged on each.
class SkinAwareWidget : public QWidget
{
public:
    int skinChanges = 0;
    std::function<void()> onSkinChanged;

protected:
    bool event(QEvent *event) override
    {
        // The event is counted before the callback runs and is not passed on to QWidget. An empty
        // callback is allowed.
        if (event->type() == QEvent::Type(KEvent::SkinChanged)) {
            ++skinChanges;
            if (onSkinChanged)
                onSkinChanged();
            return true;
        }
        return QWidget::event(event);
    }
};

// Gives each test an applied style with no skin chosen yet; the tests switch to "blue" themselves.
class ApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(application(), nullptr);
        ASSERT_TRUE(root.isValid());
        QString error;
        // The pack's one image is a plain blue square, so a single pixel is enough to recognise it
        // after loading.
        ASSERT_TRUE(skintest::writeSkin(root.path(), QStringLiteral("blue"), skintest::themeXml(""),
                                        {{"blue/1x/close.png", skintest::solidImage(8, 8, Qt::blue)}},
                                        QStringLiteral("mod"), {}, &error))
            << error.toStdString();
        style = new skin::KSkinStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        style->init(root.path(), QStringLiteral("mod"), 1e9);
        style->setOptions(new skintest::TestOptionRoot);
        application()->setStyle(style);
    }

    // Runs even when SetUp stopped early or the test replaced the style, so `style` may be null
    // here.
    void TearDown() override
    {
        // Both widgets are unregistered whether or not the test registered them. They are members
        // and die after this, while the application lives on.
        for (QWidget *widget : {static_cast<QWidget *>(&first), static_cast<QWidget *>(&second)})
            application()->unregisterSkinAwareWidget(widget);
        // The skin has to be left before the next call replaces the style and thereby deletes it.
        if (style)
            style->setSkin(QString());
        application()->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }

    QTemporaryDir root;
    // The application owns the style; the QPointer turns null when a test installs another one.
    QPointer<skin::KSkinStyle> style;
    SkinAwareWidget first;
    SkinAwareWidget second;
};

TEST_F(ApplicationTest, SetsTheButtonTextColoursAndNoNativeSiblings)
{
    const QPalette palette = QApplication::palette();
    // SetUp has already changed the style by now, so the colours must also survive a style change.
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::ButtonText), QColor(0x42, 0x42, 0x42));
    EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::ButtonText), QColor(0x42, 0x42, 0x42));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::ButtonText), QColor(0xb1, 0xb1, 0xb1));
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontCreateNativeWidgetSiblings));
    // With several base classes the event filter part may lie at another address than the object
    // itself, so the expected value is the converted pointer.
    EXPECT_EQ(application()->qt_metacast("QAbstractNativeEventFilter"),
              static_cast<QAbstractNativeEventFilter *>(application()));
    EXPECT_EQ(application()->qt_metacast("skin::KSApplication"), application());
}

TEST_F(ApplicationTest, ASkinSwitchTellsEachRegisteredWidgetOnce)
{
    application()->registerSkinAwareWidget(&first);
    // A second registration of the same widget must not lead to a second event.
    application()->registerSkinAwareWidget(&first);
    application()->registerSkinAwareWidget(&second);
    application()->unregisterSkinAwareWidget(&second);
    EXPECT_FALSE(application()->isSkinAware(&second));
    ASSERT_TRUE(application()->setSkin(QStringLiteral("blue")));
    EXPECT_EQ(first.skinChanges, 1);
    EXPECT_EQ(second.skinChanges, 0);
    EXPECT_EQ(style->currentSkinName(), QStringLiteral("blue"));
}

TEST_F(ApplicationTest, NoSkinStyleOrAFailedSwitchTellsNobody)
{
    application()->registerSkinAwareWidget(&first);
    EXPECT_FALSE(application()->setSkin(QStringLiteral("missing")));
    EXPECT_EQ(first.skinChanges, 0);
    ASSERT_TRUE(style->setSkin(QString())); // no pack stays registered after its style
    // This deletes the skin style, so from here on the application has no skin loader: switching
    // fails and icons and pixmaps come back null.
    application()->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    EXPECT_FALSE(application()->setSkin(QStringLiteral("blue")));
    EXPECT_EQ(first.skinChanges, 0);
    EXPECT_TRUE(application()->loadIcon(QStringLiteral("close")).isNull());
    EXPECT_TRUE(application()->loadPixmap(QStringLiteral("close")).isNull());
}

TEST_F(ApplicationTest, LoadsIconsAndPixmapsThroughTheStylesLoader)
{
    ASSERT_TRUE(application()->setSkin(QStringLiteral("blue")));
    const QIcon icon = application()->loadIcon(QStringLiteral("close"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(QColor::fromRgba(icon.pixmap(8, 8).toImage().pixel(0, 0)), QColor(Qt::blue));
    EXPECT_EQ(QColor::fromRgba(application()->loadPixmap(QStringLiteral("close")).toImage().pixel(0, 0)),
              QColor(Qt::blue));
}

// Receivers that delete, unregister or register widgets while the switch is
// being announced.
TEST_F(ApplicationTest, AReceiverMayDeleteAnotherRegisteredWidget)
{
    // The QPointer clears itself when its widget is deleted; `other` is a plain pointer, so its
    // callback sets it to null by hand.
    QPointer<SkinAwareWidget> doomed = new SkinAwareWidget;
    auto *other = new SkinAwareWidget;
    application()->registerSkinAwareWidget(doomed);
    application()->registerSkinAwareWidget(other);
    // Whichever comes first deletes the other one.
    doomed->onSkinChanged = [&] {
        delete other;
        other = nullptr;
    };
    other->onSkinChanged = [&] { delete doomed.data(); };
    ASSERT_TRUE(application()->setSkin(QStringLiteral("blue")));
    // Both sides are "was deleted" flags, so they differ only if one widget went. If neither or
    // both had been deleted, they would be equal and the check would fail.
    EXPECT_TRUE(doomed.isNull() != (other == nullptr)) << "exactly one was deleted";
    // Deleting null does nothing, so these two lines free whichever widget survived.
    delete doomed.data();
    delete other;
}

// The order of delivery is left open: either widget, when told first, removes the other and adds
// the third. That is why the sum is checked and not the single counts.
TEST_F(ApplicationTest, AReceiverMayUnregisterOrRegisterOthers)
{
    SkinAwareWidget third;
    application()->registerSkinAwareWidget(&first);
    application()->registerSkinAwareWidget(&second);
    first.onSkinChanged = [&] {
        application()->unregisterSkinAwareWidget(&second);
        application()->registerSkinAwareWidget(&third);
    };
    second.onSkinChanged = [&] {
        application()->unregisterSkinAwareWidget(&first);
        application()->registerSkinAwareWidget(&third);
    };
    ASSERT_TRUE(application()->setSkin(QStringLiteral("blue")));
    EXPECT_EQ(first.skinChanges + second.skinChanges, 1);
    EXPECT_EQ(third.skinChanges, 0) << "registered during the announcement";
    // Switching to the skin that is already current announces it again, and now the third widget
    // is on the list.
    ASSERT_TRUE(application()->setSkin(QStringLiteral("blue")));
    EXPECT_EQ(third.skinChanges, 1);
    // `third` is local to this test and unknown to TearDown, so it is taken off here before it is
    // destroyed.
    application()->unregisterSkinAwareWidget(&third);
}

TEST_F(ApplicationTest, AWidgetDestroyedWithoutUnregisteringIsPassedOver)
{
    auto *forgetful = new SkinAwareWidget;
    application()->registerSkinAwareWidget(forgetful);
    application()->registerSkinAwareWidget(&first);
    // Deleted while still registered: the switch must skip it without touching it and still reach
    // the widget registered after it.
    delete forgetful;
    ASSERT_TRUE(application()->setSkin(QStringLiteral("blue")));
    EXPECT_EQ(first.skinChanges, 1);
}

// Answers the hit test with `answer` wherever it is asked, and keeps the
// position it was asked for.
class CaptionWidget : public QWidget
{
public:
    explicit CaptionWidget(int answer, QWidget *parent = nullptr) : QWidget(parent), answer(answer) {}
    int answer;
    QPoint askedAt{-1, -1};

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Type(KEvent::NcHitTest)) {
            auto *hitTest = static_cast<KNcHitTestEvent *>(event);
            // The event must arrive with HitClient preset, so a widget that ignores it counts as
            // client area.
            EXPECT_EQ(hitTest->hitTestResult, KNcHitTestEvent::HitClient);
            askedAt = hitTest->pos;
            hitTest->hitTestResult = answer;
            return true;
        }
        return QWidget::event(event);
    }
};

// One row of the table: what the child answers, where the cursor is, which kind of window is
// asked, and the return value and result expected.
struct HitCase
{
    const char *name;
    int answer;
    bool overChild;
    bool topLevel;
    bool changed;
    // 12345 stands for "not written", as the test starts with that value.
    long result;
};

class HitTestTest : public ::testing::TestWithParam<HitCase>
{
};

TEST_P(HitTestTest, TheWidgetUnderTheCursorDecidesWhetherTheAnswerChanges)
{
    const HitCase &c = GetParam();
    QWidget top;
    top.setGeometry(100, 100, 300, 200);
    QWidget *window = &top;
    QWidget inner(&top);
    if (!c.topLevel) {
        inner.setGeometry(20, 20, 250, 150);
        window = &inner;
    }
    // Declared after its parent, so it is destroyed first and the parent does not try to delete an
    // object on the stack.
    CaptionWidget child(c.answer, window);
    child.setGeometry(10, 10, 50, 40);
    long result = 12345;
    // The child covers x 10 to 59 and y 10 to 49 of the window. (15, 25) is inside and reaches the
    // child as (5, 15) in its own coordinates; (100, 100) misses it.
    const QPoint global = window->mapToGlobal(c.overChild ? QPoint(15, 25) : QPoint(100, 100));
    EXPECT_EQ(skin::ncHitTest(window, global, nullptr, &result), c.changed);
    EXPECT_EQ(result, c.result);
    if (c.overChild) {
        EXPECT_EQ(child.askedAt, QPoint(5, 15));
    } else {
        // The child was never asked, so its starting value is still there.
        EXPECT_EQ(child.askedAt, QPoint(-1, -1));
    }
}

// A child that answers HitClient changes nothing. Both 0 and 2 become HitCaption in a top-level
// window, while 0 in a child window becomes HitTransparent. With no child under the cursor, the
// result stays untouched.
INSTANTIATE_TEST_SUITE_P(
    Answers, HitTestTest,
    ::testing::Values(HitCase{"ChildLeavesClient", KNcHitTestEvent::HitClient, true, true, false, 12345},
                      HitCase{"ChildAnswersZero", 0, true, true, true, KNcHitTestEvent::HitCaption},
                      HitCase{"ChildAnswersCaption", 2, true, true, true, KNcHitTestEvent::HitCaption},
                      HitCase{"InAChildWindow", 0, true, false, true, KNcHitTestEvent::HitTransparent},
                      HitCase{"OutsideTheChildNobodyAnswers", 0, false, true, false, 12345}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
