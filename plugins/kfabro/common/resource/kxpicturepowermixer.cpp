/*
 * Recognises, renders and merges mask pictures, which are groups of a picture and a mask.
 * pictureMixer() picks who does the drawing: the service provider's mixer in the presentation app,
 * elsewhere a fallback that renders the current selection. For a group, splitMaskGroup finds the
 * two members, KxInternalObjects holds their drawing faces during the call, and renderShapes makes
 * the image; a merge then inserts that image as a new shape. Shapes and ranges handed out carry a
 * reference the caller must release, while the mixer itself is lent without one.
 */
#include "kxpicturepowermixer.h"

#include "kxselectionaccess.h"
#include "kxshapeaccess.h"
#include "kxshaperender.h"

#include <kxapplication.h>
#include <kxdocumentcodes.h>
#include <vmoshapes.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFileDevice>
#include <QTemporaryFile>

#include <vector>

namespace {

bool isPresentation()
{
    return QCoreApplication::applicationName() == QLatin1String("vyp");
}

// The drawing-shape faces of a picture and its mask, each with one reference
// for the list's life; an entry is null for a missing shape.
class KxInternalObjects
{
public:
    KxInternalObjects(oldapi::VmoShape *picture, oldapi::VmoShape *mask)
    {
        // The picture is appended first and the mask second; a missing shape keeps its slot as
        // null, so positions do not shift.
        m_objects.append(faceOf(picture));
        m_objects.append(faceOf(mask));
    }
    ~KxInternalObjects()
    {
        for (drawing::IDrawingShape *object : m_objects)
            if (object)
                object->Release();
    }
    // A copy would release the same faces a second time.
    KxInternalObjects(const KxInternalObjects &) = delete;
    KxInternalObjects &operator=(const KxInternalObjects &) = delete;
    // The list is lent: it and the faces in it are good only while this object lives.
    const QList<drawing::IDrawingShape *> *list() const { return &m_objects; }

private:
    static drawing::IDrawingShape *faceOf(oldapi::VmoShape *shape)
    {
        // Only the intermediate access object is released on return; the face keeps the reference
        // that the destructor gives back.
        KxHeld<IKCoreObject> access;
        drawing::IDrawingShape *face = nullptr;
        if (!shape || FAILED(shape->QueryInterface(IID_IKCoreObject, access.outVoid())) || !access ||
            FAILED(access->getCoreObject(IID_IDrawingShape, reinterpret_cast<void **>(&face))))
            return nullptr;
        return face;
    }
    QList<drawing::IDrawingShape *> m_objects;
};

// Takes a shape this module added out of the document again.
void removeAddedShape(oldapi::VmoShape **shape)
{
    // The pointer is cleared at the end, so the caller's out value does not name a deleted shape.
    if (!*shape)
        return;
    (*shape)->Delete();
    (*shape)->Release();
    *shape = nullptr;
}

// The drawing-layer list of a range (one reference), or null.
IKShapeList *shapeListOf(oldapi::VmoShapeRange *range)
{
    KxHeld<IKShapeRangeCore> core;
    IKShapeList *list = nullptr;
    if (!range || FAILED(range->QueryInterface(IID_IKShapeRangeCore, core.outVoid())) || !core ||
        FAILED(core->getShapeList(IID_IKShapeList, reinterpret_cast<void **>(&list))))
        return nullptr;
    return list;
}

void handOutRange(oldapi::VmoShapeRange *range, oldapi::VmoShapeRange **out)
{
    if (!out)
        return;
    // The callers keep the range in a holder that releases it on return, so the receiver needs a
    // reference of its own.
    range->AddRef();
    *out = range;
}

} // namespace

// ---- The fallback mixer ----

HRESULT KxPicturePowerMixer::renderSelection(oldapi::VmoShape *shape, QImage *image, void *, QRectF *rect,
                                             oldapi::VmoShapeRange **range)
{
    // The shape only has to be there: the fallback renders the current selection.
    if (!shape || !image)
        return E_FAIL;
    // The returned range goes straight into the holder without an AddRef, and the holder releases
    // it on every exit.
    KxHeld<oldapi::VmoShapeRange> selected;
    *selected.out() = getSelectionShapeRange();
    KxHeld<IKShapeRangeCore> core;
    if (!selected || FAILED(selected->QueryInterface(IID_IKShapeRangeCore, core.outVoid())) || !core)
        return E_FAIL;
    // The range goes out before the rendering, so a caller that asked for it may have a reference
    // to release even when E_FAIL comes back.
    handOutRange(selected.get(), range);
    KxHeld<IKShapeList> list;
    if (FAILED(core->getShapeList(IID_IKShapeList, list.outVoid())) || !list)
        return E_FAIL;
    if (FAILED(renderShapesToImage(list.get(), 1.0, 1.0, image)))
        return E_FAIL;
    // The rectangle is the image's size in pixels from 0, 0, not the shape's place in the
    // document.
    if (rect)
        *rect = QRectF(0, 0, image->width(), image->height());
    return S_OK;
}

