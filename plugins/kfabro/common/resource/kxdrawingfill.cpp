/*
 * Reads small DrawingML fills, sets them on shapes through the host's object model, and finds the
 * picture and mask behind the current selection. A fill goes from file bytes to an XML root to a
 * colour or gradient, and reaches the shape only once it has parsed to a non-null fill. The
 * selection readers walk from a context object's window to its view, selection and range, then
 * into a group of two. What they find is rendered from its own image layer, or by the mixer when
 * it is itself a mask shape.
 */
#include "kxdrawingfill.h"

#include "kpicturemaskhelper.h"
#include "kxpicturepowermixer.h"
#include "kxselectionaccess.h"
#include "kxshapeaccess.h"

#include <kdrawing.h>
#include <kformattransguard.h>
#include <kpt.h>
#include <kxapplication.h>
#include <vmoshapes.h>

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

namespace {

struct TransformName
{
    const char *name;
    drawing::TransformOperation operation;
};

// An element outside this table, such as "a:hueMod", is skipped and the colour keeps its other
// transforms.
const TransformName kTransforms[] = {
    {"a:alpha", drawing::TransformAlpha},   {"a:lumMod", drawing::TransformLumMod},
    {"a:lumOff", drawing::TransformLumOff}, {"a:tint", drawing::TransformTint},
    {"a:satMod", drawing::TransformSatMod}, {"a:shade", drawing::TransformShade},
};

// A DrawingML amount: base 10, 0 when it is no number.
double amountOf(const QDomElement &element, const char *attribute)
{
    // "50000" gives 0.5 and "-25000" gives -0.25; a percent text such as "50%" is no whole number
    // and gives 0. The divisor is a double, so the fraction survives.
    return element.attribute(QLatin1String(attribute)).toInt() / 100000.0;
}

// The colour of a fill or a stop: its first "a:schemeClr", else its first "a:srgbClr".
drawing::Color childColor(const QDomElement &parent)
{
    drawing::Color color = parseDrawingColor(parent.firstChildElement(QStringLiteral("a:schemeClr")));
    // This also covers a scheme element that is there but yields no valid colour.
    if (!color.isValid())
        color = parseDrawingColor(parent.firstChildElement(QStringLiteral("a:srgbClr")));
    return color;
}

QString changeMaskName()
{
    // The translation is looked up by context and source text together, so changing either one
    // loses the translated step name.
    return QCoreApplication::translate("KPictureMaskHelper", "change mask");
}

} // namespace

drawing::Color parseDrawingColor(const QDomElement &element)
{
    // childColor passes on what firstChildElement found, so a missing element arrives here as null
    // and must give a colour that isValid() rejects.
    if (element.isNull())
        return drawing::Color();
    const QString tag = element.tagName();
    const QString value = element.attribute(QStringLiteral("val"));
    drawing::Color color;
    // Unknown scheme and preset names fall back to the None entries. Every other tag is read as
    // RGB hex: "FF8000" gives 0xFF8000, and a missing or unreadable value gives 0.
    if (tag == QLatin1String("a:schemeClr"))
        color = drawing::Color::fromScheme(drawing::shmClrMap().value(value, drawing::SchemeNone));
    else if (tag == QLatin1String("a:prstClr"))
        color = drawing::Color::fromPreset(drawing::prstClrMap().value(value, drawing::PresetNone));
    else
        color = drawing::Color::fromRgb(value.toUInt(nullptr, 16));
    // Transforms are added in document order, because the order changes the result: a luminance of
    // 0.5 times 0.75 plus 0.25 is 0.625, while adding first gives 0.5625.
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        for (const TransformName &transform : kTransforms) {
            if (child.nodeName() == QLatin1String(transform.name)) {
                color.addTransform(transform.operation, amountOf(child, "val"));
                break;
            }
        }
    }
    return color;
}

drawing::Fill parseGradientFill(const QDomElement &element)
{
    if (element.isNull())
        return drawing::Fill();
    drawing::Fill fill(khost::codes::DrawingFillGradient);
    const QDomElement stops = element.firstChildElement(QStringLiteral("a:gsLst"));
    if (!stops.isNull()) {
        QVector<drawing::GradientStop> collected;
        // Comments between the stops are nodes too, hence the element test. Each child element
        // counts as a stop, whatever its name.
        for (QDomNode node = stops.firstChild(); !node.isNull(); node = node.nextSibling()) {
            if (!node.isElement())
                continue;
            const QDomElement stop = node.toElement();
            // A stop with pos "50000" lands at 0.5. One without a readable colour keeps its
            // position and carries an invalid colour.
            collected.append({amountOf(stop, "pos"), childColor(stop)});
        }
        fill.setStops(collected);
    }
    const QDomElement linear = element.firstChildElement(QStringLiteral("a:lin"));
    if (!linear.isNull()) {
        fill.setShadeType(0);
        // The attribute is tested first so that a missing angle leaves the fill's own default
        // instead of setting 0. The number is passed on unconverted, in DrawingML's 60000ths of a
        // degree: 5400000 is 90 degrees.
        if (linear.hasAttribute(QStringLiteral("ang")))
            fill.setLinearAngle(linear.attribute(QStringLiteral("ang")).toInt());
        if (linear.hasAttribute(QStringLiteral("scaled")))
            fill.setAngleScaled(linear.attribute(QStringLiteral("scaled")).toInt() != 0);
    }
    return fill;
}

