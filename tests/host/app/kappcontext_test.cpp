/*
 * Tests how KAppContext turns a parameter map into text. The table pairs maps with the exact
 * compact JSON expected, and each result is then parsed again to show that it is a valid object.
 */
#include <gtest/gtest.h>

#include <kappcontext.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

TEST(AppContextTest, AnEmptyMapIsNoText)
{
    // QString's comparison treats null and empty text alike, so either passes.
    EXPECT_EQ(KAppContext::switchMapToString({}), QString());
}

TEST(AppContextTest, AMapBecomesCompactJsonKeepingTypesAndNesting)
{
    struct Case
    {
        QVariantMap params;
        QString text;
    };
    // QVariantMap sorts its keys, so the text comes out in key order: b and a go in,
    // {"a":true,"b":2} comes out. An invalid QVariant becomes null.
    const Case cases[] = {
        {{{QStringLiteral("entry"), QStringLiteral("home")}}, QStringLiteral(R"({"entry":"home"})")},
        {{{QStringLiteral("b"), 2}, {QStringLiteral("a"), true}}, QStringLiteral(R"({"a":true,"b":2})")},
        {{{QStringLiteral("size"), 2.5}, {QStringLiteral("none"), QVariant()}},
         QStringLiteral(R"({"none":null,"size":2.5})")},
        {{{QStringLiteral("inner"), QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}}},
          {QStringLiteral("list"), QVariantList{1, QStringLiteral("x")}}},
         QStringLiteral(R"({"inner":{"k":"v"},"list":[1,"x"]})")},
        // Quotes, separators and text outside ASCII stay what they are.
        {{{QStringLiteral("q"), QStringLiteral("a\"b&c=d \u4e2d")}}, QStringLiteral("{\"q\":\"a\\\"b&c=d \u4e2d\"}")},
    };
    for (const Case &c : cases) {
        const QString text = KAppContext::switchMapToString(c.params);
        EXPECT_EQ(text, c.text) << text.toStdString();
        // The receiving side reads it back as an object of the same keys.
        const QJsonDocument back = QJsonDocument::fromJson(text.toUtf8());
        // Fatal, because the keys of something that is not an object would tell nothing.
        ASSERT_TRUE(back.isObject()) << text.toStdString();
        // Both key lists are sorted, so they can be compared directly.
        EXPECT_EQ(back.object().keys(), c.params.keys()) << text.toStdString();
    }
}

} // namespace
