/*
 * Reduces the selection to a single feature type with a shape id, and turns such a type into the
 * names a page works with. getSelectionShapeSupportInfo finds the shape to examine and
 * detectSelectionFeature runs ordered rules over it, calling textFeatureType when a text-like
 * shape or group is left. The naming functions need just the type number, not the selection.
 * Several rules ask for the current selection instead of using the range passed in, so the given
 * window is expected to be the one holding that selection. Failed host calls end in a fallback
 * value, not in an error.
 */
#include "kxfabrofeatureparam.h"

#include "kpicturemaskhelper.h"
#include "kshapetoiconrules.h"
#include "kxapphelpers.h"
#include "kxfabrocore.h"
#include "kxpicturepowermixer.h"
#include "kxselectionaccess.h"
#include "kxshapeaccess.h"
#include "kxshapetag.h"

#include <kdrawing.h>
#include <kfabrocore.h>
#include <kpicturemixer.h>
#include <kxapplication.h>
#include <kxdocumentcodes.h>
#include <kxdocumentfaces.h>
#include <vmoshapes.h>

#include <QHash>
#include <QImage>
#include <QJsonDocument>

namespace {

namespace codes = khost::codes;

// The array order is the order in which the page sees the names.
const char *const kPictureNames[] = {"pictures",       "pictureframe", "picturemask",
                                     "placingpicture", "creativecrop", "partialzoom"};
// The text kinds in the order their names are offered, with the tag keys that name them.
const std::pair<const char *, int> kTextKinds[] = {{"font", FeatureFont},
                                                   {"bullet", FeatureBullet},
                                                   {"wordart", FeatureWordArt},
                                                   {"textbox", FeatureTextBox}};

QJsonArray names(std::initializer_list<const char *> list)
{
    QJsonArray array;
    for (const char *name : list)
        array.append(QLatin1String(name));
    return array;
}

QJsonArray pictureNames()
{
    QJsonArray array;
    for (const char *name : kPictureNames)
        array.append(QLatin1String(name));
    return array;
}

// A null shape or a failed query gives ShapeTypeUnknown, whatever the call may have written to the
// variable, so callers can compare the result without a separate error check.
long shapeType(oldapi::VmoShape *shape)
{
    long type = codes::ShapeTypeUnknown;
    if (!shape || FAILED(shape->get_Type(&type)))
        return codes::ShapeTypeUnknown;
    return type;
}

// Used twice: detectSelectionFeature sends these types to textFeatureType, which in turn measures
// font size and paragraphs for these alone. A group also gets there but is not measured.
bool isMeasuredTextType(long type)
{
    return type == codes::ShapeTextBox || type == codes::ShapeTextEffect || type == codes::ShapeAuto;
}

// Whether the host's diagram service places the shape in a diagram; false
// when the application, provider, service or the shape's internal object is missing.
bool isShapeInDiagram(oldapi::VmoShape *shape)
{
    IKApplication *application = KxApplication::coreApplication();
    IKServiceProvider *provider = application ? application->getServiceProvider() : nullptr;
    IKDiagramService *service = provider ? provider->diagramService() : nullptr;
    drawing::AbstractShape *core = nullptr;
    if (!service || FAILED(queryCoreShape(shape, &core)) || !core)
        return false;
    return service->isShapeInDiagram(static_cast<drawing::IDrawingShape *>(core));
}

// Looks up the single selected shape itself instead of taking the examined one, so it has a
// reference of its own to give back.
bool isSelectedChart()
{
    oldapi::VmoShape *single = nullptr;
    if (FAILED(getSingleShape(getCurrentSelection(), &single)))
        return false;
    drawing::AbstractShape *core = nullptr;
    const bool chart =
        SUCCEEDED(queryCoreShape(single, &core)) && core && (isChartShape(core) || isDsChartShape(core));
    // Released after both chart tests, because core was obtained from this shape and is used by
    // them.
    single->Release();
    return chart;
}

// Two group items, one of them a mask (item 1 asked first).
bool isPictureWithMaskGroup(oldapi::VmoShapeRange *range)
{
    KxHeld<oldapi::VmoGroupShapes> items;
    long count = 0;
    // The count must be exactly 2: a group of three with a mask in it is not a masked picture. A
    // failing GroupItems call, as for a shape that is no group, also ends here with false.
    if (!range || FAILED(range->get_GroupItems(items.out())) || !items || FAILED(items->get_Count(&count)) ||
        count != 2)
        return false;
    for (long i = 1; i <= 2; ++i) {
        KxHeld<oldapi::VmoShape> item;
        if (SUCCEEDED(items->Item(i, item.out())) && item && isPictureMaskShape(item.get()))
            return true;
    }
    return false;
}

KxFabroFeatureParam record(int type, int shapeId, int count, const QString &diagramId = QString())
{
    KxFabroFeatureParam param;
    param.type = type;
    param.shapeId = shapeId;
    param.shapeCount = count;
    param.diagramId = diagramId;
    return param;
}

// The rules, first decision wins.
KxFabroFeatureParam detectSelectionFeature(oldapi::VmoShape *shape, int count, oldapi::VmoShapeRange *range,
                                           KxMainWindow *window)
{
    // The count is kept although there is no shape, so the caller still learns how many are
    // selected.
    if (!shape)
        return record(FeatureNone, 0, count);
    long id = 0;
    if (FAILED(shape->get_Id(&id)))
        return KxFabroFeatureParam();
    const int shapeId = static_cast<int>(id);

    QString kind;
    QString diagramId;
    // Asked before the count rules, so a mixed shape decides the answer even when it is the first
    // of several selected. These are also the results that carry a diagram id.
    if (getShapeMixKind(shape, &kind, &diagramId)) {
        auto is = [&kind](const char *name) {
            return kind.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
        };
        if (is("placingPicture"))
            return record(FeaturePlacingPicture, shapeId, count, diagramId);
        if (is("creativeCrop"))
            return record(FeatureCreativeCrop, shapeId, count, diagramId);
        if (is("partialZoom"))
            return record(FeaturePartialZoom, shapeId, count, diagramId);
        // The mixer's answer for these holds no shape: the examined shape's id stands for it.
        if (is("normal") || is("timeline") || is("stripeEnum"))
            return record(FeatureRelatedDiagram, shapeId, count, diagramId);
        // A kind not listed above ends the search here; the shape is not tried as a picture, text
        // or chart, and its diagram id is left out.
        return record(FeatureNone, shapeId, count);
    }

    // The order below matters because a shape can satisfy several tests. The cheap type checks
    // come first, the text kinds last, so a text box that holds a picture fill is reported as a
    // picture and not as text.
    if (count == 1) {
        const long type = shapeType(shape);
        if (type == codes::ShapePicture) {
            // A size class other than 0 makes the picture an icon, before its image properties are
            // looked at.
            if (getSelectionPictureSizeClass() != 0)
                return record(FeatureIcon, shapeId, count);
            return record(selectedPictureHasImageProperties() ? FeaturePictureFrame : FeaturePicture, shapeId,
                          count);
        }
        if (type == codes::ShapeTable)
            return record(FeatureTable, shapeId, count);
        if (type == codes::ShapeVector)
            return record(FeatureIcon, shapeId, count);
        if (KShapeToIconRules::checkRules(range))
            return record(FeatureIcon, shapeId, count);
        if (isSelectionPictureFillShape(window))
            return record(FeaturePicture, shapeId, count);
        if (isTextSelection())
            return record(FeatureTextSelection, shapeId, count);
        if (isSelectedChart())
            return record(FeatureChart, shapeId, count);
        if (isPictureMaskShape(shape))
            return record(FeatureMask, shapeId, count);
        // Here the shape id and count are reported as 0, unlike the related-diagram result of the
        // mixer, which keeps both.
        if (isShapeInDiagram(shape))
            return record(FeatureRelatedDiagram, 0, 0);
        if (isPictureWithMaskGroup(range))
            return record(FeaturePictureMask, shapeId, count);
        // Reached when no earlier rule applied. textFeatureType settles on one of the text kinds
        // or plain FeatureText, so this branch does not return FeatureNone.
        if (shapeType(shape) == codes::ShapeGroup || isMeasuredTextType(shapeType(shape)))
            return record(textFeatureType(shape), shapeId, count);
        return record(FeatureNone, shapeId, count);
    }
    if (count == 2) {
        bool hasMask = false;
        // The range can be used without a null check: the caller's count stays 0 when there is no
        // range, so a count of 2 implies one. Item indexes start at 1.
        for (long i = 1; i <= 2; ++i) {
            KxHeld<oldapi::VmoShape> item;
            if (SUCCEEDED(range->Item(i, item.out())) && item && isPictureMaskShape(item.get()))
                hasMask = true;
        }
        return record(hasMask ? FeaturePictureMask : FeatureNone, shapeId, count);
    }
    // Covers three or more shapes, and a count of 0, which occurs when the shape came from the
    // mixer without a selection range and has no mix kind.
    return record(FeatureNone, shapeId, count);
}

} // namespace

