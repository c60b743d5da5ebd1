// One line of the add-on in the component log (KFabroLog), at Info or at
// Error; parts are joined with single spaces.
//
// Thread-safety: any thread, as the component log.
#pragma once

#include <QString>
#include <QStringList>

namespace clpbrd {

void logInfo(const QString &text);
void logInfo(const QStringList &parts);
void logError(const QString &text);

} // namespace clpbrd
