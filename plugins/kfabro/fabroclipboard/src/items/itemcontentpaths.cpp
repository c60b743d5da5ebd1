/*
 * Rewrites the file names inside an item's content: to bare names when the record is saved, to
 * absolute paths when it is loaded. On save, makePortableItemData picks a branch by type and
 * source; the HTML and page-copy branches send their local image sources through
 * keepLinkedPicture, which copies a picture before its name goes into the text. On load,
 * resolveItemContent picks by the same kinds and looks for the names in the item folder. That
 * folder joins the two directions: a picture is found again when its file lies there.
 */
#include "itemcontentpaths.h"

#include "itemfolders.h"
#include "kfabrolog.h"
#include "kxmultiitemdata.h"

#include <jsonhelper.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

// The header's extern declaration gives this constant external linkage; a const array at namespace
// scope is otherwise private to its translation unit. Stored object records carry this text, so
// with another value resolveContentPath would take their JSON for a path.
const char kContentPathMagic[] = "91E7D947-4114-4823-AC9D-B1234A26CC38";

namespace {

namespace itemtype = clpbrd::itemtype;

const char kFileScheme[] = "file:///";
// The capture's limit for one format: a linked picture is no larger.
const qint64 kMaxLinkedPictureBytes = 16777216;

QString fileScheme()
{
    return QLatin1String(kFileScheme);
}

int itemType(const QVariantMap &item)
{
    return item.value(QStringLiteral("type"), 0).toInt();
}

bool sourceIs(const QVariantMap &item, const char *exe)
{
    return item.value(QStringLiteral("source")).toString().compare(QLatin1String(exe), Qt::CaseInsensitive) == 0;
}

void logRefused(const char *what)
{
    KFabroLog::instance()->log(QStringLiteral("itemcontentpaths: refused %1").arg(QLatin1String(what)),
                               KFabroLog::Error);
}

// The HTML of HTML content: inside the JSON object of a page copy.
QString htmlOf(int type, const QString &content)
{
    if (type & itemtype::kPageCopy)
        return JsonHelper::convertStringToQJson(content).value(QStringLiteral("content")).toString();
    return content;
}

QString withHtml(int type, const QString &content, const QString &html)
{
    if (!(type & itemtype::kPageCopy))
        return html;
    // The original object is parsed again so that its other keys, such as "from", survive; only
    // "content" is exchanged.
    QVariantMap object = JsonHelper::convertStringToQJson(content).toVariantMap();
    object.insert(QStringLiteral("content"), html);
    return JsonHelper::variantMapSerialize(object);
}

// A "file:///" path as written in a source (after the scheme) as a local path.
QString localPathOf(const QString &rawPath)
{
    if (QDir::isAbsolutePath(rawPath))
        return QDir::cleanPath(rawPath);
    return QDir::cleanPath(QLatin1Char('/') + rawPath);
}

// The source text that names an absolute local file.
QString fileSourceOf(const QString &absolutePath)
{
    QString path = QDir::fromNativeSeparators(absolutePath);
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return fileScheme() + path;
}

// Names of the item folder's own files, which a linked picture never takes.
bool isItemFileName(const QString &name)
{
    // The anchors demand the whole name, so "13_1" is a data file while "13_1.png" may still be a
    // picture's name.
    static const QRegularExpression dataFile(QStringLiteral("\\A[0-9]+_[0-9]+\\z"));
    return name == QLatin1String("itemdata") || name == QLatin1String("ft.lst") ||
           name == QLatin1String("viewdata") || dataFile.match(name).hasMatch();
}

bool isLinkablePicture(const QFileInfo &file)
{
    if (!file.isFile() || file.size() > kMaxLinkedPictureBytes)
        return false;
    QImageReader reader(file.absoluteFilePath());
    return reader.canRead();
}

bool sameBytes(const QString &a, const QString &b)
{
    QFile first(a);
    QFile second(b);
    // Both files are read whole, which the picture size limit bounds: keepLinkedPicture has
    // checked the source by then, and a target of another size is turned down unread. A file that
    // cannot be opened counts as different.
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    return first.readAll() == second.readAll();
}

// Makes the local picture at `path` part of the item folder. The bare name it
// has there, or "" when it is left out: not a picture, too large, a name of
// the item's own files, or a different file of that name there already.
QString keepLinkedPicture(const QString &path, const QString &itemFolder)
{
    const QFileInfo source(path);
    const QString name = fileNamePart(path);
    if (itemFolder.isEmpty() || !isBareFileName(name))
        return QString();
    // A source already in the folder is an earlier save's copy.
    if (source.isFile() && isPathInside(path, itemFolder) &&
        QDir::cleanPath(source.absolutePath()) == QDir::cleanPath(QFileInfo(itemFolder).absoluteFilePath()))
        return name;
    // Names of the item's own files are refused even while no such file exists yet: a picture
    // called "13_1" could otherwise take the place of a data file.
    if (isItemFileName(name) || !isLinkablePicture(source)) {
        logRefused("a linked file that is no picture of the allowed size");
        return QString();
    }
    const QString target = itemFilePath(itemFolder, name);
    // Nothing is overwritten, as earlier tags may already name the target. With /a/x.png saved
    // first, the same bytes from /b/x.png share its name, and different bytes give "", which
    // empties that source.
    if (QFileInfo::exists(target))
        return sameBytes(path, target) ? name : QString();
    return QFile::copy(path, target) ? name : QString();
}

// A stored content path inside the item folder, "" when it would leave it.
QString pathInItemFolder(const QString &path, const QString &itemFolder)
{
    if (itemFolder.isEmpty())
        return QString();
    // Drive and backslash forms count as absolute too, so "C:\x\a.png" is judged as it stands and
    // not joined to the folder as a relative name.
    const bool absolute = QDir::isAbsolutePath(path) || path.startsWith(QLatin1Char('\\')) ||
                          (path.size() >= 2 && path.at(1) == QLatin1Char(':'));
    const QString candidate = absolute ? path : itemFolder + QDir::separator() + path;
    if (!isPathInside(candidate, itemFolder)) {
        logRefused("a stored path outside its item folder");
        return QString();
    }
    return candidate;
}

QString itemFolderOf(const QString &md5, bool collected)
{
    return itemFolderIn(getItemBaseDir(collected), md5);
}

// In a copy of `tag`, the source path `rawPath` becomes `name` and the scheme
// goes; every occurrence of the old tag in `text` takes the new one.
void rewriteTag(QString &text, const QString &tag, const QString &rawPath, const QString &name)
{
    QString newTag = tag;
    newTag.replace(rawPath, name);
    newTag.remove(fileScheme());
    text.replace(tag, newTag);
}

} // namespace