HRESULT KxPicturePowerMixer::renderAtSize(IUnknown *, QSize, QImage *)
{
    return E_FAIL;
}

HRESULT KxPicturePowerMixer::renderShapes(const QList<drawing::IDrawingShape *> *objects, QImage *image,
                                          oldapi::VmoShapeRange **range)
{
    if (!image)
        return E_FAIL;
    KxHeld<oldapi::VmoShapeRange> selected;
    // The fallback renders the single selected shape, whatever the list holds.
    selectionRangeForMixer(nullptr, selected.out(), 1);
    Q_UNUSED(objects)
    KxHeld<IKShapeList> list;
    *list.out() = shapeListOf(selected.get());
    // The list is null when nothing is selected or the selection has no core shape, since
    // selectionRangeForMixer then leaves the range null.
    if (!list)
        return E_FAIL;
    handOutRange(selected.get(), range);
    return renderShapesToImage(list.get(), 1.0, 1.0, image);
}

QString KxPicturePowerMixer::textFor(IUnknown *)
{
    return QString();
}

bool KxPicturePowerMixer::insertPictureShape(oldapi::VmoShapes *shapes, const QImage *image, const QRectF *,
                                             oldapi::VmoShape **shape)
{
    if (!shapes || !image || image->isNull() || !shape)
        return false;
    *shape = nullptr;
    // PNG is lossless and keeps the alpha channel, so transparent parts stay transparent in the
    // inserted picture.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image->save(&buffer, "png", -1))
        return false;
    QTemporaryFile file;
    if (FAILED(writeBase64ToFile(file, QString::fromLatin1(png.toBase64()))))
        return false;
    // Closing lets the host open the file by its name. The file is deleted with the QTemporaryFile
    // object, which must therefore live until setShapePictureFromFile has returned.
    file.close();

    KxHeld<oldapi::VmoShape> selected;
    *selected.out() = getFirstSelectedShape();
    if (!selected)
        return false;
    float left = 0, top = 0, width = 0, height = 0;
    selected->get_Left(&left);
    selected->get_Top(&top);
    selected->get_Width(&width);
    selected->get_Height(&height);
    if (FAILED(shapes->AddShape(khost::codes::ShapeAuto, left, top, width, height, shape)) || !*shape)
        return false;

    drawing::AbstractShape *added = getCoreShapeFromShape(*shape);
    drawing::AbstractShape *origin = getCoreShapeFromShape(selected.get());
    // From here on the new shape is in the document, so each failure has to take it out again
    // before returning false.
    if (!added || !origin || !origin->drawingObject()) {
        removeAddedShape(shape);
        return false;
    }
    // 1000 twips are 50 points: beside the selected shape, not over it.
    added->setBounds(origin->bounds().translated(1000, 1000));
    // The new shape's outline is set to no fill, so that no line frames the picture.
    drawing::Outline outline = added->outline();
    outline.setFill(drawing::Fill(khost::codes::DrawingFillNone));
    added->setOutline(outline);
    if (FAILED(setShapePictureFromFile(added, file.fileName()))) {
        removeAddedShape(shape);
        return false;
    }
    return true;
}

bool KxPicturePowerMixer::mergeMaskPicture(oldapi::VmoShape *shape, oldapi::VmoShape **merged,
                                           const QString &text)
{
    if (!isMaskPicture(shape, text))
        return false;
    IKApplication *app = KxApplication::coreApplication();
    KxHeld<IKView> view;
    KxHeld<oldapi::VmoShapes> shapes;
    if (!app || FAILED(app->get_ActiveView(view.out())) || !view || FAILED(view->get_Shapes(shapes.out())) ||
        !shapes)
        return false;
    QImage image;
    QRectF rect;
    if (FAILED(renderSelection(shape, &image, nullptr, &rect, nullptr)))
        return false;
    return insertPictureShape(shapes.get(), &image, &rect, merged);
}

void KxPicturePowerMixer::selectionRangeForMixer(IUnknown *, oldapi::VmoShapeRange **range, int)
{
    if (!range)
        return;
    *range = nullptr;
    KxHeld<oldapi::VmoShapeRange> selected;
    *selected.out() = getSelectionShapeRange();
    // A selection without a core shape counts as none, and the caller's range stays null.
    if (!getCoreShapeFromRange(selected.get()))
        return;
    handOutRange(selected.get(), range);
}

