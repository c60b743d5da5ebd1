// Rendering the host's drawing shapes into an image: the shapes of a range's
// drawing-layer list, over the union of their bounds, at a scale and the
// screen's logical resolution, on opaque white.
//
// Drawing units are 1/1440 inch. A rendering whose bitmap would pass
// kMaxRenderSide pixels on a side or kMaxRenderBytes of pixels is refused
// (E_OUTOFMEMORY) before anything is allocated: the scale and the bounds come
// from the document and the caller.
// Thread-safety: the UI thread, where the drawing interface may be used.
#pragma once

#include <windows.h>

#include <QList>
#include <QRectF>
#include <QSize>

class IKShapeList;
class QImage;
namespace drawing {
class AbstractShape;
}
namespace kpt {
class PainterExt;
}

constexpr int kMaxRenderSide = 16384;
constexpr qint64 kMaxRenderBytes = 128LL * 1024 * 1024;

// Horizontal and vertical scale, resolution (dots per inch) and offset (pixels).
struct KxPixelMapping
{
    double scaleX = 1;
    double scaleY = 1;
    double dpiX = 96;
    double dpiY = 96;
    double offsetX = 0;
    double offsetY = 0;
};

// Renders the list's shapes into `image`: S_OK, E_FAIL for no bitmap or no
// image, E_OUTOFMEMORY for a refused size, E_POINTER without image.
HRESULT renderShapesToImage(IKShapeList *list, double scaleX, double scaleY, QImage *image);
// The drawing shapes of the list, each once, in its order (no references held).
QList<drawing::AbstractShape *> collectCoreShapes(IKShapeList *list);
// The union of the shapes' painted bounds; E_FAIL at the first shape without a
// drawing object, with the union as far as it went.
HRESULT unitedShapeBounds(const QList<drawing::AbstractShape *> &shapes, QRectF &bounds);
// The bitmap a rendering of `bounds` needs: the bounds' size plus one unit
// mapped to pixels, each side rounded up; empty when it is refused.
QSize renderBitmapSize(const KxPixelMapping &mapping, const QRectF &bounds);
// Drawing units to pixels: × scale × resolution / 1440, plus the offset for the position.
void mapRectToPixels(const KxPixelMapping &mapping, QRectF &rect);
// Paints the shapes with their transforms, `bounds`' top-left at the origin.
void paintShapes(const QList<drawing::AbstractShape *> &shapes, kpt::PainterExt *painter, double scaleX,
                 double scaleY, const QRectF &bounds);
