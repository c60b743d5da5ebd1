#pragma once

#include <skin/kskinglobal.h>

#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QVector>

namespace skin {

// Finds icons, pixmaps and other entries of the current skin in Qt's resource
// system (":/..."): the skin's own entries first, then the module's defaults,
// each in the preferred scale folder ("2x" on a screen whose DPI factor is
// above the threshold, else "1x") and then in "1x". The style registers a
// skin's packs before it names the skin here, so the entries are visible.
//
// Found objects are cached, and callers get copies (implicitly shared). A
// skin miss is cached as a null entry, so a skin is searched once per name; a
// default miss is searched again each time. A skin switch empties the skin
// caches only: a name found among the defaults keeps its object for the
// loader's life.
//
// A copy owns copies of the source's cached objects, so either may outlive
// the other.
//
// Thread-safety: GUI thread only (pixmaps and icons are made there).
class KSKIN_EXPORT KSkinResourceLoader
{
public:
    KSkinResourceLoader(const QString &moduleName, double scaleThreshold);
    KSkinResourceLoader(const KSkinResourceLoader &other);
    KSkinResourceLoader &operator=(const KSkinResourceLoader &other);
    ~KSkinResourceLoader();

    // The full path of the first existing entry of the module's defaults (the
    // skin plays no part); name carries its own extension. Empty when none.
    QString locate(const QString &name) const;
    // name has no extension; an empty icon or null pixmap when nothing is found.
    QIcon loadIcon(const QString &name);
    QPixmap loadPixmap(const QString &name);

    // Drops the skin caches and takes the new name (empty: no skin). True.
    bool setSkin(const QString &name);
    bool resetSkin();

private:
    QIcon *_loadIcon(const QString &prefix, QHash<QString, QIcon *> &cache, const QString &name);
    QIcon *__loadIcon(const QString &prefix, QHash<QString, QIcon *> &cache, const QString &name);
    QPixmap *_loadPixmap(const QString &prefix, QHash<QString, QPixmap *> &cache, const QString &name);
    void clearAll();
    void copyFrom(const KSkinResourceLoader &other);

    QHash<QString, QIcon *> defaultIconCache;
    QHash<QString, QIcon *> skinIconCache;
    QHash<QString, QPixmap *> defaultPixmapCache;
    QHash<QString, QPixmap *> skinPixmapCache;
    QString skinName;
    int scaleIndex = 0;
    QVector<QString> scaleFolders;
    QString moduleName;
};

} // namespace skin
