// The core application's service provider: the presentation application's
// picture mixer and the diagram service (kpicturemixer.h).
#include <khost/control/document.h>
#include <kpicturemixer.h>
#include <kxapplication.h>
#include <kxdocument.h>

#include "kxstandin.h"

#include <QCoreApplication>
#include <QPointer>

#include <cmath>

namespace {

// The model's painting: twips at 96 pixels per inch.
QSize pixelSizeOf(const QRectF &twips)
{
    // At 1440 twips and 96 pixels to the inch, 100 twips come to 6.67 pixels and are rounded up to
    // 7, so a partly covered pixel is kept. The floor of 1 gives a line without height, or empty
    // bounds, an image that still has pixels.
    return QSize(qMax(1, static_cast<int>(std::ceil(twips.width() * 96.0 / 1440.0))),
                 qMax(1, static_cast<int>(std::ceil(twips.height() * 96.0 / 1440.0))));
}

QRectF twipsOf(const KxShapePtr &node)
{
    // The node's geometry is kept in points, while the painting works in twips, so position and
    // size are both scaled.
    const double k = khost::codes::TwipsPerPoint;
    return QRectF(node->geometry.left() * k, node->geometry.top() * k, node->geometry.width() * k,
                  node->geometry.height() * k);
}

QImage render(const QList<KxShapePtr> &nodes)
{
    // The null start is replaced by the first node's rectangle, and later ones widen it to the
    // smallest rectangle round them all. An empty list leaves it null, which pixelSizeOf turns
    // into a size of 1 by 1.
    QRectF bounds;
    for (const KxShapePtr &node : nodes)
        bounds = bounds.isNull() ? twipsOf(node) : bounds.united(twipsOf(node));
    return khost::control::paintShapes(nodes, bounds, pixelSizeOf(bounds));
}

struct MixerState
{
    // The shared pointer keeps the node alive by itself, while the document pointer below turns
    // null when the document is destroyed.
    KxShapePtr currentShape;
    QPointer<KxDocument> currentDocument;
    bool mixerAvailable = true;
    bool providerAvailable = true;
};

// One state, built on first use, serves the mixer, the provider and the control functions at the
// end.
MixerState &state()
{
    static MixerState mixerState;
    return mixerState;
}

class StandInPictureMixer final : public IPicturePowerMixer
{
public:
    // The rectangle handed back is in pixels of the new image with its origin at 0, 0, not the
    // shape's place on the page. Rectangle and range are optional, and on an error neither they
    // nor the image are touched.
    HRESULT renderSelection(oldapi::VmoShape *shape, QImage *image, void *, QRectF *rect,
                            oldapi::VmoShapeRange **range) override
    {
        const KxShapePtr node = khost::detail::shapeNodeOf(shape);
        if (!image)
            return E_POINTER;
        if (!node)
            return E_INVALIDARG;
        *image = render({node});
        if (rect)
            *rect = QRectF(0, 0, image->width(), image->height());
        if (range)
            *range = khost::detail::createRangeObject({node}, khost::detail::shapeDocumentOf(shape));
        return S_OK;
    }

    // Paints the whole current page, not a single shape: the source is the full page in twips and
    // the target is the size asked for. A size with a zero or negative side is refused.
    HRESULT renderAtSize(IUnknown *object, QSize size, QImage *image) override
    {
        KxDocument *document = khost::detail::documentOf(object);
        if (!image)
            return E_POINTER;
        if (!document || size.isEmpty())
            return E_INVALIDARG;
        *image = khost::control::paintShapes(document->shapes(document->currentPage()),
                                             QRectF(QPointF(0, 0), document->pageSizeTwips()), size);
        return S_OK;
    }

    HRESULT renderShapes(const QList<drawing::IDrawingShape *> *objects, QImage *image,
                         oldapi::VmoShapeRange **range) override
    {
        if (!image || !objects)
            return E_POINTER;
        QList<KxShapePtr> nodes;
        KxDocument *document = nullptr;
        for (drawing::IDrawingShape *object : *objects) {
            // Objects without a node are passed over, and the call fails only when none is left.
            // The range is made over the document of the last object that had a node.
            if (const KxShapePtr node = khost::detail::shapeNodeOf(object)) {
                nodes.append(node);
                document = khost::detail::shapeDocumentOf(object);
            }
        }
        if (nodes.isEmpty())
            return E_FAIL;
        *image = render(nodes);
        if (range)
            *range = khost::detail::createRangeObject(nodes, document);
        return S_OK;
    }

    QString textFor(IUnknown *) override { return QString(); }

    // Works in two steps: AddShape makes an empty picture shape at the rectangle, then changeShape
    // puts the image into its node. The reference obtained from AddShape is not released here but
    // passes to the caller.
    bool insertPictureShape(oldapi::VmoShapes *shapes, const QImage *image, const QRectF *rect,
                            oldapi::VmoShape **shape) override
    {
        if (!shapes || !image || image->isNull() || !rect || !shape)
            return false;
        *shape = nullptr;
        oldapi::VmoShape *added = nullptr;
        if (FAILED(shapes->AddShape(khost::codes::ShapePicture, static_cast<float>(rect->left()),
                                    static_cast<float>(rect->top()), static_cast<float>(rect->width()),
                                    static_cast<float>(rect->height()), &added))
            || !added)
            return false;
        const KxShapePtr node = khost::detail::shapeNodeOf(added);
        KxDocument *document = khost::detail::shapeDocumentOf(added);
        if (node && document)
            document->changeShape(node, [image](KxShape &picture) { picture.picture = drawing::PictureLayer(*image); });
        *shape = added;
        return true;
    }

