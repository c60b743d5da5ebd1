// The host's object model of shapes, as far as the module reads it: shape
// ranges (a selection of shapes), shapes, their fills, text frames and group
// members (COM-style interfaces, `oldapi`), the word processor's own shape
// interface (`zolqapi`), and the drawing shape behind an object-model shape
// (`drawing::AbstractShape`), reached through the core-object access.
//
// Reference rules, as in COM: an interface handed out through an out argument
// carries one reference for the caller; a drawing::AbstractShape handed out by
// the core-object access carries none (the shape owns it).
//
// Numbers are the model's (kxdocumentcodes.h): shape types, fill types,
// drawing kinds, the selection's type code. Tri-state values: -1 true, 0 false.
//
// Every object here is a handle on the document model's shape (kxdocument.h):
// a change through it changes the model and, inside an undo step, is recorded.
//
// What the user has selected is reached from a main window (kxapplication.h):
// its core window (IKMainWindow), that window's active view (IKView), the
// view's selection (VmoSelection) and the selection's shape range.
//
// The stand-in objects are made by khost::control::createShapeRange; a main
// window's selection is set by khost::control::selectShapes.
// Thread-safety: the UI thread.
#pragma once

#include <kdrawing.h>
#include <khost/khostglobal.h>

#include <windows.h>

#include <QMetaType>
#include <QRect>

class IKObjectFactory;
class IKFileListService;

namespace oldapi {

class VmoShape;

class VmoFont : public IUnknown
{
public:
    // Points.
    virtual HRESULT STDMETHODCALLTYPE get_Size(float *size) = 0;
};

class VmoParagraphs : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Count(long *count) = 0;
};

class VmoTextRange : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Text(BSTR *text) = 0;
    // Replaces the text (of a shape's frame or of the selection); E_NOTIMPL
    // for a range that belongs to nothing that can change. A change of the
    // document, in the open undo step.
    virtual HRESULT STDMETHODCALLTYPE put_Text(BSTR text) = 0;
    // Appends text and answers the range of the appended text (as put_Text).
    virtual HRESULT STDMETHODCALLTYPE InsertAfter(BSTR text, VmoTextRange **inserted) = 0;
    // The characters from `start` (from 1) of `length`; fails outside the text.
    virtual HRESULT STDMETHODCALLTYPE Characters(long start, long length, VmoTextRange **range) = 0;
    // The font at the range's start (the text frame's one font here).
    virtual HRESULT STDMETHODCALLTYPE get_Font(VmoFont **font) = 0;
    // The paragraphs of the range's text (parts between "\r").
    virtual HRESULT STDMETHODCALLTYPE get_Paragraphs(VmoParagraphs **paragraphs) = 0;
};

class VmoTextFrame : public IUnknown
{
public:
    // Tri-state: -1 when the frame holds text.
    virtual HRESULT STDMETHODCALLTYPE get_HasText(long *hasText) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TextRange(VmoTextRange **range) = 0;
    // Tri-state; kept as the shape's option OptionWordWrap (kxdocumentfaces.h).
    virtual HRESULT STDMETHODCALLTYPE put_WordWrap(long wordWrap) = 0;
};

class VmoFillFormat : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Type(long *type) = 0;
};

// The tags of a shape: named texts (KxShape::tags).
class VmoTags : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Count(long *count) = 0;
    // The value of a tag; S_FALSE with an empty text when the shape has none of that name.
    virtual HRESULT STDMETHODCALLTYPE Item(BSTR name, BSTR *value) = 0;
    // Adds a tag or replaces its value: a change of the document.
    virtual HRESULT STDMETHODCALLTYPE Add(BSTR name, BSTR value) = 0;
};

class VmoGroupShapes : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Count(long *count) = 0;
    // Items count from 1.
    virtual HRESULT STDMETHODCALLTYPE Item(long index, VmoShape **shape) = 0;
};

