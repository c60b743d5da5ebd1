// Stand-in objects of the host's shape object model (vmoshapes.h), made from
// khost::control::ShapeSpec descriptions.
#include <khost/control/app.h>
#include <kxapplication.h>
#include <vmoshapes.h>

#include "kstandincom.h"

#include <QList>

#include <atomic>

// {65E6B21B-D3FB-4423-AE05-29EFEBB9527C}
const IID IID_IKCoreObject = {0x65E6B21B, 0xD3FB, 0x4423, {0xAE, 0x05, 0x29, 0xEF, 0xEB, 0xB9, 0x52, 0x7C}};
// {73A363FB-84D7-48B7-B41B-7CC68B164BF8}
const IID IID_IDrawingShape = {0x73A363FB, 0x84D7, 0x48B7, {0xB4, 0x1B, 0x7C, 0xC6, 0x8B, 0x16, 0x4B, 0xF8}};
// {000209A0-0000-4B30-A977-D214852036FE}
const IID IID_ZolqShape = {0x000209A0, 0x0000, 0x4B30, {0xA9, 0x77, 0xD2, 0x14, 0x85, 0x20, 0x36, 0xFE}};
// {8C0A6D31-5E3B-4F0E-9A51-2D7B0C4E9F10}
const IID IID_VmoShape = {0x8C0A6D31, 0x5E3B, 0x4F0E, {0x9A, 0x51, 0x2D, 0x7B, 0x0C, 0x4E, 0x9F, 0x10}};
// {8C0A6D32-5E3B-4F0E-9A51-2D7B0C4E9F10}
const IID IID_VmoShapeRange = {0x8C0A6D32, 0x5E3B, 0x4F0E, {0x9A, 0x51, 0x2D, 0x7B, 0x0C, 0x4E, 0x9F, 0x10}};
// {8C0A6D33-5E3B-4F0E-9A51-2D7B0C4E9F10}
const IID IID_VmoSelection = {0x8C0A6D33, 0x5E3B, 0x4F0E, {0x9A, 0x51, 0x2D, 0x7B, 0x0C, 0x4E, 0x9F, 0x10}};
// {8C0A6D34-5E3B-4F0E-9A51-2D7B0C4E9F10}
const IID IID_IKView = {0x8C0A6D34, 0x5E3B, 0x4F0E, {0x9A, 0x51, 0x2D, 0x7B, 0x0C, 0x4E, 0x9F, 0x10}};
// {8C0A6D35-5E3B-4F0E-9A51-2D7B0C4E9F10}
const IID IID_IKMainWindow = {0x8C0A6D35, 0x5E3B, 0x4F0E, {0x9A, 0x51, 0x2D, 0x7B, 0x0C, 0x4E, 0x9F, 0x10}};

namespace {

using khost::control::ShapeSpec;
using khost::detail::Counted;
using khost::detail::handOut;
using khost::detail::putOut;
using khost::detail::queryOnly;
using khost::detail::toBstr;

// Counts text ranges, text frames, fills, group item lists and shape ranges as well as shapes. A
// range over one group of two members counts 4: the range, the group and its two members.
std::atomic<int> g_liveObjects{0};
// Views and selections live as long as their windows: not counted with the shapes.
std::atomic<int> g_liveViewObjects{0};

// Registered as the library loads: callers invoke slots with a range by name.
[[maybe_unused]] const bool g_rangeTypeRegistered = [] {
    // A call by name finds its argument type by the exact spelling, so the qualified and the short
    // form are both registered for the same pointer type.
    qRegisterMetaType<oldapi::VmoShapeRange *>("oldapi::VmoShapeRange*");
    qRegisterMetaType<oldapi::VmoShapeRange *>("VmoShapeRange*");
    return true;
}();

// Keeps its own copy of the text, so a caller may go on using it after the frame and the shape are
// released.
class StandInTextRange final : public oldapi::VmoTextRange, public Counted
{
public:
    explicit StandInTextRange(const QString &text) : Counted(g_liveObjects), m_text(text) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<oldapi::VmoTextRange>(this, riid, object);
    }
    HRESULT STDMETHODCALLTYPE get_Text(BSTR *text) override
    {
        // The null test has to come before toBstr: as an argument the string is allocated before
        // putOut runs, and putOut's refusal would leak it. On success the caller owns the string.
        return text ? putOut(text, toBstr(m_text)) : E_POINTER;
    }

private:
    const QString m_text;
};

