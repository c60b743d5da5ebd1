// Where the resource service keeps what it downloads: the per-type folders of
// the resource shop, the cached hover and watermark previews of pictures, the
// service's font files and this module's own data folder.
//
// Every folder function creates its folder when it is missing, so a caller may
// write into the returned place at once; a folder that cannot be made leaves
// the path as computed. Nothing is kept between calls.
//
// Names from pages and servers (types, ids, sub-folders, the last segment of
// an address) pass through sanitizedPathComponent before they are joined, so
// no path leaves its folder. A type, id or sub-folder that cleans to nothing
// is refused: the function answers an empty text and creates nothing.
// Thread-safety: any thread; the host's folders are read on each call.
#pragma once

#include <QString>
#include <QStringList>

// "<office home>/templates" with "/" separators; not created.
QString getTemplatesDir();
// The templates folder, the cleaned `parts` joined by the separator, and a
// final separator; created. Empty parts (as a leading "/" of a literal
// gives) add nothing; a part that cleans to nothing gives an empty answer.
QString getTemplatesSubDir(const QStringList &parts);
// getTemplatesSubDir of ("fabroresourceshop", type[, subFolder]); an empty
// `subFolder` adds no level, an empty type is refused.
QString getResourceShopDir(const QString &type, const QString &subFolder);
// The cleaned last segment of the address without its query (a fragment
// stays part of it); empty for an address that ends in "/".
QString getFileNameFromUrl(const QString &url);
// The resource-shop folder of (type, subFolder), a separator and the file
// name of `url`; empty for an empty address (nothing is made) or a refused
// folder.
QString getResourceShopFilePath(const QString &type, const QString &subFolder, const QString &url);
// The same with "hover_" before the file name.
QString getHoverPreviewFilePath(const QString &type, const QString &subFolder, const QString &url);
// The cached preview of a picture in "<templates>/picture_hover/": kind 0 the
// hover form, 1 the watermark form, any other neither; `extra` (when not
// empty) becomes part of the name. Empty for an id that cleans to nothing.
QString getPictureHoverPreviewPath(const QString &url, const QString &resourceId, int kind,
                                   const QString &extra);
// Whether "<office home>/fabroFonts/<fontName>.ttf" is a regular file.
bool isFabroFontFileExist(const QString &fontName);
// "<office data>/<module name>", without a final separator; created.
QString getModuleDataPath();
