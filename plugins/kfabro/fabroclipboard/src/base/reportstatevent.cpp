/*
 * Flattens the parameters into the text fields that the report takes; a value without a text form,
 * such as a map, becomes empty.
 */
#include "reportstatevent.h"

#include "kfabrocommonhelper.h"

#include <QHash>

namespace clpbrd {

void reportStatEvent(const QString &name, const QVariantMap &params)
{
    QHash<QString, QString> fields;
    for (auto it = params.begin(); it != params.end(); ++it)
        fields.insert(it.key(), it.value().toString());
    KFabroCommonHelper::instance()->sendDataReport(name, fields, 0, 0, KDcProbability_1);
}

} // namespace clpbrd
