#include <gtest/gtest.h>

#include <kplatform/control.h>
#include <windows.h>

#include <QString>

TEST(DebugOutput, StringsAreKeptInOrderUntilCleared)
{
    kplatform::control::clearDebugOutput();
    OutputDebugStringW(u"first: wide");
    OutputDebugStringA("second: narrow");
    OutputDebugStringW(nullptr);
    EXPECT_EQ(kplatform::control::debugOutput(),
              (std::vector<std::u16string>{u"first: wide", u"second: narrow"}));
    kplatform::control::clearDebugOutput();
    EXPECT_TRUE(kplatform::control::debugOutput().empty());
}

TEST(DebugOutput, OnlyTheLastThousandStringsAreKept)
{
    kplatform::control::clearDebugOutput();
    for (int i = 0; i < 1005; ++i)
        OutputDebugStringW(QString::number(i).toStdU16String().c_str());
    const auto kept = kplatform::control::debugOutput();
    ASSERT_EQ(kept.size(), 1000u);
    EXPECT_EQ(kept.front(), u"5");
    EXPECT_EQ(kept.back(), u"1004");
}
