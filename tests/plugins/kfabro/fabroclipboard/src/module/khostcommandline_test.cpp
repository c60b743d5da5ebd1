/*
 * Feeds command lines to KHostCommandLine and checks what can be read back from it. A table drives
 * one parameterised test: parse runs first, then one option is looked up, and "tr" is read as a
 * number through a shared helper. Two plain tests cover the results the table leaves out, which
 * are the program, the index where options end, the remaining text, and an empty command line that
 * parse refuses.
 */
#include <gtest/gtest.h>

#include "khostcommandline.h"

#include <QString>

namespace {

struct CommandLineCase
{
    // Becomes the suffix of the generated test's name, so it has to be unique in the table and
    // hold only letters, digits and underscores.
    const char *name;
    QString commandLine;
    bool hasProgram;
    // The option looked up, its value (null: absent), and "tr" read as the entry reads it.
    QString key;
    QString value;
    int tr;
};

// The entry's reading of "tr": base 10, not a number (or absent) is 0.
int trOf(const KHostCommandLine &parser)
{
    return parser.value(QStringLiteral("tr")).toInt(nullptr, 10);
}

// The first "=" is looked for before any colon. In "/qc:eyJhIjoxfQ==" it comes after the "Q", so
// the key is all before it, lower-cased, and the value is the one "=" left.
const CommandLineCase kCases[] = {
    {"AnEqualsSignSplitsAtTheFirstOne", "host.exe /qc=eyJhIjoxfQ==", true, "qc", "eyJhIjoxfQ==", 0},
    {"AnEqualsSignAnywhereWinsOverAColon", "host.exe /qc:eyJhIjoxfQ==", true, "qc:eyjhijoxfq", "=", 0},
    {"TheColonSplitsAnOptionWithoutEquals", "host.exe /qc:abc", true, "qc", "abc", 0},
    {"KeysAreLowerCasedValuesKeepTheirCase", "host.exe -TR=3 /QC=AbC", true, "qc", "AbC", 3},
    {"AnOptionWithoutSeparatorIsAKey", "host.exe /tr", true, "tr", "", 0},
    {"AShortOptionIsAllKey", "host.exe /a=", true, "a=", "", 0},
    {"AShortOptionKeepsItsColonInTheKey", "host.exe -b:", true, "b:", "", 0},
    {"AValueAfterTheProgramName", "host.exe /tr=2", true, "tr", "2", 2},
    {"AnArgumentThatIsNoOptionEndsTheOptions", "host.exe extra /tr=2", true, "tr", QString(), 0},
    {"WithoutAProgramTheFirstArgumentIsRead", "/tr=8 /qc=x", false, "tr", "8", 8},
    {"WithoutAProgramAPlainFirstArgumentEndsAtOnce", "host.exe /tr=2", false, "tr", QString(), 0},
    {"ALaterOptionReplacesAnEarlierOne", "host.exe /tr=2 -tr=7", true, "tr", "7", 7},
    {"AValueMayHoldSeparators", "host.exe /qc=a=b:c", true, "qc", "a=b:c", 0},
    {"QuotesFollowWindowsRules", "host.exe \"/qc=a b\" /tr=3", true, "qc", "a b", 3},
    {"ANumberThatIsNotDecimalIsZero", "host.exe /tr=0x10", true, "tr", "0x10", 0},
    {"AnEmptyValueIsNoNumber", "host.exe /tr=", true, "tr", "", 0},
    {"ADashAloneIsNoOption", "host.exe - /tr=2", true, "tr", QString(), 0},
};

class KHostCommandLineTest : public ::testing::TestWithParam<CommandLineCase>
{
};

TEST_P(KHostCommandLineTest, ReadsTheOptionsAsTheEntryDoes)
{
    const CommandLineCase &entry = GetParam();
    KHostCommandLine parser;
    ASSERT_TRUE(parser.parse(entry.commandLine, entry.hasProgram));
    const QString value = parser.value(entry.key);
    // QString's == treats null and empty as equal, so this separate check is what tells an absent
    // option from "/tr=".
    EXPECT_EQ(value.isNull(), entry.value.isNull()) << value.toStdString();
    EXPECT_EQ(value, entry.value);
    EXPECT_EQ(trOf(parser), entry.tr);
}

INSTANTIATE_TEST_SUITE_P(Cases, KHostCommandLineTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CommandLineCase> &info) {
                             return info.param.name;
                         });

TEST(KHostCommandLine, KeepsTheProgramTheOptionEndAndWhatFollows)
{
    KHostCommandLine parser;
    ASSERT_TRUE(parser.parse(QStringLiteral("host.exe /tr=2 -qc=aGk= rest of it"), true));
    EXPECT_EQ(parser.program(), QStringLiteral("host.exe"));
    // host.exe is argument 0 and the two options are 1 and 2, so the first word that is no option
    // has index 3.
    EXPECT_EQ(parser.optionEnd(), 3);
    EXPECT_EQ(parser.arguments().size(), 6);
    EXPECT_EQ(parser.remainder(), QStringLiteral("rest of it"));
    EXPECT_EQ(parser.value(QStringLiteral("QC")), QStringLiteral("aGk="));

    KHostCommandLine plain;
    ASSERT_TRUE(plain.parse(QStringLiteral("only words"), false));
    EXPECT_EQ(plain.optionEnd(), 0);
    EXPECT_TRUE(plain.program().isEmpty());
    EXPECT_EQ(plain.remainder(), QStringLiteral("only words"));
}

TEST(KHostCommandLine, AnEmptyCommandLineIsRefusedWithNoOptions)
{
    KHostCommandLine parser;
    EXPECT_FALSE(parser.parse(QString(), true));
    EXPECT_TRUE(parser.options().isEmpty());
    EXPECT_TRUE(parser.value(QStringLiteral("tr")).isNull());
    EXPECT_EQ(trOf(parser), 0);
}

} // namespace
