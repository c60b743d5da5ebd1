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
// Thread-safety: the UI thread, where the host's object model lives.
#pragma once

#include <QObject>

namespace oldapi {
class VmoShape;
}
namespace drawing {
class IDrawingShape;
}

class KPictureMaskHelper : public QObject
{
    Q_OBJECT
public:
    static KPictureMaskHelper *instance();

    // Whether a shape carries the marks of a mask; false for null. Reads only.
    virtual bool isMaskShape(oldapi::VmoShape *shape);
    virtual bool reservedQuery(void *argument);

protected:
    KPictureMaskHelper() = default;
};

class KPictureMaskVypHelper : public KPictureMaskHelper
{
    Q_OBJECT
public:
    static KPictureMaskVypHelper *instance();

    bool isMaskShape(oldapi::VmoShape *shape) override;

protected:
    KPictureMaskVypHelper() = default;
};

// The helper of the running application.
KPictureMaskHelper *pictureMaskHelper();
// The running application's mask test.
bool isPictureMaskShape(oldapi::VmoShape *shape);

// Whether a shape (its drawing interface) holds a chart; false for null.
bool isChartShape(drawing::IDrawingShape *shape);
// Whether it holds an embedded data-source chart (kind "dschart", any case).
bool isDsChartShape(drawing::IDrawingShape *shape);
