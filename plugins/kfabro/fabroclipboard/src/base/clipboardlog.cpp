/*
 * Passes the clipboard's messages to the component log, one function per level; a list is joined
 * first and logged as one text.
 */
#include "clipboardlog.h"

#include "kfabrolog.h"

namespace clpbrd {

void logInfo(const QString &text)
{
    KFabroLog::instance()->log(text, KFabroLog::Info);
}

void logInfo(const QStringList &parts)
{
    logInfo(parts.join(QLatin1Char(' ')));
}

void logWarning(const QString &text)
{
    KFabroLog::instance()->log(text, KFabroLog::Warning);
}

void logError(const QString &text)
{
    KFabroLog::instance()->log(text, KFabroLog::Error);
}

} // namespace clpbrd