bool isHtmlContentItem(const QVariantMap &item)
{
    // The bit test lets HTML with further bits through, such as 0x11. The table test is exact:
    // 0x30, a table with the page-copy bit, is not HTML here and falls to the page-copy branch.
    const int type = itemType(item);
    return (type & itemtype::kHtml) || (type == itemtype::kTable && sourceIs(item, "zolq.exe"));
}

bool isFileContentItem(const QVariantMap &item)
{
    // Exact values matter: applyPageCopyMarkers turns picture 4 into 0x14 once its content is a
    // JSON object, and such content must not be cut to a file name.
    const int type = itemType(item);
    return type == itemtype::kPicture || type == itemtype::kChart ||
           (type == itemtype::kTable && (sourceIs(item, "vyp.exe") || sourceIs(item, "qir.exe")));
}

QStringList imgTags(const QString &text)
{
    // The match runs to the last closing bracket before the next opening one. The tags are
    // returned as copies, so a caller may change its text while it walks the list.
    static const QRegularExpression pattern(QStringLiteral("<img[^<]*>"));
    QStringList tags;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext())
        tags.append(it.next().captured(0));
    return tags;
}

namespace {

QString firstNonEmptyMatch(const QRegularExpression &pattern, const QString &text)
{
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QString match = it.next().captured(0);
        if (!match.isEmpty())
            return match;
    }
    return QString();
}

} // namespace