bool parseDrawingFillXml(const QString &xml, drawing::Fill &fill)
{
    QDomDocument document;
    // With namespace processing off, names stay as written, prefix included, which the comparisons
    // below depend on.
    if (!document.setContent(xml, false))
        return false;
    const QDomElement root = document.documentElement();
    if (root.isNull())
        return false;
    if (root.tagName() == QLatin1String("a:gradFill")) {
        fill = parseGradientFill(root);
    } else if (root.tagName() == QLatin1String("a:solidFill")) {
        drawing::Fill solid(khost::codes::DrawingFillSolid);
        const drawing::Color color = childColor(root);
        // An unreadable colour still gives a solid fill, with the colour it was constructed with.
        if (color.isValid())
            solid.setColor(color);
        fill = solid;
    }
    // A well-formed document with another root also ends here, with `fill` untouched.
    // applyMaskFillFile starts from a null fill and so still rejects such a file through isNull().
    return true;
}

// The file is checked and parsed before the shape is looked at, so a bad file is reported even
// when no shape was given, and the document is not touched until the fill is known to be usable.
int applyMaskFillFile(oldapi::VmoShape *shape, const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return MaskFileMissing;
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return MaskFileUnreadable;
    // A fill is a few hundred bytes: anything past the bound is no mask resource.
    const QByteArray bytes = file.read(kMaxMaskFillBytes + 1);
    drawing::Fill fill;
    // The one byte read past the bound reveals an oversized file without loading it: 4194304 bytes
    // pass this test, 4194305 do not.
    if (bytes.size() > kMaxMaskFillBytes || !parseDrawingFillXml(QString::fromUtf8(bytes), fill) ||
        fill.isNull())
        return MaskFileInvalid;
    if (!shape)
        return MaskNoShapeGiven;
    KxHeld<oldapi::VmoFillFormat> format;
    KxHeld<IKDrawingFill> drawingFill;
    if (FAILED(shape->get_Fill(format.out())) || !format ||
        FAILED(format->QueryInterface(IID_IKDrawingFill, drawingFill.outVoid())) || !drawingFill)
        return MaskFillNotSet;

    KFormatTransGuard guard(KxApplication::coreApplication(), changeMaskName(), false);
    KFormatStaticTransGuard *staticGuard = KFormatStaticTransGuard::instance();
    // When an outer step is already active, the change joins it and only renames it. The local
    // guard is then neither started nor committed, so no second undo entry appears and the commit
    // stays with the outer step's owner.
    const bool joined = staticGuard->isActive();
    if (joined)
        staticGuard->setStepName(changeMaskName());
    else
        guard.start();
    // A failed set leaves the guard uncommitted: it rolls back whatever the set began.
    if (FAILED(drawingFill->setDrawingFill(fill)))
        return MaskFillNotSet;
    if (!joined)
        guard.commit();
    return MaskApplied;
}

void copyShapeBounds(oldapi::VmoShape *target, oldapi::VmoShape *source)
{
    if (!target || !source)
        return;
    float left = 0, top = 0, width = 0, height = 0;
    // A position that cannot be read counts as 0 and is still copied. A width or height that
    // cannot be read also becomes 0, but that stops the copy at the size test, before anything is
    // written to the target.
    if (FAILED(source->get_Left(&left)))
        left = 0;
    if (FAILED(source->get_Top(&top)))
        top = 0;
    if (FAILED(source->get_Width(&width)))
        width = 0;
    if (FAILED(source->get_Height(&height)))
        height = 0;
    if (width <= 0 || height <= 0)
        return;
    target->put_Left(left);
    target->put_Top(top);
    target->put_Width(width);
    target->put_Height(height);
}

oldapi::VmoSelection *getMainWindowSelection(QObject *context)
{
    KxMainWindow *window = KxApplication::findRelativeMainWindowX(context);
    IKMainWindow *coreWindow = window ? window->coreWindow() : nullptr;
    KxHeld<IKView> view;
    oldapi::VmoSelection *selection = nullptr;
    if (!coreWindow || FAILED(coreWindow->get_ActiveView(view.out())) || !view ||
        FAILED(view->get_Selection(&selection)) || !selection)
        return nullptr;
    // The view keeps its selection: the caller takes no reference.
    selection->Release();
    return selection;
}