// A text frame in both forms: the object model's (tri-state) and the word processor's (16-bit).
class StandInTextFrame final : public oldapi::VmoTextFrame, public zolqapi::TextFrame, public Counted
{
public:
    explicit StandInTextFrame(const QString &text) : Counted(g_liveObjects), m_text(text) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        // Answers IUnknown alone, with the object-model face. The word processor's face is reached
        // by asking the shape or range for that frame type, not from here.
        return queryOnly<oldapi::VmoTextFrame>(this, riid, object);
    }
    // Any character counts as text, a single space included: " " gives -1 and an empty string 0.
    HRESULT STDMETHODCALLTYPE get_HasText(long *hasText) override
    {
        return putOut(hasText, m_text.isEmpty() ? 0 : -1);
    }
    // Told apart from the other overload by the pointer type alone; true is 1 here, not -1.
    HRESULT STDMETHODCALLTYPE get_HasText(short *hasText) override
    {
        return putOut(hasText, m_text.isEmpty() ? 0 : 1);
    }
    HRESULT STDMETHODCALLTYPE get_TextRange(oldapi::VmoTextRange **range) override
    {
        // Makes a new range on each call, even for empty text. With a null argument handOut
        // releases the new object before failing, so nothing leaks.
        return handOut<oldapi::VmoTextRange>(new StandInTextRange(m_text), range);
    }

private:
    const QString m_text;
};

class StandInFill final : public oldapi::VmoFillFormat, public Counted
{
public:
    explicit StandInFill(long type) : Counted(g_liveObjects), m_type(type) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<oldapi::VmoFillFormat>(this, riid, object);
    }
    HRESULT STDMETHODCALLTYPE get_Type(long *type) override { return putOut(type, m_type); }

private:
    const long m_type;
};

// ShapeList holds pointers to shapes and a shape holds a ShapeList, so one must be declared first.
// The list's bodies that touch a shape therefore stand below StandInShape.
class StandInShape;

// Items of a list of shapes, counted from 1; holds one reference on each.
class ShapeList
{
public:
    explicit ShapeList(const QList<ShapeSpec> &specs);
    // Shares the shapes instead of cloning them; each gains one reference, which the copy's
    // destructor gives back.
    ShapeList(const ShapeList &other);
    // A memberwise assignment would copy the pointers without adjusting the counts, and the shapes
    // would then be released too often.
    ShapeList &operator=(const ShapeList &) = delete;
    ~ShapeList();

    long count() const { return static_cast<long>(m_shapes.size()); }
    HRESULT item(long index, oldapi::VmoShape **shape) const;
    // Lends the pointer without adding a reference: it is good while the list lives and must not
    // be released. Null for an empty list.
    StandInShape *first() const { return m_shapes.isEmpty() ? nullptr : m_shapes.first(); }

private:
    QList<StandInShape *> m_shapes;
};

class StandInGroupItems final : public oldapi::VmoGroupShapes, public Counted
{
public:
    // The copied list holds references of its own, so the members outlive the group shape if the
    // caller releases that first.
    explicit StandInGroupItems(const ShapeList &members) : Counted(g_liveObjects), m_members(members) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<oldapi::VmoGroupShapes>(this, riid, object);
    }
    HRESULT STDMETHODCALLTYPE get_Count(long *count) override { return putOut(count, m_members.count()); }
    HRESULT STDMETHODCALLTYPE Item(long index, oldapi::VmoShape **shape) override
    {
        return m_members.item(index, shape);
    }

private:
    const ShapeList m_members;
};

