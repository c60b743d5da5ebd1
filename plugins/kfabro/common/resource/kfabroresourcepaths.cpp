#include "kfabroresourcepaths.h"

#include <krt/krt.h>
#include <kxapphelpers.h>
#include <kxmoduleinfo.h>

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

QString separator()
{
    return QString(QDir::separator());
}

QString joinedFolder(const QString &folder, const QStringList &parts)
{
    QString path = folder;
    for (const QString &part : parts)
        path += separator() + part;
    return path + separator();
}

QString resourceShopFile(const QString &type, const QString &subFolder, const QString &url,
                         const QString &prefix)
{
    if (url.isEmpty())
        return QString();
    const QString folder = getResourceShopDir(type, subFolder);
    if (folder.isEmpty())
        return QString();
    return folder + separator() + prefix + getFileNameFromUrl(url);
}

// The digit the cache names carry after the id's length: the digit sum of a
// numeric id modulo 10, with a truncating remainder for other characters.
int idCheckDigit(const QString &resourceId)
{
    int r = 0;
    for (const QChar c : resourceId) {
        const int code = c.unicode() <= 0xff ? static_cast<int>(static_cast<signed char>(c.unicode())) : 0;
        r = (r + code - 48) % 10;
    }
    return r;
}

} // namespace

QString getTemplatesDir()
{
    return QDir::fromNativeSeparators(krt::dirs::officeHome() + separator() + QStringLiteral("templates"));
}

QString getTemplatesSubDir(const QStringList &parts)
{
    QStringList clean;
    for (const QString &part : parts) {
        if (part.isEmpty())
            continue;
        const QString name = sanitizedPathComponent(part);
        if (name.isEmpty())
            return QString();
        clean.append(name);
    }
    const QString folder = joinedFolder(getTemplatesDir(), clean);
    QDir().mkpath(folder);
    return folder;
}

QString getResourceShopDir(const QString &type, const QString &subFolder)
{
    if (sanitizedPathComponent(type).isEmpty())
        return QString();
    QStringList parts{QStringLiteral("fabroresourceshop"), type};
    if (!subFolder.isEmpty())
        parts.append(subFolder);
    return getTemplatesSubDir(parts);
}

QString getFileNameFromUrl(const QString &url)
{
    const QString path = QUrl(url, QUrl::TolerantMode).toString(QUrl::RemoveQuery);
    return sanitizedPathComponent(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
}

QString getResourceShopFilePath(const QString &type, const QString &subFolder, const QString &url)
{
    return resourceShopFile(type, subFolder, url, QString());
}

QString getHoverPreviewFilePath(const QString &type, const QString &subFolder, const QString &url)
{
    return resourceShopFile(type, subFolder, url, QStringLiteral("hover_"));
}

QString getPictureHoverPreviewPath(const QString &url, const QString &resourceId, int kind,
                                   const QString &extra)
{
    if (sanitizedPathComponent(resourceId).isEmpty())
        return QString();
    const int query = url.lastIndexOf(QLatin1Char('?'));
    QString filePart = query >= 0 ? url.left(query) : url;
    filePart = filePart.mid(filePart.lastIndexOf(QLatin1Char('/')) + 1);
    const QString extension = filePart.split(QLatin1Char('.')).last();

    QString name = QStringLiteral("&pky") + QString::number(resourceId.size() % 10) +
                   QString::number(idCheckDigit(resourceId)) + resourceId + QLatin1Char('&');
    if (kind == 0)
        name += QStringLiteral("hover&");
    else if (kind == 1)
        name += QStringLiteral("water&");
    if (!extra.isEmpty())
        name += extra + QLatin1Char('&');
    name += QLatin1Char('.') + extension;

    const QString folder = getTemplatesSubDir({QStringLiteral("picture_hover")});
    return folder + sanitizedPathComponent(name);
}

bool isFabroFontFileExist(const QString &fontName)
{
    const QString name = sanitizedPathComponent(fontName);
    if (name.isEmpty())
        return false;
    const QString path = krt::dirs::officeHome() + separator() + QStringLiteral("fabroFonts") + separator() +
                         name + QStringLiteral(".ttf");
    return QFileInfo(path).isFile();
}

QString getModuleDataPath()
{
    QString path = krt::dirs::officeData();
    const QString module = sanitizedPathComponent(KxModuleInfo::instance()->moduleName());
    if (!module.isEmpty())
        path += separator() + module;
    QDir().mkpath(path);
    return path;
}