KxFabroFeatureParam getSelectionShapeSupportInfo(KxMainWindow *window)
{
    if (!window)
        return KxFabroFeatureParam();
    KxHeld<oldapi::VmoShapeRange> range;
    // The outcome of this call is judged by whether range was filled in, tested below.
    getWindowSelectionRange(window, range.out());
    KxHeld<oldapi::VmoShape> shape;
    long count = 0;
    if (range) {
        if (FAILED(range->get_Count(&count)))
            count = 0;
        // No shapes counted, or the count failed: a text selection can still be reported, with id
        // 0 and count 0.
        if (count == 0)
            return record(isTextSelection() ? FeatureTextSelection : FeatureNone, 0, 0);
        // A failed lookup leaves the shape null, which detectSelectionFeature turns into
        // FeatureNone with id 0 and the real count. With several shapes selected, the first one
        // supplies the reported id.
        if (FAILED(range->Item(1, shape.out())))
            *shape.out() = nullptr;
    } else if (!getMixerCurrentShape(shape.out())) {
        *shape.out() = nullptr;
    }
    // In the mixer case count is still 0 here, so just the mix kind rules can give a feature.
    return detectSelectionFeature(shape.get(), static_cast<int>(count), range.get(), window);
}

// Types without a case, such as FeatureChart, FeatureMask and FeatureTextSelection, give an empty
// string. The names are matched as text by the page, so "pictures" and "icons" must keep their
// plural while "table" and "font" stay singular.
QString featureTypeToResType(int type)
{
    switch (type) {
    case FeaturePicture:
        return QStringLiteral("pictures");
    case FeaturePictureFrame:
        return QStringLiteral("pictureframe");
    case FeaturePictureMask:
        return QStringLiteral("picturemask");
    case FeaturePlacingPicture:
        return QStringLiteral("placingpicture");
    case FeatureCreativeCrop:
        return QStringLiteral("creativecrop");
    case FeaturePartialZoom:
        return QStringLiteral("partialzoom");
    case FeatureTable:
        return QStringLiteral("table");
    case FeatureIcon:
        return QStringLiteral("icons");
    case FeatureFont:
        return QStringLiteral("font");
    case FeatureTextBox:
        return QStringLiteral("textbox");
    case FeatureWordArt:
        return QStringLiteral("wordart");
    case FeatureBullet:
        return QStringLiteral("bullet");
    case FeatureRelatedDiagram:
        return QStringLiteral("relateddiagram");
    default:
        return QString();
    }
}

