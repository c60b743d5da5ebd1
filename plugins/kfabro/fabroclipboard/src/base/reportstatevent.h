// A statistics event through the common services (KFabroCommonHelper's data
// report, every value as its text).
//
// Thread-safety: as the common services' report: any thread.
#pragma once

#include <QString>
#include <QVariantMap>

namespace clpbrd {

void reportStatEvent(const QString &name, const QVariantMap &params);

} // namespace clpbrd
