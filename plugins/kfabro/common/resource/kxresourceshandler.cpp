/*
 * Registers one handler class per resource type and supplies the default steps that those classes
 * inherit or override. The steps share no state of their own: they pass data through the "resInfo"
 * map inside the request's arguments. fillResourcePath has to run first, because isResourceExist
 * and getDownloadList read the path it stores there and otherwise find none.
 * KxResourcesHandlerHosts turns a type's text into its handler, creating it on demand and keeping
 * it for later calls.
 */
#include "kxresourceshandler.h"

#include "kfabroresourcepaths.h"
#include "kxresourcehandlers.h"

#include <kxapphelpers.h>

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// Every handler class, registered before any code of the module runs.
const KxResourcesHandlerItem<KxChartHandler> chartItem(QStringLiteral("charts"));
const KxResourcesHandlerItem<KxCommercialHandler> commercialItem(QStringLiteral("commercial"));
const KxResourcesHandlerItem<KxDataReportHandler> dataReportItem(QStringLiteral("datareport"));
// The key is the request's resType and need not follow the class name: diagrams are registered as
// "smartgraph".
const KxResourcesHandlerItem<KxDiagramHandler> diagramItem(QStringLiteral("smartgraph"));
const KxResourcesHandlerItem<KxDsChartHandler> dsChartItem(QStringLiteral("dscharts"));
const KxResourcesHandlerItem<KxFontHandler> fontItem(QStringLiteral("font"));
const KxResourcesHandlerItem<KxIconHandler> iconItem(QStringLiteral("icons"));
const KxResourcesHandlerItem<KxPictureFrameHandler> pictureFrameItem(QStringLiteral("pictureframe"));
const KxResourcesHandlerItem<KxPictureHandler> pictureItem(QStringLiteral("pictures"));
const KxResourcesHandlerItem<KxPictureMaskHandler> pictureMaskItem(QStringLiteral("picturemask"));
const KxResourcesHandlerItem<KxSmartTemplateHandler> smartTemplateItem(QStringLiteral("smarttemplate"));
const KxResourcesHandlerItem<KxSoundHandler> soundItem(QStringLiteral("sound"));
const KxResourcesHandlerItem<KxTemplateHandler> templateItem(QStringLiteral("template"));
const KxResourcesHandlerItem<KxTextBoxHandler> textBoxItem(QStringLiteral("textbox"));
const KxResourcesHandlerItem<KxVideoHandler> videoItem(QStringLiteral("video"));
const KxResourcesHandlerItem<KxWordArtHandler> wordArtItem(QStringLiteral("wordart"));

} // namespace

QString decodedUrlWithoutQuery(const QString &url)
{
    // Percent escapes are decoded before the address is parsed: "a%20b.png?x=1" becomes "a
    // b.png?x=1" and comes back as "a b.png". Only the query is dropped; a fragment stays.
    const QString decoded = QUrl::fromPercentEncoding(url.toUtf8());
    return QUrl(decoded, QUrl::TolerantMode).toString(QUrl::RemoveQuery);
}

QString urlExtension(const QString &url)
{
    // The dot is part of the result, and so is whatever follows the extension: "a.tar.gz" gives
    // ".gz", but "a.png?x=1" gives ".png?x=1". Remove the query first when only the extension is
    // wanted.
    const int dot = url.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? url.mid(dot) : url;
}

QString getUrlFilePathInDir(const QString &url, const QString &folder)
{
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder);
    return folder + QDir::separator() + getFileNameFromUrl(url);
}

KxResourcesHandler::KxResourcesHandler(QObject *parent) : QObject(parent) {}

bool KxResourcesHandler::isResourceExist(KxFabroPendingDownload &request)
{
    // A request without a stored path yields an empty text here, which isRegularFile answers with
    // false, so it counts as not on disk.
    return isRegularFile(resInfoText(request, QStringLiteral("resourcePath")));
}

void KxResourcesHandler::fillResourcePath(KxFabroPendingDownload &request)
{
    // This is a copy of the map, so the changed copy has to be inserted into the arguments again
    // or the path would be lost.
    QVariantMap info = resInfo(request);
    // The call is virtual, so a type can move its file by overriding getResourceLocalPath alone. A
    // "resourcePath" sent by the page is replaced even when the new path is empty.
    info.insert(QStringLiteral("resourcePath"), getResourceLocalPath(request));
    request.args.insert(QStringLiteral("resInfo"), info);
}

