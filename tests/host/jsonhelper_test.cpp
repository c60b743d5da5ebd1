#include <gtest/gtest.h>

#include <jsonhelper.h>

#include <QJsonDocument>

namespace {

TEST(JsonHelper, TextThatIsNoObjectReadsAsAnEmptyObject)
{
    for (const char *text : {"", "[1,2]", "\"text\"", "{broken", "42"})
        EXPECT_TRUE(JsonHelper::convertStringToQJson(QString::fromLatin1(text)).isEmpty()) << text;
    EXPECT_EQ(JsonHelper::convertByteArrayToQJson("{\"a\":1}").value(QStringLiteral("a")).toInt(), 1);
    EXPECT_EQ(JsonHelper::convertByteArrayToQJsonArray("[1,2]").size(), 2);
    EXPECT_TRUE(JsonHelper::convertByteArrayToQJsonArray("{\"a\":1}").isEmpty());
}

TEST(JsonHelper, SixtyFourBitTimesStayIntegers)
{
    const qint64 time = 1700000000123;
    const QString text = JsonHelper::variantMapSerialize({{QStringLiteral("t"), time}});
    EXPECT_EQ(text, QStringLiteral("{\"t\":1700000000123}"));
    const Json::Value value = JsonHelper::convertVariantToJsonValue(QVariantMap{{QStringLiteral("t"), time}});
    EXPECT_EQ(value["t"].asInt64(), time);
    EXPECT_EQ(JsonHelper::convertJsonValueToVariant(value).toMap().value(QStringLiteral("t")).toLongLong(),
              time);
}

TEST(JsonHelper, VariantsOfEveryShapeBecomeJsonText)
{
    struct Case
    {
        QVariant value;
        const char *text;
    };
    const Case cases[] = {
        {QVariant(QStringLiteral("x")), "\"x\""},
        {QVariant(3), "3"},
        {QVariant(true), "true"},
        {QVariant(), "null"},
        {QVariant(QVariantList{1, QStringLiteral("a")}), "[1,\"a\"]"},
        {QVariant(QVariantMap{{QStringLiteral("k"), QVariantList{}}}), "{\"k\":[]}"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JsonHelper::convertVariantToString(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(JsonHelper, JsonValuesAndVariantsMapOntoEachOther)
{
    const QVariantMap map{{QStringLiteral("list"), QVariantList{QStringLiteral("a"), 2.5, false}},
                          {QStringLiteral("nested"), QVariantMap{{QStringLiteral("n"), -7}}},
                          {QStringLiteral("none"), QVariant()}};
    const QVariant back = JsonHelper::convertJsonValueToVariant(JsonHelper::convertVariantToJsonValue(map));
    EXPECT_EQ(QJsonDocument::fromVariant(back).toJson(QJsonDocument::Compact),
              QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact));
}

} // namespace
