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

namespace oldapi {

class VmoShape;

class VmoTextRange : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Text(BSTR *text) = 0;
};

class VmoTextFrame : public IUnknown
{
public:
    // Tri-state: -1 when the frame holds text.
    virtual HRESULT STDMETHODCALLTYPE get_HasText(long *hasText) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TextRange(VmoTextRange **range) = 0;
};

class VmoFillFormat : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Type(long *type) = 0;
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
    // Makes the shape the selection of its document's window.
    virtual HRESULT STDMETHODCALLTYPE Select(long replace) = 0;
};

class VmoShapeRange : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Count(long *count) = 0;
    // Items count from 1.
    virtual HRESULT STDMETHODCALLTYPE Item(long index, VmoShape **shape) = 0;
    // The text frame of the range's first shape.
    virtual HRESULT STDMETHODCALLTYPE get_TextFrame(VmoTextFrame **frame) = 0;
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
};

} // namespace oldapi

// A view of a document in a window of the object model.
class IKView : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Selection(oldapi::VmoSelection **selection) = 0;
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

// The word processor's shape interface; a shape range answers it for its first shape.
class Shape : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_TextFrame(TextFrame **frame) = 0;
};

} // namespace zolqapi

// The core-object access of an object-model shape.
class IKCoreObject : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE getCoreObject(REFIID riid, void **object) = 0;
};

KHOST_API extern const IID IID_IKCoreObject;        // {65E6B21B-D3FB-4423-AE05-29EFEBB9527C}
KHOST_API extern const IID IID_IDrawingShape;       // {73A363FB-84D7-48B7-B41B-7CC68B164BF8}
KHOST_API extern const IID IID_ZolqShape;           // {000209A0-0000-4B30-A977-D214852036FE}
KHOST_API extern const IID IID_VmoShape;
KHOST_API extern const IID IID_VmoShapeRange;
KHOST_API extern const IID IID_VmoSelection;
KHOST_API extern const IID IID_IKView;
KHOST_API extern const IID IID_IKMainWindow;

// The host registers the range's pointer type for queued and by-name calls,
// under "oldapi::VmoShapeRange*" and "VmoShapeRange*".
Q_DECLARE_METATYPE(oldapi::VmoShapeRange *)
