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
// Numbers are the host's: shape types (Type) 1 auto shape, 6 group, 13
// picture, 17 text box; fill types 0 none, 1 solid, 2 patterned, 3 gradient, 4
// textured, 5 background, 6 picture; drawing kinds 1 a preset geometry and
// 100 a shape merged from others (custom geometry). Tri-state values: -1 true, 0 false.
//
// What the user has selected is reached from a main window (kxapplication.h):
// its core window (IKMainWindow), that window's active view (IKView), the
// view's selection (VmoSelection) and the selection's shape range.
//
// The stand-in objects are made by khost::control::createShapeRange; a main
// window's selection is set by khost::control::selectShapes.
// Thread-safety: the UI thread.
#pragma once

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

namespace drawing {

// The drawing interface of a shape; the AbstractShape is the object that carries it.
class IDrawingShape : public IUnknown
{
};

class AbstractShape : public IDrawingShape
{
public:
    virtual bool isGroup() const = 0;
    // The drawing kind (see above).
    virtual int shapeKind() const = 0;
};

} // namespace drawing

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