// One shape: its object-model faces, its core-object access and the drawing
// shape behind it, all one object.
class StandInShape final : public oldapi::VmoShape,
                    public zolqapi::Shape,
                    public IKCoreObject,
                    public drawing::AbstractShape,
                    public Counted
{
public:
    // Builds the whole tree below the shape, since the list makes a shape for each member and that
    // one does the same. A group of two members, one of them a group of three, makes 1 + 2 + 3 = 6
    // shapes.
    explicit StandInShape(const ShapeSpec &spec)
        : Counted(g_liveObjects), m_spec(spec), m_members(spec.members)
    {}
    KHOST_COUNTED_UNKNOWN

    const ShapeSpec &spec() const { return m_spec; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Several bases could answer IUnknown, each at its own address. COM compares identity by
        // that pointer, so the same base must answer each time, and every cast names its face
        // because void** hides the adjustment.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_VmoShape))
            *object = static_cast<oldapi::VmoShape *>(this);
        else if (IsEqualIID(riid, IID_ZolqShape))
            *object = static_cast<zolqapi::Shape *>(this);
        else if (IsEqualIID(riid, IID_IKCoreObject))
            *object = static_cast<IKCoreObject *>(this);
        else
            return E_NOINTERFACE;
        // One count serves all the faces, so a reference taken through one may be released through
        // another.
        addRef();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) override
    {
        return name ? putOut(name, toBstr(m_spec.name)) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_Type(long *type) override { return putOut(type, m_spec.type); }
    HRESULT STDMETHODCALLTYPE get_Width(float *width) override { return readSize(width, m_spec.width); }
    HRESULT STDMETHODCALLTYPE get_Height(float *height) override { return readSize(height, m_spec.height); }
    HRESULT STDMETHODCALLTYPE get_Fill(oldapi::VmoFillFormat **fill) override
    {
        if (!fill)
            return E_POINTER;
        *fill = nullptr;
        // Without a fill the caller gets E_FAIL and a null pointer; otherwise a new fill object
        // that does not depend on this shape's life.
        return m_spec.hasFill ? handOut<oldapi::VmoFillFormat>(new StandInFill(m_spec.fillType), fill) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_GroupItems(oldapi::VmoGroupShapes **items) override
    {
        if (!items)
            return E_POINTER;
        *items = nullptr;
        // The type decides, not the member list: members under another type stay out of reach,
        // while type 6 with no members gives a list with a count of 0.
        return isGroup() ? handOut<oldapi::VmoGroupShapes>(new StandInGroupItems(m_members), items) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_TextFrame(oldapi::VmoTextFrame **frame) override
    {
        return textFrame(frame);
    }
    HRESULT STDMETHODCALLTYPE get_TextFrame(zolqapi::TextFrame **frame) override { return textFrame(frame); }

    // The drawing shape is handed out here and not by QueryInterface, which refuses its id. It is
    // this same object, so the reference is taken on the shape's own count.
    HRESULT STDMETHODCALLTYPE getCoreObject(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IDrawingShape))
            return E_NOINTERFACE;
        *object = static_cast<drawing::IDrawingShape *>(this);
        addRef();
        return S_OK;
    }

    bool isGroup() const override { return m_spec.type == 6; }
    int shapeKind() const override { return m_spec.drawingKind; }

    // The frame in either of its two forms.
    template <class Frame> HRESULT textFrame(Frame **frame)
    {
        if (!frame)
            return E_POINTER;
        *frame = nullptr;
        // Unreadable text fails even when the spec has some, while readable but empty text
        // succeeds with a frame whose get_HasText answers 0.
        return m_spec.textReadable ? handOut<Frame>(new StandInTextFrame(m_spec.text), frame) : E_FAIL;
    }

private:
    // Serves width and height, which become unreadable together. A null pointer is reported first,
    // and on E_FAIL the caller's value stays as it was.
    HRESULT readSize(float *out, float value) const
    {
        if (!out)
            return E_POINTER;
        return m_spec.sizeReadable ? putOut(out, value) : E_FAIL;
    }

    const ShapeSpec m_spec;
    const ShapeList m_members;
};

ShapeList::ShapeList(const QList<ShapeSpec> &specs)
{
    // A new shape starts with a count of 1, and that reference becomes the list's; adding another
    // here would leak the shape.
    for (const ShapeSpec &spec : specs)
        m_shapes.append(new StandInShape(spec));
}

ShapeList::ShapeList(const ShapeList &other) : m_shapes(other.m_shapes)
{
    // Copying the QList copies pointers alone, so the references behind them are taken one by one.
    for (StandInShape *shape : m_shapes)
        shape->addRef();
}

ShapeList::~ShapeList()
{
    // May delete the shape, whose own list then releases its members in turn. A shape that a
    // caller still holds survives with its members.
    for (StandInShape *shape : m_shapes)
        shape->release();
}

HRESULT ShapeList::item(long index, oldapi::VmoShape **shape) const
{
    if (!shape)
        return E_POINTER;
    *shape = nullptr;
    // With three shapes the indexes 1 to 3 are good, while 0 and 4 give E_INVALIDARG and a null
    // pointer. An empty list refuses every index.
    if (index < 1 || index > count())
        return E_INVALIDARG;
    StandInShape *item = m_shapes.at(static_cast<int>(index - 1));
    // This reference is the caller's, apart from the list's own, so the shape may outlive the
    // list.
    item->addRef();
    *shape = item;
    return S_OK;
}

class StandInShapeRange final : public oldapi::VmoShapeRange, public zolqapi::Shape, public Counted
{
public:
    explicit StandInShapeRange(const QList<ShapeSpec> &specs) : Counted(g_liveObjects), m_shapes(specs) {}
    KHOST_COUNTED_UNKNOWN

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // The range answers as a word processor shape on behalf of its first shape, so an empty
        // range refuses that interface.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_VmoShapeRange))
            *object = static_cast<oldapi::VmoShapeRange *>(this);
        else if (IsEqualIID(riid, IID_ZolqShape) && m_shapes.first())
            *object = static_cast<zolqapi::Shape *>(this);
        else
            return E_NOINTERFACE;
        addRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Count(long *count) override { return putOut(count, m_shapes.count()); }
    HRESULT STDMETHODCALLTYPE Item(long index, oldapi::VmoShape **shape) override
    {
        return m_shapes.item(index, shape);
    }
    HRESULT STDMETHODCALLTYPE get_TextFrame(oldapi::VmoTextFrame **frame) override
    {
        return firstTextFrame(frame);
    }
    HRESULT STDMETHODCALLTYPE get_TextFrame(zolqapi::TextFrame **frame) override
    {
        return firstTextFrame(frame);
    }

private:
    template <class Frame> HRESULT firstTextFrame(Frame **frame)
    {
        if (!frame)
            return E_POINTER;
        *frame = nullptr;
        // A borrowed pointer, used within this call and not released. Later shapes are not
        // consulted: if the first has no readable text, the call fails.
        StandInShape *first = m_shapes.first();
        return first ? first->textFrame(frame) : E_FAIL;
    }

    const ShapeList m_shapes;
};

// What a view has selected: a shape range (which may be empty), or no shapes at
// all (a text selection).
class StandInSelection final : public oldapi::VmoSelection, public Counted
{
public:
    // Starts with no range, the state in which get_ShapeRange fails.
    StandInSelection() : Counted(g_liveViewObjects) {}
    ~StandInSelection() override { select(nullptr); }
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<oldapi::VmoSelection>(this, riid, object, IID_VmoSelection);
    }
    HRESULT STDMETHODCALLTYPE get_ShapeRange(oldapi::VmoShapeRange **range) override
    {
        if (!range)
            return E_POINTER;
        *range = m_range;
        // Fails after a null was stored for the caller. An empty range is a different case: it
        // succeeds and reports a count of 0.
        if (!m_range)
            return E_FAIL;
        // The caller's own reference keeps the range alive when a later select replaces it here.
        m_range->AddRef();
        return S_OK;
    }

    // Takes over the caller's reference of `range`; null selects no shapes.
    void select(oldapi::VmoShapeRange *range)
    {
        // Passing the range already held works if the caller brings a reference of its own: the
        // count goes from 2 to 1 and the range stays.
        if (m_range)
            m_range->Release();
        m_range = range;
    }

private:
    oldapi::VmoShapeRange *m_range = nullptr;
};

