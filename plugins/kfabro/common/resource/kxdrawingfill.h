// DrawingML fills of mask resources and the readers of a masked selection.
//
// A mask resource's look is a small DrawingML fill in a UTF-8 text file whose
// root element is "a:solidFill" or "a:gradFill" (names compared exactly with
// their prefix, no namespace processing). The reader understands scheme,
// preset and RGB colours with the transforms alpha, lumMod, lumOff, satMod,
// shade and tint (val / 100000), gradient stops ("pos" / 100000) and the
// linear shade ("ang", "scaled"); the host's colour applies them.
//
// The mask fill change sets such a fill on a shape in one undo step "change
// mask"; it fails with a code of KxMaskResult and then leaves the shape as it
// was. The file is read up to kMaxMaskFillBytes.
// Thread-safety: the UI thread, where the host's object model lives.
#pragma once

#include <windows.h>

#include <QString>

class QDomElement;
class QImage;
class QObject;
class QWidget;
namespace drawing {
class AbstractShape;
class Color;
class Fill;
} // namespace drawing
namespace kpt {
class VariantImage;
}
namespace oldapi {
class VmoSelection;
class VmoShape;
} // namespace oldapi

// The results of the mask operations, one table for the fill change and the
// mask helpers.
enum KxMaskResult
{
    MaskApplied = 0,
    MaskNoShapeMade = 1,    // no mask shape was made, or the mixer failed to merge
    MaskNoPicture = 2,      // no picture is selected and the mixer has none
    MaskFileMissing = 3,    // the mask file does not exist
    MaskFileUnreadable = 4, // it cannot be opened for reading
    MaskFileInvalid = 5,    // it holds no readable fill (or is larger than the bound)
    MaskNoShapeGiven = 6,   // no shape was given to the fill change
    MaskFillNotSet = 7,     // the shape takes no fill, or setting it failed
};

constexpr qint64 kMaxMaskFillBytes = 4 * 1024 * 1024;

// The colour of a DrawingML colour element; empty for a null element.
drawing::Color parseDrawingColor(const QDomElement &element);
// The fill of an "a:gradFill" element; empty (null) for a null element.
drawing::Fill parseGradientFill(const QDomElement &element);
// Reads fill XML into `fill`; false (and `fill` unchanged) without a root element.
bool parseDrawingFillXml(const QString &xml, drawing::Fill &fill);
// Sets the fill of a mask file on a shape in one undo step (KxMaskResult).
int applyMaskFillFile(oldapi::VmoShape *shape, const QString &path);
// Gives `target` the left, top, width and height of `source` when the
// source's width and height are both over 0.
void copyShapeBounds(oldapi::VmoShape *target, oldapi::VmoShape *source);

// The object-model selection of the window of `context` (no reference), or null.
oldapi::VmoSelection *getMainWindowSelection(QObject *context);
// The selected shape, and when it is a group of two, its picture and its
// mask (one reference each). E_FAIL unless exactly one shape is selected.
HRESULT getSelectedMaskGroupShapes(QObject *context, oldapi::VmoShape **picture, oldapi::VmoShape **mask);
// Whether a drawing shape has a picture (its own or a textured fill's); its
// image goes to `image` when given.
bool getShapePictureImage(drawing::AbstractShape *shape, kpt::VariantImage *image);
// The picture of a drawing shape at its natural size; E_FAIL without one.
HRESULT renderShapePicture(drawing::AbstractShape *shape, QImage &image);
// The picture of a selected mask group or picture, masks included.
bool getMaskedSelectionPictureImage(QObject *context, QImage &image);
// The selected picture as the mask preview shows it; `image` is left alone
// when there is none.
void getSelectionPictureImage(QWidget *context, QImage &image);
