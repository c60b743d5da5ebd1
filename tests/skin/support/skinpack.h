#pragma once

#include <QColor>
#include <QImage>
#include <QMap>
#include <QString>

// Resource packs made for the tests and the gallery: the images are written
// to a folder of their own and compiled with `rcc -binary`. A pack is written
// once, to a new path, and never rewritten: Qt maps a registered pack, and a
// mapped file rewritten under it can crash the process.
namespace skintest {

// An image of one colour, to tell by a sampled pixel which file was loaded.
QImage solidImage(int width, int height, const QColor &color);

// Compiles entries (resource path without ":/" → image) into packPath.
// False, with the reason in *error, when rcc fails.
bool buildPack(const QString &packPath, const QMap<QString, QImage> &entries, QString *error = nullptr);

// Makes the skin folder root/name with theme.xml (unless theme is null), and
// the packs default.rcc and <moduleName>.rcc unless their entries are empty.
bool writeSkin(const QString &root, const QString &name, const QByteArray &theme,
               const QMap<QString, QImage> &defaultEntries, const QString &moduleName,
               const QMap<QString, QImage> &moduleEntries, QString *error = nullptr);

// A theme.xml whose theme element holds the given style elements.
QByteArray themeXml(const QByteArray &styles);

} // namespace skintest
