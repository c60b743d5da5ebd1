// Text boxes, word art and fonts.
#include "kfabroresourcepaths.h"
#include "kxresourcehandlers.h"

#include <kxapphelpers.h>

#include <QFileInfo>
#include <QUrl>

namespace {

// An id that cleans to nothing gives an empty path, which needsFont() takes as no package to
// fetch.
QString fontPackagePath(const KxFabroPendingDownload &request, const QVariantMap &entry)
{
    if (sanitizedPathComponent(request.id).isEmpty())
        return QString();
    return getResourceShopFilePath(request.resType, request.id,
                                   entry.value(QStringLiteral("onlineFontUrl")).toString());
}

QString fontEntryName(const QVariantMap &entry)
{
    return entry.value(QStringLiteral("fontInfo")).toMap().value(QStringLiteral("name")).toString();
}

QString fontEntryId(const QVariantMap &entry)
{
    return entry.value(QStringLiteral("fontInfo")).toMap().value(QStringLiteral("id")).toString();
}

// An entry needs its font when it names a package that is not there and the
// font is not installed as a service font either.
bool needsFont(const QString &packagePath, const QString &fontName)
{
    return !packagePath.isEmpty() && !KxResourcesHandler::isRegularFile(packagePath) &&
           !isFabroFontFileExist(fontName);
}

QString wordArtFontName(const KxFabroPendingDownload &request)
{
    const QVariantMap fontInfo =
        KxResourcesHandler::resInfo(request).value(QStringLiteral("fontInfo")).toMap();
    // baseName() cuts at the first dot, so "Abc.v2.ttf" is looked up as "Abc".
    return QFileInfo(fontInfo.value(QStringLiteral("name")).toString()).baseName();
}

QString resourceFolderOf(const KxFabroPendingDownload &request)
{
    // The download lists below take the empty result as the sign to return without files.
    if (sanitizedPathComponent(request.id).isEmpty())
        return QString();
    return getResourceShopDir(request.resType, request.id);
}

// Word art names its font package only when the page gave its address: the
// folder (which an empty address names) is no font.
bool wordArtNeedsFont(const KxFabroPendingDownload &request)
{
    if (KxResourcesHandler::resInfoText(request, QStringLiteral("onlineFontUrl")).isEmpty())
        return false;
    // Reads the path that KxWordArtHandler::fillResourcePath() stored; before that call it is
    // empty and no font is asked for.
    const QString font = request.args.value(QStringLiteral("onlineFontZipPath")).toString();
    return !font.isEmpty() && !KxResourcesHandler::isRegularFile(font) &&
           !isFabroFontFileExist(wordArtFontName(request));
}

} // namespace

// Stores the text box's path and a font list in the request's arguments. isResourceExist() and
// getDownloadList() work from these two entries, so this has to run before them.
void KxTextBoxHandler::fillResourcePath(KxFabroPendingDownload &request)
{
    QString path;
    if (!sanitizedPathComponent(request.id).isEmpty())
        path = getResourceShopFilePath(request.resType, request.id,
                                       resInfoText(request, QStringLiteral("resourceUrl")));
    request.args.insert(QStringLiteral("resTLPath"), path);
    QVariantList fonts;
    for (const QVariant &value : resInfo(request).value(QStringLiteral("fontList")).toList()) {
        // A copy: the page's own "fontList" stays as it was, and the entries with their package
        // paths go into "resFontList".
        QVariantMap entry = value.toMap();
        entry.insert(QStringLiteral("resFontZipPath"), fontPackagePath(request, entry));
        fonts.append(entry);
    }
    request.args.insert(QStringLiteral("resFontList"), fonts);
}

// Works out the same path as fillResourcePath() and stores it again, but leaves "resFontList"
// alone, so it cannot stand in for that method.
QString KxTextBoxHandler::getResourceLocalPath(KxFabroPendingDownload &request)
{
    QString path;
    if (!sanitizedPathComponent(request.id).isEmpty())
        path = getResourceShopFilePath(request.resType, request.id,
                                       resInfoText(request, QStringLiteral("resourceUrl")));
    request.args.insert(QStringLiteral("resTLPath"), path);
    return path;
}

bool KxTextBoxHandler::isResourceExist(KxFabroPendingDownload &request)
{
    // An argument that was not filled in reads as empty text, which names no file to be found.
    if (!isRegularFile(request.args.value(QStringLiteral("resTLPath")).toString()))
        return false;
    for (const QVariant &value : request.args.value(QStringLiteral("resFontList")).toList()) {
        const QVariantMap entry = value.toMap();
        // A font without a package path, or one already installed, does not hold the text box
        // back; a single font that is still needed does.
        if (needsFont(entry.value(QStringLiteral("resFontZipPath")).toString(), fontEntryName(entry)))
            return false;
    }
    return true;
}

KxFabroResDownloadInfo KxTextBoxHandler::getDownloadList(KxFabroPendingDownload &request)
{
    KxFabroResDownloadInfo info;
    info.removeDirOnFailure = true;
    info.saveDir = resourceFolderOf(request);
    // Without a folder there is nowhere to save, so the list goes back without files.
    if (info.saveDir.isEmpty())
        return info;
    const QString textBox = request.args.value(QStringLiteral("resTLPath")).toString();
    // The text box and each font are tested separately, so a repeated download fetches only what
    // is still absent.
    if (!isRegularFile(textBox)) {
        info.files.append(downloadFile({resInfoText(request, QStringLiteral("resourceUrl"))},
                                       QFileInfo(textBox).fileName(), request.id, request.resType));
    }
    for (const QVariant &value : request.args.value(QStringLiteral("resFontList")).toList()) {
        const QVariantMap entry = value.toMap();
        // Worked out again from the same address as "resFontZipPath", so both name the same file.
        const QString package = fontPackagePath(request, entry);
        if (!needsFont(package, fontEntryName(entry)))
            continue;
        // A font is listed under its own id and the type "font", not under those of the text box,
        // but it is saved in the text box's folder.
        info.files.append(downloadFile({entry.value(QStringLiteral("onlineFontUrl")).toString()},
                                       QFileInfo(package).fileName(), fontEntryId(entry),
                                       QStringLiteral("font")));
    }
    return info;
}

