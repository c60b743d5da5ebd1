/*
 * Finds skin icons and pixmaps in the Qt resource tree by bare name and caches what it loads. A
 * request goes to the current skin's cache and files first, if a skin is set, and then to the
 * default ones; within each root the module's folder comes before the shared one, and a higher
 * scale folder before a lower one. The caches own their heap objects and the public load methods
 * hand out copies, so a later skin change leaves earlier results valid. Changing the skin empties
 * the skin caches and keeps the default ones.
 */
#include <skin/kskinresourceloader.h>

#include "kskinscale.h"

#include <QFile>
#include <QImage>

namespace skin {

namespace {

// The hash holds raw pointers that it owns, so clear() alone would leak the objects. Null entries
// are harmless to qDeleteAll().
template <typename T> void deleteValues(QHash<QString, T *> &cache)
{
    qDeleteAll(cache);
    cache.clear();
}

// Null entries stay null: they record a skin's miss.
template <typename T> QHash<QString, T *> deepCopy(const QHash<QString, T *> &cache)
{
    QHash<QString, T *> copy;
    for (auto it = cache.cbegin(); it != cache.cend(); ++it)
        copy.insert(it.key(), it.value() ? new T(*it.value()) : nullptr);
    return copy;
}

// Read past QPixmap's own cache, which is keyed by path: after a skin's packs
// are registered anew the same path may hold another image.
QPixmap loadedPixmap(const QString &path)
{
    const QImage image(path);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

} // namespace

// The comparison is strict: with a threshold of 1.5 a factor of exactly 1.5 keeps index 0.
// Searches count down from the index, so index 1 tries 2x and then 1x, while index 0 never looks
// in 2x.
KSkinResourceLoader::KSkinResourceLoader(const QString &moduleName, double scaleThreshold)
    : scaleIndex(detail::dpiFactor() > scaleThreshold ? 1 : 0),
      scaleFolders({QStringLiteral("1x"), QStringLiteral("2x")}), moduleName(moduleName)
{}

KSkinResourceLoader::KSkinResourceLoader(const KSkinResourceLoader &other)
{
    copyFrom(other);
}

KSkinResourceLoader &KSkinResourceLoader::operator=(const KSkinResourceLoader &other)
{
    // Self-assignment must be caught, since clearAll() would delete the very objects that
    // copyFrom() reads.
    if (this != &other) {
        clearAll();
        copyFrom(other);
    }
    return *this;
}

KSkinResourceLoader::~KSkinResourceLoader()
{
    clearAll();
}

void KSkinResourceLoader::clearAll()
{
    deleteValues(defaultIconCache);
    deleteValues(skinIconCache);
    deleteValues(defaultPixmapCache);
    deleteValues(skinPixmapCache);
}

void KSkinResourceLoader::copyFrom(const KSkinResourceLoader &other)
{
    defaultIconCache = deepCopy(other.defaultIconCache);
    skinIconCache = deepCopy(other.skinIconCache);
    defaultPixmapCache = deepCopy(other.defaultPixmapCache);
    skinPixmapCache = deepCopy(other.skinPixmapCache);
    skinName = other.skinName;
    scaleIndex = other.scaleIndex;
    scaleFolders = other.scaleFolders;
    moduleName = other.moduleName;
}

QString KSkinResourceLoader::locate(const QString &name) const
{
    QStringList candidates;
    for (int i = scaleIndex; i >= 0; --i)
        candidates << QStringLiteral(":/%1/%2/%3").arg(moduleName, scaleFolders[i], name);
    candidates << QStringLiteral(":/%1/%2").arg(moduleName, name);
    for (int i = scaleIndex; i >= 0; --i)
        candidates << QStringLiteral(":/%1/%2").arg(scaleFolders[i], name);
    candidates << QStringLiteral(":/") + name;
    for (const QString &path : qAsConst(candidates)) {
        if (QFile::exists(path))
            return path;
    }
    return QString();
}

QIcon KSkinResourceLoader::loadIcon(const QString &name)
{
    if (!skinName.isEmpty()) {
        auto it = skinIconCache.constFind(name);
        if (it == skinIconCache.cend()) {
            if (QIcon *icon = _loadIcon(QStringLiteral(":/%1/").arg(skinName), skinIconCache, name))
                return *icon;
            // The null entry stops later requests for this name from probing the skin's files
            // again; they go straight on to the default cache.
            skinIconCache.insert(name, nullptr);
        } else if (it.value()) {
            return *it.value();
        }
    }
    if (QIcon *icon = defaultIconCache.value(name))
        return *icon;
    QIcon *icon = _loadIcon(QStringLiteral(":/"), defaultIconCache, name);
    return icon ? *icon : QIcon();
}

QPixmap KSkinResourceLoader::loadPixmap(const QString &name)
{
    if (!skinName.isEmpty()) {
        auto it = skinPixmapCache.constFind(name);
        if (it == skinPixmapCache.cend()) {
            if (QPixmap *pixmap = _loadPixmap(QStringLiteral(":/%1/").arg(skinName), skinPixmapCache, name))
                return *pixmap;
            skinPixmapCache.insert(name, nullptr);
        } else if (it.value()) {
            return *it.value();
        }
    }
    if (QPixmap *pixmap = defaultPixmapCache.value(name))
        return *pixmap;
    QPixmap *pixmap = _loadPixmap(QStringLiteral(":/"), defaultPixmapCache, name);
    return pixmap ? *pixmap : QPixmap();
}

bool KSkinResourceLoader::setSkin(const QString &name)
{
    // Recorded misses go too, as they say nothing about the new skin. The name is not checked, so
    // an unknown skin simply makes lookups fall back to the defaults.
    deleteValues(skinIconCache);
    deleteValues(skinPixmapCache);
    skinName = name;
    return true;
}

bool KSkinResourceLoader::resetSkin()
{
    return setSkin(QString());
}

QIcon *KSkinResourceLoader::_loadIcon(const QString &prefix, QHash<QString, QIcon *> &cache,
                                      const QString &name)
{
    if (QIcon *icon = __loadIcon(prefix + moduleName + QLatin1Char('/'), cache, name))
        return icon;
    return __loadIcon(prefix, cache, name);
}

QIcon *KSkinResourceLoader::__loadIcon(const QString &prefix, QHash<QString, QIcon *> &cache,
                                       const QString &name)
{
    QIcon icon;
    QString base;
    for (int i = scaleIndex; i >= 0; --i) {
        const QString candidate = prefix + scaleFolders[i] + QLatin1Char('/') + name;
        const QPixmap normal = loadedPixmap(candidate + QStringLiteral(".png"));
        // A folder counts only if it has the normal image; a lone -active or -disabled file there
        // is ignored.
        if (normal.isNull())
            continue;
        icon.addPixmap(normal, QIcon::Normal, QIcon::Off);
        const QPixmap active = loadedPixmap(candidate + QStringLiteral("-active.png"));
        if (!active.isNull())
            icon.addPixmap(active, QIcon::Active, QIcon::Off);
        base = candidate;
        break;
    }
    if (base.isEmpty())
        return nullptr;
    // State images come only from the folder that held the normal image.
    const QPixmap selected = loadedPixmap(base + QStringLiteral("-selected.png"));
    if (!selected.isNull())
        icon.addPixmap(selected, QIcon::Selected, QIcon::Off);
    const QPixmap disabled = loadedPixmap(base + QStringLiteral("-disabled.png"));
    if (!disabled.isNull())
        icon.addPixmap(disabled, QIcon::Disabled, QIcon::Off);
    auto *cached = new QIcon(icon);
    // value() yields null for an absent name, so the delete covers both a first load and a
    // replacement.
    delete cache.value(name);
    cache.insert(name, cached);
    return cached;
}

QPixmap *KSkinResourceLoader::_loadPixmap(const QString &prefix, QHash<QString, QPixmap *> &cache,
                                          const QString &name)
{
    QPixmap pixmap;
    for (int i = scaleIndex; i >= 0 && pixmap.isNull(); --i)
        pixmap = loadedPixmap(prefix + moduleName + QLatin1Char('/') + scaleFolders[i] + QLatin1Char('/') +
                              name + QStringLiteral(".png"));
    for (int i = scaleIndex; i >= 0 && pixmap.isNull(); --i)
        pixmap = loadedPixmap(prefix + scaleFolders[i] + QLatin1Char('/') + name + QStringLiteral(".png"));
    if (pixmap.isNull())
        return nullptr;
    auto *cached = new QPixmap(pixmap);
    delete cache.value(name);
    cache.insert(name, cached);
    return cached;
}

} // namespace skin
