// The picture mixer: renders pictures of the open document into images,
// inserts images as picture shapes, merges a picture and its mask into one
// picture and tells the mix kind of a composed picture.
//
// In the presentation application ("vyp", exactly) the host's mixer serves,
// looked up afresh on every call and never released; without it every
// function here fails. Elsewhere the module's own static KxPicturePowerMixer
// serves: it renders the current selection and inserts through the object
// model, and answers every presentation-only question negatively.
//
// A mask group is an object-model group of exactly two members; the member
// whose name before its first "_" is "normalMask" is the mask, the other the
// picture. Out arguments that hand out a shape carry one reference for the
// caller. A merge or an insertion that fails after it added a shape removes
// that shape again: a failure leaves the document as it was.
// Thread-safety: the UI thread, where the host's object model lives.
#pragma once

#include <kpicturemixer.h>

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

class QFileDevice;

class KxPicturePowerMixer final : public IPicturePowerMixer
{
public:
    HRESULT renderSelection(oldapi::VmoShape *shape, QImage *image, void *reserved, QRectF *rect,
                            oldapi::VmoShapeRange **range) override;
    HRESULT renderAtSize(IUnknown *object, QSize size, QImage *image) override;
    HRESULT renderShapes(const QList<drawing::IDrawingShape *> *objects, QImage *image,
                         oldapi::VmoShapeRange **range) override;
    QString textFor(IUnknown *object) override;
    bool insertPictureShape(oldapi::VmoShapes *shapes, const QImage *image, const QRectF *rect,
                            oldapi::VmoShape **shape) override;
    bool mergeMaskPicture(oldapi::VmoShape *shape, oldapi::VmoShape **merged, const QString &text) override;
    void selectionRangeForMixer(IUnknown *unused, oldapi::VmoShapeRange **range, int flag) override;
    bool getMixKind(oldapi::VmoShape *shape, QString *kind, QString *diagramId) override;
    bool isMaskPicture(oldapi::VmoShape *shape, const QString &text) override;
    bool getCurrentShape(oldapi::VmoShape **shape) override;
};

// The mixer in use, or null.
IPicturePowerMixer *pictureMixer();
// The mixer's mix kind of a shape; false without a mixer.
bool getShapeMixKind(oldapi::VmoShape *shape, QString *kind, QString *diagramId);
// The mixer's current shape, in the presentation application only.
bool getMixerCurrentShape(oldapi::VmoShape **shape);
// The picture and the mask of the shape's mask group (its parent group's, or
// its own members); E_FAIL for a group of another size.
HRESULT splitMaskGroup(oldapi::VmoShape *shape, oldapi::VmoShape **picture, oldapi::VmoShape **mask);
// Whether the mixer takes the shape for a masked picture, or it is a mask group.
bool isMaskPictureShape(oldapi::VmoShape *shape, const QString &text);
HRESULT mixerRenderAtSize(IUnknown *object, QSize size, QImage *image);
// Renders a mask group (picture and mask), else the mixer's rendering of the selection.
HRESULT renderMaskPicture(oldapi::VmoShape *shape, QImage *image, void *reserved, QRectF *rect,
                          oldapi::VmoShapeRange **range);
// Replaces a mask group by one picture shape of its rendering at the
// picture's place; the new shape goes to `merged`.
bool mergeMaskGroupPicture(oldapi::VmoShape *shape, oldapi::VmoShape **merged, const QString &text);

// Writes the bytes of base64 text into an open-able file: S_OK once flushed.
HRESULT writeBase64ToFile(QFileDevice &file, const QString &base64);
// Fills a drawing shape with the picture of a file; `object` (when given)
// receives the shape's object-model object.
HRESULT setShapePictureFromFile(drawing::AbstractShape *shape, const QString &path,
                                IUnknown **object = nullptr);