QJsonArray staticFeatureList(int type)
{
    // Built once, on the first call, and only read afterwards. A new feature type needs an entry
    // here to offer more than the text names.
    static const QHash<int, QJsonArray> table = [] {
        QHash<int, QJsonArray> entries;
        for (KxFabroFeatureType pictureType :
             {FeaturePicture, FeaturePictureFrame, FeaturePictureMask, FeaturePlacingPicture})
            entries.insert(pictureType, pictureNames());
        entries.insert(FeatureCreativeCrop, names({"pictures", "creativecrop", "partialzoom"}));
        entries.insert(FeaturePartialZoom, names({"partialzoom"}));
        for (int emptyType : {static_cast<int>(FeatureNone), static_cast<int>(FeatureMask), 8})
            entries.insert(emptyType, QJsonArray());
        return entries;
    }();
    // A type without an entry gives an empty array, the same answer as the types listed with one.
    return table.value(type);
}

QJsonArray textFeatureList(int type)
{
    QJsonArray array;
    // Text names are offered for FeatureNone and for the types from FeatureText to FeatureBullet.
    // The test relies on the numeric order of the enumerators: a text type placed outside that
    // span would get no names.
    if (type != FeatureNone && (type < FeatureText || type > FeatureBullet))
        return array;
    fabro::KxFabroCore *core = fabro::KxFabroCore::instance();
    if (!core)
        return array;
    // Availability is asked anew on each call, so the list can differ between two calls for the
    // same type. A kind the core library has no feature for is left out.
    for (const auto &kind : kTextKinds) {
        KFabroCoreFeature *feature =
            core->resourceFeature(fabro::resourceTypeFromName(QLatin1String(kind.first)));
        if (feature && feature->isAvailable(0))
            array.append(QLatin1String(kind.first));
    }
    return array;
}

