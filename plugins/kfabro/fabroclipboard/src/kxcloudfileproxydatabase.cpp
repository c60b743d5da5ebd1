// The favourites database and the resource library.
#include "kxcloudfileproxy.h"

#include "itemfolders.h"

namespace clpbrd {

QString KxCloudFileProxy::cloudDatabasePath()
{
    return getClipboardHomeDir() + QStringLiteral("fabro_clipbrd.db");
}

QString KxCloudFileProxy::cloudDatabaseDownloadPath()
{
    return getClipboardHomeDir() + QStringLiteral("~fabro_clipbrd.db");
}

void KxCloudFileProxy::getResourceList(std::function<void(bool)> answer)
{
    if (answer)
        answer(false);
}

void KxCloudFileProxy::downloadDatabase(const QString &, const QString &, std::function<void(bool)> answer)
{
    if (answer)
        answer(false);
}

bool KxCloudFileProxy::installDatabase(const QString &, const QString &)
{
    return false;
}

void KxCloudFileProxy::uploadDatabase(std::function<void(bool)> answer)
{
    if (answer)
        answer(false);
}

void KxCloudFileProxy::addResource(const QString &, const QString &, const QString &,
                                   std::function<void(bool)> answer)
{
    if (answer)
        answer(false);
}

} // namespace clpbrd
