// Pictures, icons, picture frames and picture masks.
#include "kfabroresourcepaths.h"
#include "kxresourcehandlers.h"

#include <kxapphelpers.h>
#include <kxmoduleinfo.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The id that names the cached picture. An id of "0" alone would be the same for different
// third-party pictures, so with origin "7" and third_id "42" it becomes "0_7_42". If either of the
// two is empty, the plain "0" is returned.
QString resolvePictureId(const QVariantMap &resInfo)
{
    const QString id = resInfo.value(QStringLiteral("id")).toString();
    const QString origin = resInfo.value(QStringLiteral("origin")).toString();
    const QString thirdId = resInfo.value(QStringLiteral("third_id")).toString();
    // The three-argument arg() fills all the places in one pass, so a "%3" inside origin is not
    // taken for a placeholder.
    if (id == QLatin1String("0") && !origin.isEmpty() && !thirdId.isEmpty())
        return QStringLiteral("%1_%2_%3").arg(QStringLiteral("0"), origin, thirdId);
    return id;
}

QString KxPictureHandler::getResourceLocalPath(KxFabroPendingDownload &request)
{
    const QVariantMap info = resInfo(request);
    // The raw id is tested, not the resolved one: "0" passes here and is expanded below, while an
    // empty id gives no path at all.
    if (info.value(QStringLiteral("id")).toString().isEmpty())
        return QString();
    const QString url = decodedUrlWithoutQuery(info.value(QStringLiteral("resourceUrl")).toString());
    // A missing "waterMark" reads as false and so selects kind 2.
    const int kind = info.value(QStringLiteral("waterMark")).toBool() ? 1 : 2;
    return getPictureHoverPreviewPath(url, resolvePictureId(info), kind,
                                      info.value(QStringLiteral("file_type")).toString());
}

// Works on a copy of resInfo, so nothing reaches the request until the insert at the end.
// "resourcePath" is set for every module, the two source fields only for the two picture modules.
void KxPictureHandler::fillResourcePath(KxFabroPendingDownload &request)
{
    QVariantMap info = resInfo(request);
    info.insert(QStringLiteral("resourcePath"), getResourceLocalPath(request));
    const QString module = KxModuleInfo::instance()->moduleName().toLower();
    if (module == QLatin1String("kfabropicture") || module == QLatin1String("kfabrovyppicture")) {
        const QString scene = info.value(QStringLiteral("scene")).toString();
        const QString source =
            QStringLiteral("pc_fabro_%1_infeature").arg(QCoreApplication::applicationName().toLower());
        QString task = QStringLiteral("task");
        const QVariantMap klm = request.args.value(QStringLiteral("hostKLMInfo")).toMap();
        // With a non-empty "hostKLMInfo" its first_entry replaces the default even when that entry
        // is missing, which leaves the task part empty.
        if (!klm.isEmpty())
            task = klm.value(QStringLiteral("first_entry")).toString();
        info.insert(QStringLiteral("csource"), source);
        // For the default task and scene "abc" this gives "task_pic_like_abc_|a|".
        info.insert(QStringLiteral("position"), QStringLiteral("%1_pic_like_%2_|a|").arg(task, scene));
    }
    request.args.insert(QStringLiteral("resInfo"), info);
}

QVariant KxPictureHandler::getApplyParam(const QString &)
{
    return QVariant();
}

// Builds the file path from the hexadecimal bytes of "group;id;name": group 1, id 2 and name "a"
// give "313b323b61" plus the extension. Hex digits keep separators and other special characters of
// the name out of the path, so only the extension can still bring any in.
QString getIconCachePath(const QString &groupId, const QString &id, const QString &name,
                         const QString &extension, bool hover)
{
    const QString key =
        QString::fromLatin1(QStringLiteral("%1;%2;%3").arg(groupId, id, name).toLocal8Bit().toHex());
    QString folder = getResourceShopDir(QStringLiteral("icons"), QString());
    // Icon and hover picture share the same key, so the subfolder is what keeps one from
    // overwriting the other. It is created here, as a side effect of asking for the path.
    if (hover) {
        folder += QDir::separator() + QStringLiteral("hover");
        QDir().mkpath(folder);
    }
    const QString fileName = sanitizedPathComponent(key + extension);
    if (fileName.isEmpty())
        return QString();
    return folder + QDir::separator() + fileName;
}

namespace {

// Shared by the normal and the hover icon, which differ in the address key and the folder. The
// extension comes from the address in question, so the two files may have different ones. Without
// an address the path is empty.
QString iconPath(const KxFabroPendingDownload &request, const QString &urlKey, bool hover)
{
    const QVariantMap info = KxResourcesHandler::resInfo(request);
    const QString url = decodedUrlWithoutQuery(info.value(urlKey).toString());
    if (url.isEmpty())
        return QString();
    return getIconCachePath(info.value(QStringLiteral("groupId")).toString(),
                            info.value(QStringLiteral("id")).toString(),
                            info.value(QStringLiteral("name")).toString(), urlExtension(url), hover);
}

} // namespace

QString KxIconHandler::getResourceLocalPath(KxFabroPendingDownload &request)
{
    return iconPath(request, QStringLiteral("resourceUrl"), false);
}

// Returns the full path of the hover picture, not a bare name; it is empty when the page gave no
// "hoverUrl".
QString KxIconHandler::getResourceName(KxFabroPendingDownload &request)
{
    return iconPath(request, QStringLiteral("hoverUrl"), true);
}

QVariant KxIconHandler::getApplyParam(const QString &)
{
    return QVariant(QStringList{QStringLiteral("vedurIvodir")});
}

