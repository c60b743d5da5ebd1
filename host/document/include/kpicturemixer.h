// The services the core application's service provider gives: the
// presentation application's picture mixer and the diagram service.
//
// IPicturePowerMixer turns shapes of the open document into images and images
// back into picture shapes. The host gives one only while the running
// application is "vyp" (and khost::control::setPictureMixerAvailable has not
// turned it off); elsewhere the provider has none. Neither the mixer nor the
// provider is reference counted: both belong to the host and no caller
// releases them. Out arguments that hand out an interface carry one reference
// for the receiver.
//
// The host's mixer here: renderings are painted by the model's drawing shapes
// at 96 pixels per inch (a shape of 72 x 36 points gives 96 x 48 pixels), an
// inserted picture is a new picture shape (type 13) of the collection's page
// in the open undo step, and the mix kind, diagram and mask-picture facts of a
// shape are the model's (KxShape::mixKind, diagramId, maskPicture). The
// mixer's current shape is set by khost::control::setMixerCurrentShape.
//
// IKDiagramService tells whether a shape (its internal object, the drawing
// shape's face reached through IKCoreObject) belongs to a diagram: the model's
// KxShape::diagramId is not empty.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>
#include <vmoshapes.h>

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

class IPicturePowerMixer
{
public:
    // Renders `shape` into `image`; rect (when given) receives (0, 0, width,
    // height) and range (when asked) a range holding the shape.
    virtual HRESULT renderSelection(oldapi::VmoShape *shape, QImage *image, void *reserved, QRectF *rect,
                                    oldapi::VmoShapeRange **range) = 0;
    // Renders the current page of a document (IKDocument) at `size`.
    virtual HRESULT renderAtSize(IUnknown *object, QSize size, QImage *image) = 0;
    // Renders the shapes behind the listed internal objects (null entries are
    // skipped) over the union of their bounds.
    virtual HRESULT renderShapes(const QList<drawing::IDrawingShape *> *objects, QImage *image,
                                 oldapi::VmoShapeRange **range) = 0;
    virtual QString textFor(IUnknown *object) = 0;
    // Inserts the image as a new picture shape of the collection at `rect` (points).
    virtual bool insertPictureShape(oldapi::VmoShapes *shapes, const QImage *image, const QRectF *rect,
                                    oldapi::VmoShape **shape) = 0;
    // Replaces a mask picture by one picture shape of its rendering, in its place.
    virtual bool mergeMaskPicture(oldapi::VmoShape *shape, oldapi::VmoShape **merged, const QString &text) = 0;
    // A range holding the single selected shape of the current main window;
    // null when not exactly one shape is selected.
    virtual void selectionRangeForMixer(IUnknown *unused, oldapi::VmoShapeRange **range, int flag) = 0;
    virtual bool getMixKind(oldapi::VmoShape *shape, QString *kind, QString *diagramId) = 0;
    virtual bool isMaskPicture(oldapi::VmoShape *shape, const QString &text) = 0;
    virtual bool getCurrentShape(oldapi::VmoShape **shape) = 0;

protected:
    ~IPicturePowerMixer() = default;
};

class IKDiagramService
{
public:
    virtual bool isShapeInDiagram(IUnknown *coreObject) = 0;

protected:
    ~IKDiagramService() = default;
};

class IKServiceProvider
{
public:
    // The picture mixer, or null where the host has none.
    virtual IPicturePowerMixer *pictureMixer() = 0;
    // The diagram service, or null.
    virtual IKDiagramService *diagramService() = 0;

protected:
    ~IKServiceProvider() = default;
};
