// Stand-in objects of the host's shape object model (vmoshapes.h), made from
// khost::control::ShapeSpec descriptions.
#include <khost/control.h>
#include <kxapplication.h>
#include <vmoshapes.h>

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

namespace {

using khost::control::ShapeSpec;

// Counts the Counted objects now alive, nested members included. It is atomic, so objects made or
// released on different threads lose no count.
std::atomic<int> g_liveObjects{0};

// Registered as the library loads: callers invoke slots with a range by name.
[[maybe_unused]] const bool g_rangeTypeRegistered = [] {
    // Qt looks a type up by the text of its name, so the qualified and the bare spelling each need
    // an entry of their own.
    qRegisterMetaType<oldapi::VmoShapeRange *>("oldapi::VmoShapeRange*");
    qRegisterMetaType<oldapi::VmoShapeRange *>("VmoShapeRange*");
    return true;
}();

// The caller owns the result and frees it with SysFreeString. The length is passed explicitly, so
// embedded null characters survive and empty text still gives an allocated string. The cast relies
// on OLECHAR being a 16-bit unit, as QString's are.
BSTR toBstr(const QString &text)
{
    return SysAllocStringLen(reinterpret_cast<const OLECHAR *>(text.utf16()), static_cast<UINT>(text.size()));
}

// The count and the life of one stand-in object.
class Counted
{
public:
    Counted() { ++g_liveObjects; }
    // Virtual because release() deletes through a Counted pointer: without it the derived object's
    // text, lists and references would not be destroyed.
    virtual ~Counted() { --g_liveObjects; }
    Counted(const Counted &) = delete;
    Counted &operator=(const Counted &) = delete;

    ULONG addRef() { return ++m_count; }
    ULONG release()
    {
        // Kept in a local because m_count is gone once the object is deleted; the atomic decrement
        // also lets just one thread see zero.
        const ULONG count = --m_count;
        if (count == 0)
            delete this;
        return count;
    }

private:
    // Starts at 1: whoever creates the object owns that first reference, so a new object is handed
    // out without addRef().
    std::atomic<ULONG> m_count{1};
};

// Put into each final class, where one pair of overrides serves all its interface bases. Whichever
// face a caller holds, it works on the same count.
#define KHOST_COUNTED_UNKNOWN                                                                                \
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }                                           \
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

// Passes the creator's reference on to the caller, who must Release it; adding one here would leak
// the object. Callers name Interface explicitly, since the concrete pointer and the out parameter
// would deduce different types.
template <class Interface> HRESULT handOut(Interface *object, Interface **out)
{
    if (!out)
        return E_POINTER;
    *out = object;
    return S_OK;
}

// Holds its own copy of the text, so it stays usable after the frame and the shape it came from
// are released.
class StandInTextRange final : public oldapi::VmoTextRange, public Counted
{
public:
    explicit StandInTextRange(const QString &text) : m_text(text) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown))
            return E_NOINTERFACE;
        *object = static_cast<oldapi::VmoTextRange *>(this);
        addRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Text(BSTR *text) override
    {
        if (!text)
            return E_POINTER;
        *text = toBstr(m_text);
        return S_OK;
    }

private:
    const QString m_text;
};

// A text frame in both forms: the object model's (tri-state) and the word processor's (16-bit).
class StandInTextFrame final : public oldapi::VmoTextFrame, public zolqapi::TextFrame, public Counted
{
public:
    explicit StandInTextFrame(const QString &text) : m_text(text) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Both bases lead to this object, but IUnknown is answered with the VmoTextFrame face each
        // time, so that callers can compare identities. The zolqapi face is not reachable from
        // here; it comes from the matching get_TextFrame.
        if (!IsEqualIID(riid, IID_IUnknown))
            return E_NOINTERFACE;
        *object = static_cast<oldapi::VmoTextFrame *>(this);
        addRef();
        return S_OK;
    }
    // The parameter type selects the overload and with it the value for true: the text "abc" gives
    // -1 here and 1 in the short form, while empty text gives 0 in both.
    HRESULT STDMETHODCALLTYPE get_HasText(long *hasText) override
    {
        if (!hasText)
            return E_POINTER;
        *hasText = m_text.isEmpty() ? 0 : -1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasText(short *hasText) override
    {
        if (!hasText)
            return E_POINTER;
        *hasText = m_text.isEmpty() ? 0 : 1;
        return S_OK;
    }
    // Makes a new range at each call, so two calls give two objects and each needs its own
    // Release.
    HRESULT STDMETHODCALLTYPE get_TextRange(oldapi::VmoTextRange **range) override
    {
        return handOut<oldapi::VmoTextRange>(new StandInTextRange(m_text), range);
    }

private:
    const QString m_text;
};

