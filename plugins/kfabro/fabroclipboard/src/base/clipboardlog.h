// One line of the add-on in the component log (KFabroLog), at Info, at
// Warning (written whatever the log switch) or at Error; parts are joined with single spaces.
//
// Thread-safety: any thread, as the component log.
#pragma once

#include <QString>
#include <QStringList>

namespace clpbrd {

void logInfo(const QString &text);
void logInfo(const QStringList &parts);
void logWarning(const QString &text);
void logError(const QString &text);

} // namespace clpbrd
