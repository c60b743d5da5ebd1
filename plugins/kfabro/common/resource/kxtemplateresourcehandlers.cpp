// Templates, data reports and smart templates.
#include "kfabroresourcepaths.h"
#include "kxresourcehandlers.h"

#include <kxapphelpers.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The template's file under the page's "fileName", in a sub-folder named
// after the downloaded file; the file itself when the name is empty after
// cleaning.
QString templatePath(const KxFabroPendingDownload &request)
{
    // Slashes and backslashes are removed before the base name is taken, so "a/b.docx" gives "ab";
    // QFileInfo would otherwise keep only "b".
    static const QRegularExpression forbidden(QStringLiteral("[/:*?<>|\"]"));
    QString name = KxResourcesHandler::resInfoText(request, QStringLiteral("fileName"));
    name.remove(forbidden);
    name.remove(QLatin1Char('\\'));
    // completeBaseName() drops just the last suffix: "Plan.v2.docx" gives "Plan.v2".
    const QString base = sanitizedPathComponent(QFileInfo(name).completeBaseName());
    // An id with nothing left after cleaning gives an empty path before any location is worked
    // out.
    if (sanitizedPathComponent(request.id).isEmpty())
        return QString();
    const QString path = getResourceShopFilePath(
        request.resType, request.id, KxResourcesHandler::resInfoText(request, QStringLiteral("resourceUrl")));
    if (base.isEmpty() || path.isEmpty())
        return path;
    const QFileInfo file(path);
    const QString fileName = file.fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A download at "dir/abc.docx" with the page name "Plan" ends up as "dir/abc/Plan.docx": the
    // folder and the suffix come from the downloaded file, only the base name from the page.
    const QString folderName = sanitizedPathComponent(dot >= 0 ? fileName.left(dot) : fileName);
    if (folderName.isEmpty())
        return path;
    // The arguments are filled in by one call, so a "%1" inside a name stays plain text and is not
    // replaced in turn.
    return QStringLiteral("%1%2%3%4%5%6%7")
        .arg(file.path(), QDir::separator(), folderName, QDir::separator(), base, QStringLiteral("."),
             file.suffix());
}

void fillTemplatePath(KxResourcesHandler *handler, KxFabroPendingDownload &request)
{
    // The qualified name runs the base class's version. The overrides below call this function, so
    // dispatching to them from here would recurse without end.
    handler->KxResourcesHandler::fillResourcePath(request);
    request.args.insert(QStringLiteral("applyResWithoutDocTab"), false);
}

} // namespace

void KxTemplateHandler::fillResourcePath(KxFabroPendingDownload &request)
{
    fillTemplatePath(this, request);
}

QString KxTemplateHandler::getResourceLocalPath(KxFabroPendingDownload &request)
{
    return templatePath(request);
}

QVariant KxTemplateHandler::getApplyParam(const QString &text)
{
    return QVariant(
        QStringList{text, QStringLiteral("openWorkBench"), QStringLiteral("applyResWithoutDocTab")});
}

void KxDataReportHandler::fillResourcePath(KxFabroPendingDownload &request)
{
    fillTemplatePath(this, request);
}

QString KxDataReportHandler::getResourceLocalPath(KxFabroPendingDownload &request)
{
    return templatePath(request);
}

QVariant KxDataReportHandler::getApplyParam(const QString &text)
{
    return QVariant(QStringList{text, QStringLiteral("applyResWithoutDocTab")});
}

QString getOnlineTemplateDir()
{
    // The leading slash makes the first entry of the split list empty; "zolqassist",
    // "onlinetemplates" and "online" follow.
    return getTemplatesSubDir(QStringLiteral("/zolqassist/onlinetemplates/online").split(QLatin1Char('/')));
}

QString getOnlineTemplateFilePath(const QString &url)
{
    // Joined without a separator, so the directory text has to end with one.
    return getOnlineTemplateDir() + getFileNameFromUrl(url);
}

namespace {

// Ten minutes for each file.
constexpr int kSmartTemplateTimeoutMs = 600000;

// The template first, then each slide.
QList<QVariantMap> smartTemplateParts(const QVariantMap &info)
{
    // The first entry is there even when the page gave no template: it is then an empty map, which
    // smartPartPresent() reports as absent.
    QList<QVariantMap> parts{info.value(QStringLiteral("template")).toMap()};
    for (const QVariant &slide : info.value(QStringLiteral("slides")).toList())
        parts.append(slide.toMap());
    return parts;
}

// A part is there when the page gave its address and its file is a regular
// file; without an address its name would be the shared folder itself.
bool smartPartPresent(const QVariantMap &part)
{
    return !part.value(QStringLiteral("mb_url")).toString().isEmpty() &&
           KxResourcesHandler::isRegularFile(part.value(QStringLiteral("file_name")).toString());
}

} // namespace

QString KxSmartTemplateHandler::checkParams(KxFabroPendingDownload &)
{
    return QString();
}

void KxSmartTemplateHandler::fillResourcePath(KxFabroPendingDownload &request)
{
    // The maps and lists taken out of a QVariant are copies, so each changed one has to be put
    // back: the slides and the template into `info`, and `info` into the request.
    QVariantMap info = resInfo(request);
    QVariantMap templ = info.value(QStringLiteral("template")).toMap();
    templ.insert(QStringLiteral("file_name"),
                 getOnlineTemplateFilePath(templ.value(QStringLiteral("mb_url")).toString()));
    QVariantList slides;
    for (const QVariant &value : info.value(QStringLiteral("slides")).toList()) {
        QVariantMap slide = value.toMap();
        slide.insert(QStringLiteral("file_name"),
                     getOnlineTemplateFilePath(slide.value(QStringLiteral("mb_url")).toString()));
        slides.append(slide);
    }
    info.insert(QStringLiteral("slides"), slides);
    info.insert(QStringLiteral("template"), templ);
    // isResourceExist() and getDownloadList() read "file_name" through resInfo(), so the paths
    // must be filled in before either is called.
    request.args.insert(QStringLiteral("resInfo"), info);
}

bool KxSmartTemplateHandler::isResourceExist(KxFabroPendingDownload &request)
{
    // One absent part is enough to make the whole template count as absent.
    for (const QVariantMap &part : smartTemplateParts(resInfo(request))) {
        if (!smartPartPresent(part))
            return false;
    }
    return true;
}

QVariant KxSmartTemplateHandler::getApplyParam(const QString &text)
{
    // Only this application gets a parameter list; elsewhere the result is an invalid QVariant.
    if (isVypApp())
        return QVariant(QStringList{text});
    return QVariant();
}

KxFabroResDownloadInfo KxSmartTemplateHandler::getDownloadList(KxFabroPendingDownload &request)
{
    KxFabroResDownloadInfo info;
    info.removeDirOnFailure = true;
    info.saveDir = getOnlineTemplateDir();
    for (const QVariantMap &part : smartTemplateParts(resInfo(request))) {
        const QString url = part.value(QStringLiteral("mb_url")).toString();
        // Uses the same test as isResourceExist(), so a template that is partly there fetches just
        // its absent parts. A part without an address cannot be fetched and is left out.
        if (url.isEmpty() || smartPartPresent(part))
            continue;
        // Only the last component of the path is passed, as `saveDir` already names the folder.
        info.files.append(
            downloadFile({url}, QFileInfo(part.value(QStringLiteral("file_name")).toString()).fileName(),
                         request.id, request.resType, kSmartTemplateTimeoutMs));
    }
    return info;
}