bool KxPicturePowerMixer::getMixKind(oldapi::VmoShape *, QString *, QString *)
{
    return false;
}

// With the fallback in use, a mask picture is thus recognised only by the group split in
// isMaskPictureShape.
bool KxPicturePowerMixer::isMaskPicture(oldapi::VmoShape *, const QString &)
{
    return false;
}

bool KxPicturePowerMixer::getCurrentShape(oldapi::VmoShape **)
{
    return false;
}

// ---- The functions over the mixer in use ----

IPicturePowerMixer *pictureMixer()
{
    if (!isPresentation()) {
        // The fallback is built on the first call and lives until the program ends, so callers may
        // use the pointer without owning it.
        static KxPicturePowerMixer fallback;
        return &fallback;
    }
    IKApplication *app = KxApplication::coreApplication();
    if (!app)
        return nullptr;
    // The application is held while its provider is asked. The mixer comes back without a
    // reference for the caller and may be null, which each caller tests.
    app->AddRef();
    IKServiceProvider *provider = app->getServiceProvider();
    IPicturePowerMixer *mixer = provider ? provider->pictureMixer() : nullptr;
    app->Release();
    return mixer;
}

bool getShapeMixKind(oldapi::VmoShape *shape, QString *kind, QString *diagramId)
{
    IPicturePowerMixer *mixer = pictureMixer();
    return mixer && mixer->getMixKind(shape, kind, diagramId);
}

bool getMixerCurrentShape(oldapi::VmoShape **shape)
{
    if (!isPresentation())
        return false;
    IPicturePowerMixer *mixer = pictureMixer();
    return mixer && mixer->getCurrentShape(shape);
}

// Accepts either a member of the group or the group itself, and tells the members apart by name
// alone.
HRESULT splitMaskGroup(oldapi::VmoShape *shape, oldapi::VmoShape **picture, oldapi::VmoShape **mask)
{
    if (!shape)
        return E_FAIL;
    KxHeld<oldapi::VmoGroupShapes> members;
    KxHeld<oldapi::VmoShape> group;
    HRESULT hr = shape->get_ParentGroup(group.out());
    if (SUCCEEDED(hr) && group)
        hr = group->get_GroupItems(members.out());
    // Without a parent group's members, the shape may be the group itself, so its own members are
    // tried.
    if (!members)
        hr = shape->get_GroupItems(members.out());
    if (!members)
        return hr;
    long count = 0;
    if (FAILED(members->get_Count(&count)) || count != 2)
        return E_FAIL;
    for (long index = 1; index <= 2; ++index) {
        oldapi::VmoShape *member = nullptr;
        if (FAILED(members->Item(index, &member)) || !member)
            continue;
        BSTR name = nullptr;
        const QString text = SUCCEEDED(member->get_Name(&name)) ? takeBstr(name) : QString();
        const int separator = text.indexOf(QLatin1Char('_'));
        // Only the part before the first underscore counts: "normalMask_3" and "normalMask" are
        // masks, "normalMaskOld_3" is not. A member whose name cannot be read has an empty text
        // and so becomes the picture.
        oldapi::VmoShape **role =
            (separator < 0 ? text : text.left(separator)) == QLatin1String("normalMask") ? mask : picture;
        if (!role) {
            member->Release();
            continue;
        }
        // Two members in one role leave the later one. The earlier reference is given back, which
        // requires the caller's pointers to start as null.
        if (*role)
            (*role)->Release();
        *role = member;
    }
    // S_OK only says that a group of two was found. Two members without the mask name leave `mask`
    // null, so callers test it as well.
    return S_OK;
}

bool isMaskPictureShape(oldapi::VmoShape *shape, const QString &text)
{
    IPicturePowerMixer *mixer = pictureMixer();
    if (!shape || !mixer)
        return false;
    // The mixer is asked first; a shape it does not know still counts when its group has a mask
    // member.
    if (mixer->isMaskPicture(shape, text))
        return true;
    KxHeld<oldapi::VmoShape> picture, mask;
    return SUCCEEDED(splitMaskGroup(shape, picture.out(), mask.out())) && mask;
}

HRESULT mixerRenderAtSize(IUnknown *object, QSize size, QImage *image)
{
    IPicturePowerMixer *mixer = pictureMixer();
    return mixer ? mixer->renderAtSize(object, size, image) : E_FAIL;
}