// Only an sAddType of 2 demands an address. For other values, or a missing one (read as 0), the
// request passes without it, and getResourceLocalPath then assumes a ".zip" package.
QString KxPictureFrameHandler::checkParams(KxFabroPendingDownload &request)
{
    const QVariantMap info = resInfo(request);
    if (info.value(QStringLiteral("sAddType")).toInt() == 2 &&
        info.value(QStringLiteral("resourceUrl")).toString().isEmpty())
        return QStringLiteral("input json invalid. no resourceUrl.");
    return checkTypeAndId(request);
}

QString KxPictureFrameHandler::getResourceLocalPath(KxFabroPendingDownload &request)
{
    const QString url = resInfoText(request, QStringLiteral("resourceUrl"));
    const QString extension = url.isEmpty() ? QStringLiteral(".zip") : urlExtension(url);
    // The id is tested alone, before the extension is added: an empty id would otherwise turn into
    // a file named just ".zip".
    if (sanitizedPathComponent(request.id).isEmpty())
        return QString();
    const QString fileName = sanitizedPathComponent(request.id + extension);
    const QString folder =
        getTemplatesSubDir(QStringLiteral("onlinepicframe/download/").split(QLatin1Char('/')));
    return folder + QDir::separator() + fileName;
}

KxFabroResDownloadInfo KxPictureFrameHandler::getDownloadList(KxFabroPendingDownload &request)
{
    KxFabroResDownloadInfo info = KxResourcesHandler::getDownloadList(request);
    // All frames download into one folder, so removing it after one failure would also delete the
    // packages of other frames.
    info.removeDirOnFailure = false;
    return info;
}

QString KxPictureMaskHandler::checkParams(KxFabroPendingDownload &request)
{
    const QVariantMap info = resInfo(request);
    // Each test fails only when both values are missing, so a request with just a mask or just a
    // picture is accepted. The later methods therefore have to cope with one empty address.
    if (info.value(QStringLiteral("maskUrl")).toString().isEmpty() &&
        info.value(QStringLiteral("picUrl")).toString().isEmpty())
        return QStringLiteral("input json invalid. no maskUrl or no picUrl.");
    if (info.value(QStringLiteral("maskMd5")).toString().isEmpty() &&
        info.value(QStringLiteral("picMd5")).toString().isEmpty())
        return QStringLiteral("input json invalid. no maskMd5 or no picMd5.");
    return checkTypeAndId(request);
}

QString KxPictureMaskHandler::getResourceLocalPath(KxFabroPendingDownload &request)
{
    return resourceFolder(request);
}

// Must run before isResourceExist and getDownloadList, which read the two paths from args rather
// than work them out again. The paths go directly into args, not into resInfo.
void KxPictureMaskHandler::fillResourcePath(KxFabroPendingDownload &request)
{
    const QString folder = resourceFolder(request);
    // Empty paths make maskPartPresent answer false for both parts, so a request without a folder
    // never counts as ready.
    if (folder.isEmpty()) {
        request.args.insert(QStringLiteral("picMaskPath"), QString());
        request.args.insert(QStringLiteral("picPath"), QString());
        return;
    }
    request.args.insert(QStringLiteral("picMaskPath"),
                        getUrlFilePathInDir(resInfoText(request, QStringLiteral("maskUrl")), folder));
    request.args.insert(QStringLiteral("picPath"),
                        getUrlFilePathInDir(resInfoText(request, QStringLiteral("picUrl")), folder));
}

namespace {

// A file the mask needs: none when the page gave no address (its path is
// then the folder), else a regular file.
bool maskPartPresent(const KxFabroPendingDownload &request, const QString &urlKey, const QString &pathKey)
{
    // With no address, an empty path can only mean that there is no folder, and that still counts
    // as not present.
    if (KxResourcesHandler::resInfoText(request, urlKey).isEmpty())
        return !request.args.value(pathKey).toString().isEmpty();
    return KxResourcesHandler::isRegularFile(request.args.value(pathKey).toString());
}

} // namespace

bool KxPictureMaskHandler::isResourceExist(KxFabroPendingDownload &request)
{
    return maskPartPresent(request, QStringLiteral("maskUrl"), QStringLiteral("picMaskPath")) &&
           maskPartPresent(request, QStringLiteral("picUrl"), QStringLiteral("picPath"));
}

// Lists only the parts that have an address and are not on disk yet: with the mask already there
// and the picture missing, one file is listed. The folder belongs to this resource alone, so it
// may be removed on failure.
KxFabroResDownloadInfo KxPictureMaskHandler::getDownloadList(KxFabroPendingDownload &request)
{
    KxFabroResDownloadInfo info;
    info.removeDirOnFailure = true;
    info.saveDir = getResourceLocalPath(request);
    if (info.saveDir.isEmpty())
        return info;
    const struct
    {
        QString urlKey;
        QString pathKey;
    } parts[] = {{QStringLiteral("maskUrl"), QStringLiteral("picMaskPath")},
                 {QStringLiteral("picUrl"), QStringLiteral("picPath")}};
    for (const auto &part : parts) {
        const QString url = resInfoText(request, part.urlKey);
        // The empty address has to be tested separately, since maskPartPresent can be false for it
        // too and a download without an address would be listed.
        if (url.isEmpty() || maskPartPresent(request, part.urlKey, part.pathKey))
            continue;
        // The file name is taken from the path in args, so the download lands where
        // isResourceExist will look for it.
        info.files.append(downloadFile({url},
                                       QFileInfo(request.args.value(part.pathKey).toString()).fileName(),
                                       request.id, request.resType));
    }
    return info;
}