// A main window's one view and its selection.
class StandInView final : public IKView, public IKMainWindow, public Counted
{
public:
    StandInView() : Counted(g_liveViewObjects), m_selection(new StandInSelection) {}
    // Gives up the view's reference alone; a caller that still holds the selection keeps it and
    // its range alive.
    ~StandInView() override { m_selection->Release(); }
    KHOST_COUNTED_UNKNOWN

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IKMainWindow))
            *object = static_cast<IKMainWindow *>(this);
        else if (IsEqualIID(riid, IID_IKView))
            *object = static_cast<IKView *>(this);
        else
            return E_NOINTERFACE;
        addRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ActiveView(IKView **view) override
    {
        if (!view)
            return E_POINTER;
        // The view and the main window are one object, so the active view is this object with one
        // more reference.
        addRef();
        *view = this;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Selection(oldapi::VmoSelection **selection) override
    {
        if (!selection)
            return E_POINTER;
        m_selection->AddRef();
        *selection = m_selection;
        return S_OK;
    }

    // Lends the pointer without a reference, unlike get_Selection; it is good while the view
    // lives.
    StandInSelection *selection() const { return m_selection; }

private:
    // The same selection serves the view for life; a change of selected shapes replaces the range
    // inside it, so callers holding the selection see the change.
    StandInSelection *const m_selection;
};

