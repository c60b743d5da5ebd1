#include <gtest/gtest.h>

#include <skin/kskinwidgets.h>

namespace {

class SuppressedShadow : public skin::KShadowBorder
{
public:
    using skin::KShadowBorder::KShadowBorder;

protected:
    bool isSuppressed() const override { return true; }
};

TEST(ShadowBorderTest, CoversTheTargetAndItsShadowWidthOnEachSide)
{
    QWidget target;
    target.setGeometry(100, 100, 200, 100);
    target.show();
    skin::KShadowBorder shadow(&target, 10);
    shadow.setStackBelowTarget(true);
    shadow.onDelayedShowTimer();
    EXPECT_TRUE(shadow.isVisible());
    EXPECT_EQ(shadow.geometry(), QRect(90, 90, 220, 120));
}

TEST(ShadowBorderTest, AHiddenShadowWaitsForItsDelayAndAHiddenTargetMovesNothing)
{
    QWidget target;
    target.setGeometry(100, 100, 200, 100);
    skin::KShadowBorder shadow(&target, 10);
    shadow.setGeometry(0, 0, 5, 5);
    shadow.onDelayedShowTimer();
    EXPECT_EQ(shadow.geometry(), QRect(0, 0, 5, 5));

    target.show();
    shadow.setShowDelayState(0);
    shadow.onDelayedShowTimer();
    EXPECT_FALSE(shadow.isVisible());
    EXPECT_EQ(shadow.geometry(), QRect(90, 90, 220, 120));
}

TEST(ShadowBorderTest, ASuppressedShadowHides)
{
    QWidget target;
    target.setGeometry(100, 100, 200, 100);
    target.show();
    SuppressedShadow shadow(&target, 10);
    shadow.show();
    shadow.onDelayedShowTimer();
    EXPECT_FALSE(shadow.isVisible());
}

TEST(ShadowBorderTest, WithoutATargetNothingHappens)
{
    auto *target = new QWidget;
    skin::KShadowBorder shadow(target, 10);
    delete target;
    shadow.onDelayedShowTimer();
    EXPECT_FALSE(shadow.isVisible());
}

TEST(SkinWidgetsTest, AreKnownByTheirClassNames)
{
    skin::KMenu menu;
    skin::KComboBox combo;
    skin::KToolButton tool;
    skin::KLineEdit edit;
    EXPECT_TRUE(menu.inherits("skin::KMenu"));
    EXPECT_TRUE(combo.inherits("skin::KComboBox"));
    EXPECT_TRUE(tool.inherits("skin::KToolButton"));
    EXPECT_TRUE(edit.inherits("skin::KLineEdit"));
    skin::KImageView view;
    EXPECT_GE(view.metaObject()->indexOfSignal("scaleChanged(double)"), 0);
    EXPECT_GE(view.metaObject()->indexOfSignal("fitModeChanged(uint)"), 0);
}

} // namespace
