/*
 * Checks how numbered plugins are grouped into load types, how configured values replace the
 * built-in groups, and how aliases and web resource lists fit in. The fixture sets the application
 * name before a test, and its helper writes configuration values for the builder to read. Tests of
 * the builder call it directly, so they see the configuration of that moment. The lookups by
 * plugin and the watched list rest on a table the process builds once, so a test wanting another
 * table for them runs in its own process. Results are mostly compared as sets, with list sizes
 * checked where duplicates matter.
 */
#include <gtest/gtest.h>

#include "kpluginloadtypes.h"
#include "testsupport.h"

#include <khost/control.h>

#include <QCoreApplication>
#include <QSet>

namespace control = khost::control;

namespace {

// A number outside the table comes back as its digits, so plugin(22) gives "22" instead of
// failing.
QString plugin(int number)
{
    return pluginNameByNumber(QString::number(number));
}

QSet<QString> plugins(std::initializer_list<int> numbers)
{
    QSet<QString> names;
    for (int number : numbers)
        names.insert(plugin(number));
    return names;
}

// Order and duplicates are lost here, so a test that cares about either has to look at the list
// itself.
QSet<QString> asSet(const QStringList &list)
{
    return QSet<QString>(list.begin(), list.end());
}

class PluginLoadTypesTest : public ::testing::Test
{
protected:
    // The application name is global to the process and some tests change it, so it is set again
    // before each test.
    void SetUp() override { QCoreApplication::setApplicationName(QStringLiteral("zolq")); }

    static void configure(const QString &key, const QString &value)
    {
        // The value must be written before the cache is cleared, so that the next read picks it
        // up.
        control::setFabroAppConfigValue(QStringLiteral("KFabroCommon"), key, value);
        control::clearFabroAppConfigCache();
    }

