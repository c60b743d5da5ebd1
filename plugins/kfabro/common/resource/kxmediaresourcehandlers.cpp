// Sounds, videos and commercial files.
#include "kfabroresourcepaths.h"
#include "kxresourcehandlers.h"

#include <kxapphelpers.h>
#include <shlobj.h>
#include <windows.h>

#include <QDir>
#include <QFileInfo>

namespace {

// Sounds and videos share this rule: the folder comes from the resource type and id, the file name
// from the last segment of the URL path, so a path ending in "/audio/rain.mp3" gives "rain.mp3".
QString mediaPath(const KxFabroPendingDownload &request)
{
    const QString url =
        decodedUrlWithoutQuery(KxResourcesHandler::resInfoText(request, QStringLiteral("resourceUrl")));
    if (url.isEmpty() || sanitizedPathComponent(request.id).isEmpty())
        return QString();
    const QString folder = getResourceShopDir(request.resType, request.id);
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole text.
    const QString fileName = sanitizedPathComponent(url.mid(url.lastIndexOf(QLatin1Char('/')) + 1));
    // With an empty name the result would be the folder itself, taken for a file.
    if (folder.isEmpty() || fileName.isEmpty())
        return QString();
    return folder + QDir::separator() + fileName;
}

// The most numbered names tried beside an existing commercial file.
constexpr int kMaxNumberedNames = 100;

QString userDocumentsFolder()
{
    WCHAR folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return QString();
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(folder));
}

// The path with "..", "." and links of its existing part resolved.
QString resolvedPath(const QString &path)
{
    // canonicalFilePath is empty for a path that does not exist, so missing tail parts are set
    // aside first. If only "D:/Docs" exists, "D:/Docs/new/a.txt" leaves "new/a.txt" in `rest`,
    // which is put back behind the resolved folder.
    QString existing = QDir::cleanPath(path);
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        rest = rest.isEmpty() ? info.fileName() : info.fileName() + QLatin1Char('/') + rest;
        const QString parent = info.path();
        // A root is its own parent; without this stop a missing drive would loop forever.
        if (parent == existing)
            break;
        existing = parent;
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    return rest.isEmpty() ? canonical : canonical + QLatin1Char('/') + rest;
}

bool isInside(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString root = resolvedPath(folder);
    // `path` must already be resolved. The added slash keeps "D:/Docs2/a.txt" from counting as
    // inside "D:/Docs".
    return !root.isEmpty() && path.startsWith(root + QLatin1Char('/'));
}

} // namespace

QString KxSoundHandler::getResourceLocalPath(KxFabroPendingDownload &request)
{
    return mediaPath(request);
}

QVariant KxSoundHandler::getApplyParam(const QString &text)
{
    if (isVypApp())
        return QVariant(QStringList{text, QStringLiteral("openWorkBench")});
    return QVariant();
}

QString KxVideoHandler::getResourceLocalPath(KxFabroPendingDownload &request)
{
    return mediaPath(request);
}

QVariant KxVideoHandler::getApplyParam(const QString &)
{
    return QVariant();
}

bool isAllowedCommercialPath(const QString &path)
{
    // A relative path would depend on the current directory of the process.
    if (path.isEmpty() || QDir::isRelativePath(path))
        return false;
    const QString resolved = resolvedPath(path);
    if (resolved.isEmpty())
        return false;
    return isInside(resolved, userDocumentsFolder()) || isInside(resolved, getTemplatesDir()) ||
           isInside(resolved, getModuleDataPath());
}

QString KxCommercialHandler::checkParams(KxFabroPendingDownload &request)
{
    const QString error = KxResourcesHandler::checkParams(request);
    if (!error.isEmpty())
        return error;
    if (!isAllowedCommercialPath(resInfoText(request, QStringLiteral("resourcePath"))))
        return QStringLiteral("input json invalid. resourcePath not allowed.");
    return QString();
}

QString KxCommercialHandler::getResourceLocalPath(KxFabroPendingDownload &request)
{
    const QString path = resInfoText(request, QStringLiteral("resourcePath"));
    // The test is repeated so that this method does not depend on checkParams having run.
    if (!isAllowedCommercialPath(path))
        return QString();
    const QFileInfo original(path);
    QString candidate = path;
    int n = 0;
    while (QFileInfo(candidate).isFile()) {
        // Every numbered name is taken: no name is free, and a file already
        // there is someone else's, never the resource.
        if (n == kMaxNumberedNames)
            return QString();
        ++n;
        // The base name comes from the original path, so a taken "report.docx" leads to
        // "report(1).docx" and then "report(2).docx", not "report(1)(2).docx".
        candidate = QStringLiteral("%1%2%3(%4).%5")
                        .arg(original.path(), QDir::separator(), original.baseName(), QString::number(n),
                             QFileInfo(candidate).suffix());
    }
    return QFileInfo(candidate).filePath();
}

KxFabroResDownloadInfo KxCommercialHandler::getDownloadList(KxFabroPendingDownload &request)
{
    KxFabroResDownloadInfo info = KxResourcesHandler::getDownloadList(request);
    // The target folder is named by the request and may hold the user's other files, so a failed
    // download must not remove it.
    info.removeDirOnFailure = false;
    return info;
}