QString firstSrcAttribute(const QString &tag)
{
    static const QRegularExpression pattern(QStringLiteral("src=[\"]?([^\"\\s])*[\"]?"));
    return firstNonEmptyMatch(pattern, tag);
}

QString srcAttributeValue(const QString &tag)
{
    static const QRegularExpression pattern(QStringLiteral("src=\"[^\"]*\""));
    QString unescaped = tag;
    unescaped.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    QString value = firstNonEmptyMatch(pattern, unescaped);
    value.remove(QStringLiteral("src="));
    return value;
}

QString storeHtmlImages(const QVariantMap &item, bool collected)
{
    const QString md5 = item.value(QStringLiteral("md5")).toString();
    const int type = itemType(item);
    const QString content = item.value(QStringLiteral("content")).toString();
    const QString html = htmlOf(type, content);
    const QString folder = itemFolderOf(md5, collected);

    QString result = html;
    for (const QString &tag : imgTags(html)) {
        const QString source = firstSrcAttribute(tag);
        // The source still begins with src= here, hence contains and no test of its start. Web and
        // bare sources stay as written.
        if (source.isEmpty() || !source.contains(fileScheme()))
            continue;
        QString rawPath = source;
        rawPath.remove(QStringLiteral("src="));
        rawPath.remove(QLatin1Char('"'));
        rawPath.remove(fileScheme());
        if (rawPath.isEmpty())
            continue;
        rewriteTag(result, tag, rawPath, keepLinkedPicture(localPathOf(rawPath), folder));
    }
    return withHtml(type, content, result);
}

QString storeLinkedImages(const QVariantMap &item)
{
    const QString md5 = item.value(QStringLiteral("md5")).toString();
    QString content = item.value(QStringLiteral("content")).toString();
    if (md5.isEmpty() || content.isEmpty())
        return content;
    const QString folder = itemFolderOf(md5, false);
    for (const QString &tag : imgTags(content)) {
        QString value = srcAttributeValue(tag);
        value.remove(QLatin1Char('"'));
        if (!value.startsWith(fileScheme()))
            continue;
        QString rawPath = value;
        rawPath.remove(fileScheme());
        if (rawPath.isEmpty())
            continue;
        const QString name = keepLinkedPicture(localPathOf(rawPath), folder);
        content.replace(fileScheme() + rawPath, name.isEmpty() ? QString() : fileScheme() + name);
    }
    return content;
}

QString makePortableItemData(const QString &json, bool collected)
{
    QVariantMap item = JsonHelper::convertStringToQJson(json).toVariantMap();
    const QString md5 = item.value(QStringLiteral("md5")).toString();
    const int type = itemType(item);
    const QString content = item.value(QStringLiteral("content")).toString();

    // The order counts for type 0x11: it carries the page-copy bit too, but the HTML branch comes
    // first and unpacks the JSON object itself.
    if (isFileContentItem(item)) {
        item.insert(QStringLiteral("content"), fileNamePart(content));
    } else if (isHtmlContentItem(item)) {
        item.insert(QStringLiteral("content"), storeHtmlImages(item, collected));
    } else if (type == itemtype::kObject) {
        // A relative content names a file of the item folder, never of the
        // current folder.
        const QString folder = itemFolderOf(md5, collected);
        const QString path = QDir::isAbsolutePath(content) ? content : itemFilePath(folder, content);
        const QString name = fileNamePart(content);
        // Load takes both forms: a file that exists is stored as the magic record, a missing one
        // as its plain name.
        if (!path.isEmpty() && QFileInfo::exists(path)) {
            QVariantMap magic;
            magic.insert(QStringLiteral("magic"), QLatin1String(kContentPathMagic));
            magic.insert(QStringLiteral("path"), name);
            item.insert(QStringLiteral("content"), JsonHelper::variantMapSerialize(magic));
        } else {
            item.insert(QStringLiteral("content"), name);
        }
    } else if (type & itemtype::kPageCopy) {
        item.insert(QStringLiteral("content"), storeLinkedImages(item));
    }
    return JsonHelper::variantMapSerialize(item);
}