class VmoShape : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Type(long *type) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Width(float *width) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Height(float *height) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Fill(VmoFillFormat **fill) = 0;
    // The members of a group shape; fails for any other shape.
    virtual HRESULT STDMETHODCALLTYPE get_GroupItems(VmoGroupShapes **items) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TextFrame(VmoTextFrame **frame) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Id(long *id) = 0;
    // Position in points.
    virtual HRESULT STDMETHODCALLTYPE get_Left(float *left) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Top(float *top) = 0;
    // Tri-state.
    virtual HRESULT STDMETHODCALLTYPE get_Visible(long *visible) = 0;
    // Selects the shape in the current main window's view: in place of what
    // was selected when `replace` is not 0, else added to the selected shapes.
    virtual HRESULT STDMETHODCALLTYPE Select(long replace) = 0;

    // Writes, each a change of the document (recorded in the open undo step).
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Left(float left) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Top(float top) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Width(float width) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Height(float height) = 0;
    // Tri-state.
    virtual HRESULT STDMETHODCALLTYPE put_Visible(long visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Tags(VmoTags **tags) = 0;
    // The group that holds the shape; fails for a shape of no group.
    virtual HRESULT STDMETHODCALLTYPE get_ParentGroup(VmoShape **group) = 0;
    // Takes the shape out of its page or group, in the open undo step.
    virtual HRESULT STDMETHODCALLTYPE Delete() = 0;
};

class VmoShapeRange : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Count(long *count) = 0;
    // Items count from 1.
    virtual HRESULT STDMETHODCALLTYPE Item(long index, VmoShape **shape) = 0;
    // The text frame of the range's first shape.
    virtual HRESULT STDMETHODCALLTYPE get_TextFrame(VmoTextFrame **frame) = 0;
    // The shapes' type when they share one, else ShapeTypeMixed.
    virtual HRESULT STDMETHODCALLTYPE get_Type(long *type) = 0;
    // The members of the range's only shape when it is a group; fails otherwise.
    virtual HRESULT STDMETHODCALLTYPE get_GroupItems(VmoGroupShapes **items) = 0;
    // Groups the range's shapes (two or more of one page) into a new group
    // shape in their place, in the open undo step.
    virtual HRESULT STDMETHODCALLTYPE Group(VmoShape **group) = 0;
};

// The shapes of a page (a slide, a worksheet, a text document's body).
class VmoShapes : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Count(long *count) = 0;
    // Items count from 1; the index is a 32-bit integer variant (VT_I4).
    virtual HRESULT STDMETHODCALLTYPE Item(VARIANT index, VmoShape **shape) = 0;
    // Adds a shape of `type` (kxdocumentcodes.h) at the position and size in
    // points, in the open undo step.
    virtual HRESULT STDMETHODCALLTYPE AddShape(long type, float left, float top, float width, float height,
                                               VmoShape **shape) = 0;
};

// What the user has selected in a view: text or shapes.
class VmoSelection : public IUnknown
{
public:
    // The selected shapes; fails when the selection holds no shapes (a text
    // selection).
    virtual HRESULT STDMETHODCALLTYPE get_ShapeRange(VmoShapeRange **range) = 0;
    // The type code (kxdocumentcodes.h: kind in the high 16 bits).
    virtual HRESULT STDMETHODCALLTYPE get_Type(long *type) = 0;
    // The shapes selected inside a group; fails when none are.
    virtual HRESULT STDMETHODCALLTYPE get_ChildShapeRange(VmoShapeRange **range) = 0;
    // The selected text range's text; fails for a shape selection.
    virtual HRESULT STDMETHODCALLTYPE get_TextRange(VmoTextRange **range) = 0;
    // A 16-bit flag: -1 when shapes inside a group are selected (the child range).
    virtual HRESULT STDMETHODCALLTYPE get_HasChildShapeRange(short *flag) = 0;
    // Selects nothing.
    virtual HRESULT STDMETHODCALLTYPE Unselect() = 0;
};

} // namespace oldapi

// The drawing-fill interface of an object-model fill (QueryInterface): sets a
// fill of the drawing interface on the shape, a change of the document.
// E_FAIL when the shape takes no fill (a group, or KxShape::fillWritable false).
class IKDrawingFill : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE setDrawingFill(const drawing::Fill &fill) = 0;
};

// The internal face of a shape range (QueryInterface): its shapes as the
// drawing layer's list.
class IKShapeRangeCore : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE getShapeList(REFIID riid, void **list) = 0;
};

