/*
 * Turns a drawing-layer list into one opaque white image. renderShapesToImage drives the other
 * functions: it collects the distinct shapes, unites their bounds, works out the bitmap size from
 * the scales and the screen's resolution, and only then allocates and paints. The size and the
 * painting must use the same bounds and scales, or the shapes no longer fit the bitmap.
 */
#include "kxshaperender.h"

#include "kxshapeaccess.h"

#include <kdrawing.h>
#include <kpt.h>
#include <vmoshapes.h>

#include <QImage>
#include <QPixmap>

#include <cmath>

namespace {

constexpr double kTwipsPerInch = 1440.0;

} // namespace

QSize renderBitmapSize(const KxPixelMapping &mapping, const QRectF &bounds)
{
    // The extra unit keeps a zero extent from giving zero pixels. At scale 1 and 96 dpi a width of
    // 1440 becomes 1441 × 96 / 1440 = 96.07, rounded up to 97.
    QRectF pixels(0, 0, bounds.width() + 1, bounds.height() + 1);
    mapRectToPixels(mapping, pixels);
    const double width = std::ceil(pixels.width());
    const double height = std::ceil(pixels.height());
    // The negated test also refuses NaN, for which both comparisons are false. The side limits
    // keep the casts below within int, and the byte limit is the tighter one for large squares:
    // 16384 × 16384 × 4 is 1 GiB.
    if (!(width >= 1 && height >= 1) || width > kMaxRenderSide || height > kMaxRenderSide ||
        width * height * 4 > static_cast<double>(kMaxRenderBytes))
        return QSize();
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

QList<drawing::AbstractShape *> collectCoreShapes(IKShapeList *list)
{
    QList<drawing::AbstractShape *> shapes;
    long count = 0;
    if (!list || FAILED(list->get_Count(&count)))
        return shapes;
    for (long index = 0; index < count; ++index) {
        drawing::IDrawingShape *item = nullptr;
        if (FAILED(list->Item(index, &item)) || !item)
            continue;
        // The cast is unchecked and relies on the list's items being AbstractShape objects.
        auto *shape = static_cast<drawing::AbstractShape *>(item);
        if (!shapes.contains(shape))
            shapes.append(shape);
        // The document holds the shape: the list keeps no reference.
        item->Release();
    }
    return shapes;
}

HRESULT unitedShapeBounds(const QList<drawing::AbstractShape *> &shapes, QRectF &bounds)
{
    bounds = QRectF();
    for (drawing::AbstractShape *shape : shapes) {
        const drawing::DrawingObject *object = shape->drawingObject();
        if (!object)
            return E_FAIL;
        bounds = bounds.united(object->boundingRect(1));
    }
    return S_OK;
}

void mapRectToPixels(const KxPixelMapping &mapping, QRectF &rect)
{
    // At scale 1 and 96 dpi the factor is 1/15, so 1440 units become 96 pixels.
    const double kx = mapping.scaleX * mapping.dpiX / kTwipsPerInch;
    const double ky = mapping.scaleY * mapping.dpiY / kTwipsPerInch;
    rect = QRectF(rect.x() * kx + mapping.offsetX, rect.y() * ky + mapping.offsetY, rect.width() * kx,
                  rect.height() * ky);
}

void paintShapes(const QList<drawing::AbstractShape *> &shapes, kpt::PainterExt *painter, double scaleX,
                 double scaleY, const QRectF &bounds)
{
    if (!painter || !painter->isActive())
        return;
    QPainter *qp = painter->painter();
    painter->setupPageCoordinate(1, static_cast<double>(0.05f));
    qp->scale(static_cast<double>(static_cast<float>(scaleX)),
              static_cast<double>(static_cast<float>(scaleY)));
    qp->setRenderHint(QPainter::Antialiasing);
    qp->setRenderHint(QPainter::TextAntialiasing);
    // Applied after the scale, so the shift is in drawing units and not in pixels.
    qp->translate(-bounds.topLeft());
    for (drawing::AbstractShape *shape : shapes) {
        const drawing::DrawingObject *object = shape->drawingObject();
        if (!object)
            continue;
        qp->save();
        // `true` combines the shape's transform with the page's instead of replacing it; the save
        // and restore around it keep it from reaching the next shape.
        qp->setTransform(object->transform(), true);
        object->paint(painter);
        qp->restore();
    }
    // Undoes only the shift: the scale and the render hints stay on the painter.
    qp->translate(bounds.topLeft());
}

HRESULT renderShapesToImage(IKShapeList *list, double scaleX, double scaleY, QImage *image)
{
    if (!image)
        return E_POINTER;
    const QList<drawing::AbstractShape *> shapes = collectCoreShapes(list);
    // Serves only to read the screen's logical resolution.
    const QPixmap screen(1, 1);
    QRectF bounds;
    // A shape without drawing object only shrinks what is rendered.
    unitedShapeBounds(shapes, bounds);
    KxPixelMapping mapping;
    mapping.scaleX = scaleX;
    mapping.scaleY = scaleY;
    mapping.dpiX = screen.logicalDpiX();
    mapping.dpiY = screen.logicalDpiY();
    // No shapes leave null bounds, which at scale 1 and 96 dpi still give a bitmap of 1 × 1 pixel.
    const QSize size = renderBitmapSize(mapping, bounds);
    if (size.isEmpty())
        return E_OUTOFMEMORY;
    std::unique_ptr<kpt::NativeBitmap> bitmap = kpt::NativeBitmap::createBitmap(kpt::chooseSystem(), size);
    if (!bitmap)
        return E_FAIL;
    bitmap->image()->fill(0xFFFFFFFFu);
    {
        // The block ends the painter before the bitmap is read out.
        kpt::PainterExt painter(bitmap.get());
        paintShapes(shapes, &painter, scaleX, scaleY, bounds);
    }
    *image = bitmap->toImage();
    return image->isNull() ? E_FAIL : S_OK;
}
