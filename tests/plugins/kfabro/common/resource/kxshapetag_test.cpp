#include "documenttestsupport.h"

#include "kxshapetag.h"

#include <QJsonDocument>

namespace {

TEST(ShapeTagCodec, IsLowerCaseHexOfIndentedJson)
{
    QJsonObject tag;
    tag.insert(QStringLiteral("onceSwitch"), QStringLiteral("1"));
    tag.insert(QStringLiteral("bullet"), QStringLiteral("x"));
    const QString description = encodeShapeTag(tag);
    EXPECT_EQ(
        description,
        QString::fromLatin1(QByteArray("{\n    \"bullet\": \"x\",\n    \"onceSwitch\": \"1\"\n}\n").toHex()));
    EXPECT_EQ(description, description.toLower());
    EXPECT_EQ(decodeShapeTag(description), tag);
    EXPECT_EQ(decodeShapeTag(description.toUpper()), tag) << "either case reads";
    EXPECT_TRUE(isShapeTagDescription(description));
}

struct DecodeCase
{
    const char *name;
    const char *description;
    bool isTag; // may be replaced by a tag
    int members;
};

void PrintTo(const DecodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ShapeTagDescriptions : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(ShapeTagDescriptions, ReadAsATagOrAsTheUsersText)
{
    const DecodeCase &c = GetParam();
    const QString description = QString::fromUtf8(c.description);
    EXPECT_EQ(decodeShapeTag(description).size(), c.members);
    EXPECT_EQ(isShapeTagDescription(description), c.isTag);
}

const DecodeCase kDecodeCases[] = {
    {"Empty", "", true, 0},
    {"EmptyObject", "7b7d", true, 0},
    {"OneMember", "7b2261223a2262227d", true, 1}, // {"a":"b"}
    {"OrdinaryWords", "A photo of the beach", false, 0},
    {"HexThatIsNoJson", "cafe", false, 0},
    {"AnArray", "5b5d", false, 0}, // []
    {"OddDigits", "7b7d0", false, 0},
    {"HexWithSpacesReadsButIsNotWritten", "7b 7d", false, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ShapeTagDescriptions, ::testing::ValuesIn(kDecodeCases),
                         [](const ::testing::TestParamInfo<DecodeCase> &info) { return info.param.name; });

class SelectedShapeTag : public doctest::DocumentTest
{
};

TEST_F(SelectedShapeTag, AKeyIsWrittenOutsideAnyUndoStepAndReadBack)
{
    open("vyp");
    KxShapePtr picture =
        addPicture(QStringLiteral("P"), QRectF(0, 0, 10, 10), doctest::solidImage(5, 5, 0xffff0000));
    EXPECT_FALSE(writeSelectedShapeTag(QStringLiteral("onceSwitch"), QStringLiteral("1")))
        << "nothing selected";
    EXPECT_TRUE(readSelectedShapeTag().isEmpty());
    select({picture});
    EXPECT_TRUE(readSelectedShapeTag().isEmpty());
    ASSERT_TRUE(writeSelectedShapeTag(QStringLiteral("onceSwitch"), QStringLiteral("1")));
    EXPECT_EQ(picture->description,
              QString::fromLatin1(QByteArray("{\n    \"onceSwitch\": \"1\"\n}\n").toHex()));
    EXPECT_EQ(readSelectedShapeTagValue(QStringLiteral("onceSwitch")), QStringLiteral("1"));
    EXPECT_TRUE(document->undoStepNames().isEmpty());
    ASSERT_TRUE(writeSelectedShapeTag(QStringLiteral("onceSwitch"), QStringLiteral("2")));
    EXPECT_EQ(readSelectedShapeTag().size(), 1) << "the value is replaced";
    EXPECT_EQ(readSelectedShapeTagValue(QStringLiteral("onceSwitch")), QStringLiteral("2"));
    EXPECT_TRUE(readSelectedShapeTagValue(QStringLiteral("missing")).isEmpty());
}

TEST_F(SelectedShapeTag, ANumberIsNoText)
{
    open("zolq");
    KxShapePtr shape = addShape(QStringLiteral("S"), QRectF(0, 0, 10, 10));
    shape->description = QString::fromLatin1(QByteArray("{\"n\": 5, \"t\": \"x\"}").toHex());
    select({shape});
    EXPECT_TRUE(readSelectedShapeTagValue(QStringLiteral("n")).isEmpty());
    EXPECT_EQ(readSelectedShapeTagValue(QStringLiteral("t")), QStringLiteral("x"));
    ASSERT_TRUE(writeSelectedShapeTag(QStringLiteral("onceSwitch"), QStringLiteral("1")));
    EXPECT_EQ(readSelectedShapeTag().value(QStringLiteral("n")).toInt(), 5) << "other members are kept";
}

TEST_F(SelectedShapeTag, TheUsersAlternativeTextIsNeverOverwritten)
{
    open("vyp");
    KxShapePtr picture =
        addPicture(QStringLiteral("P"), QRectF(0, 0, 10, 10), doctest::solidImage(5, 5, 0xffff0000));
    picture->description = QStringLiteral("A dog on a beach");
    select({picture});
    EXPECT_TRUE(readSelectedShapeTag().isEmpty());
    EXPECT_FALSE(writeSelectedShapeTag(QStringLiteral("onceSwitch"), QStringLiteral("1")));
    EXPECT_EQ(picture->description, QStringLiteral("A dog on a beach"));
}

} // namespace
