#include "kxpreviewimage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace previewimage {

namespace {

QImage readBounded(QImageReader &reader)
{
    // Unknown sizes are refused too: the reader could not tell what it would
    // allocate.
    if (!sizeWithinBound(reader.size()))
        return QImage();
    QImage image;
    if (!reader.read(&image))
        return QImage();
    return image;
}

} // namespace

bool sizeWithinBound(const QSize &size)
{
    if (!size.isValid() || size.isEmpty())
        return false;
    return qint64(size.width()) * qint64(size.height()) * 4 <= kMaxPreviewPixelBytes;
}

bool fileWithinBound(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() < kMaxPreviewFileBytes;
}

QImage readImageFile(const QString &path, const QByteArray &format)
{
    if (!fileWithinBound(path))
        return QImage();
    QImageReader reader(path, format);
    reader.setDecideFormatFromContent(format.isEmpty());
    return readBounded(reader);
}

QImage readImageData(const QByteArray &bytes, const QByteArray &format)
{
    if (bytes.size() >= kMaxPreviewFileBytes)
        return QImage();
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    return readBounded(reader);
}

QString fileSuffix(const QString &path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : path.mid(dot + 1).toLower();
}

bool gifWithinBound(const QString &path)
{
    if (!fileWithinBound(path))
        return false;
    // Frames are drawn into an image of the logical screen's size, which the
    // reader does not report: it is read from the header itself.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(10);
    if (header.size() < 10 || !header.startsWith("GIF8"))
        return false;
    const auto byte = [&](int i) { return int(static_cast<unsigned char>(header.at(i))); };
    const QSize screen(byte(6) | (byte(7) << 8), byte(8) | (byte(9) << 8));
    file.close();
    QImageReader reader(path, "gif");
    return sizeWithinBound(screen) && reader.canRead() && sizeWithinBound(reader.size());
}

} // namespace previewimage