void KxWordArtHandler::fillResourcePath(KxFabroPendingDownload &request)
{
    // The package and the font share one folder. Without it both arguments are set to empty text,
    // which also clears values from an earlier call.
    const QString folder = resourceFolderOf(request);
    QString package;
    QString font;
    if (!folder.isEmpty()) {
        package = getUrlFilePathInDir(resInfoText(request, QStringLiteral("resourceUrl")), folder);
        font = getUrlFilePathInDir(resInfoText(request, QStringLiteral("onlineFontUrl")), folder);
    }
    request.args.insert(QStringLiteral("resZipPath"), package);
    request.args.insert(QStringLiteral("onlineFontZipPath"), font);
}

QString KxWordArtHandler::getResourceLocalPath(KxFabroPendingDownload &request)
{
    const QString folder = resourceFolderOf(request);
    QString path;
    if (!folder.isEmpty()) {
        // The address is percent-decoded before the file name is taken, so "my%20art.zip" is
        // stored as "my art.zip".
        path = getUrlFilePathInDir(
            QUrl::fromPercentEncoding(resInfoText(request, QStringLiteral("resourceUrl")).toUtf8()), folder);
    }
    // Replaces the earlier value, so isResourceExist() and getDownloadList() go by this path from
    // here on.
    request.args.insert(QStringLiteral("resZipPath"), path);
    return path;
}

bool KxWordArtHandler::isResourceExist(KxFabroPendingDownload &request)
{
    if (!isRegularFile(request.args.value(QStringLiteral("resZipPath")).toString()))
        return false;
    // The package alone is not enough: a font that the page named must be on disk or installed as
    // well.
    return !wordArtNeedsFont(request);
}

KxFabroResDownloadInfo KxWordArtHandler::getDownloadList(KxFabroPendingDownload &request)
{
    KxFabroResDownloadInfo info;
    info.removeDirOnFailure = true;
    info.saveDir = resourceFolderOf(request);
    if (info.saveDir.isEmpty())
        return info;
    const QString package = request.args.value(QStringLiteral("resZipPath")).toString();
    // This test and the font's are independent, so the list can hold the package, the font, both
    // or neither.
    if (!isRegularFile(package)) {
        info.files.append(downloadFile({resInfoText(request, QStringLiteral("resourceUrl"))},
                                       QFileInfo(package).fileName(), request.id, request.resType));
    }
    if (wordArtNeedsFont(request)) {
        const QVariantMap fontInfo = resInfo(request).value(QStringLiteral("fontInfo")).toMap();
        // The font goes by the id in "fontInfo" and the type "font"; its file name comes from the
        // path that fillResourcePath() stored.
        info.files.append(downloadFile(
            {resInfoText(request, QStringLiteral("onlineFontUrl"))},
            QFileInfo(request.args.value(QStringLiteral("onlineFontZipPath")).toString()).fileName(),
            fontInfo.value(QStringLiteral("id")).toString(), QStringLiteral("font")));
    }
    return info;
}

// Stores nothing in the request, unlike the other handlers of this kind here; getDownloadList()
// calls it again for the path.
QString KxFontHandler::getResourceLocalPath(KxFabroPendingDownload &request)
{
    const QString folder = resourceFolderOf(request);
    if (folder.isEmpty())
        return QString();
    return getUrlFilePathInDir(
        QUrl::fromPercentEncoding(resInfoText(request, QStringLiteral("resourceUrl")).toUtf8()), folder);
}

// The text passed in is not used: the list is the same for every font.
QVariant KxFontHandler::getApplyParam(const QString &)
{
    return QVariant(QStringList{QStringLiteral("openWorkBench"), QStringLiteral("font"),
                                QStringLiteral("fontByPic"), QStringLiteral("bNewHoverImage")});
}

KxFabroResDownloadInfo KxFontHandler::getDownloadList(KxFabroPendingDownload &request)
{
    KxFabroResDownloadInfo info;
    info.removeDirOnFailure = true;
    const QString path = getResourceLocalPath(request);
    if (path.isEmpty())
        return info;
    const QFileInfo file(path);
    // The folder and the file name are taken from the same path, so the download lands where
    // getResourceLocalPath() points.
    info.saveDir = file.absolutePath();
    // All addresses belong to one file, with the main one first: two entries in "optionCdnUrlList"
    // give one download with three addresses. The file name comes from "resourceUrl" whichever of
    // them is used.
    QStringList urls{resInfoText(request, QStringLiteral("resourceUrl"))};
    for (const QVariant &url : resInfo(request).value(QStringLiteral("optionCdnUrlList")).toList())
        urls.append(url.toString());
    // Added without looking for the file on disk, so a caller that wants to avoid a second
    // download has to check beforehand.
    info.files.append(downloadFile(urls, file.fileName(), request.id, QStringLiteral("font")));
    return info;
}
