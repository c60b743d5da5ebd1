/*
 * Reads the user's selection through the host's object model, by two routes. getCurrentSelection
 * and the functions built on it start from the core application's active view, while
 * getWindowSelectionRange and getSingleSelectedShape start from a main window and prefer shapes
 * picked inside a group. getSelectionBounds joins the rectangles of the selected shapes and
 * chooses the reader by application. In the word processor that reader has to switch some of the
 * shape's settings for a moment, and KxRestoreList puts them back.
 */
#include "kxselectionaccess.h"

#include "kxshapeaccess.h"

#include <kxapplication.h>
#include <kxdocumentcodes.h>
#include <vmoshapes.h>

#include <QCoreApplication>

#include <functional>
#include <vector>

namespace {

bool isWordProcessor()
{
    return QCoreApplication::applicationName().compare(QLatin1String("zolq"), Qt::CaseInsensitive) == 0;
}

// Values set for a read and set back, newest first, when it goes: every path
// of the reader leaves the shape as it found it.
class KxRestoreList
{
public:
    KxRestoreList() = default;
    // A copy would run the same restores a second time.
    KxRestoreList(const KxRestoreList &) = delete;
    KxRestoreList &operator=(const KxRestoreList &) = delete;
    ~KxRestoreList()
    {
        // For an inline shape the order is vertical reference, horizontal reference, option, wrap
        // type. The positions are thus put back while the shape still floats, and it turns inline
        // last.
        for (auto it = m_restores.rbegin(); it != m_restores.rend(); ++it)
            (*it)();
    }
    void add(std::function<void()> restore) { m_restores.push_back(std::move(restore)); }

private:
    std::vector<std::function<void()>> m_restores;
};

QRectF objectModelRect(oldapi::VmoShape *shape)
{
    float left = 0, top = 0, width = 0, height = 0;
    // One failed read discards all four values, so no half-filled rectangle reaches the union in
    // getSelectionBounds.
    if (FAILED(shape->get_Left(&left)) || FAILED(shape->get_Top(&top)) || FAILED(shape->get_Width(&width)) ||
        FAILED(shape->get_Height(&height)))
        return QRectF();
    return QRectF(left, top, width, height);
}

} // namespace

oldapi::VmoSelection *getCurrentSelection()
{
    IKApplication *app = KxApplication::coreApplication();
    if (!app)
        return nullptr;
    KxHeld<IKView> view;
    if (FAILED(app->get_ActiveView(view.out())) || !view)
        return nullptr;
    oldapi::VmoSelection *selection = nullptr;
    if (FAILED(view->get_Selection(&selection)) || !selection)
        return nullptr;
    // The view keeps the selection alive; the caller takes no reference.
    selection->Release();
    return selection;
}

oldapi::VmoShapeRange *getSelectionShapeRange()
{
    oldapi::VmoSelection *selection = getCurrentSelection();
    oldapi::VmoShapeRange *range = nullptr;
    if (!selection || FAILED(selection->get_ShapeRange(&range)))
        return nullptr;
    return range;
}

oldapi::VmoShape *getFirstSelectedShape()
{
    // The holder takes over the range's reference and releases it on return; the shape fetched
    // below has its own reference, which goes to the caller.
    KxHeld<oldapi::VmoShapeRange> range;
    *range.out() = getSelectionShapeRange();
    oldapi::VmoShape *shape = nullptr;
    if (!range || FAILED(range->Item(1, &shape)))
        return nullptr;
    return shape;
}

bool getSingleSelectedShape(oldapi::VmoShape **shape, int *count)
{
    KxHeld<oldapi::VmoShapeRange> range;
    // S_FALSE also passes SUCCEEDED, so the result is compared with S_OK itself, and the range is
    // tested as well because S_OK may come with null.
    if (getWindowSelectionRange(KxApplication::currentMainWindow(), range.out()) != S_OK || !range)
        return false;
    long shapes = 0;
    if (FAILED(range->get_Count(&shapes)))
        return false;
    // Written before the test for a single shape: with three shapes selected the caller gets false
    // and the number 3.
    if (count)
        *count = static_cast<int>(shapes);
    if (shapes != 1 || !shape)
        return false;
    return SUCCEEDED(range->Item(1, shape)) && *shape;
}

HRESULT getWindowSelectionRange(KxMainWindow *window, oldapi::VmoShapeRange **range)
{
    if (!window || !range)
        return E_INVALIDARG;
    *range = nullptr;
    IKMainWindow *coreWindow = window->coreWindow();
    if (!coreWindow)
        return E_FAIL;
    KxHeld<IKView> view;
    KxHeld<oldapi::VmoSelection> selection;
    if (FAILED(coreWindow->get_ActiveView(view.out())) || !view ||
        FAILED(view->get_Selection(selection.out())) || !selection)
        return S_FALSE;
    short childFlag = 0;
    // The flag means true only as -1. When it cannot be read, the plain range is used instead of
    // giving up.
    const bool child = SUCCEEDED(selection->get_HasChildShapeRange(&childFlag)) && childFlag == -1;
    const HRESULT hr = child ? selection->get_ChildShapeRange(range) : selection->get_ShapeRange(range);
    if (FAILED(hr)) {
        // A failed call may still have written a pointer. It is released and cleared here, so the
        // caller never receives a range together with S_FALSE.
        if (*range)
            (*range)->Release();
        *range = nullptr;
        return S_FALSE;
    }
    return S_OK;
}

