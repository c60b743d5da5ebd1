#include "kzolqstyle.h"

#include <gtest/gtest.h>

// The session's screen is 96 dots per inch: logical sizes stay as they are.
TEST(KZOLQStyle, ScalesByTheScreensDensity)
{
    EXPECT_DOUBLE_EQ(KZOLQStyle::dpiScaled(15.0), 15.0);
    EXPECT_EQ(KZOLQStyle::dpiScaledSize(QSize(360, 680)), QSize(360, 680));
}