HRESULT renderMaskPicture(oldapi::VmoShape *shape, QImage *image, void *reserved, QRectF *rect,
                          oldapi::VmoShapeRange **range)
{
    IPicturePowerMixer *mixer = pictureMixer();
    KxHeld<oldapi::VmoShape> picture, mask;
    // A missing picture member is accepted here and goes to the mixer as a null entry, whereas
    // mergeMaskGroupPicture requires both.
    if (SUCCEEDED(splitMaskGroup(shape, picture.out(), mask.out())) && mask) {
        if (!mixer)
            return E_FAIL;
        // The faces must outlive the render call, hence the named object. On this path `rect` and
        // `reserved` are not used, so `rect` keeps the caller's value.
        const KxInternalObjects objects(picture.get(), mask.get());
        return mixer->renderShapes(objects.list(), image, range);
    }
    return mixer ? mixer->renderSelection(shape, image, reserved, rect, range) : E_FAIL;
}

bool mergeMaskGroupPicture(oldapi::VmoShape *shape, oldapi::VmoShape **merged, const QString &text)
{
    if (!merged)
        return false;
    IPicturePowerMixer *mixer = pictureMixer();
    KxHeld<oldapi::VmoShape> picture, mask;
    QImage image;
    bool rendered = false;
    if (mixer && SUCCEEDED(splitMaskGroup(shape, picture.out(), mask.out())) && mask && picture) {
        const KxInternalObjects objects(picture.get(), mask.get());
        rendered = SUCCEEDED(mixer->renderShapes(objects.list(), &image, nullptr));
    }
    // If the group could not be split or rendered, only the presentation app's mixer may still
    // merge the shape in its own way; elsewhere the merge ends here.
    if (!rendered)
        return isPresentation() && mixer && mixer->mergeMaskPicture(shape, merged, text);

    IKApplication *app = KxApplication::coreApplication();
    KxHeld<IKView> view;
    KxHeld<oldapi::VmoShapes> shapes;
    if (!app || FAILED(app->get_ActiveView(view.out())) || !view || FAILED(view->get_Shapes(shapes.out())) ||
        !shapes)
        return false;
    const QRectF rect(0, 0, image.width(), image.height());
    *merged = nullptr;
    // Both the result and the pointer are tested, because the shape is used right below.
    if (!mixer->insertPictureShape(shapes.get(), &image, &rect, merged) || !*merged)
        return false;
    // The new picture takes the size its picture reports and the picture member's place.
    KxHeld<IKCoreObject> access;
    // The size is read from the new shape and the position from the old picture member, which
    // replaces wherever the mixer first put it. If any of these calls fails, the new shape is
    // removed rather than left misplaced in the document.
    float width = 0, height = 0, left = 0, top = 0;
    if (FAILED((*merged)->QueryInterface(IID_IKCoreObject, access.outVoid())) || !access ||
        FAILED(access->get_PictureSize(&width, &height)) || FAILED((*merged)->put_Width(width)) ||
        FAILED((*merged)->put_Height(height)) || FAILED(picture->get_Left(&left)) ||
        FAILED(picture->get_Top(&top)) || FAILED((*merged)->put_Left(left)) ||
        FAILED((*merged)->put_Top(top))) {
        removeAddedShape(merged);
        return false;
    }
    return true;
}

// A closed file is opened here and left open, so the caller closes it. The bytes go to the file's
// current position.
HRESULT writeBase64ToFile(QFileDevice &file, const QString &base64)
{
    if (!file.isOpen() && !file.open(QIODevice::ReadWrite))
        return E_FAIL;
    const QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
    // A short write counts as a failure, so a truncated picture is not passed on.
    if (file.write(bytes) != bytes.size())
        return E_FAIL;
    // Written bytes may still sit in the buffer, and a full disk can show only when they are
    // flushed.
    return file.flush() ? S_OK : E_FAIL;
}

HRESULT setShapePictureFromFile(drawing::AbstractShape *shape, const QString &path, IUnknown **object)
{
    if (!shape)
        return E_FAIL;
    KxHeld<IKCoreObject> access;
    if (FAILED(shape->QueryInterface(IID_IKCoreObject, access.outVoid())) || !access)
        return E_FAIL;
    const KxBstr file(path);
    const HRESULT hr = access->putPictureFromFile(file.get());
    if (FAILED(hr))
        return hr;
    // The object-model face is an extra for the caller, who gets a reference to release. Its
    // result is not looked at: the return value speaks only for the picture.
    if (object)
        shape->QueryInterface(IID_VmoShape, reinterpret_cast<void **>(object));
    return hr;
}