    testsupport::TemporaryRoot m_root;
};

TEST_F(PluginLoadTypesTest, TheNumberedTableNamesTwentyOnePlugins)
{
    QSet<QString> names;
    for (int number = 1; number <= 21; ++number) {
        // An unknown number is returned unchanged, so a name equal to its own digits would mean a
        // gap in the table.
        EXPECT_NE(plugin(number), QString::number(number)) << number;
        EXPECT_EQ(plugin(number), plugin(number).toLower()) << "the state keys its records by lower-case names";
        names.insert(plugin(number));
    }
    // The set reaches 21 only if no two numbers share a name.
    EXPECT_EQ(names.size(), 21);
    // 0 and 22 lie just outside the table on either side; like a text that is no number, they pass
    // through unchanged.
    EXPECT_EQ(pluginNameByNumber(QStringLiteral("22")), QStringLiteral("22"));
    EXPECT_EQ(pluginNameByNumber(QStringLiteral("0")), QStringLiteral("0"));
    EXPECT_EQ(pluginNameByNumber(QStringLiteral("kfabrofont")), QStringLiteral("kfabrofont"));
    EXPECT_EQ(pluginNameByNumber(QString()), QString());
}

TEST_F(PluginLoadTypesTest, WithTheDefaultsOneTypeHoldsEveryPlugin)
{
    const QMap<QString, QStringList> table = buildPluginLoadTypes();
    ASSERT_EQ(table.keys(), QStringList{QStringLiteral("%fabro")});
    // Number 21 is missing on purpose: under this application name it belongs to no type, which
    // the last check of this test confirms.
    EXPECT_EQ(asSet(table.value(QStringLiteral("%fabro"))),
              plugins({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    EXPECT_EQ(table.value(QStringLiteral("%fabro")).size(), 20) << "no duplicates";
    EXPECT_EQ(asSet(watchedPlugins()), asSet(table.value(QStringLiteral("%fabro"))));
    EXPECT_EQ(pluginTypesOf(plugin(2)), QStringList{QStringLiteral("%fabro")});
    EXPECT_EQ(pluginTypesOf(plugin(21)), QStringList());
}

TEST_F(PluginLoadTypesTest, ThePresentationHasItsOwnPicturePlugin)
{
    // The name has to be set before the build, because it decides whether 20 or 21 goes into the
    // table.
    QCoreApplication::setApplicationName(QStringLiteral("VYP"));
    const QSet<QString> all = asSet(buildPluginLoadTypes().value(QStringLiteral("%fabro")));
    EXPECT_TRUE(all.contains(plugin(21)));
    EXPECT_FALSE(all.contains(plugin(20)));
}

TEST_F(PluginLoadTypesTest, WithoutTheConfigurationServiceTheTableIsTheBuiltInOne)
{
    // With the service available this value would give the key "%text"; seeing "%fabro" instead
    // shows that the value is ignored.
    configure(QStringLiteral("pluginLoadTypes"), QStringLiteral("%text"));
    control::setFabroAppConfigAvailable(false);
    EXPECT_EQ(buildPluginLoadTypes().keys(), QStringList{QStringLiteral("%fabro")});
}

struct TableCase
{
    // Becomes the suffix of the test name, so it must be unique and made only of letters and
    // digits.
    const char *name;
    QList<QPair<QString, QString>> configuration; // "KFabroCommon" keys
    // Compared as a whole map, so a type too many fails the case just as a missing one does.
    QMap<QString, QSet<QString>> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TableCase; otherwise a failure prints raw bytes.
void PrintTo(const TableCase &c, std::ostream *os)
{
    *os << c.name;
}

// WithParamInterface adds only the parameter to the existing fixture; TestWithParam would bring in
// a second Test base.
class PluginLoadTypeTable : public PluginLoadTypesTest, public ::testing::WithParamInterface<TableCase>
{
};

TEST_P(PluginLoadTypeTable, IsBuiltFromTheConfiguration)
{
    const TableCase &c = GetParam();
    for (const auto &entry : c.configuration)
        configure(entry.first, entry.second);
    const QMap<QString, QStringList> table = buildPluginLoadTypes();
    QMap<QString, QSet<QString>> sets;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        sets.insert(it.key(), asSet(it.value()));
    EXPECT_EQ(sets, c.expected);
}

// Defined ahead of the case table, whose initialisers copy it; objects in one source file are
// initialised in order of definition.
const QString kTypes = QStringLiteral("pluginLoadTypes");

// The first key lists the types, and each type name is in turn a key for its members. In
// "NumbersAndABuiltInReference", "3;5;%media" gives 3 and 5 plus the built-in 18, 19 and 2; once
// "%media" is configured as "18", the same text gives only 3, 5 and 18. In
// "OnlyOneLevelIsResolved", "%a" is replaced by the content of "%b", which is the plain text "%c"
// and is not looked up again, while "%b" itself reaches 3.
const TableCase kTableCases[] = {
    {"TwoBuiltInTypes",
     {{kTypes, QStringLiteral("%text;%image")}},
     {{QStringLiteral("%text"), plugins({3, 4, 5, 6, 2})}, {QStringLiteral("%image"), plugins({20, 7, 8, 9, 2})}}},
    {"NumbersAndABuiltInReference",
     {{kTypes, QStringLiteral("%text")}, {QStringLiteral("%text"), QStringLiteral("3;5;%media")}},
     {{QStringLiteral("%text"), plugins({3, 5, 18, 19, 2})}}},
    {"AConfiguredReferenceWins",
     {{kTypes, QStringLiteral("%text;%media")},
      {QStringLiteral("%text"), QStringLiteral("3;5;%media")},
      {QStringLiteral("%media"), QStringLiteral("18")}},
     {{QStringLiteral("%text"), plugins({3, 5, 18})}, {QStringLiteral("%media"), plugins({18})}}},
    {"AnUnknownReferenceLeavesNoTrace",
     {{kTypes, QStringLiteral("%mine")}, {QStringLiteral("%mine"), QStringLiteral("4;%nothing")}},
     {{QStringLiteral("%mine"), plugins({4})}}},
    {"OnlyOneLevelIsResolved",
     {{kTypes, QStringLiteral("%a;%b;%c")},
      {QStringLiteral("%a"), QStringLiteral("%b")},
      {QStringLiteral("%b"), QStringLiteral("%c")},
      {QStringLiteral("%c"), QStringLiteral("3")}},
     {{QStringLiteral("%a"), {QStringLiteral("%c")}},
      {QStringLiteral("%b"), plugins({3})},
      {QStringLiteral("%c"), plugins({3})}}},
    {"NumbersOutsideTheTableStay",
     {{kTypes, QStringLiteral("%x")}, {QStringLiteral("%x"), QStringLiteral("22;7")}},
     {{QStringLiteral("%x"), {QStringLiteral("22"), plugin(7)}}}},
    {"EmptyPartsProduceNothing",
     {{kTypes, QStringLiteral(";%x;")}, {QStringLiteral("%x"), QStringLiteral("3;;4;")}},
     {{QStringLiteral("%x"), plugins({3, 4})}}},
    {"ATypeWithoutValueOrDefaultIsLeftOut",
     {{kTypes, QStringLiteral("%empty;%page")}},
     {{QStringLiteral("%page"), plugins({14, 15, 16, 17})}}},
    {"ATypeNamedTwiceKeepsItsList",
     {{kTypes, QStringLiteral("%x;%x")}, {QStringLiteral("%x"), QStringLiteral("8")}},
     {{QStringLiteral("%x"), plugins({8})}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PluginLoadTypeTable, ::testing::ValuesIn(kTableCases),
                         [](const ::testing::TestParamInfo<TableCase> &info) { return info.param.name; });

// The process builds its table once, from the configuration of that time: in a
// process of its own, which leaves the built-in table to the other tests.
TEST_F(PluginLoadTypesTest, TypesOfAPluginComeInKeyOrder)
{
    testsupport::inOwnProcess([&] {
        configure(kTypes, QStringLiteral("%text;%image;%template"));
        // The types were configured as text, image, template; the answer follows the sorted keys
        // of the map instead.
        EXPECT_EQ(pluginTypesOf(plugin(2)),
                  (QStringList{QStringLiteral("%image"), QStringLiteral("%template"), QStringLiteral("%text")}));
        EXPECT_EQ(pluginTypesOf(plugin(3)), QStringList{QStringLiteral("%text")});
        EXPECT_EQ(pluginTypesOf(plugin(3).toUpper()), QStringList()) << "names compare exactly";
        // Plugin 2 is in all three types but watched as one name, and 1 can only come from
        // "%template", since the other two types do not hold it.
        EXPECT_EQ(asSet(watchedPlugins()), plugins({1, 2, 3, 4, 5, 6, 7, 8, 9, 20}));
    });
}

TEST_F(PluginLoadTypesTest, AliasesStandForTheirPlugins)
{
    const QMap<QString, QStringList> &aliases = pluginAliases();
    // These sizes are asserted, not just expected, because first() below must not be called on an
    // empty list.
    ASSERT_EQ(aliases.keys().size(), 2);
    ASSERT_EQ(aliases.value(plugin(12)).size(), 1);
    ASSERT_EQ(aliases.value(plugin(9)).size(), 1);
    const QString tableStyle = aliases.value(plugin(12)).first();
    const QString pictureMask = aliases.value(plugin(9)).first();
    EXPECT_EQ(asSet(withPluginAliases({plugin(12), plugin(3), plugin(9), plugin(3)})),
              (QSet<QString>{plugin(12), plugin(3), plugin(9), tableStyle, pictureMask}));
    // Two plugins and the single alias of 12 make 3; plugin 3 has no alias and adds nothing.
    EXPECT_EQ(withPluginAliases({plugin(12), plugin(3)}).size(), 3);
    EXPECT_EQ(pluginOfAlias(tableStyle), plugin(12));
    EXPECT_EQ(pluginOfAlias(pictureMask), plugin(9));
    // A name that is no alias is returned as it is, so callers need not test for that first.
    EXPECT_EQ(pluginOfAlias(plugin(3)), plugin(3));

    EXPECT_EQ(expandPluginGroup(QStringLiteral("%t"), {{QStringLiteral("%t"), {QStringLiteral("a")}}}),
              QStringList{QStringLiteral("a")});
    // A group name missing from the map expands to nothing, whereas a plain name stands for
    // itself.
    EXPECT_EQ(expandPluginGroup(QStringLiteral("%u"), {}), QStringList());
    EXPECT_EQ(expandPluginGroup(QStringLiteral("a"), {}), QStringList{QStringLiteral("a")});
}

TEST_F(PluginLoadTypesTest, WebResourcePluginsIncludeTheTableStyleAlias)
{
    const QStringList &list = webResourcePlugins();
    // Equal sizes of list and set prove that the 11 entries are distinct; the checks below name
    // only some of them.
    EXPECT_EQ(list.size(), 11);
    EXPECT_EQ(asSet(list).size(), 11);
    for (int number : {3, 4, 5, 8, 12, 16, 17, 18})
        EXPECT_TRUE(list.contains(plugin(number))) << number;
    EXPECT_TRUE(list.contains(pluginAliases().value(plugin(12)).first()));
    ASSERT_EQ(perKeyWebResourcePlugins().size(), 1);
    EXPECT_TRUE(list.contains(perKeyWebResourcePlugins().first()));
    EXPECT_EQ(neverPreloadPlugins(), QStringList{plugin(11)});
}

} // namespace