    // Replaces a mask picture by a plain picture of what it looks like, under the same name,
    // geometry and place in the page's list. A shape that is not a mask picture is refused before
    // anything changes.
    bool mergeMaskPicture(oldapi::VmoShape *shape, oldapi::VmoShape **merged, const QString &) override
    {
        const KxShapePtr node = khost::detail::shapeNodeOf(shape);
        KxDocument *document = khost::detail::shapeDocumentOf(shape);
        if (!merged || !node || !node->maskPicture || !document)
            return false;
        *merged = nullptr;
        int page = -1;
        int index = -1;
        // The test on index comes before the next page is tried, so page stays where the node was
        // found. With the node on page 2, index becomes valid there and the loop ends before page
        // could become 3.
        for (int candidate = 0; index < 0 && candidate < pageCount(document); ++candidate) {
            index = document->shapes(candidate).indexOf(node);
            page = candidate;
        }
        if (index < 0)
            return false;
        auto picture = KxShapePtr::create();
        picture->type = khost::codes::ShapePicture;
        picture->name = node->name;
        picture->geometry = node->geometry;
        // The old node is painted before it is removed, and its list index is reused so that the
        // shapes around it keep their order.
        picture->picture = drawing::PictureLayer(render({node}));
        if (!document->removeShape(node) || !document->insertShape(page, picture, index))
            return false;
        *merged = khost::detail::createShapeObject(picture, document);
        return true;
    }

    void selectionRangeForMixer(IUnknown *, oldapi::VmoShapeRange **range, int) override
    {
        if (!range)
            return;
        *range = nullptr;
        KxMainWindow *window = KxApplication::currentMainWindow();
        const QList<KxShapePtr> selected = khost::control::selectedShapes(window);
        // Only a selection of exactly one shape yields a range; none or several leave the result
        // null.
        if (selected.size() == 1)
            *range = khost::detail::createRangeObject(selected, khost::detail::activeDocument());
    }

    // Both results are optional, and they are written only when the shape has a mix kind; the
    // diagram id may then still be empty.
    bool getMixKind(oldapi::VmoShape *shape, QString *kind, QString *diagramId) override
    {
        const KxShapePtr node = khost::detail::shapeNodeOf(shape);
        if (!node || node->mixKind.isEmpty())
            return false;
        if (kind)
            *kind = node->mixKind;
        if (diagramId)
            *diagramId = node->diagramId;
        return true;
    }

    bool isMaskPicture(oldapi::VmoShape *shape, const QString &) override
    {
        const KxShapePtr node = khost::detail::shapeNodeOf(shape);
        return node && node->maskPicture;
    }

    bool getCurrentShape(oldapi::VmoShape **shape) override
    {
        if (!shape || !state().currentShape)
            return false;
        *shape = khost::detail::createShapeObject(state().currentShape, state().currentDocument);
        return true;
    }

private:
    // The number of pages mergeMaskPicture has to search: slides, worksheets, or a single page for
    // other kinds of document.
    static int pageCount(KxDocument *document)
    {
        switch (document->kind()) {
        case KxDocument::Presentation:
            return document->slideCount();
        case KxDocument::Workbook:
            return document->worksheets().size();
        default:
            return 1;
        }
    }
};

class StandInDiagramService final : public IKDiagramService
{
public:
    bool isShapeInDiagram(IUnknown *coreObject) override
    {
        const KxShapePtr node = khost::detail::shapeNodeOf(coreObject);
        return node && !node->diagramId.isEmpty();
    }
};

class StandInServiceProvider final : public IKServiceProvider
{
public:
    IPicturePowerMixer *pictureMixer() override
    {
        // Only the presentation application's host has a mixer.
        if (!state().mixerAvailable || QCoreApplication::applicationName() != QLatin1String("vyp"))
            return nullptr;
        return &m_mixer;
    }
    IKDiagramService *diagramService() override { return &m_diagrams; }

private:
    StandInPictureMixer m_mixer;
    StandInDiagramService m_diagrams;
};

} // namespace

namespace khost {
namespace detail {

// The provider is created once and kept; switching it off only hides the pointer, so pointers
// handed out earlier stay valid.
IKServiceProvider *standInServiceProvider()
{
    static StandInServiceProvider provider;
    return state().providerAvailable ? &provider : nullptr;
}

// Besides forgetting the current shape and document, this turns both availability switches back
// on.
void resetPictureMixer()
{
    state() = MixerState();
}

} // namespace detail

namespace control {

void setPictureMixerAvailable(bool available)
{
    state().mixerAvailable = available;
}

void setServiceProviderAvailable(bool available)
{
    state().providerAvailable = available;
}

// A null shape makes getCurrentShape report that there is none.
void setMixerCurrentShape(KxDocument *document, const KxShapePtr &shape)
{
    state().currentDocument = document;
    state().currentShape = shape;
}

} // namespace control
} // namespace khost
