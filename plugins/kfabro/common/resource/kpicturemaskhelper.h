// Picture masks: an overlay shape grouped with the picture it lies over,
// filled from a mask resource. The document remembers which shape is a mask
// only by marks on the shape:
//
//   normal mask, word processor and spreadsheet: its name "normalMask_<picture's name>"
//   normal mask, presentation: its tag "maskTag" and its name, both "normalMask_<picture's name>"
//   background mask, presentation: its tag "maskTag" "bgMask"
//
// KPictureMaskHelper serves the word processor and the spreadsheet,
// KPictureMaskVypHelper the presentation application ("vyp", exactly);
// pictureMaskHelper() gives the running application's one. Both are
// process-wide, made on first use; no caller makes or deletes one.
//
// The editing operations take any object inside the host window whose
// document they edit (`context`) and a mask resource file (a DrawingML fill);
// each runs in one undo step ("add mask", "Picture mask"), or renames the
// host's static transaction while it is active. They answer KxMaskResult
// (kxdrawingfill.h); an operation that fails leaves the document as it was.
// Out arguments that hand out a shape carry one reference for the caller and
// are left alone when nothing is found.
// Thread-safety: the UI thread, where the host's object model lives.
#pragma once

#include <windows.h>

#include <QObject>

#include <QString>

namespace oldapi {
class VmoShape;
}
namespace drawing {
class AbstractShape;
class IDrawingShape;
} // namespace drawing

class KPictureMaskHelper : public QObject
{
    Q_OBJECT
public:
    static KPictureMaskHelper *instance();

    // Whether a shape carries the marks of a mask; false for null. Reads only.
    virtual bool isMaskShape(oldapi::VmoShape *shape);
    // A background picture from a file, then the background mask (the
    // presentation's); 0 and nothing done here.
    virtual int applyBackgroundPictureMask(const QString &picturePath, const QString &maskPath,
                                           QObject *context);
    // Lays a new mask over the selected picture (or the mixer's masked
    // picture, merged first) and groups the two.
    virtual int addMask(QObject *context, const QString &maskPath);
    // The selected picture as the slide's background, then the background
    // mask (the presentation's); 0 and nothing done here.
    virtual int applySelectionBackgroundMask(QObject *context, const QString &maskPath);
    // The picture a selected mask lies over (by the mask's mark), or the
    // selected shape when it is no mask.
    virtual void findMaskedPicture(QObject *context, oldapi::VmoShape **picture);
    // The drawing shape of that picture (no reference).
    virtual void maskedPictureDrawingShape(QObject *context, drawing::AbstractShape **shape);
    // A new overlay shape over the selection, in the open undo step.
    virtual HRESULT createMaskShape(QObject *context, oldapi::VmoShape **mask);
    // Writes a mask's marks for its picture (or as a background mask).
    virtual void markMaskShape(oldapi::VmoShape *mask, oldapi::VmoShape *picture, bool background);
    virtual bool reservedQuery(void *argument);

protected:
    KPictureMaskHelper() = default;
    // The picture of the selection: the selected shape when it is no mask,
    // else the page's shape named by `keyOf` the mask (none for an empty key).
    void findMaskedPictureBy(QObject *context, QString (*keyOf)(oldapi::VmoShape *mask),
                             oldapi::VmoShape **picture);
};

class KPictureMaskVypHelper : public KPictureMaskHelper
{
    Q_OBJECT
public:
    static KPictureMaskVypHelper *instance();

    bool isMaskShape(oldapi::VmoShape *shape) override;
    int applyBackgroundPictureMask(const QString &picturePath, const QString &maskPath,
                                   QObject *context) override;
    int addMask(QObject *context, const QString &maskPath) override;
    int applySelectionBackgroundMask(QObject *context, const QString &maskPath) override;
    void findMaskedPicture(QObject *context, oldapi::VmoShape **picture) override;
    void maskedPictureDrawingShape(QObject *context, drawing::AbstractShape **shape) override;
    HRESULT createMaskShape(QObject *context, oldapi::VmoShape **mask) override;
    void markMaskShape(oldapi::VmoShape *mask, oldapi::VmoShape *picture, bool background) override;

    // The slide's background mask (made when it has none) over the whole
    // slide, filled from the mask file.
    int applyBackgroundMask(const QString &maskPath, QObject *context);

protected:
    KPictureMaskVypHelper() = default;

private:
    // The current slide's first shape tagged as the background mask (one reference), or null.
    oldapi::VmoShape *findBackgroundMask(QObject *context);
    // The slide size in whole points; false when it cannot be read.
    bool slideSizeInPoints(float &width, float &height);
};

// The helper of the running application.
KPictureMaskHelper *pictureMaskHelper();
// The running application's mask test.
bool isPictureMaskShape(oldapi::VmoShape *shape);

// Whether a shape (its drawing interface) holds a chart; false for null.
bool isChartShape(drawing::IDrawingShape *shape);
// Whether it holds an embedded data-source chart (kind "dschart", any case).
bool isDsChartShape(drawing::IDrawingShape *shape);
