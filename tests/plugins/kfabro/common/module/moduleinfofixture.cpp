// A module that reports what KxModuleInfo says about it.
#include "kxmoduleinfo.h"

#include <QStringList>

extern "C" __attribute__((visibility("default"))) void moduleInfoFacts(QStringList *facts)
{
    const KxModuleInfo *info = KxModuleInfo::instance();
    *facts = QStringList{info->modulePath(), info->moduleDir(), info->moduleName(), info->fileVersion(),
                         info->versionInfo() ? QStringLiteral("has version info") : QStringLiteral("none")};
}
