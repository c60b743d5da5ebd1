/*
 * Checks the lenient JSON readers: wrong types and broken text give an empty or zero value rather
 * than an error. Small JSON texts are parsed by valueOf and handed to the reader under test.
 */
#include <gtest/gtest.h>

#include "kxstoragejson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

namespace {

using namespace clpbrd::storagejson;

// QJsonDocument takes only an array or object at the top level, so a bare value is wrapped in an
// array and taken out again.
QJsonValue valueOf(const char *json)
{
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

TEST(StorageJsonTest, TextThatIsNoObjectReadsAsTheEmptyObject)
{
    for (const char *text : {"", "[1]", "\"text\"", "{broken", "42"})
        EXPECT_TRUE(parseObject(QLatin1String(text)).isEmpty()) << text;
    EXPECT_EQ(parseObject(QStringLiteral("{\"a\": 1}")).value(QStringLiteral("a")).toInt(), 1);
    EXPECT_EQ(readRequestKey(QStringLiteral("{\"requestKey\": \"k\"}")), QStringLiteral("k"));
    EXPECT_EQ(readRequestKey(QStringLiteral("{\"requestKey\": 5}")), QString());
}

TEST(StorageJsonTest, ValueTextsReadBackAsIntegers)
{
    const struct
    {
        const char *json;
        const char *text;
    } cases[] = {
        {"1700000000123", "1700000000123"}, // a time in milliseconds, never "1.7e+12"
        {"\"1700000000123\"", "1700000000123"},
        {"-3", "-3"},
        {"2.5", "2.5"},
        {"true", "true"},
        {"null", ""},
        {"{}", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(valueText(valueOf(c.json)), QLatin1String(c.text)) << c.json;
}

TEST(StorageJsonTest, NumbersFollowTheQueryRules)
{
    // readInteger accepts only whole numbers within 32 bits and gives 0 otherwise. readNumber cuts
    // toward zero, so -7.9 becomes -7, and holds 1e30 at the largest qint64.
    EXPECT_EQ(readInteger(valueOf("7")), 7);
    EXPECT_EQ(readInteger(valueOf("7.5")), 0) << "not whole";
    EXPECT_EQ(readInteger(valueOf("4294967296")), 0) << "beyond 32 bits";
    EXPECT_EQ(readInteger(valueOf("\"7\"")), 0);
    EXPECT_EQ(readNumber(valueOf("-7.9")), -7);
    EXPECT_EQ(readNumber(valueOf("1e30")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(readString(valueOf("7")), QString());
}

} // namespace