// The drawing layer's list of a range's shapes, counted from 0. An item is
// the drawing shape's face (drawing::IDrawingShape), handed out with one reference.
class IKShapeList : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Count(long *count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Item(long index, drawing::IDrawingShape **shape) = 0;
};

class IKApplication;
class IKDocument;
class IKServiceProvider;
class IKShapeContainer;

// A view of a document in a window of the object model. Its document is the
// active document of the core application.
class IKView : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Selection(oldapi::VmoSelection **selection) = 0;
    // S_FALSE with null while no document is open.
    virtual HRESULT STDMETHODCALLTYPE get_Document(IKDocument **document) = 0;
    // The shapes of the document's current page (its active slide or sheet).
    virtual HRESULT STDMETHODCALLTYPE get_Shapes(oldapi::VmoShapes **shapes) = 0;
    // The container that creates shapes on the current page (IKShapeCreation).
    virtual HRESULT STDMETHODCALLTYPE get_ShapeContainer(IKShapeContainer **container) = 0;
};

// A document of the object model.
class IKDocument : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FullName(BSTR *name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Application(IKApplication **application) = 0;
};

// Creates shapes on a view's current page (reached from IKShapeContainer by
// QueryInterface). `typeCode` and `flag` are those of kxdocumentcodes.h: -1
// the application's default container (an auto shape without fill; fails in
// a presentation), 1 an auto shape; flag 1 places it over the first selected
// shape (else at the page's origin, 100 x 100 points). The new shape is made
// in the open undo step.
class IKShapeCreation : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE CreateShape(long typeCode, long flag, oldapi::VmoShape **shape) = 0;
};

class IKShapeContainer : public IUnknown
{
public:
    // Gives a shape of the container a rectangle in points; an empty one keeps
    // where the shape is.
    virtual HRESULT STDMETHODCALLTYPE SetShapeRect(oldapi::VmoShape *shape, const QRect &rect) = 0;
};

// The core application of the object model (KxApplication::coreApplication).
class IKApplication : public IUnknown
{
public:
    // The current main window's view; S_FALSE with null when there is none.
    virtual HRESULT STDMETHODCALLTYPE get_ActiveView(IKView **view) = 0;
    // S_FALSE with null while no document is open.
    virtual HRESULT STDMETHODCALLTYPE get_ActiveDocument(IKDocument **document) = 0;
    // The provider of the mixer and diagram services (kpicturemixer.h); null
    // when the host gives none. Not reference counted.
    virtual IKServiceProvider *getServiceProvider() = 0;
    // The object factory (kxobjectfactory.h).
    virtual HRESULT STDMETHODCALLTYPE get_ObjectFactory(IKObjectFactory **factory) = 0;
    // The file-list service (kxobjectfactory.h); not reference counted.
    virtual IKFileListService *getFileListService() = 0;
};

// The object-model face of a main window.
class IKMainWindow : public IUnknown
{
public:
    // The view the user works in; S_FALSE with null when the window shows none.
    virtual HRESULT STDMETHODCALLTYPE get_ActiveView(IKView **view) = 0;
};

namespace zolqapi {

class TextFrame : public IUnknown
{
public:
    // A 16-bit flag, non-zero when the frame holds text.
    virtual HRESULT STDMETHODCALLTYPE get_HasText(short *hasText) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TextRange(oldapi::VmoTextRange **range) = 0;
};

class WrapFormat : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Type(long *type) = 0;
    // A change of the document (recorded in the open undo step).
    virtual HRESULT STDMETHODCALLTYPE put_Type(long type) = 0;
};

// The word processor's shape interface; a shape range answers it for its
// first shape. Writes are changes of the document (recorded in the open undo
// step). The position of an inline shape (wrap type 7) cannot be read
// (E_FAIL); a floating one's is measured from what its references name
// (kxdocumentcodes.h).
class Shape : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_TextFrame(TextFrame **frame) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WrapFormat(WrapFormat **format) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RelativeHorizontalPosition(long *reference) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RelativeHorizontalPosition(long reference) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RelativeVerticalPosition(long *reference) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RelativeVerticalPosition(long reference) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Left(float *left) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Top(float *top) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Width(float *width) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Height(float *height) = 0;
    // Sets a host option of the shape (KxShape::options); 0, every option's
    // default, clears it.
    virtual HRESULT STDMETHODCALLTYPE put_Option(long code, long value) = 0;
    // An option's value; 0 for one never set.
    virtual HRESULT STDMETHODCALLTYPE get_Option(long code, long *value) = 0;
};

} // namespace zolqapi