// Fixed names come first, then the available text names. For FeatureNone the fixed list is empty,
// so with font and bullet available the result is ["font","bullet"]; with none available it is [].
QString collectFabroFeatures(int type)
{
    QJsonArray array = staticFeatureList(type);
    for (const QJsonValue &name : textFeatureList(type))
        array.append(name);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// A shape without an internal object gives an empty tag, which textFeatureType treats like a tag
// that names no kind.
QJsonObject readShapeTagObject(oldapi::VmoShape *shape)
{
    drawing::AbstractShape *core = getCoreShapeFromShape(shape);
    if (!core)
        return QJsonObject();
    return decodeShapeTag(core->description());
}

// The tag decides when it names exactly one text kind; otherwise the kind is guessed from the font
// size, the paragraph count and the running application. FeatureTextBox can come only from the
// tag, since no measured case returns it.
int textFeatureType(oldapi::VmoShape *shape)
{
    if (!shape)
        return FeatureText;
    const QJsonObject tag = readShapeTagObject(shape);
    int found = 0;
    int kindOfTag = FeatureText;
    for (const auto &kind : kTextKinds) {
        if (tag.contains(QLatin1String(kind.first))) {
            ++found;
            kindOfTag = kind.second;
        }
    }
    // With two names, say "font" and "textbox", the tag is ambiguous and is ignored just as one
    // with none.
    if (found == 1)
        return kindOfTag;
    if (!isMeasuredTextType(shapeType(shape)))
        return FeatureText;
    // Both readers take over a reference each.
    shape->AddRef();
    const int fontSize = getShapeTextFontSize(shape);
    shape->AddRef();
    // Measured before the application is known; the isQirApp branch below does not use it.
    const int paragraphs = getShapeTextParagraphCount(shape);
    int largeFont = 0;
    if (isVypApp())
        largeFont = 48;
    else if (isZolqApp())
        largeFont = 22;
    else if (isQirApp())
        return fontSize < 22 ? FeatureBullet : FeatureWordArt;
    else
        return FeatureText;
    // Several paragraphs win over the size. With one paragraph or none, the limit itself counts as
    // large: under isVypApp 47 gives FeatureFont and 48 gives FeatureWordArt.
    if (paragraphs > 1)
        return FeatureBullet;
    return fontSize < largeFont ? FeatureFont : FeatureWordArt;
}

bool isTextSelection()
{
    oldapi::VmoSelection *current = getCurrentSelection();
    KxHeld<oldapi::VmoSelection> selection;
    long type = 0;
    if (!current || FAILED(current->QueryInterface(IID_VmoSelectionType, selection.outVoid())) ||
        !selection || FAILED(selection->get_Type(&type)))
        return false;
    // Made unsigned so that the shift below brings in zeros and no copies of a sign bit.
    const unsigned code = static_cast<unsigned>(type);
    // Three parts of one code are tested: the kind in the upper bits, the text flag, and the low
    // 16 bits, which must differ from the text frame detail. That last test excludes a code that
    // would pass the first two.
    return (code >> codes::SelectionKindShift) == codes::SelectionKindText &&
           (code & codes::SelectionTextFlag) != 0 && (code & 0xFFFFu) != codes::SelectionTextFrameDetail;
}

// Tells FeaturePictureFrame from FeaturePicture for a selected picture. A failure at any step
// gives false, so such a picture is reported as a plain one.
bool selectedPictureHasImageProperties()
{
    KxHeld<oldapi::VmoShapeRange> range;
    *range.out() = getSelectionShapeRange();
    KxHeld<IKSelectionPicture> picture;
    QImage image;
    // The image is fetched just to learn that the selection really yields a picture; its pixels
    // are not used.
    if (!range || FAILED(range->QueryInterface(IID_IKSelectionPicture, picture.outVoid())) || !picture ||
        FAILED(picture->getPicture(&image)) || image.isNull())
        return false;
    long count = 0;
    KxHeld<oldapi::VmoShape> last;
    drawing::AbstractShape *core = nullptr;
    // The count serves as the index of the last item, since items are numbered from 1. The caller
    // comes here with one shape selected, where last and first are the same.
    if (FAILED(range->get_Count(&count)) || FAILED(range->Item(count, last.out())) || !last ||
        FAILED(queryCoreShape(last.get(), &core)) || !core)
        return false;
    // The picture fill: a blip fill whose picture was adjusted.
    const drawing::Fill fill = core->fill();
    // The order of the tests matters: the type is read from a fill that is not null, and the blip
    // from a fill of the blip type.
    return !fill.isNull() && fill.type() == codes::DrawingFillBlip && fill.blip().hasImageProperties();
}