QString KxResourcesHandler::getResourceLocalPath(KxFabroPendingDownload &request)
{
    const QString folder = resourceFolder(request);
    // Without this test the result would be a separator and the file name, a path at the root of
    // the drive.
    if (folder.isEmpty())
        return QString();
    return folder + QDir::separator() + QStringLiteral("resource.fabro");
}

QString KxResourcesHandler::getResourceName(KxFabroPendingDownload &)
{
    return QString();
}

QString KxResourcesHandler::checkParams(KxFabroPendingDownload &request)
{
    // The address is tested before type and id, so a request lacking both reports the missing
    // address.
    if (resInfoText(request, QStringLiteral("resourceUrl")).isEmpty())
        return QStringLiteral("input json invalid. no url.");
    return checkTypeAndId(request);
}

QVariant KxResourcesHandler::getApplyParam(const QString &text)
{
    return QVariant(text);
}

KxFabroResDownloadInfo KxResourcesHandler::getDownloadList(KxFabroPendingDownload &request)
{
    KxFabroResDownloadInfo info;
    // Set before the early return, so a description without files carries the flag too.
    info.removeDirOnFailure = true;
    const QString path = resInfoText(request, QStringLiteral("resourcePath"));
    // Without a path the folder would be the working folder: fetch nothing.
    if (path.isEmpty())
        return info;
    // The stored path is split into folder and name, so the download lands exactly where
    // isResourceExist looks: "D:/x/7/resource.fabro" gives the folder "D:/x/7" and the name
    // "resource.fabro".
    const QFileInfo file(path);
    info.saveDir = file.absolutePath();
    info.files.append(downloadFile({resInfoText(request, QStringLiteral("resourceUrl"))}, file.fileName(),
                                   request.id, request.resType));
    return info;
}

bool KxResourcesHandler::isFileExist(const QString &path)
{
    return isRegularFile(path);
}

QVariantMap KxResourcesHandler::resInfo(const KxFabroPendingDownload &request)
{
    // A missing "resInfo", or a value that is no map, gives an empty map, so callers need no check
    // of their own.
    return request.args.value(QStringLiteral("resInfo")).toMap();
}

QString KxResourcesHandler::resInfoText(const KxFabroPendingDownload &request, const QString &key)
{
    return resInfo(request).value(key).toString();
}

bool KxResourcesHandler::isRegularFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

KFabroBatchDownloadData KxResourcesHandler::downloadFile(const QStringList &urls, const QString &fileName,
                                                         const QString &resId, const QString &resType,
                                                         int timeoutMs)
{
    KFabroBatchDownloadData data;
    data.urls = urls;
    data.fileName = fileName;
    data.param.resId = resId;
    data.param.resType = resType;
    data.param.timeout = timeoutMs;
    return data;
}

QString KxResourcesHandler::checkTypeAndId(const KxFabroPendingDownload &request)
{
    // The cleaned forms are only tested here; the request keeps its raw type and id. Either one
    // failing gives the same text.
    if (sanitizedPathComponent(request.resType).isEmpty() || sanitizedPathComponent(request.id).isEmpty())
        return QStringLiteral("input json invalid. no id.");
    return QString();
}

QString KxResourcesHandler::resourceFolder(const KxFabroPendingDownload &request)
{
    if (sanitizedPathComponent(request.id).isEmpty())
        return QString();
    return getResourceShopDir(request.resType, request.id);
}

KxResourcesHandlerHosts::KxResourcesHandlerHosts() : QObject(nullptr) {}

KxResourcesHandlerHosts *KxResourcesHandlerHosts::instance()
{
    static KxResourcesHandlerHosts hosts;
    return &hosts;
}

KxResourcesHandler *KxResourcesHandlerHosts::getHandler(const QString &resType)
{
    // An unknown type gives a null pointer, and a QPointer turns null by itself when its object is
    // deleted, so both cases go on to create a handler.
    const QPointer<QObject> cached = m_handlers.value(resType);
    if (cached)
        return static_cast<KxResourcesHandler *>(cached.data());
    // Passing this object as parent ties the handler's life to the host's. A null result is not
    // stored, so an unregistered type asks the factory again on each call.
    KxResourcesHandler *handler = KxResourcesHandlerFactory::create(resType, this);
    if (!handler)
        return nullptr;
    m_handlers.insert(resType, handler);
    return handler;
}