HRESULT queryCoreShape(oldapi::VmoShape *shape, drawing::AbstractShape **core)
{
    // Only the out argument is tested, since getCoreShapeFromShape answers a null shape with null,
    // which becomes E_FAIL.
    if (!core)
        return E_POINTER;
    *core = getCoreShapeFromShape(shape);
    return *core ? S_OK : E_FAIL;
}

QRectF getSelectionBounds(const void *guard)
{
    // The guard is compared with null and never read through.
    if (!QCoreApplication::instance() || !guard)
        return QRectF();
    KxHeld<oldapi::VmoShapeRange> range;
    *range.out() = getSelectionShapeRange();
    if (!range)
        return QRectF();
    long count = 0;
    if (FAILED(range->get_Count(&count)))
        return QRectF();
    const bool wordProcessor = isWordProcessor();
    QRectF bounds;
    // Items are numbered from 1, so the last index equals the count.
    for (long index = 1; index <= count; ++index) {
        KxHeld<oldapi::VmoShape> shape;
        if (FAILED(range->Item(index, shape.out())) || !shape)
            break;
        const QRectF rect = wordProcessor ? getZolqShapeRect(shape.get()) : objectModelRect(shape.get());
        // QRectF calls a rectangle valid only when width and height are both above 0. One of zero
        // height therefore ends the loop, and the union gathered so far is returned.
        if (!rect.isValid())
            break;
        // The first rectangle is taken as it is. Joining (10, 10, 20, 20) with (50, 0, 10, 40)
        // then gives (10, 0, 50, 40).
        bounds = bounds.isNull() ? rect : bounds.united(rect);
    }
    return bounds;
}

QRectF getZolqShapeRect(oldapi::VmoShape *shape)
{
    using namespace khost::codes;
    KxHeld<zolqapi::Shape> zolqShape;
    if (!shape || FAILED(shape->QueryInterface(IID_ZolqShape, zolqShape.outVoid())) || !zolqShape)
        return QRectF();
    zolqapi::Shape *face = zolqShape.get();
    KxHeld<zolqapi::WrapFormat> wrap;
    // Declared after the interfaces it uses: it sets the values back while they still live.
    KxRestoreList restore;

    // A wrap type that cannot be read counts as floating, so the shape is then read without
    // touching its wrapping.
    long wrapType = WrapFloating;
    if (SUCCEEDED(face->get_WrapFormat(wrap.out())) && wrap && FAILED(wrap->get_Type(&wrapType)))
        wrapType = WrapFloating;
    if (wrapType == WrapInline) {
        // An inline shape tells its position only while it floats.
        long option = 0;
        // The old option is read before the type is changed, so a failure up to this point leaves
        // nothing to undo.
        if (!wrap || FAILED(face->get_Option(OptionInlineRead, &option)) ||
            FAILED(wrap->put_Type(WrapFloating)))
            return QRectF();
        zolqapi::WrapFormat *format = wrap.get();
        // Registered directly after the change succeeded and before the next call that can return
        // early; any further setting changed here needs the same order.
        restore.add([format] { format->put_Type(WrapInline); });
        if (FAILED(face->put_Option(OptionInlineRead, 1)))
            return QRectF();
        restore.add([face, option] { face->put_Option(OptionInlineRead, option); });
    }

    float left = 0, top = 0, width = 0, height = 0;
    long horizontal = 0;
    if (FAILED(face->get_RelativeHorizontalPosition(&horizontal)))
        return QRectF();
    // Left is measured from the current reference, so the reference is moved to the page before
    // Left is read. A shape already placed that way is not written to.
    if (horizontal != ReferencePageHorizontal) {
        if (FAILED(face->put_RelativeHorizontalPosition(ReferencePageHorizontal)))
            return QRectF();
        restore.add([face, horizontal] { face->put_RelativeHorizontalPosition(horizontal); });
    }
    if (FAILED(face->get_Left(&left)))
        return QRectF();

    long vertical = 0;
    if (FAILED(face->get_RelativeVerticalPosition(&vertical)))
        return QRectF();
    if (vertical != ReferencePageVertical) {
        if (FAILED(face->put_RelativeVerticalPosition(ReferencePageVertical)))
            return QRectF();
        restore.add([face, vertical] { face->put_RelativeVerticalPosition(vertical); });
    }
    if (FAILED(face->get_Top(&top)))
        return QRectF();
    if (FAILED(face->get_Width(&width)) || FAILED(face->get_Height(&height)))
        return QRectF();
    // The numbers are already copied into local variables, so the restores that run on return
    // cannot alter the result.
    return QRectF(left, top, width, height);
}
