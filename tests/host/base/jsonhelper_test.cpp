/*
 * Checks the conversions between JSON text, Qt's JSON types, QVariant and Json::Value. Text of the
 * wrong kind gives an empty result. parseDocument refuses text in which one object repeats a key
 * and reports where the repeat stands; other text has to come out just as Qt's own parser reads
 * it.
 */
#include <gtest/gtest.h>

#include <jsonhelper.h>

#include <QJsonDocument>

namespace {

TEST(JsonHelper, TextThatIsNoObjectReadsAsAnEmptyObject)
{
    // Valid arrays, strings and numbers are treated like broken text here, because the caller
    // asked for an object.
    for (const char *text : {"", "[1,2]", "\"text\"", "{broken", "42"})
        EXPECT_TRUE(JsonHelper::convertStringToQJson(QString::fromLatin1(text)).isEmpty()) << text;
    EXPECT_EQ(JsonHelper::convertByteArrayToQJson("{\"a\":1}").value(QStringLiteral("a")).toInt(), 1);
    EXPECT_EQ(JsonHelper::convertByteArrayToQJsonArray("[1,2]").size(), 2);
    EXPECT_TRUE(JsonHelper::convertByteArrayToQJsonArray("{\"a\":1}").isEmpty());
}

// Qt 5's parser leaks the earlier value of a repeated key when it is a
// non-empty array or object (LeakSanitizer reports it at exit): text with a
// repeated key is refused before Qt reads it. The first row is the segment
// text a fuzzer found.
TEST(JsonHelper, ObjectsThatRepeatAKeyAreRefused)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        // Counts bytes from zero to the opening quote of the second key. In {"a":1,"a":2} that
        // quote is byte 7.
        int offset; // of the repeated key; -1: read as Qt reads it
    };
    const Case cases[] = {
        {"repeated list, as found",
         R"({"loaderInfo":{"p":{"triggerStamps":[1700000],"triggerStamps":[1700000000000]}},"version":1})", 46},
        {"repeated object in a list", R"([{"a":{"b":1},"a":3}])", 14},
        {"repeated scalar", R"({"a":1,"a":2})", 7},
        {"repeated through an escape", R"({"ab":[1],"a\u0062":[2]})", 10},
        // The cloud answer fuzz target's finding: keys that differ only after a raw NUL.
        {"repeated before a raw NUL (the finding, shortened)", QByteArray("{\"1k\":[\"a\"],\"\0\023fa\":[\"b\"],\"\0\0a\":[]}", 34), 25},
        {"repeated before a raw NUL in a wide key", QByteArray("{\"\xc3\xa9\0a\":[1],\"\xc3\xa9\0b\":[]}", 22), 12},
        {"escaped NULs keep keys apart", R"({"\u0000a":[1],"\u0000b":[]})", -1},
        {"nested object's key again outside", R"({"a":{"a":1},"b":[{"a":2}]})", -1},
        {"a value that reads like a key", R"({"a":"a","b":["a","a"]})", -1},
        {"key with an escaped quote", R"({"a\"":1,"a":[2]})", -1},
        {"broken text", R"({"a":[1],"a)", -1},
    };
    for (const Case &c : cases) {
        QJsonParseError error{};
        const QJsonDocument document = JsonHelper::parseDocument(c.text, &error);
        // Text without a repeat must give Qt's document and Qt's error code, so the broken row
        // keeps the error Qt reports for it.
        if (c.offset < 0) {
            QJsonParseError qtError{};
            const QJsonDocument qt = QJsonDocument::fromJson(c.text, &qtError);
            EXPECT_EQ(document, qt) << c.name;
            EXPECT_EQ(error.error, qtError.error) << c.name;
            continue;
        }
        EXPECT_TRUE(document.isNull()) << c.name;
        EXPECT_EQ(error.error, QJsonParseError::IllegalValue) << c.name;
        EXPECT_EQ(error.offset, c.offset) << c.name;
        // The converting call has to refuse as well, and it shows a refusal as an empty object.
        EXPECT_TRUE(JsonHelper::convertByteArrayToQJson(c.text).isEmpty()) << c.name;
    }
}

TEST(JsonHelper, SixtyFourBitTimesStayIntegers)
{
    // This number does not fit in 32 bits, and printed as a double it could appear in exponent
    // form. The exact text and the asInt64 check rule out both.
    const qint64 time = 1700000000123;
    const QString text = JsonHelper::variantMapSerialize({{QStringLiteral("t"), time}});
    EXPECT_EQ(text, QStringLiteral("{\"t\":1700000000123}"));
    EXPECT_EQ(ConvertJsonHelper::variantMapSerialize({{QStringLiteral("t"), time}}), text);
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
    // Bare scalars and null are included because a Qt 5 QJsonDocument holds just an array or an
    // object, so they cannot simply be handed to it.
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
    // Both sides are compared as compact JSON. An integer such as -7 may return as a wider integer
    // type, which would make a direct QVariant comparison stricter than the text needs.
    EXPECT_EQ(QJsonDocument::fromVariant(back).toJson(QJsonDocument::Compact),
              QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact));
}

} // namespace
