// Bounded reading of preview images, which come from the service's servers
// and from files a page names.
//
// A file of kMaxPreviewFileBytes or more is not read at all. Every decode is
// bounded by the size its header claims: an image whose pixels would take
// more than kMaxPreviewPixelBytes (at four bytes a pixel) is refused before
// it is decoded, since a few header bytes can claim any size.
// Thread-safety: any thread (GIF movies: the thread that owns them).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class QMovie;
class QObject;

namespace previewimage {

constexpr qint64 kMaxPreviewFileBytes = 5000000;
constexpr qint64 kMaxPreviewPixelBytes = qint64(128) << 20;

// Whether a decoded image of `size` stays within the pixel bound.
bool sizeWithinBound(const QSize &size);
// Whether the file exists and is smaller than kMaxPreviewFileBytes.
bool fileWithinBound(const QString &path);
// The image of the file in `format` (empty: detected from the content), or a
// null image when it does not load, claims too many pixels or the file is too
// large.
QImage readImageFile(const QString &path, const QByteArray &format = QByteArray());
// The same for bytes already read.
QImage readImageData(const QByteArray &bytes, const QByteArray &format = QByteArray());
// The text after the path's last ".", in lower case.
QString fileSuffix(const QString &path);
// Whether the file is a GIF whose frames the bound allows (by its logical
// screen size) and that is small enough to be read.
bool gifWithinBound(const QString &path);

} // namespace previewimage
