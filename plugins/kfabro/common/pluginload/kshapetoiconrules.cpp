/*
 * Decides whether a shape range may become an icon by asking a chain of rules, found through the
 * meta-object. The early rules can only refuse or pass on; groupBoolFill is the one that can
 * accept, so its place at the end of the declarations lets every refusal come first. The rules
 * look at the first shape of the range, except that the text test takes the whole range. Where no
 * rule accepts, the answer is false.
 */
#include "kshapetoiconrules.h"

#include "kxshapeaccess.h"

#include <kxapplication.h>
#include <vmoshapes.h>

#include <QCoreApplication>
#include <QMetaMethod>

namespace {

// Host numbers (vmoshapes.h).
const long kAutoShapeType = 1;
const int kMergedShapeKind = 100;
const float kIconSizeLimit = 150;

// Item 1 of the range (held), when there is one.
bool firstShape(oldapi::VmoShapeRange *range, KxHeld<oldapi::VmoShape> &shape)
{
    // Items count from 1, and success alone is not enough: the call must also have delivered an
    // object.
    return range && SUCCEEDED(range->Item(1, shape.out())) && shape;
}

// Every member of the group reports an auto shape; a group without members passes.
bool allMembersAreAutoShapes(oldapi::VmoShape *group)
{
    KxHeld<oldapi::VmoGroupShapes> members;
    long count = 0;
    // A group that cannot be read counts as not made of auto shapes, which leaves groupBoolFill
    // its test of the shape kind.
    if (FAILED(group->get_GroupItems(members.out())) || !members || FAILED(members->get_Count(&count)))
        return false;
    for (long index = 1; index <= count; ++index) {
        KxHeld<oldapi::VmoShape> member;
        long type = 0;
        if (FAILED(members->Item(index, member.out())) || !member || FAILED(member->get_Type(&type)) ||
            type != kAutoShapeType)
            return false;
    }
    return true;
}

} // namespace

KShapeToIconRules::KShapeToIconRules()
{
    qRegisterMetaType<Reason>("Reason");
    qRegisterMetaType<oldapi::VmoShapeRange *>("oldapi::VmoShapeRange*");
    qRegisterMetaType<oldapi::VmoShapeRange *>("VmoShapeRange*");
}

bool KShapeToIconRules::checkRules(oldapi::VmoShapeRange *range)
{
    if (!range)
        return false;
    // One object serves all calls, as the rules keep no state; its constructor registers the types
    // before the first invoke needs them.
    static KShapeToIconRules rules;
    const QMetaObject *meta = rules.metaObject();
    for (int index = 0; index < meta->methodCount(); ++index) {
        // Set anew in each round, so that no rule inherits the answer of the one before.
        Reason answer = NoDecision;
        // Methods of another form (QObject's own) do not match the return type and do not run.
        if (!meta->method(index).invoke(&rules, Qt::DirectConnection, QGenericReturnArgument("Reason", &answer),
                                        Q_ARG(oldapi::VmoShapeRange *, range)))
            continue;
        if (answer == Qualified)
            return true;
        if (answer == NotQualified)
            return false;
    }
    return false;
}

KShapeToIconRules::Reason KShapeToIconRules::isNotCreateCrop(oldapi::VmoShapeRange *range)
{
    if (QCoreApplication::applicationName() != QLatin1String("vyp"))
        return PassedOn;
    KxHeld<oldapi::VmoShape> shape;
    // Refuses at once, where the next two rules answer NoDecision for a missing shape; checkRules
    // ends with false either way.
    if (!firstShape(range, shape))
        return NotQualified;
    IAiBeautifyTool *tool = KxApplication::getAiBeautifyTool();
    IAiShapeClassifier *classifier = tool ? tool->shapeClassifier() : nullptr;
    // Without a tool or classifier, or when classifying fails, the shape passes: only a positive
    // "creativeCrop" refuses it.
    if (classifier) {
        QString kind;
        QString detail;
        if (classifier->classify(shape.get(), kind, detail) && kind == QLatin1String("creativeCrop"))
            return NotQualified;
    }
    return PassedOn;
}

KShapeToIconRules::Reason KShapeToIconRules::hasNoTextInShape(oldapi::VmoShapeRange *range)
{
    KxHeld<oldapi::VmoShape> shape;
    if (!firstShape(range, shape))
        return NoDecision;
    bool hasText = false;
    // A failed query counts as text, so an unreadable range is refused.
    if (FAILED(shapeRangeHasText(range, hasText)) || hasText)
        return NotQualified;
    return PassedOn;
}

KShapeToIconRules::Reason KShapeToIconRules::suitableSize(oldapi::VmoShapeRange *range)
{
    KxHeld<oldapi::VmoShape> shape;
    if (!firstShape(range, shape))
        return NoDecision;
    float width = 0;
    float height = 0;
    if (FAILED(shape->get_Width(&width)) || FAILED(shape->get_Height(&height)))
        return NotQualified;
    // Both sides must stay strictly below the limit: 149 by 80 passes, 150 by 80 is refused.
    return width < kIconSizeLimit && height < kIconSizeLimit ? PassedOn : NotQualified;
}

KShapeToIconRules::Reason KShapeToIconRules::groupBoolFill(oldapi::VmoShapeRange *range)
{
    drawing::AbstractShape *core = getCoreShapeFromRange(range);
    if (!core)
        return NotQualified;
    KxHeld<oldapi::VmoShape> shape;
    const bool hasShape = firstShape(range, shape);
    bool fillTest = false;
    // A group with a member of another type may still reach the fill test through its shape kind.
    // A shape that is neither such a group nor of the merged kind passes on, and since no rule
    // follows, checkRules answers false for it.
    if (core->isGroup() && hasShape && allMembersAreAutoShapes(shape.get())) {
        fillTest = true;
    } else if (core->shapeKind() == kMergedShapeKind) {
        if (!hasShape)
            return NoDecision;
        fillTest = true;
    }
    if (!fillTest)
        return PassedOn;
    KxHeld<oldapi::VmoFillFormat> fill;
    long type = -2;
    if (!hasShape || FAILED(shape->get_Fill(fill.out())) || !fill || FAILED(fill->get_Type(&type)))
        return NoDecision;
    // Fill types 0, 1, 3 and 5 accept the shape; others, such as 2 or the initial -2, pass on and
    // so end in false.
    switch (type) {
    case 0:
    case 1:
    case 3:
    case 5:
        return Qualified;
    default:
        return PassedOn;
    }
}
