/*
 * Checks the shadow frame window against its host's geometry, the label's click signal and the
 * density scaling. The frame tests show, move, resize, hide or delete a host widget and compare
 * what the border reports. Showing, moving and resizing are polled with waitUntil, as the border
 * may catch up later, while a new thickness and hiding must take effect at once.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include <kliteclickablelabel.h>
#include <kliteshadowborder.h>
#include <klitestyle.h>

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

using testsupport::waitUntil;

namespace {

TEST(LiteShadowBorderTest, TheFrameSurroundsItsHostByItsThicknessFollowsItAndHidesWithIt)
{
    QWidget host(nullptr, Qt::FramelessWindowHint);
    host.setGeometry(100, 120, 200, 150);
    KLiteShadowBorder border(&host, nullptr, false, 9);
    EXPECT_FALSE(border.isVisible());
    host.show();
    ASSERT_TRUE(waitUntil([&] { return border.isVisible(); }));
    // Worked out from the host at the moment of the call, so it stays right after a move or
    // resize. A 200 x 150 host gives a 218 x 168 frame.
    const auto expected = [&] {
        QRect rect = host.geometry();
        rect.moveTopLeft(host.mapToGlobal(QPoint(0, 0)));
        return rect.adjusted(-9, -9, 9, 9);
    };
    EXPECT_EQ(border.geometry(), expected());
    host.move(300, 40);
    ASSERT_TRUE(waitUntil([&] { return border.geometry() == expected(); }));
    host.resize(120, 80);
    ASSERT_TRUE(waitUntil([&] { return border.geometry() == expected(); }));
    border.setBorderThickness(3);
    // expected() still uses 9, so pulling each side in by 9 - 3 = 6 leaves the new thickness of 3.
    EXPECT_EQ(border.geometry(), expected().adjusted(6, 6, -6, -6));
    host.hide();
    EXPECT_FALSE(border.isVisible());
}

TEST(LiteShadowBorderTest, TheFrameOutlivesItsHostWithoutFollowingIt)
{
    auto *host = new QWidget(nullptr, Qt::FramelessWindowHint);
    KLiteShadowBorder border(host, nullptr, true, 4);
    EXPECT_TRUE(border.shadowFlag());
    host->show();
    ASSERT_TRUE(waitUntil([&] { return border.isVisible(); }));
    delete host;
    EXPECT_EQ(border.hostWidget(), nullptr);
    border.setBorderThickness(5);
    EXPECT_EQ(border.borderThickness(), 5);
}

TEST(LiteClickableLabelTest, OnlyALeftPressAndReleaseInsideIsAClick)
{
    KLiteClickableLabel label;
    label.resize(80, 20);
    QSignalSpy clicks(&label, &KLiteClickableLabel::clicked);
    QTest::mouseClick(&label, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
    QTest::mouseClick(&label, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
    // Press and release are sent separately, so that the release can fall at x = 200 on a label 80
    // wide.
    QTest::mousePress(&label, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(&label, Qt::LeftButton, Qt::NoModifier, QPoint(200, 10));
    EXPECT_EQ(clicks.count(), 1) << "released outside";
}

TEST(LiteStyleTest, ScaledValuesFollowTheScreenDensityAndTruncate)
{
    const double factor = KLiteStyle::dpi();
    ASSERT_GT(factor, 0);
    EXPECT_DOUBLE_EQ(KLiteStyle::dpiScaled(10), 10 * factor);
    // int() cuts towards zero: with a factor of 1.25, a height of 7 gives 8.75 and so 8.
    EXPECT_EQ(KLiteStyle::dpiScaledSize(QSize(80, 7)), QSize(int(80 * factor), int(7 * factor)));
    EXPECT_EQ(KLiteStyle::dpiScaledRect(QRect(3, 5, 11, 13)),
              QRect(int(3 * factor), int(5 * factor), int(11 * factor), int(13 * factor)));
}

} // namespace
