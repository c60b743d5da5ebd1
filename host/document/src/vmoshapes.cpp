// Stand-in objects of the host's shape object model (vmoshapes.h), made from
// khost::control::ShapeSpec descriptions.
#include <khost/control/document.h>
#include <kpt.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <kxdocumentcodes.h>
#include <kxdocumentfaces.h>
#include <vmoshapes.h>

#include <khost/kstandincom.h>

#include "kxstandin.h"

#include <QList>
#include <QPainter>
#include <QPointer>
#include <QSharedPointer>

#include <atomic>
#include <functional>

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
// {0D018138-3A97-4C28-910A-FE08A0EE1879}
const IID IID_IKDrawingFill = {0x0D018138, 0x3A97, 0x4C28, {0x91, 0x0A, 0xFE, 0x08, 0xA0, 0xEE, 0x18, 0x79}};
// {CAFD066B-B256-40ED-8F6A-833E057C46E2}
const IID IID_IKShapeRangeCore = {
    0xCAFD066B, 0xB256, 0x40ED, {0x8F, 0x6A, 0x83, 0x3E, 0x05, 0x7C, 0x46, 0xE2}};
// {38156503-79C0-444C-BD1C-C8D9FA34769C}
const IID IID_IKShapeList = {0x38156503, 0x79C0, 0x444C, {0xBD, 0x1C, 0xC8, 0xD9, 0xFA, 0x34, 0x76, 0x9C}};

namespace {

using khost::control::ShapeSpec;
using khost::detail::Counted;
using khost::detail::handOut;
using khost::detail::putOut;
using khost::detail::queryOnly;
using khost::detail::fromBstr;
using khost::detail::toBstr;

// Handed to the Counted base of shapes, ranges, fills, tags, fonts and the other shape-side
// objects below; liveShapeObjects() reports it. A new class here has to pass one of the two
// counters to Counted as well.
std::atomic<int> g_liveObjects{0};
// Views and selections live as long as their windows: not counted with the shapes.
std::atomic<int> g_liveViewObjects{0};

// Registered as the library loads: callers invoke slots with a range by name.
[[maybe_unused]] const bool g_rangeTypeRegistered = [] {
    // Qt finds a type by the exact spelling used in the signature or the Q_ARG, so the qualified
    // and the unqualified name are registered separately. Without the second one, a call that
    // writes plain VmoShapeRange* would not find the type.
    qRegisterMetaType<oldapi::VmoShapeRange *>("oldapi::VmoShapeRange*");
    qRegisterMetaType<oldapi::VmoShapeRange *>("VmoShapeRange*");
    return true;
}();

// Writes a range's new text where it belongs; null for a range of nothing that changes.
using TextWriter = std::function<void(const QString &)>;

// Carries the size it was created with; a later change of the shape's font size does not reach a
// font already handed out.
class StandInFont final : public oldapi::VmoFont, public Counted
{
public:
    explicit StandInFont(double size) : Counted(g_liveObjects), m_size(size) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<oldapi::VmoFont>(this, riid, object);
    }
    HRESULT STDMETHODCALLTYPE get_Size(float *size) override
    {
        return putOut(size, static_cast<float>(m_size));
    }

private:
    const double m_size;
};

// Holds a count taken when the object was made, so text written afterwards does not alter it.
class StandInParagraphs final : public oldapi::VmoParagraphs, public Counted
{
public:
    explicit StandInParagraphs(long count) : Counted(g_liveObjects), m_count(count) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<oldapi::VmoParagraphs>(this, riid, object);
    }
    HRESULT STDMETHODCALLTYPE get_Count(long *count) override { return putOut(count, m_count); }

private:
    const long m_count;
};

