/*
 * Provides raster images and painters for drawing in page units. A bitmap allocates and clears a
 * premultiplied image, and a painter becomes active only on an image that is not null. The page
 * setup calls replace the painter's transform and do nothing on an inactive painter.
 */
#include <kpt.h>

namespace kpt {

GraphicsSystem chooseSystem()
{
    return GraphicsRaster;
}

GraphicsSystem getGraphicsTypeMainOrRaster()
{
    return GraphicsRaster;
}

QImage VariantImage::generateRasterImage() const
{
    return m_image.isNull() ? QImage() : m_image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

NativeBitmap::NativeBitmap(const QSize &size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return;
    m_image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (!m_image.isNull())
        m_image.fill(Qt::transparent);
}

std::unique_ptr<NativeBitmap> NativeBitmap::createBitmap(GraphicsSystem, const QSize &size)
{
    auto bitmap = std::make_unique<NativeBitmap>(size);
    return bitmap->isNull() ? nullptr : std::move(bitmap);
}

PainterExt::PainterExt(NativeBitmap *bitmap) : PainterExt(bitmap ? bitmap->image() : nullptr) {}

PainterExt::PainterExt(QImage *image)
{
    if (image && !image->isNull())
        m_painter.begin(image);
}

PainterExt::~PainterExt()
{
    if (m_painter.isActive())
        m_painter.end();
}

void PainterExt::setupPageCoordinate(const QRectF &page)
{
    if (!m_painter.isActive() || page.width() <= 0 || page.height() <= 0)
        return;
    const QPaintDevice *device = m_painter.device();
    m_painter.resetTransform();
    // A page 200 wide on a device 400 wide scales by 2. The translation below applies to points
    // first, so the page's top left corner lands on pixel 0,0.
    m_painter.scale(device->width() / page.width(), device->height() / page.height());
    m_painter.translate(-page.left(), -page.top());
}

void PainterExt::setupPageCoordinate(int unit, double factor)
{
    if (!m_painter.isActive() || unit != 1 || factor <= 0)
        return;
    const QPaintDevice *device = m_painter.device();
    m_painter.resetTransform();
    // At 96 dpi and factor 1.5, one unit becomes 2 pixels.
    m_painter.scale(device->logicalDpiX() / 72.0 * factor, device->logicalDpiY() / 72.0 * factor);
}

} // namespace kpt
