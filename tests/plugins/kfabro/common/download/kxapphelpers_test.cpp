#include <gtest/gtest.h>

#include "kxapphelpers.h"

#include <QVariantList>
#include <QVariantMap>

namespace {

TEST(VariantToJson, WritesCompactJson)
{
    const QVariantMap map{{QStringLiteral("src"), QStringLiteral("commonweb")},
                          {QStringLiteral("count"), 2},
                          {QStringLiteral("list"), QVariantList{1, QStringLiteral("a")}}};
    EXPECT_EQ(variantToJson(map), QByteArray(R"({"count":2,"list":[1,"a"],"src":"commonweb"})"));
    EXPECT_EQ(variantToJson(QVariantList{true, 1.5}), QByteArray("[true,1.5]"));
    EXPECT_EQ(variantToJson(QVariantMap()), QByteArray("{}"));
    EXPECT_TRUE(variantToJson(QStringLiteral("text")).isEmpty());
    EXPECT_TRUE(variantToJson(QVariant()).isEmpty());
}

} // namespace
