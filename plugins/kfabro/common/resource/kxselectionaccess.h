// Access to what the user has selected in the open document: the current
// selection, its shape range and shapes, a main window's shape range, the
// drawing shape behind an object-model shape and the selection's bounds.
//
// Reference rules: an interface handed out through a result or an out
// argument carries one reference for the receiver, except where a function
// says it takes none; a drawing::AbstractShape pointer carries none (the
// document holds the shape). Every interface taken on the way is released.
// Nothing here changes the document: a reader that has to change a value to
// read another sets it back before it returns, on every path.
// Thread-safety: the UI thread, where the host's object model lives.
#pragma once

#include <windows.h>

#include <QRectF>

class KxMainWindow;
namespace oldapi {
class VmoSelection;
class VmoShape;
class VmoShapeRange;
} // namespace oldapi
namespace drawing {
class AbstractShape;
}

// The selection of the core application's active view, without a reference
// (the view holds it); null without core application or active view.
oldapi::VmoSelection *getCurrentSelection();
// The shape range of the current selection (one reference), or null.
oldapi::VmoShapeRange *getSelectionShapeRange();
// Item 1 of that range (one reference), or null.
oldapi::VmoShape *getFirstSelectedShape();
// The current main window's selected shapes: `count` is their number when the
// range is found (else left alone); true with the only shape (one reference)
// when there is exactly one.
bool getSingleSelectedShape(oldapi::VmoShape **shape, int *count);
// The shape range of a window's selection (one reference): the child range
// when shapes inside a group are selected, else the plain one. E_INVALIDARG
// for a null argument, E_FAIL without core window, S_FALSE when a later step
// gives nothing; S_OK with the range, which may be null.
HRESULT getWindowSelectionRange(KxMainWindow *window, oldapi::VmoShapeRange **range);
// The drawing shape behind an object-model shape; E_FAIL when the shape is
// null or a step gives nothing.
HRESULT queryCoreShape(oldapi::VmoShape *shape, drawing::AbstractShape **core);

// The union of the selected shapes' rectangles in points (the word
// processor's from getZolqShapeRect), up to the first that cannot be read or
// is not valid; the null rectangle for none, or when `guard` is null.
QRectF getSelectionBounds(const void *guard);
// A word-processor shape's rectangle in points from the page's edge: an
// inline shape is read as a floating one; the null rectangle when a read fails.
QRectF getZolqShapeRect(oldapi::VmoShape *shape);
