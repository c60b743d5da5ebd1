// What the stand-in objects of the object model share between their files:
// making the objects over the model and finding the model behind an object.
// Private to khost_document.
#pragma once

#include <kxdocument.h>
#include <kxobjectfactory.h>
#include <vmoshapes.h>
#include <kxworkbook.h>

namespace khost {
namespace detail {

// In vmoshapes.cpp. New objects carry one reference for the caller.
oldapi::VmoShape *createShapeObject(const KxShapePtr &node, KxDocument *document);
oldapi::VmoShapeRange *createRangeObject(const QList<KxShapePtr> &nodes, KxDocument *document);
// The node behind a stand-in shape (any of its faces, the drawing one
// included); null for anything else.
KxShapePtr shapeNodeOf(IUnknown *object);
KxDocument *shapeDocumentOf(IUnknown *object);

// In kxobjectmodel.cpp.
IKDocument *createDocumentObject(KxDocument *document);
// The document behind a stand-in document object; null for anything else.
KxDocument *documentOf(IUnknown *object);
oldapi::VmoShapes *createShapesObject(KxDocument *document, int page);
IKShapeContainer *createShapeContainer(KxDocument *document, int page);
zolqapi::Selection *createZolqSelection(KxDocument *document);
vypapi::SlideSizeSource *createSlideSizeSource(KxDocument *document);
// The active document of the live core application, or null.
KxDocument *activeDocument();

// In kxdocumentfaces.cpp: the application faces of a document object, of
// the current view and of its selection; E_NOINTERFACE for anything else.
HRESULT queryDocumentFace(KxDocument *document, REFIID riid, void **object);
HRESULT queryViewFace(REFIID riid, void **object);
HRESULT querySelectionSlides(void **object);
// The selected blocks of a workbook (qirapi::RangeAreas).
HRESULT queryRangeAreas(KxDocument *document, void **object);
// The picture face of a range over these shapes (IKSelectionPicture).
HRESULT queryRangePicture(const QList<KxShapePtr> &nodes, void **object);
int liveDocumentFaceObjects();
// A range of a text document (kxobjectmodel.cpp), positions as given.
zolqapi::Range *createZolqRange(KxDocument *document, long start, long end);

// In kxworkbook.cpp.
qirapi::Application *createQirApplication();
qirapi::Workbook *createWorkbookObject(KxDocument *document);
// The face of a view's selection of a workbook's kind; E_NOINTERFACE when
// the selection's kind has not that face.
HRESULT querySelectionOfWorkbook(KxDocument *document, REFIID riid, void **object);
int liveWorkbookObjects();

} // namespace detail
} // namespace khost