namespace vypapi {

// A presentation's page setup: the slide size in 1/1440 inch (KxDocument::pageSizeTwips).
class PageSetup : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_SlideWidth(float *width) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SlideHeight(float *height) = 0;
};

// The service of a presentation that gives its page setup.
class PageSetupSource : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_PageSetup(PageSetup **setup) = 0;
};

// The active presentation (QueryInterface for PageSetupSource).
class Presentation : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) = 0;
};

// The presentation application (the core application's face, by QueryInterface,
// while the running application is "vyp").
class Application : public IUnknown
{
public:
    // S_FALSE with null while no presentation is open.
    virtual HRESULT STDMETHODCALLTYPE get_ActivePresentation(Presentation **presentation) = 0;
};

// The slide size a presentation view shows (a view's face, by QueryInterface),
// in 1/1440 inch.
class SlideSizeSource : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_SlideWidth(float *width) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SlideHeight(float *height) = 0;
};

} // namespace vypapi

// The core-object access of an object-model shape.
class IKCoreObject : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE getCoreObject(REFIID riid, void **object) = 0;
    // Fills the shape with the picture of an image file (a picture fill of
    // the drawing interface, object-model fill type 6); E_FAIL when the file
    // holds no image.
    virtual HRESULT STDMETHODCALLTYPE putPictureFromFile(BSTR path) = 0;
    // The size in points of the shape's picture (its own or its fill's) at
    // 96 pixels per inch; E_FAIL without one.
    virtual HRESULT STDMETHODCALLTYPE get_PictureSize(float *width, float *height) = 0;
};

KHOST_API extern const IID IID_IKCoreObject;        // {65E6B21B-D3FB-4423-AE05-29EFEBB9527C}
KHOST_API extern const IID IID_IDrawingShape;       // {73A363FB-84D7-48B7-B41B-7CC68B164BF8}
KHOST_API extern const IID IID_ZolqShape;           // {000209A0-0000-4B30-A977-D214852036FE}
KHOST_API extern const IID IID_VmoShape;
KHOST_API extern const IID IID_VmoShapeRange;
KHOST_API extern const IID IID_VmoSelection;
KHOST_API extern const IID IID_IKView;
KHOST_API extern const IID IID_IKMainWindow;
KHOST_API extern const IID IID_IKDocument;
KHOST_API extern const IID IID_IKApplication;
KHOST_API extern const IID IID_VmoShapes;
KHOST_API extern const IID IID_IKShapeContainer;
KHOST_API extern const IID IID_IKShapeCreation;     // {991862B8-62C2-4C6C-8CEC-C9F823474C87}
KHOST_API extern const IID IID_VypApplication;      // {44720442-94BF-4940-926D-4F38FECF2A47}
KHOST_API extern const IID IID_VypPresentation;     // {A829DEBC-377F-471A-9C87-7BDBFFDB3D26}
KHOST_API extern const IID IID_VypPageSetupSource;  // {4BF7194C-A568-4A87-9D8F-1B6AA57E52BE}
KHOST_API extern const IID IID_VypSlideSizeSource;  // {F45A25ED-77CC-4D0A-B2C6-B183FAC1792E}
KHOST_API extern const IID IID_IKDrawingFill;       // {0D018138-3A97-4C28-910A-FE08A0EE1879}
KHOST_API extern const IID IID_IKShapeRangeCore;    // {CAFD066B-B256-40ED-8F6A-833E057C46E2}
KHOST_API extern const IID IID_IKShapeList;         // {38156503-79C0-444C-BD1C-C8D9FA34769C}

// The host registers the range's pointer type for queued and by-name calls,
// under "oldapi::VmoShapeRange*" and "VmoShapeRange*".
Q_DECLARE_METATYPE(oldapi::VmoShapeRange *)