class StandInClassifier final : public IAiShapeClassifier
{
public:
    bool classify(oldapi::VmoShape *shape, QString &kind, QString &detail) override
    {
        // Null for a null shape and for one of another class; the call then answers false and
        // leaves kind and detail untouched.
        auto *standIn = dynamic_cast<StandInShape *>(shape);
        if (!standIn)
            return false;
        kind = standIn->spec().aiClass;
        detail = standIn->spec().name;
        return true;
    }
};

} // namespace

namespace khost {
namespace detail {

// One classifier, made on the first call and kept until the process ends; callers must not delete
// it.
IAiShapeClassifier *standInShapeClassifier()
{
    static StandInClassifier classifier;
    return &classifier;
}

// The caller receives the one reference of the new view and ends its life by releasing it.
IKMainWindow *createStandInCoreWindow()
{
    return static_cast<IKMainWindow *>(new StandInView);
}

} // namespace detail

namespace control {

// The caller owns the returned reference. An empty list still gives a range, with a count of 0.
oldapi::VmoShapeRange *createShapeRange(const QList<ShapeSpec> &shapes)
{
    return new StandInShapeRange(shapes);
}

void selectShapes(KxMainWindow *window, const QList<ShapeSpec> &shapes)
{
    // Does nothing for a null window or a core window of another class. The range is made after
    // that check, and its creation reference passes to the selection, so neither path leaks.
    if (auto *view = window ? dynamic_cast<StandInView *>(window->coreWindow()) : nullptr)
        view->selection()->select(new StandInShapeRange(shapes));
}

void clearShapeSelection(KxMainWindow *window)
{
    // Leaves no range at all, so get_ShapeRange fails; selectShapes with an empty list leaves an
    // empty range, which it hands out.
    if (auto *view = window ? dynamic_cast<StandInView *>(window->coreWindow()) : nullptr)
        view->selection()->select(nullptr);
}

// Includes ranges that windows still have selected, with their shapes, so a leak check has to
// clear those selections or compare with an earlier reading.
int liveShapeObjects()
{
    return g_liveObjects;
}

} // namespace control
} // namespace khost