HRESULT getSelectedMaskGroupShapes(QObject *context, oldapi::VmoShape **picture, oldapi::VmoShape **mask)
{
    oldapi::VmoSelection *selection = getMainWindowSelection(context);
    KxHeld<oldapi::VmoShapeRange> range;
    long count = 0;
    // Exactly one shape must be selected: a picture and its mask selected side by side without
    // being grouped count as 2 and fail.
    if (!selection || FAILED(selection->get_ShapeRange(range.out())) || !range ||
        FAILED(range->get_Count(&count)) || count != 1)
        return E_FAIL;
    KxHeld<oldapi::VmoGroupShapes> members;
    long memberCount = 0;
    if (FAILED(range->get_GroupItems(members.out())) || !members ||
        FAILED(members->get_Count(&memberCount))) {
        // A shape that is no group goes out in the picture role without a check that it is a
        // picture. S_OK is returned even if Item fails, so callers must test `picture` as well as
        // the result.
        if (picture)
            range->Item(1, picture);
        return S_OK;
    }
    // A group of any other size is not split into roles; its first member stands for the picture.
    if (memberCount != 2) {
        if (picture)
            members->Item(1, picture);
        return S_OK;
    }
    for (long index = 1; index <= 2; ++index) {
        oldapi::VmoShape *member = nullptr;
        if (FAILED(members->Item(index, &member)) || !member)
            continue;
        oldapi::VmoShape **role = isPictureMaskShape(member) ? mask : picture;
        // The caller did not ask for this role, so the reference that Item gave must be released
        // here.
        if (!role) {
            member->Release();
            continue;
        }
        // When both members fall into the same role, the second replaces the first, whose
        // reference is given back. The old value is read here, so callers must pass pointers that
        // start as null.
        if (*role)
            (*role)->Release();
        *role = member;
    }
    return S_OK;
}

bool getShapePictureImage(drawing::AbstractShape *shape, kpt::VariantImage *image)
{
    if (!shape)
        return false;
    drawing::PictureLayer layer;
    if (shape->fill().type() != khost::codes::DrawingFillBlip) {
        layer = shape->picture();
    } else {
        // A picture fill counts only as a texture of the object model's fill.
        KxHeld<oldapi::VmoShape> face;
        KxHeld<oldapi::VmoFillFormat> format;
        long type = -2;
        if (SUCCEEDED(shape->QueryInterface(IID_VmoShape, face.outVoid())) && face &&
            SUCCEEDED(face->get_Fill(format.out())) && format && SUCCEEDED(format->get_Type(&type)) &&
            type == khost::codes::ObjectFillTextured)
            layer = shape->fill().blip().imageLayer();
    }
    // The layer also stays empty for a picture fill that the object model does not report as
    // textured. `image` is then left alone.
    if (layer.isNull())
        return false;
    // Passing null turns the call into a plain test for a picture.
    if (image)
        *image = kpt::VariantImage(layer.image());
    return true;
}

HRESULT renderShapePicture(drawing::AbstractShape *shape, QImage &image)
{
    kpt::VariantImage picture;
    if (!getShapePictureImage(shape, &picture))
        return E_FAIL;
    // The raster is checked in a local first, so the caller's image keeps its content when
    // rendering fails.
    const QImage raster = picture.generateRasterImage();
    if (raster.isNull())
        return E_FAIL;
    image = raster;
    return S_OK;
}

bool getMaskedSelectionPictureImage(QObject *context, QImage &image)
{
    KxHeld<oldapi::VmoShape> picture, mask;
    if (FAILED(getSelectedMaskGroupShapes(context, picture.out(), mask.out())) || !picture)
        return false;
    // A single selected shape arrives in the picture role even when it is a mask. It is rendered
    // through the mixer, and only if it belongs to a mask picture.
    if (isPictureMaskShape(picture.get())) {
        if (!isMaskPictureShape(picture.get(), QString()))
            return false;
        return SUCCEEDED(renderMaskPicture(picture.get(), &image, nullptr, nullptr, nullptr));
    }
    drawing::AbstractShape *core = nullptr;
    return SUCCEEDED(queryCoreShape(picture.get(), &core)) && SUCCEEDED(renderShapePicture(core, image));
}

void getSelectionPictureImage(QWidget *context, QImage &image)
{
    if (getMaskedSelectionPictureImage(context, image))
        return;
    KxHeld<oldapi::VmoShape> shape;
    // The mixer's current shape is asked for only when no single shape is selected; outside the
    // presentation app that call answers false.
    if (!getSingleSelectedShape(shape.out(), nullptr) && !getMixerCurrentShape(shape.out()))
        return;
    // Other shapes are passed over, so `image` stays as the caller gave it.
    if (shape && isMaskPictureShape(shape.get(), QString()))
        renderMaskPicture(shape.get(), &image, nullptr, nullptr, nullptr);
}
