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

// The one table of kinds, whole: every name of the service with its number
// (three aliases), compared exactly.
TEST(ResTypeToEnum, TheWholeTableOfKinds)
{
    const struct
    {
        const char *type;
        int number;
    } table[] = {
        {"charts", 0},         {"smartgraph", 1},  {"font", 2},          {"icons", 3},          {"pictures", 4},
        {"sound", 5},          {"textbox", 6},     {"wordart", 7},       {"template", 8},       {"smarttemplate", 9},
        {"pictureframe", 10},  {"picturemask", 11}, {"table", 12},       {"datareport", 13},    {"placingpicture", 14},
        {"video", 15},         {"resume", 16},     {"customfont", 17},   {"rivovediz", 18},     {"bullet", 19},
        {"textToSmartArt", 20}, {"singleshape", 3}, {"groupshape", 3},   {"slide", 8},          {"processon", 21},
    };
    EXPECT_EQ(sizeof table / sizeof table[0], 25u);
    for (const auto &row : table)
        EXPECT_EQ(resTypeToEnum(QString::fromLatin1(row.type)), row.number) << row.type;
    for (const char *other : {"Pictures", "pictures ", " font", "slides", "processOn", "22", "-1"})
        EXPECT_EQ(resTypeToEnum(QString::fromLatin1(other)), -1) << other;
    EXPECT_EQ(resTypeToEnum(QString()), -1);
}

} // namespace
