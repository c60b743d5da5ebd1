/*
 * Checks which shape ranges KShapeToIconRules accepts for conversion to an icon. Shapes are
 * described as plain values, turned into a range of host objects and passed to checkRules, and the
 * table holds the expected answer for each combination of shape, application name and tool
 * availability. A further test calls the single rules by name through Qt's meta-object system,
 * where their exact signatures and registered types matter. The application name is shared by the
 * whole process, so the tests that depend on it set it before asking.
 */
#include <gtest/gtest.h>

#include "kshapetoiconrules.h"

#include <khost/control.h>
#include <vmoshapes.h>

#include <QCoreApplication>
#include <QMetaMethod>

#include <functional>

namespace control = khost::control;

namespace {

// 100 by 100 passes the size rule, but such a shape alone does not qualify; the cases add the
// property that tips the decision.
control::ShapeSpec smallShape()
{
    control::ShapeSpec spec;
    spec.width = 100;
    spec.height = 100;
    return spec;
}

struct RuleCase
{
    const char *name;
    const char *application;
    QList<control::ShapeSpec> shapes;
    // Makes a difference together with the presentation's name: a creative crop is refused there
    // while the tool is available and accepted when it is not.
    bool aiTool;
    // False covers both a refusal by some rule and the case where no rule decides, because
    // checkRules returns only a bool.
    bool qualifies;
};

// Used by GoogleTest to show a failing case by its name instead of its bytes.
void PrintTo(const RuleCase &c, std::ostream *os)
{
    *os << c.name;
}

class ShapeToIconRules : public ::testing::TestWithParam<RuleCase>
{
};

TEST_P(ShapeToIconRules, DecideByTheFirstRuleThatDecides)
{
    const RuleCase &c = GetParam();
    QCoreApplication::setApplicationName(QLatin1String(c.application));
    control::setAiBeautifyToolAvailable(c.aiTool);
    oldapi::VmoShapeRange *range = control::createShapeRange(c.shapes);
    EXPECT_EQ(KShapeToIconRules::checkRules(range), c.qualifies);
    // The test's own reference has to go before the count, or the range itself would still be
    // alive.
    range->Release();
    EXPECT_EQ(control::liveShapeObjects(), 0) << "every host object the rules took was released";
}

// The spec is taken by value, so shared bases such as kMerged stay unchanged and calls can be
// nested.
control::ShapeSpec with(control::ShapeSpec spec, const std::function<void(control::ShapeSpec &)> &change)
{
    change(spec);
    return spec;
}

// The base of most cases: unchanged it qualifies, so a case that alters one property shows the
// effect of that property alone. It must be defined before the table that copies it.
const control::ShapeSpec kMerged = with(smallShape(), [](control::ShapeSpec &s) { s.drawingKind = 100; });
const control::ShapeSpec kGroup = with(smallShape(), [](control::ShapeSpec &s) {
    s.type = 6;
    s.fillType = 3;
    s.members = {smallShape(), smallShape()};
});

// The size limit is exclusive: a side of 100 passes, while a height of exactly 150 is refused, as
// is a width of 200. For a merged shape the fill types 0 and 5 are accepted and 6 is not. A size,
// text or fill that cannot be read leads to false, so missing information never qualifies a shape.
// Text made only of spaces and line breaks counts as none. An empty group still qualifies, because
// it has no member that could fail the test.
const RuleCase kRuleCases[] = {
    {"MergedShapeWithSolidFill", "zolq", {kMerged}, true, true},
    {"MergedShapeWithoutFillKind", "zolq", {with(kMerged, [](control::ShapeSpec &s) { s.fillType = 0; })}, true, true},
    {"MergedShapeWithBackgroundFill", "qir", {with(kMerged, [](control::ShapeSpec &s) { s.fillType = 5; })}, true,
     true},
    {"MergedShapeWithPictureFill", "zolq", {with(kMerged, [](control::ShapeSpec &s) { s.fillType = 6; })}, true,
     false},
    {"MergedShapeWhoseFillCannotBeRead", "zolq", {with(kMerged, [](control::ShapeSpec &s) { s.hasFill = false; })},
     true, false},
    {"GroupOfAutoShapesWithGradient", "zolq", {kGroup}, true, true},
    {"EmptyGroupPassesTheMemberTest", "zolq", {with(kGroup, [](control::ShapeSpec &s) { s.members.clear(); })},
     true, true},
    {"GroupWithAPicture", "zolq",
     {with(kGroup, [](control::ShapeSpec &s) { s.members.append(with(smallShape(), [](control::ShapeSpec &m) {
               // This member joins the two that kGroup already has, so one unsuitable member among
               // three is enough to refuse the group.
               m.type = 13;
           })); })},
     true, false},
    {"TooWideForAnIcon", "zolq", {with(kMerged, [](control::ShapeSpec &s) { s.width = 200; })}, true, false},
    {"ExactlyTheLimitIsTooBig", "zolq", {with(kMerged, [](control::ShapeSpec &s) { s.height = 150; })}, true, false},
    {"SizeCannotBeRead", "zolq", {with(kMerged, [](control::ShapeSpec &s) { s.sizeReadable = false; })}, true, false},
    {"TextInTheShape", "zolq", {with(kMerged, [](control::ShapeSpec &s) { s.text = QStringLiteral("A"); })}, true,
     false},
    {"TextInTheShapeElsewhere", "vyp", {with(kMerged, [](control::ShapeSpec &s) { s.text = QStringLiteral("A"); })},
     true, false},
    {"OnlySpacesAreNoText", "zolq", {with(kMerged, [](control::ShapeSpec &s) { s.text = QStringLiteral(" \n "); })},
     true, true},
    {"TextThatCannotBeRead", "zolq", {with(kMerged, [](control::ShapeSpec &s) { s.textReadable = false; })}, true,
     false},
    {"PlainSmallShapeGetsNoDecision", "zolq", {smallShape()}, true, false},
    {"CreativeCropInThePresentation", "vyp",
     {with(kMerged, [](control::ShapeSpec &s) { s.aiClass = QStringLiteral("creativeCrop"); })}, true, false},
    {"CreativeCropCountsOnlyInThePresentation", "zolq",
     {with(kMerged, [](control::ShapeSpec &s) { s.aiClass = QStringLiteral("creativeCrop"); })}, true, true},
    {"PresentationWithoutBeautifyTool", "vyp",
     {with(kMerged, [](control::ShapeSpec &s) { s.aiClass = QStringLiteral("creativeCrop"); })}, false, true},
    {"OtherClassInThePresentation", "vyp",
     {with(kMerged, [](control::ShapeSpec &s) { s.aiClass = QStringLiteral("frame"); })}, true, true},
    {"EmptyRangeInThePresentation", "vyp", {}, true, false},
    {"EmptyRange", "zolq", {}, true, false},
    {"TwoShapesHaveNoCoreShape", "zolq", {kMerged, kMerged}, true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ShapeToIconRules, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase> &info) { return info.param.name; });

// Null is an accepted argument and gives the same answer as an empty range.
TEST(ShapeToIconRulesCalls, ANullRangeNeverQualifies)
{
    EXPECT_FALSE(KShapeToIconRules::checkRules(nullptr));
}

TEST(ShapeToIconRulesCalls, EachRuleCanBeCalledByNameWithItsRegisteredTypes)
{
    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    KShapeToIconRules rules;
    // QMetaType::type returns UnknownType for a name nobody registered. The short and the
    // qualified spelling of the pointer must lead to the same id.
    EXPECT_NE(QMetaType::type("Reason"), int(QMetaType::UnknownType));
    EXPECT_NE(QMetaType::type("oldapi::VmoShapeRange*"), int(QMetaType::UnknownType));
    EXPECT_EQ(QMetaType::type("VmoShapeRange*"), QMetaType::type("oldapi::VmoShapeRange*"));

    QStringList slotList;
    const QMetaObject *meta = rules.metaObject();
    // Starting at methodOffset leaves out the methods inherited from QObject.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        slotList.append(QString::fromLatin1(meta->method(i).methodSignature()));
    // The meta-object lists methods in order of declaration, so reordering, renaming or adding a
    // slot fails here, as does writing the parameter type without its namespace.
    EXPECT_EQ(slotList, (QStringList{QStringLiteral("isNotCreateCrop(oldapi::VmoShapeRange*)"),
                                  QStringLiteral("hasNoTextInShape(oldapi::VmoShapeRange*)"),
                                  QStringLiteral("suitableSize(oldapi::VmoShapeRange*)"),
                                  QStringLiteral("groupBoolFill(oldapi::VmoShapeRange*)")}));

    // Only the width is out of range, so the size rule alone should refuse and the other three
    // should pass the shape on.
    control::ShapeSpec wide = smallShape();
    wide.width = 300;
    oldapi::VmoShapeRange *range = control::createShapeRange({wide});
    const struct
    {
        const char *rule;
        KShapeToIconRules::Reason answer;
    } expected[] = {{"isNotCreateCrop", KShapeToIconRules::PassedOn},
                    {"hasNoTextInShape", KShapeToIconRules::PassedOn},
                    {"suitableSize", KShapeToIconRules::NotQualified},
                    {"groupBoolFill", KShapeToIconRules::PassedOn}};
    for (const auto &e : expected) {
        // NoDecision is not among the expected answers, so a call that left the variable untouched
        // would be noticed.
        KShapeToIconRules::Reason answer = KShapeToIconRules::NoDecision;
        // The direct connection runs the slot before invokeMethod returns, which a return value
        // requires. Slot, argument type and return type are matched by name at run time, and a
        // mismatch makes the call return false.
        ASSERT_TRUE(QMetaObject::invokeMethod(&rules, e.rule, Qt::DirectConnection,
                                              QGenericReturnArgument("Reason", &answer),
                                              Q_ARG(oldapi::VmoShapeRange *, range)))
            << e.rule;
        EXPECT_EQ(answer, e.answer) << e.rule;
    }
    range->Release();

    // Without a first shape the text, size and fill rules do not decide; the crop rule refuses in the presentation.
    oldapi::VmoShapeRange *empty = control::createShapeRange({});
    // Starts with a value other than the expected one, so NoDecision can only have been written by
    // the rule.
    KShapeToIconRules::Reason answer = KShapeToIconRules::PassedOn;
    ASSERT_TRUE(QMetaObject::invokeMethod(&rules, "suitableSize", Qt::DirectConnection,
                                          QGenericReturnArgument("Reason", &answer),
                                          Q_ARG(oldapi::VmoShapeRange *, empty)));
    EXPECT_EQ(answer, KShapeToIconRules::NoDecision);
    // The same empty range is used again; only the application name changes, and the earlier
    // answer differs from the one expected next.
    QCoreApplication::setApplicationName(QStringLiteral("vyp"));
    ASSERT_TRUE(QMetaObject::invokeMethod(&rules, "isNotCreateCrop", Qt::DirectConnection,
                                          QGenericReturnArgument("Reason", &answer),
                                          Q_ARG(oldapi::VmoShapeRange *, empty)));
    EXPECT_EQ(answer, KShapeToIconRules::NotQualified);
    empty->Release();
}

} // namespace