QString resolveContentPath(const QString &md5, const QString &content, bool collected)
{
    QString path;
    // A plain path is no JSON object, so its magic is empty and the content itself is the path.
    const QJsonObject record = JsonHelper::convertStringToQJson(content);
    if (record.value(QStringLiteral("magic")).toString() == QLatin1String(kContentPathMagic))
        path = record.value(QStringLiteral("path")).toString();
    if (path.isEmpty())
        path = content;
    return pathInItemFolder(path, itemFolderOf(md5, collected));
}

QString resolveHtmlImages(const clpbrd::KxMultiItemData *item, bool collected)
{
    if (!item)
        return QString();
    const QString html = htmlOf(item->type, item->content);
    const QString folder = itemFolderOf(item->md5, collected);

    QString result = html;
    for (const QString &tag : imgTags(html)) {
        const QString source = firstSrcAttribute(tag);
        if (source.isEmpty())
            continue;
        QString name = source;
        name.remove(QStringLiteral("src="));
        name.remove(QLatin1Char('"'));
        if (source.contains(fileScheme())) {
            // A saved record holds no absolute sources: one that points
            // elsewhere came from another machine or was made up.
            name.remove(fileScheme());
            if (!name.isEmpty() && !isPathInside(localPathOf(name), folder)) {
                logRefused("an image source outside its item folder");
                rewriteTag(result, tag, name, QString());
            }
            continue;
        }
        // A source emptied on save ends here; an empty name would also make the replace below
        // insert the path between all characters.
        if (name.isEmpty() || folder.isEmpty())
            continue;
        const QString full = QDir::fromNativeSeparators(folder + QDir::separator() + name);
        // Web sources get this far too and stay unchanged, since no file of that name lies in the
        // folder.
        if (!isPathInside(full, folder) || !QFileInfo::exists(full))
            continue;
        QString newTag = tag;
        newTag.replace(name, fileSourceOf(full));
        result.replace(tag, newTag);
    }
    return withHtml(item->type, item->content, result);
}

QString rebaseLinkedImages(const clpbrd::KxMultiItemData *item, const QString &content, bool collected)
{
    if (!item)
        return content;
    const QString folder = itemFolderOf(item->md5, collected);
    QString result = content;
    for (const QString &tag : imgTags(content)) {
        QString value = srcAttributeValue(tag);
        value.remove(QLatin1Char('"'));
        if (!value.startsWith(fileScheme()))
            continue;
        value.remove(fileScheme());
        const QString name = fileNamePart(value);
        if (value.isEmpty() || name.isEmpty())
            continue;
        const QString candidate = folder.isEmpty() || !isBareFileName(name)
                                      ? QString()
                                      : QDir::fromNativeSeparators(folder + QDir::separator() + name);
        // There are three outcomes: a picture found is pointed at, a source already inside the
        // folder is kept though no file was found, and the rest are emptied.
        if (!candidate.isEmpty() && QFileInfo::exists(candidate)) {
            result.replace(fileScheme() + value, fileSourceOf(candidate));
        } else if (!isPathInside(localPathOf(value), folder)) {
            logRefused("an image source outside its item folder");
            result.replace(fileScheme() + value, QString());
        }
    }
    return result;
}

QString resolveItemContent(const QVariantMap &json, const clpbrd::KxMultiItemData *item, bool collected)
{
    if (!item)
        return QString();
    // The kind comes from the JSON object because readItemData calls this before it fills the
    // record's source, on which table items depend.
    if (isFileContentItem(json) || item->type == itemtype::kObject)
        return resolveContentPath(item->md5, item->content, collected);
    if (isHtmlContentItem(json))
        return resolveHtmlImages(item, collected);
    if (item->type & itemtype::kPageCopy)
        return rebaseLinkedImages(item, item->content, collected);
    return item->content;
}
