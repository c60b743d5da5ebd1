// Whether the selected shape qualifies for being turned into an icon resource:
// a chain of rules, each a private slot of this class that looks at the host's
// shape range and answers a Reason. checkRules runs them through the
// meta-object in declaration order and stops at the first that decides; a new
// rule is one more slot of the same form.
//
// The types "Reason" and "oldapi::VmoShapeRange*" (also "VmoShapeRange*") are
// registered with Qt, so the rules can be called one by one by name.
// Thread-safety: the UI thread (the rules read the host's document objects).
#pragma once

#include <QObject>

namespace oldapi {
class VmoShapeRange;
}

class KShapeToIconRules : public QObject
{
    Q_OBJECT
public:
    enum Reason
    {
        NotQualified = 0,  // decides: false
        NoDecision = 1,    // the next rule is asked
        Qualified = 2,     // decides: true
        PassedOn = 3       // the next rule is asked
    };

    KShapeToIconRules();

    // False for a null range and when no rule decides.
    static bool checkRules(oldapi::VmoShapeRange *range);

private slots:
    Reason isNotCreateCrop(oldapi::VmoShapeRange *range);
    Reason hasNoTextInShape(oldapi::VmoShapeRange *range);
    Reason suitableSize(oldapi::VmoShapeRange *range);
    Reason groupBoolFill(oldapi::VmoShapeRange *range);
};
