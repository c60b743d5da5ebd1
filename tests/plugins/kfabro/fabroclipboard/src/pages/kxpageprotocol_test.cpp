/*
 * Checks how clpbrd::decodePageCommand turns a command number and a raw payload into a
 * PageCommandArgument. The number picks the way the bytes are read, and the result reports that
 * way together with the text or map it produced. One table pairs commands with expected readings,
 * a second test covers command 8, whose JSON also fills the md5 and collect fields, and the last
 * one pins which numbers count as known.
 */
#include "kxpageprotocol.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QVariantMap>

using clpbrd::PagePayload;

namespace {

// Text and map are both compared for every case, so a case that fills one of them also states that
// the other stays empty.
struct DecodeCase
{
    const char *name;
    ULONG_PTR command;
    QByteArray payload;
    PagePayload decoding;
    QString text;
    QVariantMap map;
};

TEST(PageCommandDecoding, EachCommandReadsItsPayloadItsOwnWay)
{
    QVariantMap relay;
    relay.insert(QStringLiteral("dataType"), 17);
    relay.insert(QStringLiteral("dataValue"), QStringLiteral("v"));
    // Three characters but five bytes in UTF-8, so reading the bytes one by one as Latin-1 would
    // give five characters and fail.
    const QString accent = QStringLiteral("\u00e9t\u00e9");
    const DecodeCase cases[] = {
        {"RegisterReadsNothing", 3, QByteArray("ignored"), PagePayload::None, QString(), {}},
        {"DeleteAllReadsNothing", 7, QByteArray("x"), PagePayload::None, QString(), {}},
        {"TextStopsAtTheFirstNul",
         17,
         QByteArray("abc\0def", 7),
         PagePayload::Text,
         QStringLiteral("abc"),
         {}},
        {"TextIsUtf8", 6, accent.toUtf8(), PagePayload::Text, accent, {}},
        // Qt 5 reads a byte array as UTF-8 up to its first NUL too.
        {"Utf8IsQtsReadingOfTheBytes",
         34,
         QByteArray("a\xc3\xa9\0b", 5),
         PagePayload::Utf8,
         QStringLiteral("a\u00e9"),
         {}},
        {"Base64IsDecodedThenUtf8", 9, accent.toUtf8().toBase64(), PagePayload::Base64, accent, {}},
        {"Base64SkipsWhatIsNoBase64",
         25,
         QByteArray("YW*Jj"),
         PagePayload::Base64,
         QStringLiteral("abc"),
         {}},
        {"LocalIsTheEightBitEncoding",
         47,
         QByteArray("{\"a\":1}"),
         PagePayload::Local,
         QStringLiteral("{\"a\":1}"),
         {}},
        {"JsonIsReadIntoAMap", 37, QByteArray(R"({"dataType":17,"dataValue":"v"})"), PagePayload::Json,
         QString(), relay},
        {"JsonThatIsNoObjectIsAnEmptyMap", 37, QByteArray("[1,2]"), PagePayload::Json, QString(), {}},
        {"AnEmptyPayloadIsEmptyText", 52, QByteArray(), PagePayload::Text, QString(), {}},
    };
    for (const DecodeCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        const clpbrd::PageCommandArgument argument = clpbrd::decodePageCommand(entry.command, entry.payload);
        EXPECT_TRUE(argument.known);
        EXPECT_EQ(argument.decoding, entry.decoding);
        EXPECT_EQ(argument.text, entry.text);
        EXPECT_EQ(argument.map, entry.map);
    }
}

TEST(PageCommandDecoding, APasteTakesItsItemAndCollectMarkOutOfItsJson)
{
    const QByteArray payload = QStringLiteral(R"({"md5":"0123abcd","collect":true,"x":1})").toUtf8();
    const clpbrd::PageCommandArgument argument = clpbrd::decodePageCommand(8, payload);
    EXPECT_EQ(argument.decoding, PagePayload::Utf8Json);
    EXPECT_EQ(argument.md5, QStringLiteral("0123abcd"));
    EXPECT_TRUE(argument.collect);
    EXPECT_EQ(argument.map.value(QStringLiteral("x")).toInt(), 1);

    // A payload that does not parse leaves the fields at their empty values instead of carrying an
    // error.
    const clpbrd::PageCommandArgument broken = clpbrd::decodePageCommand(8, QByteArray("not json"));
    EXPECT_TRUE(broken.md5.isEmpty());
    EXPECT_FALSE(broken.collect);
}

TEST(PageCommandDecoding, CommandsOutsideTheTableAreUnknown)
{
    for (ULONG_PTR command : {0u, 1u, 2u, 5u, 12u, 13u, 14u, 18u, 23u, 29u, 35u, 54u, 99u}) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(clpbrd::decodePageCommand(command, QByteArray("x")).known);
    }
    // Known depends on the number alone: the payload is empty here, even for commands that expect
    // JSON. Numbers in neither list, such as 30 or 49, are not pinned by this test.
    for (ULONG_PTR command :
         {3u,  4u,  6u,  7u,  8u,  9u,  10u, 11u, 15u, 16u, 17u, 19u, 20u, 21u, 22u, 24u, 25u,
          26u, 27u, 28u, 33u, 34u, 37u, 42u, 43u, 44u, 45u, 46u, 47u, 48u, 51u, 52u, 53u}) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(clpbrd::decodePageCommand(command, QByteArray()).known);
    }
}

} // namespace