// Works on its own copy of the text. Writes go on to the shape or the selection through m_writer;
// a range without a writer can be read but refuses put_Text and InsertAfter with E_NOTIMPL. The
// pieces returned by Characters and InsertAfter are such read-only ranges.
class StandInTextRange final : public oldapi::VmoTextRange, public Counted
{
public:
    explicit StandInTextRange(const QString &text, double fontSize = 0, TextWriter writer = TextWriter())
        : Counted(g_liveObjects), m_text(text), m_fontSize(fontSize), m_writer(std::move(writer))
    {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<oldapi::VmoTextRange>(this, riid, object);
    }
    HRESULT STDMETHODCALLTYPE get_Text(BSTR *text) override
    {
        // The pointer is tested before the conversion, so no string is made when there is nowhere
        // to put it.
        return text ? putOut(text, toBstr(m_text)) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE put_Text(BSTR text) override
    {
        if (!m_writer)
            return E_NOTIMPL;
        // The own copy is updated along with the target, so get_Text on this same range returns
        // the new text at once. Other ranges made earlier from the same frame keep their old
        // copies.
        m_text = fromBstr(text);
        m_writer(m_text);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InsertAfter(BSTR text, oldapi::VmoTextRange **inserted) override
    {
        if (!inserted)
            return E_POINTER;
        *inserted = nullptr;
        // The output is already null at this point, so a read-only range leaves the caller with
        // null and not with a stale pointer.
        if (!m_writer)
            return E_NOTIMPL;
        const QString added = fromBstr(text);
        m_text += added;
        // The writer replaces the whole text, so it gets the joined string and not just the
        // addition: with "ab" in the range and "cd" added, it receives "abcd", while the returned
        // range holds "cd".
        m_writer(m_text);
        *inserted = new StandInTextRange(added);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Characters(long start, long length, oldapi::VmoTextRange **range) override
    {
        if (!range)
            return E_POINTER;
        *range = nullptr;
        // Positions count from 1, and an empty piece is allowed, even just past the end. For a
        // text of 5 characters, start 2 with length 4 gives 1 + 4 = 5 and passes, start 6 with
        // length 0 gives 5 and passes, and start 3 with length 4 gives 6 and is refused.
        if (start < 1 || length < 0 || start - 1 + length > m_text.size())
            return E_INVALIDARG;
        // The piece keeps the font size but gets no writer, because a writer replaces the whole
        // text and would put the piece in place of all of it.
        return handOut<oldapi::VmoTextRange>(
            new StandInTextRange(m_text.mid(static_cast<int>(start - 1), static_cast<int>(length)),
                                 m_fontSize),
            range);
    }
    HRESULT STDMETHODCALLTYPE get_Font(oldapi::VmoFont **font) override
    {
        return handOut<oldapi::VmoFont>(new StandInFont(m_fontSize), font);
    }
    HRESULT STDMETHODCALLTYPE get_Paragraphs(oldapi::VmoParagraphs **paragraphs) override
    {
        // Paragraphs are separated by a carriage return, so there is one more paragraph than
        // separators: "a\rb" counts 2, and "a\r" also counts 2 with an empty last one. Empty text
        // is the exception and counts 0.
        const long count = m_text.isEmpty() ? 0 : m_text.count(QLatin1Char('\r')) + 1;
        return handOut<oldapi::VmoParagraphs>(new StandInParagraphs(count), paragraphs);
    }

private:
    QString m_text;
    const double m_fontSize;
    // Empty in a read-only range; it is tested before each write, since calling an empty
    // std::function throws.
    const TextWriter m_writer;
};

// A change of a shape in a document goes through the document (the undo
// record); a shape of no document changes alone.
void changeShapeNode(const KxShapePtr &node, KxDocument *document, const std::function<void(KxShape &)> &how)
{
    // Callers pass a QPointer, which turns null when its document is destroyed. A handle that
    // outlives its document therefore ends in the second branch and still changes its node.
    if (document)
        document->changeShape(node, how);
    else
        how(*node);
}

// A text frame in both forms: the object model's (tri-state) and the word processor's (16-bit).
class StandInTextFrame final : public oldapi::VmoTextFrame, public zolqapi::TextFrame, public Counted
{
public:
    // Text and font size are copied here, so the frame answers get_HasText and get_TextRange as of
    // its creation, even after a write through one of its own ranges. A caller who wants the new
    // state asks the shape for a new frame.
    StandInTextFrame(const KxShapePtr &node, KxDocument *document)
        : Counted(g_liveObjects), m_node(node), m_document(document), m_text(node->text()), m_fontSize(node->fontSize)
    {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<oldapi::VmoTextFrame>(this, riid, object);
    }
    HRESULT STDMETHODCALLTYPE get_HasText(long *hasText) override
    {
        // The object model's tri-state true is -1, not 1. The overload is picked by the type of
        // the pointer, long here and short in the next one.
        return putOut(hasText, m_text.isEmpty() ? 0 : -1);
    }
    HRESULT STDMETHODCALLTYPE get_HasText(short *hasText) override
    {
        // The word processor's form says true as 1, so the two overloads cannot share one value.
        return putOut(hasText, m_text.isEmpty() ? 0 : 1);
    }
    HRESULT STDMETHODCALLTYPE get_TextRange(oldapi::VmoTextRange **range) override
    {
        // The node and the document are copied into locals so that the writer captures them and
        // not the frame: the range may outlive the frame. The node is held strongly, the document
        // weakly.
        const KxShapePtr node = m_node;
        const QPointer<KxDocument> document = m_document;
        return handOut<oldapi::VmoTextRange>(new StandInTextRange(m_text, m_fontSize,
                                                                  [node, document](const QString &text) {
                                                                      changeShapeNode(node, document, [text](KxShape &shape) {
                                                                          // The inverse of the separator rule in
                                                                          // get_Paragraphs: "a\rb" is stored as the two
                                                                          // paragraphs "a" and "b". Splitting an empty string
                                                                          // leaves one empty paragraph and not an empty list.
                                                                          shape.paragraphs = text.split(QLatin1Char('\r'));
                                                                      });
                                                                  }),
                                             range);
    }
    HRESULT STDMETHODCALLTYPE put_WordWrap(long wordWrap) override
    {
        changeShapeNode(m_node, m_document, [wordWrap](KxShape &shape) {
            // Stored under its option code in the same map that put_Option and get_Option of the
            // word processor's face use. A zero is kept as an entry here, which get_Option reads
            // the same as a missing one.
            shape.options.insert(khost::codes::OptionWordWrap, wordWrap);
        });
        return S_OK;
    }

private:
    const KxShapePtr m_node;
    // Weak, as a frame may be held longer than the document lives; changeShapeNode copes with the
    // null this then gives.
    const QPointer<KxDocument> m_document;
    const QString m_text;
    const double m_fontSize;
};

// Declared ahead because a list holds pointers to shapes while each shape contains a list of its
// members. The list methods that create, count or release shapes are defined further down, where
// the class is complete.
class StandInShape;

// Items of a list of shapes, counted from 1; holds one reference on each.
class ShapeList
{
public:
    // `parent`: the group whose members the nodes are, or null.
    ShapeList(const QList<KxShapePtr> &nodes, KxDocument *document, const KxShapePtr &parent = KxShapePtr());
    // Takes one more reference on each entry, so that both lists can release their entries
    // independently.
    ShapeList(const ShapeList &other);
    // A plain member-wise assignment would copy the pointers without counting them and lose the
    // references of the old entries.
    ShapeList &operator=(const ShapeList &) = delete;
    ~ShapeList();

    long count() const { return static_cast<long>(m_shapes.size()); }
    HRESULT item(long index, oldapi::VmoShape **shape) const;
    // Null for an empty list. The pointer is borrowed: no reference is added, so it holds good as
    // long as the list does.
    StandInShape *first() const { return m_shapes.isEmpty() ? nullptr : m_shapes.first(); }
    // Copies the pointers without adding references; the caller must not release them, and must
    // add a reference to one it wants to keep beyond the list.
    QList<StandInShape *> shapes() const { return m_shapes; }

private:
    // One reference is owned per entry, not per object: a shape that appears twice is counted
    // twice and released twice.
    QList<StandInShape *> m_shapes;
};

// The members of a group as they were when the group's handle was built. The copied list has its
// own references, so the items stay usable after the group's handle is released.
class StandInGroupItems final : public oldapi::VmoGroupShapes, public Counted
{
public:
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

void paintNode(const KxShape &shape, QPainter *painter);

// Points to 1/1440 inch.
QRectF toTwips(const QRectF &points)
{
    // With 1440 units and 72 points to the inch, 36 points become 720. setBounds divides by the
    // same factor, and the two must stay inverse to each other.
    const double k = khost::codes::TwipsPerPoint;
    return QRectF(points.left() * k, points.top() * k, points.width() * k, points.height() * k);
}

// The rectangle matters for gradients alone, where it fixes the two ends; it has to be the same
// rectangle that is filled afterwards.
QBrush brushOf(const drawing::Fill &fill, const QRectF &rect)
{
    switch (fill.type()) {
    case khost::codes::DrawingFillSolid:
        return QBrush(fill.color().toQColor());
    case khost::codes::DrawingFillGradient: {
        // Runs from left to right across the rectangle. For a rectangle from x = 100 to x = 300, a
        // stop at 0.25 lies at x = 150.
        QLinearGradient gradient(rect.topLeft(), rect.topRight());
        // QGradient accepts positions from 0 to 1 and ignores others, so a stop at 1.2 is moved to
        // 1 in order not to lose its colour.
        for (const drawing::GradientStop &stop : fill.stops())
            gradient.setColorAt(qBound(0.0, stop.position, 1.0), stop.color.toQColor());
        return QBrush(gradient);
    }
    // A default QBrush has no pattern and paints nothing. paintNode handles picture fills and the
    // "none" type before it asks for a brush.
    default:
        return QBrush();
    }
}

// What the drawing shape paints: fill (a colour, a gradient or a picture),
// then the picture of a picture shape, then the outline; a group its members.
void paintNode(const KxShape &shape, QPainter *painter)
{
    // Tested before the group branch, so a hidden group hides its members whatever their own flags
    // say.
    if (!shape.visible)
        return;
    if (shape.isGroup()) {
        // Members are painted in list order, later ones over earlier ones, each with its own
        // geometry as stored; nothing is shifted or scaled by the group. A group's own fill,
        // picture and outline are not painted.
        for (const KxShapePtr &member : shape.members)
            paintNode(*member, painter);
        return;
    }
    const QRectF rect = toTwips(shape.geometry);
    if (!shape.fill.isNull()) {
        // A picture fill cannot go through brushOf: the image is stretched to the rectangle
        // instead. A fill without image data leaves the area unpainted.
        if (shape.fill.type() == khost::codes::DrawingFillBlip) {
            const QImage image = shape.fill.blip().imageLayer().image();
            if (!image.isNull())
                painter->drawImage(rect, image);
        } else if (shape.fill.type() != khost::codes::DrawingFillNone) {
            painter->fillRect(rect, brushOf(shape.fill, rect));
        }
    }
    // Comes after the fill so that the picture lies on top and the fill shows through its
    // transparent parts.
    if (!shape.picture.isNull())
        painter->drawImage(rect, shape.picture.image());
    const drawing::Fill line = shape.outline.fill();
    // Outlines of another type than solid, and outlines of zero or negative width, are left out.
    // In Qt a pen of width 0 would still draw a hairline, so the width has to be tested.
    if (!line.isNull() && line.type() == khost::codes::DrawingFillSolid && shape.outline.width() > 0) {
        QPen pen(line.color().toQColor(), shape.outline.width());
        // Keeps the corners square; Qt's default join would bevel them.
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // A pen is centred on the line it draws, so the rectangle is drawn in by half the width to
        // keep the outline inside the bounds. With a width of 20 and a shape from 0 to 200, the
        // line runs from 10 to 190 and covers 0 to 200. The width is used as it is, without
        // conversion from points.
        const double inset = shape.outline.width() / 2;
        painter->drawRect(rect.adjusted(inset, inset, -inset, -inset));
    }
}

// One shape: its object-model faces, its core-object access and the drawing
// shape behind it, all one handle on the model's node.
class StandInShape final : public oldapi::VmoShape,
                           public IKCoreObject,
                           public drawing::AbstractShape,
                           public drawing::DrawingObject,
                           public Counted
{
public:
    // Building a handle builds handles for the whole tree below it, each with its group's node as
    // the parent. The set of members is fixed from then on, while values such as name or geometry
    // are read from the node at each call.
    StandInShape(const KxShapePtr &node, KxDocument *document, const KxShapePtr &parent = KxShapePtr())
        : Counted(g_liveObjects), m_node(node), m_document(document), m_parent(parent),
          m_members(node->members, document, node)
    {}
    KHOST_COUNTED_UNKNOWN

    const KxShape &node() const { return *m_node; }
    KxShapePtr nodePtr() const { return m_node; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // IUnknown is answered with the VmoShape face on each call. COM compares objects by their
        // IUnknown pointer, and with several bases the casts would otherwise give different
        // addresses.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_VmoShape))
            *object = static_cast<oldapi::VmoShape *>(this);
        else if (IsEqualIID(riid, IID_IKCoreObject))
            *object = static_cast<IKCoreObject *>(this);
        else if (IsEqualIID(riid, IID_ZolqShape))
            return queryZolqShape(object);
        else
            return E_NOINTERFACE;
        // Adds the caller's reference for a face of this object. The word processor's face has
        // already returned above: it is a new object that brings its own first reference, and
        // counting this one too would leak it.
        addRef();
        return S_OK;
    }
    // The word processor's face is an object of its own on the same node.
    HRESULT queryZolqShape(void **object);
    // Null for a shape of no document and also once the document has been destroyed.
    KxDocument *document() const { return m_document.data(); }

    HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) override
    {
        return name ? putOut(name, toBstr(m_node->name)) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_Type(long *type) override { return putOut(type, m_node->type); }
    // This and the three getters after it go through readSize, so one flag of the node makes all
    // four fail together.
    HRESULT STDMETHODCALLTYPE get_Width(float *width) override { return readSize(width, m_node->geometry.width()); }
    HRESULT STDMETHODCALLTYPE get_Height(float *height) override { return readSize(height, m_node->geometry.height()); }
    HRESULT STDMETHODCALLTYPE get_Left(float *left) override { return readSize(left, m_node->geometry.left()); }
    HRESULT STDMETHODCALLTYPE get_Top(float *top) override { return readSize(top, m_node->geometry.top()); }
    HRESULT STDMETHODCALLTYPE get_Id(long *id) override { return putOut(id, m_node->id); }
    // Tri-state again: -1 for visible. put_Visible takes any value but 0 as visible.
    HRESULT STDMETHODCALLTYPE get_Visible(long *visible) override { return putOut(visible, m_node->visible ? -1 : 0); }
    HRESULT STDMETHODCALLTYPE Select(long replace) override;
    HRESULT STDMETHODCALLTYPE get_Fill(oldapi::VmoFillFormat **fill) override;
    HRESULT STDMETHODCALLTYPE get_GroupItems(oldapi::VmoGroupShapes **items) override
    {
        if (!items)
            return E_POINTER;
        *items = nullptr;
        // A shape that is not a group fails, with the output already null, where an empty item
        // list would look like an empty group.
        return isGroup() ? handOut<oldapi::VmoGroupShapes>(new StandInGroupItems(m_members), items) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_TextFrame(oldapi::VmoTextFrame **frame) override
    {
        return textFrame(frame);
    }
    HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override
    {
        // The length is taken from the BSTR itself, so a null character inside the name does not
        // cut it short. A null BSTR gives an empty name.
        const QString text =
            name ? QString::fromUtf16(name, static_cast<int>(SysStringLen(name))) : QString();
        change([&](KxShape &shape) { shape.name = text; });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Left(float left) override
    {
        // moveLeft shifts the rectangle and keeps its width: 10 to 110 moved to 30 becomes 30 to
        // 130. QRectF::setLeft would move just the one edge and change the width.
        return writeGeometry([left](QRectF &rect) { rect.moveLeft(left); });
    }
    HRESULT STDMETHODCALLTYPE put_Top(float top) override
    {
        return writeGeometry([top](QRectF &rect) { rect.moveTop(top); });
    }
    HRESULT STDMETHODCALLTYPE put_Width(float width) override
    {
        // A negative width is refused before anything changes, while 0 is accepted. The left edge
        // stays where it is.
        return width < 0 ? E_INVALIDARG : writeGeometry([width](QRectF &rect) { rect.setWidth(width); });
    }
    HRESULT STDMETHODCALLTYPE put_Height(float height) override
    {
        return height < 0 ? E_INVALIDARG : writeGeometry([height](QRectF &rect) { rect.setHeight(height); });
    }
    HRESULT STDMETHODCALLTYPE put_Visible(long visible) override
    {
        change([visible](KxShape &shape) { shape.visible = visible != 0; });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Tags(oldapi::VmoTags **tags) override;
    HRESULT STDMETHODCALLTYPE get_ParentGroup(oldapi::VmoShape **group) override;
    HRESULT STDMETHODCALLTYPE Delete() override;
    HRESULT STDMETHODCALLTYPE putPictureFromFile(BSTR path) override
    {
        const QString file =
            path ? QString::fromUtf16(path, static_cast<int>(SysStringLen(path))) : QString();
        // Loaded before any change, so a missing or unreadable file, or a null path, fails and
        // leaves the shape as it was.
        const QImage image(file);
        // Groups are refused here just as setFill refuses them.
        if (image.isNull() || isGroup())
            return E_FAIL;
        change([&](KxShape &shape) {
            // The drawing layer's fill and the object model's view of it are separate fields and
            // are set in one change: fill is what gets painted, hasFill lets get_Fill succeed, and
            // objectFillType is what that fill reports as its type. The node's own picture is not
            // touched.
            shape.fill = drawing::Fill(khost::codes::DrawingFillBlip);
            shape.fill.setBlip(drawing::Blip(drawing::PictureLayer(image, static_cast<quint32>(shape.id))));
            shape.hasFill = true;
            shape.objectFillType = khost::codes::ObjectFillPicture;
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PictureSize(float *width, float *height) override
    {
        if (!width || !height)
            return E_POINTER;
        // A picture shape's own picture goes first, and the picture of its fill stands in if there
        // is none; this gives a size after putPictureFromFile too. Pixels are counted as 96 to the
        // inch, whatever resolution the image states: 192 pixels come out as 192 * 72 / 96 = 144
        // points.
        drawing::PictureLayer layer = m_node->picture;
        if (layer.isNull())
            layer = m_node->fill.blip().imageLayer();
        // With no picture in either place the call fails and leaves both outputs as the caller set
        // them.
        if (layer.isNull())
            return E_FAIL;
        *width = static_cast<float>(layer.image().width() * 72.0 / 96.0);
        *height = static_cast<float>(layer.image().height() * 72.0 / 96.0);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE getCoreObject(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // The drawing shape is reached through this call and not through QueryInterface, which
        // does not know IID_IDrawingShape.
        if (!IsEqualIID(riid, IID_IDrawingShape))
            return E_NOINTERFACE;
        *object = static_cast<drawing::IDrawingShape *>(this);
        // The drawing face is this same object, so the reference is counted here and keeps the
        // object-model face alive as well.
        addRef();
        return S_OK;
    }

    // ---- drawing::AbstractShape ----
    bool isGroup() const override { return m_node->isGroup(); }
    int shapeKind() const override { return m_node->drawingKind; }
    const drawing::DrawingObject *drawingObject() const override
    {
        // The handle is its own drawing object. The node's flag decides whether it admits to
        // having one; callers have to expect null.
        return m_node->hasDrawingObject ? static_cast<const drawing::DrawingObject *>(this) : nullptr;
    }
    // With a null list this just answers whether the shape has a text frame. A frame without text
    // returns true and leaves the list empty.
    bool textBody(QVector<drawing::TextParagraph> *paragraphs) const override
    {
        if (!m_node->hasTextFrame)
            return false;
        if (paragraphs) {
            paragraphs->clear();
            // The font size goes from points to 1/1440 inch and is cut to a whole number: 10.5
            // points give 210. All paragraphs share the one size of the shape.
            for (const QString &text : m_node->paragraphs)
                paragraphs->append({text, static_cast<int>(m_node->fontSize * khost::codes::TwipsPerPoint)});
        }
        return true;
    }
    QString embeddedObjectKind() const override { return m_node->embeddedKind; }
    QString description() const override { return m_node->description; }
    void setDescription(const QString &description) override
    {
        change([&](KxShape &shape) { shape.description = description; });
    }
    drawing::Fill fill() const override { return m_node->fill; }
    bool setFill(const drawing::Fill &fill) override
    {
        // Refusal is reported before anything changes. objectFillType is left alone on success;
        // StandInFill::setDrawingFill brings it in line afterwards.
        if (isGroup() || !m_node->fillWritable)
            return false;
        change([&](KxShape &shape) {
            shape.fill = fill;
            shape.hasFill = true;
        });
        return true;
    }
    drawing::Outline outline() const override { return m_node->outline; }
    void setOutline(const drawing::Outline &outline) override
    {
        change([&](KxShape &shape) { shape.outline = outline; });
    }
    drawing::PictureLayer picture() const override { return m_node->picture; }
    void setPicture(const drawing::PictureLayer &picture) override
    {
        change([&](KxShape &shape) { shape.picture = picture; });
    }
    bool hasChart() const override { return m_node->hasChart; }
    void setPresetGeometry(int presetType) override
    {
        // Stored on the node; paintNode does not look at it and paints the shape's rectangle.
        change([&](KxShape &shape) { shape.presetGeometry = presetType; });
    }
    QRectF bounds() const override { return toTwips(m_node->geometry); }
    // Handles two codes and ignores the others. The no-fill value is inverted, so 0 sets hasFill
    // and any other value clears it, which makes get_Fill fail while the stored fill is kept. The
    // no-line code resets the outline for a value other than 0 and does nothing for 0.
    void setShapeProperty(int code, int value) override
    {
        if (code == khost::codes::DrawingPropertyNoFill)
            change([value](KxShape &shape) { shape.hasFill = value == 0; });
        else if (code == khost::codes::DrawingPropertyNoLine && value != 0)
            change([](KxShape &shape) { shape.outline = drawing::Outline(); });
    }
    void setBounds(const QRectF &bounds) override
    {
        // The drawing layer speaks 1/1440 inch while the node stores points: a width of 720 is
        // stored as 36.
        const double k = khost::codes::TwipsPerPoint;
        change([&](KxShape &shape) {
            shape.geometry =
                QRectF(bounds.left() / k, bounds.top() / k, bounds.width() / k, bounds.height() / k);
        });
    }
    void paint(kpt::PainterExt *painter) const override
    {
        // An inactive painter has no device to draw on, so it is skipped like a null one.
        if (painter && painter->isActive())
            paintNode(*m_node, painter->painter());
    }
    // ---- drawing::DrawingObject ----
    QRectF boundingRect(int) const override { return bounds(); }
    QTransform transform() const override { return QTransform(); }
    QVector<drawing::AbstractShape *> childShapes() const override
    {
        QVector<drawing::AbstractShape *> children;
        // The pointers are borrowed from this handle's member list; no references are added, and
        // they hold good while the handle lives.
        for (StandInShape *member : m_members.shapes())
            children.append(member);
        return children;
    }

    // The frame in either of its two forms.
    template <class Frame> HRESULT textFrame(Frame **frame)
    {
        // Used with both base classes of StandInTextFrame. The type of the caller's pointer picks
        // the form, which is how the word processor's face gets its own without asking through
        // QueryInterface.
        if (!frame)
            return E_POINTER;
        *frame = nullptr;
        return m_node->hasTextFrame ? handOut<Frame>(new StandInTextFrame(m_node, m_document), frame) : E_FAIL;
    }

    // A change of a shape in a document goes through the document (the undo
    // record); a shape of no document changes alone.
    void change(const std::function<void(KxShape &)> &how) { changeShapeNode(m_node, m_document, how); }

private:
    HRESULT readSize(float *out, double value) const
    {
        // The null pointer is reported before the flag is looked at, so a bad call gives E_POINTER
        // even on a shape whose size cannot be read.
        if (!out)
            return E_POINTER;
        return m_node->sizeReadable ? putOut(out, value) : E_FAIL;
    }
    HRESULT writeGeometry(const std::function<void(QRectF &)> &how)
    {
        // The flag that blocks reading blocks writing too, so a shape that hides its geometry
        // cannot be moved or resized through the object model. setBounds of the drawing face does
        // not ask it.
        if (!m_node->sizeReadable)
            return E_FAIL;
        change([&](KxShape &shape) { how(shape.geometry); });
        return S_OK;
    }

    const KxShapePtr m_node;
    // Weak, as callers may hold a shape after its document has closed.
    const QPointer<KxDocument> m_document;
    // Weak, so a member's handle does not keep a group alive. It is empty for a handle made
    // without a known parent; Delete and get_ParentGroup then search the pages.
    const QWeakPointer<KxShape> m_parent;
    const ShapeList m_members;
};

// The object model's fill of a shape, with the drawing-fill interface that sets it.
class StandInFill final : public oldapi::VmoFillFormat, public IKDrawingFill, public Counted
{
public:
    // Holds the shape's handle for as long as the fill is held, so that the caller may release the
    // shape first. The destructor gives this one reference back.
    explicit StandInFill(StandInShape *shape) : Counted(g_liveObjects), m_shape(shape) { m_shape->addRef(); }
    ~StandInFill() override { m_shape->release(); }
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        // The second face is answered here because queryOnly is given the VmoFillFormat face
        // alone.
        if (object && IsEqualIID(riid, IID_IKDrawingFill)) {
            *object = static_cast<IKDrawingFill *>(this);
            addRef();
            return S_OK;
        }
        return queryOnly<oldapi::VmoFillFormat>(this, riid, object);
    }
    HRESULT STDMETHODCALLTYPE get_Type(long *type) override
    {
        return putOut(type, m_shape->node().objectFillType);
    }
    HRESULT STDMETHODCALLTYPE setDrawingFill(const drawing::Fill &fill) override
    {
        // Goes first because it can refuse, for a group or a fill that is not writable; the
        // reported type must not change in that case.
        if (!m_shape->setFill(fill))
            return E_FAIL;
        using namespace khost::codes;
        const long type = fill.type() == DrawingFillGradient ? ObjectFillGradient
                          : fill.type() == DrawingFillNone   ? ObjectFillNone
                                                             : ObjectFillSolid;
        // A change of its own after the one setFill made, so for a shape in a document the
        // document is called twice.
        m_shape->change([type](KxShape &shape) { shape.objectFillType = type; });
        return S_OK;
    }

private:
    StandInShape *const m_shape;
};

class StandInTags final : public oldapi::VmoTags, public Counted
{
public:
    // Keeps the shape's handle alive like StandInFill does. The tags are not copied: each call
    // reads the node's current map.
    explicit StandInTags(StandInShape *shape) : Counted(g_liveObjects), m_shape(shape) { m_shape->addRef(); }
    ~StandInTags() override { m_shape->release(); }
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<oldapi::VmoTags>(this, riid, object);
    }
    HRESULT STDMETHODCALLTYPE get_Count(long *count) override
    {
        return putOut(count, m_shape->node().tags.size());
    }
    HRESULT STDMETHODCALLTYPE Item(BSTR name, BSTR *value) override
    {
        if (!value)
            return E_POINTER;
        const QVariantMap &tags = m_shape->node().tags;
        // A missing tag gives an empty string and S_FALSE. SUCCEEDED() holds for both results, so
        // a caller who must tell a missing tag from an empty one has to compare with S_OK.
        const auto it = tags.constFind(textOf(name));
        *value = toBstr(it == tags.constEnd() ? QString() : it->toString());
        return it == tags.constEnd() ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Add(BSTR name, BSTR value) override
    {
        const QString key = textOf(name);
        // A tag needs a name, but its value may be empty or null.
        if (key.isEmpty())
            return E_INVALIDARG;
        const QString text = textOf(value);
        // Inserting under a name that exists replaces its value. Names are compared exactly,
        // including case.
        m_shape->change([&](KxShape &shape) { shape.tags.insert(key, text); });
        return S_OK;
    }

private:
    static QString textOf(BSTR text)
    {
        // The length comes from the BSTR, so embedded null characters survive; null reads as an
        // empty string.
        return text ? QString::fromUtf16(text, static_cast<int>(SysStringLen(text))) : QString();
    }
    StandInShape *const m_shape;
};

HRESULT STDMETHODCALLTYPE StandInShape::get_Fill(oldapi::VmoFillFormat **fill)
{
    if (!fill)
        return E_POINTER;
    *fill = nullptr;
    // The fill object is made anew on each call and works on the live node. hasFill is tested now,
    // so a fill already handed out stays usable if the flag is cleared later.
    return m_node->hasFill ? handOut<oldapi::VmoFillFormat>(new StandInFill(this), fill) : E_FAIL;
}

HRESULT STDMETHODCALLTYPE StandInShape::get_Tags(oldapi::VmoTags **tags)
{
    return handOut<oldapi::VmoTags>(new StandInTags(this), tags);
}

int pageCountOf(const KxDocument *document)
{
    // Slides and sheets count as pages; any other kind of document has the single page 0. The
    // pointer is not tested, so callers make sure there is a document.
    switch (document->kind()) {
    case KxDocument::Presentation:
        return document->slideCount();
    case KxDocument::Workbook:
        return document->worksheets().size();
    default:
        return 1;
    }
}

// Searches depth first for the group that holds the node directly, not the outermost one: on a
// page with G1 holding A and G2, where G2 holds B, asking for B gives G2. Nodes are compared by
// identity. A shape that lies on the page itself has no group and gives null.
KxShapePtr groupHolding(const QList<KxShapePtr> &shapes, const KxShapePtr &node)
{
    for (const KxShapePtr &shape : shapes) {
        if (shape->members.contains(node))
            return shape;
        if (KxShapePtr group = groupHolding(shape->members, node))
            return group;
    }
    return KxShapePtr();
}

HRESULT STDMETHODCALLTYPE StandInShape::Delete()
{
    if (!m_document)
        return E_FAIL;
    // The document takes out a shape that lies on a page. If it does not know the shape there, the
    // shape is looked for as a member of a group.
    if (m_document->removeShape(m_node))
        return S_OK;
    // The parent known from construction saves the search; the loop below does not run once there
    // is one. The pages are searched for a handle made without a parent, or whose group is gone.
    KxShapePtr parent = m_parent.toStrongRef();
    for (int page = 0; !parent && page < pageCountOf(m_document); ++page)
        parent = groupHolding(m_document->shapes(page), m_node);
    if (!parent)
        return E_FAIL;
    const KxShapePtr node = m_node;
    // The member list belongs to the group's node, so the change is made on the group and goes
    // through the document as a change of that shape.
    m_document->changeShape(parent, [&node](KxShape &group) { group.members.removeOne(node); });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE StandInShape::get_ParentGroup(oldapi::VmoShape **group)
{
    if (!group)
        return E_POINTER;
    *group = nullptr;
    KxShapePtr parent = m_parent.toStrongRef();
    // The document is tested in the loop and not up front, because a shape of no document can
    // still know its parent from construction.
    for (int page = 0; !parent && m_document && page < pageCountOf(m_document); ++page)
        parent = groupHolding(m_document->shapes(page), m_node);
    // A shape that is not in a group ends here, with the output null. The handle made for a group
    // found is new and has no parent of its own, so asking it in turn searches the pages.
    if (!parent)
        return E_FAIL;
    *group = new StandInShape(parent, m_document);
    return S_OK;
}

class StandInWrapFormat final : public zolqapi::WrapFormat, public Counted
{
public:
    // Refers to the shape's handle, not to the StandInZolqShape that created it, so it can outlive
    // that face.
    explicit StandInWrapFormat(StandInShape *shape) : Counted(g_liveObjects), m_shape(shape) { m_shape->addRef(); }
    ~StandInWrapFormat() override { m_shape->release(); }
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<zolqapi::WrapFormat>(this, riid, object);
    }
    HRESULT STDMETHODCALLTYPE get_Type(long *type) override { return putOut(type, m_shape->node().wrapType); }
    HRESULT STDMETHODCALLTYPE put_Type(long type) override
    {
        m_shape->change([type](KxShape &shape) { shape.wrapType = type; });
        return S_OK;
    }

private:
    StandInShape *const m_shape;
};

// The word processor's face of a shape: position by wrap type and references.
class StandInZolqShape final : public zolqapi::Shape, public Counted
{
public:
    // The face holds a reference on the shape's handle but the handle does not know the face, so
    // there is no cycle that would keep both alive.
    explicit StandInZolqShape(StandInShape *shape) : Counted(g_liveObjects), m_shape(shape) { m_shape->addRef(); }
    ~StandInZolqShape() override { m_shape->release(); }
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        // The interface's id is passed explicitly, as this face answers to IID_ZolqShape.
        return queryOnly<zolqapi::Shape>(this, riid, object, IID_ZolqShape);
    }
    HRESULT STDMETHODCALLTYPE get_TextFrame(zolqapi::TextFrame **frame) override { return m_shape->textFrame(frame); }
    HRESULT STDMETHODCALLTYPE get_WrapFormat(zolqapi::WrapFormat **format) override
    {
        return handOut<zolqapi::WrapFormat>(new StandInWrapFormat(m_shape), format);
    }
    HRESULT STDMETHODCALLTYPE get_RelativeHorizontalPosition(long *reference) override
    {
        return putOut(reference, node().relativeHorizontal);
    }
    HRESULT STDMETHODCALLTYPE put_RelativeHorizontalPosition(long reference) override
    {
        m_shape->change([reference](KxShape &shape) { shape.relativeHorizontal = reference; });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RelativeVerticalPosition(long *reference) override
    {
        return putOut(reference, node().relativeVertical);
    }
    HRESULT STDMETHODCALLTYPE put_RelativeVerticalPosition(long reference) override
    {
        m_shape->change([reference](KxShape &shape) { shape.relativeVertical = reference; });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Left(float *left) override
    {
        using namespace khost::codes;
        // The node stores its position from the page's edge. Unless the reference is the page, the
        // margin is taken off, so a shape stored at left 100 reads as 100 against the page and as
        // 100 - MarginPoints otherwise. Changing the reference changes the number read, not the
        // place of the shape.
        const double margin = node().relativeHorizontal == ReferencePageHorizontal ? 0 : MarginPoints;
        return readPosition(left, node().geometry.left() - margin);
    }
    HRESULT STDMETHODCALLTYPE get_Top(float *top) override
    {
        using namespace khost::codes;
        // The vertical reference is a field of its own, so a shape can be measured from the page
        // one way and from the margin the other.
        const double margin = node().relativeVertical == ReferencePageVertical ? 0 : MarginPoints;
        return readPosition(top, node().geometry.top() - margin);
    }
    // Sizes do not depend on the wrap type, so an inline shape still answers width and height
    // where get_Left and get_Top fail.
    HRESULT STDMETHODCALLTYPE get_Width(float *width) override { return m_shape->get_Width(width); }
    HRESULT STDMETHODCALLTYPE get_Height(float *height) override { return m_shape->get_Height(height); }
    HRESULT STDMETHODCALLTYPE put_Option(long code, long value) override
    {
        m_shape->change([code, value](KxShape &shape) {
            // Zero means "not set": the entry is removed, and get_Option gives 0 for a code that
            // has no entry. Reading back therefore returns what was written in both cases.
            if (value == 0)
                shape.options.remove(code);
            else
                shape.options.insert(code, value);
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Option(long code, long *value) override
    {
        return putOut(value, node().options.value(code, 0));
    }

private:
    const KxShape &node() const { return m_shape->node(); }
    HRESULT readPosition(float *out, double value) const
    {
        if (!out)
            return E_POINTER;
        // An inline shape flows with the text and has no position to report. Shapes whose size is
        // not readable fail here as they do in readSize.
        if (node().wrapType == khost::codes::WrapInline || !node().sizeReadable)
            return E_FAIL;
        return putOut(out, value);
    }

    StandInShape *const m_shape;
};

HRESULT StandInShape::queryZolqShape(void **object)
{
    *object = static_cast<zolqapi::Shape *>(new StandInZolqShape(this));
    // No addRef follows: the first reference of the new face belongs to the caller, and the face
    // itself has taken one on this shape.
    return S_OK;
}

ShapeList::ShapeList(const QList<KxShapePtr> &nodes, KxDocument *document, const KxShapePtr &parent)
{
    // A node listed twice is one shape: the same object twice, as the host gives it.
    for (const KxShapePtr &node : nodes) {
        // For the nodes A, B, A this makes two objects and three entries. The second A finds the
        // first one's object and adds a reference to it, so object identity tells a caller that
        // both entries are the same shape.
        StandInShape *same = nullptr;
        for (StandInShape *shape : m_shapes)
            if (shape->nodePtr() == node)
                same = shape;
        // Each entry must own exactly one reference: a repeated shape gets it by addRef, a new one
        // brings it from its creation.
        if (same)
            same->addRef();
        else
            same = new StandInShape(node, document, parent);
        m_shapes.append(same);
    }
}

ShapeList::ShapeList(const ShapeList &other) : m_shapes(other.m_shapes)
{
    // The member list was copied pointer by pointer, so the references for the copies are still to
    // be taken.
    for (StandInShape *shape : m_shapes)
        shape->addRef();
}

ShapeList::~ShapeList()
{
    // Once per entry, which gives a shape listed twice both of its references back.
    for (StandInShape *shape : m_shapes)
        shape->release();
}

HRESULT ShapeList::item(long index, oldapi::VmoShape **shape) const
{
    if (!shape)
        return E_POINTER;
    *shape = nullptr;
    // Valid indexes run from 1 to count(). Index 0 and any index into an empty list are refused,
    // with the output already null.
    if (index < 1 || index > count())
        return E_INVALIDARG;
    StandInShape *item = m_shapes.at(static_cast<int>(index - 1));
    // The caller gets a reference of its own and may keep the shape after the list is gone.
    item->addRef();
    *shape = item;
    return S_OK;
}

// The drawing layer's list of a range's shapes, counted from 0.
class StandInShapeList final : public IKShapeList, public Counted
{
public:
    // Copies the range's list with references of its own, so it does not depend on the range
    // staying alive.
    explicit StandInShapeList(const ShapeList &shapes) : Counted(g_liveObjects), m_shapes(shapes) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<IKShapeList>(this, riid, object, IID_IKShapeList);
    }
    HRESULT STDMETHODCALLTYPE get_Count(long *count) override { return putOut(count, m_shapes.count()); }
    HRESULT STDMETHODCALLTYPE Item(long index, drawing::IDrawingShape **shape) override
    {
        if (!shape)
            return E_POINTER;
        *shape = nullptr;
        // Counted from 0, unlike ShapeList::item: with three shapes 0 to 2 are valid here and 1 to
        // 3 there. That is why this method does not forward to item().
        if (index < 0 || index >= m_shapes.count())
            return E_INVALIDARG;
        StandInShape *item = m_shapes.shapes().at(static_cast<int>(index));
        // The reference is taken on the whole shape handle, of which the drawing shape is one
        // face.
        item->addRef();
        *shape = item;
        return S_OK;
    }

private:
    const ShapeList m_shapes;
};

// An ordered set of shape handles over nodes, created from the nodes and not from handles already
// in use. Two ranges over the same nodes therefore have different shape objects, but a change made
// through one is visible through the other.
class StandInShapeRange final : public oldapi::VmoShapeRange, public IKShapeRangeCore, public Counted
{
public:
    StandInShapeRange(const QList<KxShapePtr> &nodes, KxDocument *document)
        : Counted(g_liveObjects), m_shapes(nodes, document), m_document(document)
    {}
    KHOST_COUNTED_UNKNOWN

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // IUnknown and the range's own id give the same pointer, as COM identity asks. The word
        // processor's face comes from the first shape; an empty range skips that branch and ends
        // in E_NOINTERFACE.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_VmoShapeRange))
            *object = static_cast<oldapi::VmoShapeRange *>(this);
        else if (IsEqualIID(riid, IID_IKShapeRangeCore))
            *object = static_cast<IKShapeRangeCore *>(this);
        else if (IsEqualIID(riid, IID_ZolqShape) && m_shapes.first())
            return m_shapes.first()->queryZolqShape(object);
        else if (IsEqualIID(riid, IID_IKSelectionPicture))
            return khost::detail::queryRangePicture(nodesOfRange(), object);
        else
            return E_NOINTERFACE;
        // Reached for the range's own two faces. The other branches return objects of their own
        // and must not raise this range's count.
        addRef();
        return S_OK;
    }
    QList<KxShapePtr> nodesOfRange() const
    {
        QList<KxShapePtr> nodes;
        for (StandInShape *shape : m_shapes.shapes())
            nodes.append(shape->nodePtr());
        return nodes;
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
    HRESULT STDMETHODCALLTYPE get_Type(long *type) override
    {
        if (!type)
            return E_POINTER;
        *type = khost::codes::ShapeTypeMixed;
        // The output already says "mixed", so the loop can return at the first shape whose type
        // differs from the first one's. An empty range fails and leaves "mixed" in the output.
        const QList<StandInShape *> shapes = m_shapes.shapes();
        if (shapes.isEmpty())
            return E_FAIL;
        for (StandInShape *shape : shapes)
            if (shape->node().type != shapes.first()->node().type)
                return S_OK;
        *type = shapes.first()->node().type;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_GroupItems(oldapi::VmoGroupShapes **items) override
    {
        if (!items)
            return E_POINTER;
        *items = nullptr;
        // Group items are defined for exactly one shape. If that one is not a group, its own
        // get_GroupItems fails.
        if (m_shapes.count() != 1)
            return E_FAIL;
        return m_shapes.first()->get_GroupItems(items);
    }
    HRESULT STDMETHODCALLTYPE Group(oldapi::VmoShape **group) override;
    HRESULT STDMETHODCALLTYPE getShapeList(REFIID riid, void **list) override
    {
        if (!list)
            return E_POINTER;
        *list = nullptr;
        // Asked for by its own method and not by QueryInterface, because the list is a separate
        // object with separate lifetime.
        if (!IsEqualIID(riid, IID_IKShapeList))
            return E_NOINTERFACE;
        *list = static_cast<IKShapeList *>(new StandInShapeList(m_shapes));
        return S_OK;
    }

    QList<KxShapePtr> nodes() const
    {
        QList<KxShapePtr> nodes;
        for (StandInShape *shape : m_shapes.shapes())
            nodes.append(shape->nodePtr());
        return nodes;
    }
    KxDocument *document() const { return m_document.data(); }

private:
    template <class Frame> HRESULT firstTextFrame(Frame **frame)
    {
        if (!frame)
            return E_POINTER;
        *frame = nullptr;
        StandInShape *first = m_shapes.first();
        // The range has no text of its own: the frame is the first shape's, whatever the other
        // shapes hold.
        return first ? first->textFrame(frame) : E_FAIL;
    }

    const ShapeList m_shapes;
    const QPointer<KxDocument> m_document;
};

HRESULT STDMETHODCALLTYPE StandInShapeRange::Group(oldapi::VmoShape **group)
{
    if (!group)
        return E_POINTER;
    *group = nullptr;
    const QList<KxShapePtr> members = nodes();
    // Grouping replaces shapes on a page, so it needs a document, and it takes at least two shapes
    // to make a group.
    if (!m_document || members.size() < 2)
        return E_FAIL;
    // Only shapes of one page, none inside a group, are grouped.
    int page = -1;
    // The page of the first member becomes the page of the group. A shape inside another group is
    // not in any page's list, so it finds no page and the call fails.
    for (int candidate = 0; page < 0 && candidate < pageCountOf(m_document); ++candidate)
        if (m_document->shapes(candidate).contains(members.first()))
            page = candidate;
    if (page < 0)
        return E_FAIL;
    const QList<KxShapePtr> pageShapes = m_document->shapes(page);
    // Starts at the size of the list, above any real index, so the first member's index replaces
    // it.
    int index = pageShapes.size();
    QRectF bounds;
    for (const KxShapePtr &member : members) {
        // All members are checked before the document is touched, so a refused call changes
        // nothing.
        if (!pageShapes.contains(member))
            return E_FAIL;
        // The group takes the place of its lowest member. No member lies below that index, so it
        // still fits after they are removed: grouping c and e of a, b, c, d, e gives index 2, the
        // removal leaves a, b, d, and the result is a, b, group, d.
        index = qMin(index, pageShapes.indexOf(member));
        // The first geometry is taken as it is, since uniting starts from an empty rectangle.
        // Members at 10 to 30 and 50 to 90 give a group from 10 to 90.
        bounds = bounds.isNull() ? member->geometry : bounds.united(member->geometry);
    }
    auto node = KxShapePtr::create();
    node->type = khost::codes::ShapeGroup;
    node->geometry = bounds;
    node->members = members;
    // The members leave the page before the group comes in, as otherwise they would be there
    // twice, by themselves and inside the group. Their geometry stays as it was.
    for (const KxShapePtr &member : members)
        m_document->removeShape(member);
    m_document->insertShape(page, node, index);
    *group = new StandInShape(node, m_document);
    return S_OK;
}

// What a view has selected: a shape range (which may be empty) with, inside a
// group, a child range; or text (no shapes at all).
class StandInSelection final : public oldapi::VmoSelection, public Counted
{
public:
    // Counted with the views, since a selection lives as long as its window and would otherwise
    // show up in liveShapeObjects().
    StandInSelection() : Counted(g_liveViewObjects) {}
    ~StandInSelection() override { clear(); }
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        // This face depends on the active document and not on what is held here, and it is given
        // for a text document alone. The object is new, so this selection's count stays as it is.
        if (object && IsEqualIID(riid, IID_ZolqSelection)) {
            // The word processor's selection is the text selection of its document.
            KxDocument *document = khost::detail::activeDocument();
            *object = nullptr;
            if (!document || document->kind() != KxDocument::Text)
                return E_NOINTERFACE;
            *object = khost::detail::createZolqSelection(document);
            return S_OK;
        }
        if (object && IsEqualIID(riid, IID_VypSlideRange))
            return khost::detail::querySelectionSlides(object);
        if (object && IsEqualIID(riid, IID_VmoSelectionType)) {
            *object = static_cast<oldapi::VmoSelection *>(this);
            addRef();
            return S_OK;
        }
        // Any other id is taken as a question for the kind of a workbook's selection. IUnknown and
        // IID_VmoSelection are kept out so that they reach queryOnly below.
        if (object && !IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_VmoSelection)) {
            // A workbook's selection shows the face of its kind.
            KxDocument *document = khost::detail::activeDocument();
            *object = nullptr;
            // The workbook answers as long as neither shapes nor text are selected here; a range,
            // even an empty one, takes precedence over its cells.
            if (!document || document->kind() != KxDocument::Workbook || m_range || m_textSelected)
                return E_NOINTERFACE;
            return khost::detail::querySelectionOfWorkbook(document, riid, object);
        }
        return queryOnly<oldapi::VmoSelection>(this, riid, object, IID_VmoSelection);
    }
    HRESULT STDMETHODCALLTYPE get_ShapeRange(oldapi::VmoShapeRange **range) override
    {
        return handOutRange(m_range, range);
    }
    HRESULT STDMETHODCALLTYPE get_ChildShapeRange(oldapi::VmoShapeRange **range) override
    {
        return handOutRange(m_childRange, range);
    }
    HRESULT STDMETHODCALLTYPE get_Type(long *type) override
    {
        if (!type)
            return E_POINTER;
        using namespace khost::codes;
        // The order matters: selectText can keep a range along with the text, and such a selection
        // counts as text. The workbook's cell selection is asked after both, and "none" remains
        // when nothing applies.
        if (m_textSelected)
            *type = static_cast<long>(selectionTypeCode(SelectionKindText, SelectionTextFlag | 1));
        else if (m_range)
            *type = static_cast<long>(selectionTypeCode(SelectionKindShapes, 0));
        else if (KxDocument *document = khost::detail::activeDocument();
                 document && document->kind() == KxDocument::Workbook)
            *type = static_cast<long>(document->cellSelection().kind);
        else
            *type = static_cast<long>(selectionTypeCode(SelectionKindNone, 0));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TextRange(oldapi::VmoTextRange **range) override
    {
        if (!range)
            return E_POINTER;
        *range = nullptr;
        if (!m_textSelected)
            return E_FAIL;
        // Written text stays the selection's; the active document's undo step can take it back.
        const QSharedPointer<QString> text = m_text;
        // The writer shares the string and not the selection, so the range may outlive it. After
        // the selection has moved on, a write through an old range changes the old string and not
        // the new selection.
        return handOut<oldapi::VmoTextRange>(new StandInTextRange(*m_text, 0,
                                                                  [text](const QString &changed) {
                                                                      if (KxDocument *document = khost::detail::activeDocument()) {
                                                                          // The old text is copied before it is overwritten,
                                                                          // because the string itself is shared and changes in
                                                                          // place. If "ab" is replaced by "cd", the recorded
                                                                          // step holds "ab" and puts it back into the same
                                                                          // string.
                                                                          const QString before = *text;
                                                                          document->recordChange([text, before] { *text = before; });
                                                                      }
                                                                      *text = changed;
                                                                  }),
                                             range);
    }
    HRESULT STDMETHODCALLTYPE get_HasChildShapeRange(short *flag) override
    {
        // True is -1 here, in a 16-bit value, as VARIANT_TRUE is.
        return putOut(flag, static_cast<short>(m_childRange ? -1 : 0));
    }
    HRESULT STDMETHODCALLTYPE Unselect() override
    {
        select(nullptr);
        return S_OK;
    }

    // Adds a shape to the selected shapes (a new range over them and it).
    void addShape(const KxShapePtr &node, KxDocument *document)
    {
        QList<KxShapePtr> nodes;
        // The cast gives null when nothing is selected, and the new range then starts from the
        // added shape alone.
        if (auto *range = dynamic_cast<StandInShapeRange *>(m_range)) {
            nodes = range->nodes();
            // The document of the existing range wins over the one passed in, since one range
            // refers to one document.
            if (range->document())
                document = range->document();
        }
        // Adding a selected shape again does not list it twice; the range is still rebuilt over
        // the same nodes.
        if (!nodes.contains(node))
            nodes.append(node);
        // The nodes were copied out before, because select() releases the old range. A child range
        // or selected text is dropped as well.
        select(new StandInShapeRange(nodes, document));
    }

    // Takes over the caller's references; null ranges select no shapes.
    void select(oldapi::VmoShapeRange *range, oldapi::VmoShapeRange *childRange = nullptr)
    {
        // The old ranges are released before the new ones are stored. A caller who passes a range
        // that is already held here must therefore bring a further reference for it.
        clear();
        m_range = range;
        m_childRange = childRange;
    }
    void selectText(const QString &text, oldapi::VmoShapeRange *range = nullptr)
    {
        // Has to come first, since it also resets the text flag and the text that are set next.
        clear();
        m_textSelected = true;
        m_text = QSharedPointer<QString>::create(text);
        m_range = range;
    }

private:
    static HRESULT handOutRange(oldapi::VmoShapeRange *held, oldapi::VmoShapeRange **range)
    {
        // With nothing held the output becomes null and the call fails, so callers may test either
        // one.
        if (!range)
            return E_POINTER;
        *range = held;
        if (!held)
            return E_FAIL;
        // The selection keeps its own reference; this one is for the caller.
        held->AddRef();
        return S_OK;
    }
    void clear()
    {
        if (m_range)
            m_range->Release();
        if (m_childRange)
            m_childRange->Release();
        m_range = nullptr;
        m_childRange = nullptr;
        m_textSelected = false;
        // A new string is put in place and the old one is not emptied, because text ranges and
        // undo steps handed out earlier still share it.
        m_text = QSharedPointer<QString>::create();
    }

    // Owned: one reference each for this and the child range, taken over in select() or
    // selectText() and given back in clear().
    oldapi::VmoShapeRange *m_range = nullptr;
    oldapi::VmoShapeRange *m_childRange = nullptr;
    bool m_textSelected = false;
    // Never null, so get_TextRange can read it without a test.
    QSharedPointer<QString> m_text = QSharedPointer<QString>::create();
};

// A main window's one view and its selection.
class StandInView final : public IKView, public IKMainWindow, public Counted
{
public:
    // The selection is created with the view and kept for the view's whole life; changing what is
    // selected changes its contents, not the object. A caller's pointer to it therefore always
    // shows the current selection.
    StandInView() : Counted(g_liveViewObjects), m_selection(new StandInSelection) {}
    ~StandInView() override { m_selection->Release(); }
    KHOST_COUNTED_UNKNOWN

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // IUnknown is tied to the main window face for COM identity; the view is a second face of
        // the same object.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IKMainWindow))
            *object = static_cast<IKMainWindow *>(this);
        else if (IsEqualIID(riid, IID_IKView))
            *object = static_cast<IKView *>(this);
        else if (IsEqualIID(riid, IID_VypSlideSizeSource))
            return querySlideSize(object);
        else
            return khost::detail::queryViewFace(riid, object);
        // For the two faces of this object. The slide size and the faces from queryViewFace have
        // returned before this line and take care of their own references.
        addRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ActiveView(IKView **view) override
    {
        if (!view)
            return E_POINTER;
        // Window and view are one object, so its own count is raised for the caller.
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

    HRESULT STDMETHODCALLTYPE get_Document(IKDocument **document) override
    {
        if (!document)
            return E_POINTER;
        KxDocument *active = khost::detail::activeDocument();
        *document = active ? khost::detail::createDocumentObject(active) : nullptr;
        // No active document gives null with S_FALSE, which passes SUCCEEDED(), so callers must
        // test the pointer. get_Shapes and get_ShapeContainer report the same case as E_FAIL.
        return active ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_Shapes(oldapi::VmoShapes **shapes) override
    {
        if (!shapes)
            return E_POINTER;
        // Bound to the page that is current at this moment; a later page change does not carry
        // over to an object already handed out.
        KxDocument *active = khost::detail::activeDocument();
        *shapes = active ? khost::detail::createShapesObject(active, active->currentPage()) : nullptr;
        return active ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_ShapeContainer(IKShapeContainer **container) override
    {
        if (!container)
            return E_POINTER;
        KxDocument *active = khost::detail::activeDocument();
        *container = active ? khost::detail::createShapeContainer(active, active->currentPage()) : nullptr;
        return active ? S_OK : E_FAIL;
    }

    // Borrowed, without a reference, for the functions below that change the selection directly.
    StandInSelection *selection() const { return m_selection; }

private:
    HRESULT querySlideSize(void **object)
    {
        KxDocument *active = khost::detail::activeDocument();
        // Slide sizes exist for presentations; for other kinds the face is denied like an unknown
        // one.
        if (!active || active->kind() != KxDocument::Presentation)
            return E_NOINTERFACE;
        *object = khost::detail::createSlideSizeSource(active);
        return S_OK;
    }

    StandInSelection *const m_selection;
};

class StandInClassifier final : public IAiShapeClassifier
{
public:
    bool classify(oldapi::VmoShape *shape, QString &kind, QString &detail) override
    {
        // A null shape, or one that is not made by this code, gives false and leaves both outputs
        // as they were.
        auto *standIn = dynamic_cast<StandInShape *>(shape);
        if (!standIn)
            return false;
        kind = standIn->node().aiClass;
        detail = standIn->node().name;
        return true;
    }
};

HRESULT STDMETHODCALLTYPE StandInShape::Select(long replace)
{
    KxMainWindow *window = KxApplication::currentMainWindow();
    // The window's core window is expected to be a StandInView; without a window, or with a
    // different object there, the cast gives null and the call fails.
    auto *view = window ? dynamic_cast<StandInView *>(window->coreWindow()) : nullptr;
    if (!view)
        return E_FAIL;
    // Zero adds to what is selected, any other value replaces it. The selection gets a new range
    // over the node and not this handle, so the caller's reference is not affected.
    if (replace)
        view->selection()->select(new StandInShapeRange({m_node}, m_document));
    else
        view->selection()->addShape(m_node, m_document);
    return S_OK;
}

} // namespace

namespace khost {
namespace detail {

oldapi::VmoShape *createShapeObject(const KxShapePtr &node, KxDocument *document)
{
    // The handle gets no parent, so get_ParentGroup and Delete find a group by searching the
    // document. The caller owns the one reference.
    return new StandInShape(node, document);
}

oldapi::VmoShapeRange *createRangeObject(const QList<KxShapePtr> &nodes, KxDocument *document)
{
    return new StandInShapeRange(nodes, document);
}

KxShapePtr shapeNodeOf(IUnknown *object)
{
    // The dynamic cast finds the shape behind any of its faces. Null and objects of other classes
    // give a null node, which callers must test.
    auto *shape = dynamic_cast<StandInShape *>(object);
    return shape ? shape->nodePtr() : KxShapePtr();
}

KxDocument *shapeDocumentOf(IUnknown *object)
{
    auto *shape = dynamic_cast<StandInShape *>(object);
    return shape ? shape->document() : nullptr;
}

IAiShapeClassifier *standInShapeClassifier()
{
    // One object for the whole program, created on the first call and without a reference count;
    // callers must not delete it.
    static StandInClassifier classifier;
    return &classifier;
}

IKMainWindow *createStandInCoreWindow()
{
    // The cast picks the same face that QueryInterface gives for IUnknown. The caller owns the one
    // reference.
    return static_cast<IKMainWindow *>(new StandInView);
}

} // namespace detail

namespace control {

namespace {

KxShapePtr nodeOf(const ShapeSpec &spec)
{
    auto node = KxShapePtr::create();
    node->name = spec.name;
    node->type = spec.type;
    // A description has no position, so the shape starts at 0, 0; width and height are in points
    // like all node geometry.
    node->geometry = QRectF(0, 0, spec.width, spec.height);
    node->sizeReadable = spec.sizeReadable;
    // The text becomes a single paragraph as it stands, where put_Text would split it at carriage
    // returns. Empty text leaves the paragraph list alone.
    if (!spec.text.isEmpty())
        node->paragraphs = QStringList{spec.text};
    node->hasTextFrame = spec.textReadable;
    node->hasFill = spec.hasFill;
    node->objectFillType = spec.fillType;
    node->drawingKind = spec.drawingKind;
    node->aiClass = spec.aiClass;
    // Recurses for groups inside groups; the nodes come out in the order of the description.
    for (const ShapeSpec &member : spec.members)
        node->members.append(nodeOf(member));
    return node;
}

QList<KxShapePtr> nodesOf(const QList<ShapeSpec> &specs)
{
    QList<KxShapePtr> nodes;
    for (const ShapeSpec &spec : specs)
        nodes.append(nodeOf(spec));
    return nodes;
}

StandInView *viewOf(KxMainWindow *window)
{
    // Null without a window or with a core window of another kind; the selection functions below
    // then do nothing.
    return window ? dynamic_cast<StandInView *>(window->coreWindow()) : nullptr;
}

} // namespace

oldapi::VmoShapeRange *createShapeRange(const QList<ShapeSpec> &shapes)
{
    // Without a document, changes go straight to these nodes and no undo record is made.
    return new StandInShapeRange(nodesOf(shapes), nullptr);
}

oldapi::VmoShapeRange *createShapeRange(KxDocument *document, const QList<KxShapePtr> &shapes)
{
    return new StandInShapeRange(shapes, document);
}

void selectShapes(KxMainWindow *window, const QList<ShapeSpec> &shapes)
{
    if (StandInView *view = viewOf(window))
        view->selection()->select(new StandInShapeRange(nodesOf(shapes), nullptr));
}

void selectModelShapes(KxMainWindow *window, KxDocument *document, const QList<KxShapePtr> &shapes,
                       const QList<KxShapePtr> &childShapes)
{
    // The selection takes over the first reference of both new ranges. An empty list of child
    // shapes is passed as null, so that get_HasChildShapeRange says no; an empty list of shapes
    // still makes a range, and the type stays "shapes".
    if (StandInView *view = viewOf(window))
        view->selection()->select(new StandInShapeRange(shapes, document),
                                  childShapes.isEmpty() ? nullptr : new StandInShapeRange(childShapes, document));
}

void selectText(KxMainWindow *window, const QString &text)
{
    if (StandInView *view = viewOf(window))
        view->selection()->selectText(text);
}

void selectTextInShapes(KxMainWindow *window, const QString &text, const QList<ShapeSpec> &shapes)
{
    // Keeps the range beside the text: get_Type reports text, while get_ShapeRange still gives the
    // shapes that contain it.
    if (StandInView *view = viewOf(window))
        view->selection()->selectText(text, new StandInShapeRange(nodesOf(shapes), nullptr));
}

void clearShapeSelection(KxMainWindow *window)
{
    if (StandInView *view = viewOf(window))
        view->selection()->select(nullptr);
}

QList<KxShapePtr> selectedShapes(KxMainWindow *window)
{
    QList<KxShapePtr> nodes;
    StandInView *view = viewOf(window);
    oldapi::VmoShapeRange *range = nullptr;
    // No view and no range both give an empty list, the same as a range with no shapes. Plain
    // selected text has no range either.
    if (!view || FAILED(view->selection()->get_ShapeRange(&range)) || !range)
        return nodes;
    long count = 0;
    range->get_Count(&count);
    // Item counts from 1 and gives a reference each time, which is released once the node is
    // taken. The nodes are shared pointers and stay alive without the handles.
    for (long i = 1; i <= count; ++i) {
        oldapi::VmoShape *shape = nullptr;
        if (SUCCEEDED(range->Item(i, &shape)) && shape) {
            // The static cast relies on ranges handing out StandInShape objects, which the ranges
            // made by this code do.
            nodes.append(static_cast<StandInShape *>(shape)->nodePtr());
            shape->Release();
        }
    }
    // get_ShapeRange added this reference for the caller; leaving it would keep the range and its
    // shapes counted after the selection is cleared.
    range->Release();
    return nodes;
}

QImage paintShapes(const QList<KxShapePtr> &shapes, const QRectF &pageTwips, const QSize &size)
{
    kpt::NativeBitmap bitmap(size);
    {
        // The painter lives in a block of its own, so that it is finished and destroyed before the
        // bitmap is read as an image.
        kpt::PainterExt painter(&bitmap);
        painter.setupPageCoordinate(pageTwips);
        for (const KxShapePtr &shape : shapes) {
            // A temporary handle on the stack, without a document since painting just reads the
            // node. It is destroyed at the end of each round, so nothing may keep a reference to
            // it.
            StandInShape handle(shape, nullptr);
            handle.paint(&painter);
        }
    }
    return bitmap.toImage();
}

int liveShapeObjects()
{
    // Views and selections are left out, but a shape range held by a selection is counted,
    // together with its shapes and their members, until the selection is cleared.
    return g_liveObjects;
}

} // namespace control
} // namespace khost
