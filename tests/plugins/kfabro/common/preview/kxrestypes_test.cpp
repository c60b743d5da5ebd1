#include <gtest/gtest.h>

#include "kxrestypes.h"

namespace {

TEST(ResTypeToEnum, NumbersTheServicesTypes)
{
    const struct
    {
        const char *type;
        int number;
    } cases[] = {
        {"charts", 0},       {"font", 2},         {"icons", 3},          {"pictures", 4},
        {"sound", 5},        {"textbox", 6},      {"template", 8},       {"picturemask", 11},
        {"video", 15},       {"bullet", 19},      {"textToSmartArt", 20}, {"processon", 21},
        {"singleshape", 3},  {"groupshape", 3},   {"slide", 8},          {"Icons", -1},
        {"texttosmartart", -1}, {"", -1},          {"commercial", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resTypeToEnum(QString::fromLatin1(c.type)), c.number) << c.type;
}

} // namespace