class StandInFill final : public oldapi::VmoFillFormat, public Counted
{
public:
    explicit StandInFill(long type) : m_type(type) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown))
            return E_NOINTERFACE;
        *object = static_cast<oldapi::VmoFillFormat *>(this);
        addRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Type(long *type) override
    {
        if (!type)
            return E_POINTER;
        *type = m_type;
        return S_OK;
    }

private:
    const long m_type;
};

// Declared ahead because a shape contains a ShapeList and the list points to shapes. The list's
// functions that create or count shapes are therefore defined after StandInShape.
class StandInShape;

// Items of a list of shapes, counted from 1; holds one reference on each.
class ShapeList
{
public:
    explicit ShapeList(const QList<ShapeSpec> &specs);
    // Shares the same shape objects and takes a further reference on each; no shape is cloned.
    ShapeList(const ShapeList &other);
    ShapeList &operator=(const ShapeList &) = delete;
    ~ShapeList();

    long count() const { return static_cast<long>(m_shapes.size()); }
    HRESULT item(long index, oldapi::VmoShape **shape) const;
    // Lends the pointer without adding a reference: it is good only while the list lives, and null
    // for an empty list.
    StandInShape *first() const { return m_shapes.isEmpty() ? nullptr : m_shapes.first(); }

private:
    QList<StandInShape *> m_shapes;
};

