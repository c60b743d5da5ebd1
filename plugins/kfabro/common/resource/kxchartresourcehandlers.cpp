// Charts, diagrams and data-source charts.
#include "kfabroresourcepaths.h"
#include "kxresourcehandlers.h"

#include <kxapphelpers.h>

#include <QDir>

namespace {

// Builds the path from the folder for the type and id and a file name that is always "resource"
// plus the extension of the URL. An empty result means there is no path, because the URL, the id,
// the folder or the name came out empty.
QString chartPath(const KxFabroPendingDownload &request)
{
    const QString url =
        decodedUrlWithoutQuery(KxResourcesHandler::resInfoText(request, QStringLiteral("resourceUrl")));
    if (url.isEmpty())
        return QString();
    if (sanitizedPathComponent(request.id).isEmpty())
        return QString();
    const QString folder = getResourceShopDir(request.resType, request.id);
    const QString fileName = sanitizedPathComponent(QStringLiteral("resource") + urlExtension(url));
    if (folder.isEmpty() || fileName.isEmpty())
        return QString();
    return folder + QDir::separator() + fileName;
}

} // namespace

QString KxChartHandler::getResourceLocalPath(KxFabroPendingDownload &request)
{
    return chartPath(request);
}

QString KxDiagramHandler::getResourceLocalPath(KxFabroPendingDownload &request)
{
    return chartPath(request);
}

QVariant KxDiagramHandler::getApplyParam(const QString &text)
{
    // One application gets an invalid variant; the others get a list with the text as its single
    // entry.
    if (isQirApp())
        return QVariant();
    return QVariant(QStringList{text});
}

bool KxDsChartHandler::isResourceExist(KxFabroPendingDownload &)
{
    // Answers yes without looking at the disk.
    return true;
}

QString KxDsChartHandler::checkParams(KxFabroPendingDownload &request)
{
    // Tested first, so a missing dschart_id is reported ahead of any type or id error.
    if (resInfoText(request, QStringLiteral("dschart_id")).isEmpty())
        return QStringLiteral("input json invalid. no dschart_id.");
    return checkTypeAndId(request);
}
