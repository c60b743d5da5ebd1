// Access to the shapes of the host's object model behind a shape range and to
// the selected shape: its drawing shape, the selected picture with its size
// class, a shape's text facts and whether the selection is a picture-filled
// shape. Every interface taken on the way is released before a function
// returns; nothing here changes the document.
// Thread-safety: the UI thread, where the host's object model lives.
#pragma once

#include <windows.h>

#include <QString>

class KxMainWindow;
namespace oldapi {
class VmoShape;
class VmoShapeRange;
} // namespace oldapi
namespace drawing {
class AbstractShape;
class PictureLayer;
} // namespace drawing

// Holds one reference on a host interface and releases it when it goes.
template <class Interface> class KxHeld
{
public:
    KxHeld() = default;
    ~KxHeld()
    {
        if (m_object)
            m_object->Release();
    }
    KxHeld(const KxHeld &) = delete;
    KxHeld &operator=(const KxHeld &) = delete;

    // Out arguments of host calls that hand out a reference.
    Interface **out() { return &m_object; }
    void **outVoid() { return reinterpret_cast<void **>(&m_object); }
    Interface *operator->() const { return m_object; }
    Interface *get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    Interface *m_object = nullptr;
};

// An OLE string made from a text, or received from a host getter through
// out(); freed when it goes.
class KxBstr
{
public:
    KxBstr() = default;
    explicit KxBstr(const QString &text)
        : m_text(SysAllocStringLen(reinterpret_cast<const OLECHAR *>(text.utf16()),
                                   static_cast<UINT>(text.size())))
    {}
    ~KxBstr() { SysFreeString(m_text); }
    KxBstr(const KxBstr &) = delete;
    KxBstr &operator=(const KxBstr &) = delete;
    BSTR get() const { return m_text; }
    // The out argument of a host getter; frees what it held first.
    BSTR *out()
    {
        SysFreeString(m_text);
        m_text = nullptr;
        return &m_text;
    }
    QString text() const
    {
        return m_text ? QString::fromUtf16(reinterpret_cast<const ushort *>(m_text),
                                           static_cast<int>(SysStringLen(m_text)))
                      : QString();
    }

private:
    BSTR m_text = nullptr;
};

// The text of an OLE string handed out by the host, which the call frees.
QString takeBstr(BSTR text);

// The drawing shape behind an object-model shape, through its core-object
// access; null when a step yields nothing. The pointer carries no reference:
// it stays valid while the document holds the shape.
drawing::AbstractShape *getCoreShapeFromShape(oldapi::VmoShape *shape);
// The drawing shape of a range that holds exactly one shape, else null.
drawing::AbstractShape *getCoreShapeFromRange(oldapi::VmoShapeRange *range);

// Whether the range's first shape holds text that is not only white space:
// through the word processor's shape interface in the word processor, through
// the range's text frame elsewhere. E_FAIL without range or application, or
// when a call on the way fails; `hasText` is false then.
HRESULT shapeRangeHasText(oldapi::VmoShapeRange *range, bool &hasText);

// The shape range of a window's selection (one reference; see
// getWindowSelectionRange): E_INVALIDARG for a null argument, S_FALSE when no
// range is found, S_OK with the range.
HRESULT getMainWindowSelectionRange(KxMainWindow *window, oldapi::VmoShapeRange **range);
// The first shape of the core application's selection (one reference), or
// null; the first of several selected shapes too.
oldapi::VmoShape *getSelectedShape();

// The picture of the current main window's only selected shape when it is a
// picture: its layer (the picture's atom and image) goes to `atom`.
bool getSelectionPictureBlip(drawing::PictureLayer &atom);
// The size class of the selected picture's own pixels: 0 for no single
// picture, no document or a side over 200; 2 for a side under 150; else 1.
int getSelectionPictureSizeClass();
// Whether the window's selection is one shape without text filled with a
// pattern, a texture or a picture (and, in the presentation application, not
// one that the AI beautify tool sorts as "creativeCrop").
bool isSelectionPictureFillShape(KxMainWindow *window);

// The font size in points at the start of a shape's text (truncated), 0 when
// it cannot be read. Takes over one reference of `shape`.
int getShapeTextFontSize(oldapi::VmoShape *shape);
// The number of paragraphs of a shape's text, 0 when it cannot be read.
// Takes over one reference of `shape`.
int getShapeTextParagraphCount(oldapi::VmoShape *shape);