// Its copy of the list keeps the members alive after the group itself is released, and Item
// returns the same member objects as any other collection of that group.
class StandInGroupItems final : public oldapi::VmoGroupShapes, public Counted
{
public:
    explicit StandInGroupItems(const ShapeList &members) : m_members(members) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown))
            return E_NOINTERFACE;
        *object = static_cast<oldapi::VmoGroupShapes *>(this);
        addRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Count(long *count) override
    {
        if (!count)
            return E_POINTER;
        *count = m_members.count();
        return S_OK;
    }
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
    // Builds the whole tree at once, since the member list creates a shape for each member spec,
    // and so on down. A spec with two plain members raises the live count by three.
    explicit StandInShape(const ShapeSpec &spec) : m_spec(spec), m_members(spec.members) {}
    KHOST_COUNTED_UNKNOWN

    const ShapeSpec &spec() const { return m_spec; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // IUnknown and the shape interface share one pointer, which keeps the identity stable. The
        // drawing shape is not offered here; it is reached through getCoreObject.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_VmoShape))
            *object = static_cast<oldapi::VmoShape *>(this);
        else if (IsEqualIID(riid, IID_ZolqShape))
            *object = static_cast<zolqapi::Shape *>(this);
        else if (IsEqualIID(riid, IID_IKCoreObject))
            *object = static_cast<IKCoreObject *>(this);
        else
            return E_NOINTERFACE;
        addRef();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) override
    {
        if (!name)
            return E_POINTER;
        *name = toBstr(m_spec.name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Type(long *type) override
    {
        if (!type)
            return E_POINTER;
        *type = m_spec.type;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Width(float *width) override
    {
        if (!width)
            return E_POINTER;
        // A failed read leaves *width as the caller set it, unlike the getters of objects, which
        // null their result first.
        if (!m_spec.sizeReadable)
            return E_FAIL;
        *width = m_spec.width;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Height(float *height) override
    {
        if (!height)
            return E_POINTER;
        if (!m_spec.sizeReadable)
            return E_FAIL;
        *height = m_spec.height;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Fill(oldapi::VmoFillFormat **fill) override
    {
        if (!fill)
            return E_POINTER;
        *fill = nullptr;
        return m_spec.hasFill ? handOut<oldapi::VmoFillFormat>(new StandInFill(m_spec.fillType), fill) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_GroupItems(oldapi::VmoGroupShapes **items) override
    {
        if (!items)
            return E_POINTER;
        *items = nullptr;
        // The type decides, not the member list: a group without members gives a collection of
        // count 0, and members in a spec of another type cannot be reached this way.
        return isGroup() ? handOut<oldapi::VmoGroupShapes>(new StandInGroupItems(m_members), items) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_TextFrame(oldapi::VmoTextFrame **frame) override
    {
        if (!frame)
            return E_POINTER;
        *frame = nullptr;
        // Unreadable text fails here, whereas readable but empty text gives a frame whose
        // get_HasText reports 0.
        return m_spec.textReadable ? handOut<oldapi::VmoTextFrame>(new StandInTextFrame(m_spec.text), frame) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_TextFrame(zolqapi::TextFrame **frame) override
    {
        if (!frame)
            return E_POINTER;
        *frame = nullptr;
        return m_spec.textReadable ? handOut<zolqapi::TextFrame>(new StandInTextFrame(m_spec.text), frame) : E_FAIL;
    }

    // The drawing shape is this same object, so the reference added here holds the whole shape and
    // needs a matching Release.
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

    // Follows the object-model type, while shapeKind reads a separate field of the spec; nothing
    // here makes the two agree.
    bool isGroup() const override { return m_spec.type == 6; }
    int shapeKind() const override { return m_spec.drawingKind; }

private:
    const ShapeSpec m_spec;
    const ShapeList m_members;
};

ShapeList::ShapeList(const QList<ShapeSpec> &specs)
{
    // A new shape starts with a count of 1, and that reference becomes the list's own, hence no
    // addRef().
    for (const ShapeSpec &spec : specs)
        m_shapes.append(new StandInShape(spec));
}

ShapeList::ShapeList(const ShapeList &other) : m_shapes(other.m_shapes)
{
    // Copying the QList copies bare pointers, so the references must be added here or the two
    // destructors would release each shape once too often.
    for (StandInShape *shape : m_shapes)
        shape->addRef();
}

ShapeList::~ShapeList()
{
    // Drops only the list's reference: a shape a caller still holds lives on, and a group that
    // reaches zero releases its members in turn.
    for (StandInShape *shape : m_shapes)
        shape->release();
}

HRESULT ShapeList::item(long index, oldapi::VmoShape **shape) const
{
    if (!shape)
        return E_POINTER;
    *shape = nullptr;
    // With three shapes, indexes 1 to 3 are valid and 3 reads position 2; 0 and 4 return
    // E_INVALIDARG with *shape already null.
    if (index < 1 || index > count())
        return E_INVALIDARG;
    StandInShape *item = m_shapes.at(static_cast<int>(index - 1));
    // This reference is the caller's, apart from the one the list holds.
    item->addRef();
    *shape = item;
    return S_OK;
}

class StandInShapeRange final : public oldapi::VmoShapeRange, public zolqapi::Shape, public Counted
{
public:
    explicit StandInShapeRange(const QList<ShapeSpec> &specs) : m_shapes(specs) {}
    KHOST_COUNTED_UNKNOWN

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // The zolqapi face stands for the first shape's text, so an empty range does not offer it
        // and answers E_NOINTERFACE.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_VmoShapeRange))
            *object = static_cast<oldapi::VmoShapeRange *>(this);
        else if (IsEqualIID(riid, IID_ZolqShape) && m_shapes.first())
            *object = static_cast<zolqapi::Shape *>(this);
        else
            return E_NOINTERFACE;
        addRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Count(long *count) override
    {
        if (!count)
            return E_POINTER;
        *count = m_shapes.count();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Item(long index, oldapi::VmoShape **shape) override
    {
        return m_shapes.item(index, shape);
    }
    HRESULT STDMETHODCALLTYPE get_TextFrame(oldapi::VmoTextFrame **frame) override
    {
        if (!frame)
            return E_POINTER;
        *frame = nullptr;
        // Borrowed from the list, so it is not released; the frame returned carries a reference
        // for the caller.
        StandInShape *first = m_shapes.first();
        return first ? first->get_TextFrame(frame) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_TextFrame(zolqapi::TextFrame **frame) override
    {
        if (!frame)
            return E_POINTER;
        *frame = nullptr;
        StandInShape *first = m_shapes.first();
        return first ? first->get_TextFrame(frame) : E_FAIL;
    }

private:
    const ShapeList m_shapes;
};

class StandInClassifier final : public IAiShapeClassifier
{
public:
    bool classify(oldapi::VmoShape *shape, QString &kind, QString &detail) override
    {
        // A null pointer or a shape of another implementation gives null here, and the call
        // returns false with kind and detail untouched.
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

IAiShapeClassifier *standInShapeClassifier()
{
    // Made on the first call and kept until the process ends; callers must not delete it.
    static StandInClassifier classifier;
    return &classifier;
}

} // namespace detail

namespace control {

// The caller owns the one reference of the new range and ends it with Release. An empty list gives
// a valid range of count 0.
oldapi::VmoShapeRange *createShapeRange(const QList<ShapeSpec> &shapes)
{
    return new StandInShapeRange(shapes);
}

// A range over one plain shape counts 2, and 3 while a fill taken from that shape is held. The
// count returns to its earlier value once all references are released.
int liveShapeObjects()
{
    return g_liveObjects;
}

} // namespace control
} // namespace khost
