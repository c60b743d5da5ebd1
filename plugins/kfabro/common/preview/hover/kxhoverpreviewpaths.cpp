/*
 * Turns a preview's address and id into a file path below the module's data folder. hoverCacheFile
 * and getHoverDownloadPath only join text, whereas the online template and smart art paths go
 * through madeFolder and previewFile and so touch the disk. Only file names are cleaned; folder
 * names are used as given.
 */
#include "kxhoverpreviewpaths.h"

#include <kfabroresourcepaths.h>
#include <kxapphelpers.h>

#include <QDir>
#include <QStringList>

namespace {

QString separator()
{
    return QString(QDir::separator());
}

// The folder below the module's data folder named by `parts`, made, with a
// final separator.
QString madeFolder(const QStringList &parts)
{
    const QString folder = getModuleDataPath() + separator() + parts.join(separator()) + separator();
    QDir().mkpath(folder);
    return folder;
}

QString previewFile(const QString &folder, const QString &url, const QString &id)
{
    if (url.isEmpty())
        return QString();
    const QString fileName = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
    // Id "7" with "b.tar.gz" gives "7.gz"; a file name without a dot, "pic", gives "7.pic".
    const QString name = sanitizedPathComponent(id + QLatin1Char('.') + fileName.split(QLatin1Char('.')).last());
    if (name.isEmpty())
        return QString();
    return folder + name;
}

} // namespace

QString hoverCacheFile(const QString &folder, const QString &fileName)
{
    const QString name = sanitizedPathComponent(fileName);
    if (name.isEmpty())
        return QString();
    return getModuleDataPath() + separator() + folder + separator() + name;
}

QString getHoverDownloadPath(const QString &url)
{
    // The query is cut before the last "/" is sought, since it may hold slashes itself.
    const int query = url.lastIndexOf(QLatin1Char('?'));
    const QString path = query >= 0 ? url.left(query) : url;
    const QString name = sanitizedPathComponent(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
    if (name.isEmpty())
        return QString();
    return getModuleDataPath() + QStringLiteral("/download/") + name;
}

QString getOnlineTemplatePreviewPath(const QString &url, const QString &id)
{
    // Tested here as well as in previewFile because madeFolder would otherwise run first, as its
    // argument.
    if (url.isEmpty())
        return QString();
    return previewFile(
        madeFolder({QStringLiteral("zolqassist"), QStringLiteral("onlinetemplates"), QStringLiteral("online"),
                    QStringLiteral("preview")}),
        url, id);
}

QString getTextToSmartArtPreviewPath(const QString &url, const QString &id)
{
    if (url.isEmpty())
        return QString();
    return previewFile(madeFolder({QStringLiteral("textToFabroSmartArt"), QStringLiteral("preview")}), url, id);
}
