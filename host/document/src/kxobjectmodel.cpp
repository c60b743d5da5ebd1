// Stand-in objects of the object model over the document model: the core
// application, documents, a page's shapes and shape creation, the object
// factory with its ranges and file lists, the word processor's selection and
// the presentation's slide size.
#include <kcoreapplication.h>
#include <khost/control/document.h>
#include <kpicturemixer.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <kxdocumentfaces.h>
#include <kxobjectfactory.h>
#include <vmoshapes.h>

#include <khost/kstandincom.h>

#include "kxstandin.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <functional>

// {8C0A6D36-5E3B-4F0E-9A51-2D7B0C4E9F10}
const IID IID_IKDocument = {0x8C0A6D36, 0x5E3B, 0x4F0E, {0x9A, 0x51, 0x2D, 0x7B, 0x0C, 0x4E, 0x9F, 0x10}};
// {8C0A6D37-5E3B-4F0E-9A51-2D7B0C4E9F10}
const IID IID_IKApplication = {0x8C0A6D37, 0x5E3B, 0x4F0E, {0x9A, 0x51, 0x2D, 0x7B, 0x0C, 0x4E, 0x9F, 0x10}};
// {8C0A6D38-5E3B-4F0E-9A51-2D7B0C4E9F10}
const IID IID_VmoShapes = {0x8C0A6D38, 0x5E3B, 0x4F0E, {0x9A, 0x51, 0x2D, 0x7B, 0x0C, 0x4E, 0x9F, 0x10}};
// {8C0A6D39-5E3B-4F0E-9A51-2D7B0C4E9F10}
const IID IID_IKShapeContainer = {0x8C0A6D39, 0x5E3B, 0x4F0E, {0x9A, 0x51, 0x2D, 0x7B, 0x0C, 0x4E, 0x9F, 0x10}};
// {991862B8-62C2-4C6C-8CEC-C9F823474C87}
const IID IID_IKShapeCreation = {0x991862B8, 0x62C2, 0x4C6C, {0x8C, 0xEC, 0xC9, 0xF8, 0x23, 0x47, 0x4C, 0x87}};
// {8C0A6D3A-5E3B-4F0E-9A51-2D7B0C4E9F10}
const IID IID_IKObjectFactory = {0x8C0A6D3A, 0x5E3B, 0x4F0E, {0x9A, 0x51, 0x2D, 0x7B, 0x0C, 0x4E, 0x9F, 0x10}};
// {558815A0-762F-4321-B7E6-ECBBD3AD2AD1}
const IID IID_IKRangeFactory = {0x558815A0, 0x762F, 0x4321, {0xB7, 0xE6, 0xEC, 0xBB, 0xD3, 0xAD, 0x2A, 0xD1}};
// {8C0A6D3B-5E3B-4F0E-9A51-2D7B0C4E9F10}
const IID IID_IKFileListService = {0x8C0A6D3B, 0x5E3B, 0x4F0E, {0x9A, 0x51, 0x2D, 0x7B, 0x0C, 0x4E, 0x9F, 0x10}};
// {00020975-0000-4B30-A977-D214852036FE}
const IID IID_ZolqSelection = {0x00020975, 0x0000, 0x4B30, {0xA9, 0x77, 0xD2, 0x14, 0x85, 0x20, 0x36, 0xFE}};
// {8C0A6D3C-5E3B-4F0E-9A51-2D7B0C4E9F10}
const IID IID_ZolqRange = {0x8C0A6D3C, 0x5E3B, 0x4F0E, {0x9A, 0x51, 0x2D, 0x7B, 0x0C, 0x4E, 0x9F, 0x10}};
// {8C0A6D3D-5E3B-4F0E-9A51-2D7B0C4E9F10}
const IID IID_ZolqFont = {0x8C0A6D3D, 0x5E3B, 0x4F0E, {0x9A, 0x51, 0x2D, 0x7B, 0x0C, 0x4E, 0x9F, 0x10}};
// {44720442-94BF-4940-926D-4F38FECF2A47}
const IID IID_VypApplication = {0x44720442, 0x94BF, 0x4940, {0x92, 0x6D, 0x4F, 0x38, 0xFE, 0xCF, 0x2A, 0x47}};
// {A829DEBC-377F-471A-9C87-7BDBFFDB3D26}
const IID IID_VypPresentation = {0xA829DEBC, 0x377F, 0x471A, {0x9C, 0x87, 0x7B, 0xDB, 0xFF, 0xDB, 0x3D, 0x26}};
// {4BF7194C-A568-4A87-9D8F-1B6AA57E52BE}
const IID IID_VypPageSetupSource = {0x4BF7194C, 0xA568, 0x4A87, {0x9D, 0x8F, 0x1B, 0x6A, 0xA5, 0x7E, 0x52, 0xBE}};
// {F45A25ED-77CC-4D0A-B2C6-B183FAC1792E}
const IID IID_VypSlideSizeSource = {0xF45A25ED, 0x77CC, 0x4D0A, {0xB2, 0xC6, 0xB1, 0x83, 0xFA, 0xC1, 0x79, 0x2E}};

namespace khost {
namespace detail {
IKServiceProvider *standInServiceProvider(); // kxpicturemixer.cpp
} // namespace detail
} // namespace khost

namespace {

using khost::detail::Counted;
using khost::detail::handOut;
using khost::detail::putOut;
using khost::detail::queryOnly;
using khost::detail::toBstr;

// Counts the objects whose lifetime their callers decide through references.
// liveObjectModelObjects adds it to the workbook and document face counts, so objects in static
// storage use the second counter and do not keep this one above zero.
std::atomic<int> g_liveObjects{0};
// The application and its services live as long as the process.
std::atomic<int> g_liveStaticObjects{0};

// A thin COM object over one KxDocument. Several such objects may exist for the same model, since
// createDocumentObject makes a new one on each call, so two interface pointers that differ can
// still mean the same document; documentOf leads back to the model.
class StandInDocument final : public IKDocument, public Counted
{
public:
    explicit StandInDocument(KxDocument *document) : Counted(g_liveObjects), m_document(document) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        // The workbook interface is answered by a separate object, not by this one, so the
        // reference count of this object stays untouched on this path. Documents of another kind,
        // or a model already destroyed, give E_NOINTERFACE with a null result.
        if (object && IsEqualIID(riid, IID_QirWorkbook)) {
            *object = nullptr;
            if (!m_document || m_document->kind() != KxDocument::Workbook)
                return E_NOINTERFACE;
            *object = khost::detail::createWorkbookObject(m_document);
            return S_OK;
        }
        // E_NOINTERFACE here means only that no document face matches, and the query goes on to
        // the document's own interface. Any other result, success or failure, is final.
        const HRESULT face = khost::detail::queryDocumentFace(m_document, riid, object);
        if (face != E_NOINTERFACE)
            return face;
        return queryOnly<IKDocument>(this, riid, object, IID_IKDocument);
    }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) override
    {
        if (!name)
            return E_POINTER;
        // The null test on the out pointer comes first so that no BSTR is allocated when there is
        // nowhere to put it. E_FAIL tells the caller that the model is gone while this object is
        // still held.
        return m_document ? putOut(name, toBstr(m_document->name())) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_FullName(BSTR *name) override
    {
        if (!name)
            return E_POINTER;
        return m_document ? putOut(name, toBstr(m_document->fullName())) : E_FAIL;
    }
    // Defined further down, because it needs application(), which in turn needs the complete
    // StandInApplication.
    HRESULT STDMETHODCALLTYPE get_Application(IKApplication **application) override;

    // Null once the model has been destroyed, so callers have to test the result.
    KxDocument *document() const { return m_document.data(); }

private:
    // A QPointer does not own the document; it turns null when the QObject is destroyed. A client
    // may hold this object longer than the document lives, which is why the methods test it before
    // use.
    const QPointer<KxDocument> m_document;
};

// A page's shapes; what it adds goes into the document's open undo step.
class StandInShapes final : public oldapi::VmoShapes, public IKShapeContainer, public IKShapeCreation, public Counted
{
public:
    // The page number is kept as given and passed to the document with each call, so the shapes
    // are read afresh and not remembered here.
    StandInShapes(KxDocument *document, int page) : Counted(g_liveObjects), m_document(document), m_page(page) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // The class inherits IUnknown through three interfaces, so a plain cast to IUnknown would
        // be ambiguous. IUnknown goes through VmoShapes each time, which keeps the COM rule that
        // one object has one IUnknown pointer.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_VmoShapes))
            *object = static_cast<oldapi::VmoShapes *>(this);
        else if (IsEqualIID(riid, IID_IKShapeContainer))
            *object = static_cast<IKShapeContainer *>(this);
        else if (IsEqualIID(riid, IID_IKShapeCreation))
            *object = static_cast<IKShapeCreation *>(this);
        else
            return E_NOINTERFACE;
        // Reached only when a cast above has filled the result; the caller owns this new reference
        // and has to release it.
        addRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Count(long *count) override
    {
        return m_document ? putOut(count, m_document->shapes(m_page).size()) : E_FAIL;
    }
    // Looks a shape up by its position on the page, counted from 1 as in other automation
    // collections. Only a VT_I4 index is taken; a name or another integer type gives E_INVALIDARG.
    HRESULT STDMETHODCALLTYPE Item(VARIANT index, oldapi::VmoShape **shape) override
    {
        if (!shape)
            return E_POINTER;
        *shape = nullptr;
        if (!m_document || index.vt != VT_I4)
            return E_INVALIDARG;
        // The list is fetched once, so the range test and the access below see the same shapes.
        const QList<KxShapePtr> shapes = m_document->shapes(m_page);
        // With three shapes the valid indexes are 1 to 3, and index 3 reads list position 2. An
        // empty page rejects every index.
        if (index.lVal < 1 || index.lVal > shapes.size())
            return E_INVALIDARG;
        *shape = khost::detail::createShapeObject(shapes.at(index.lVal - 1), m_document);
        return S_OK;
    }
    // Builds the node from the arguments without testing type or size, then leaves the null checks
    // and the insertion to add().
    HRESULT STDMETHODCALLTYPE AddShape(long type, float left, float top, float width, float height,
                                       oldapi::VmoShape **shape) override
    {
        auto node = KxShapePtr::create();
        node->type = type;
        node->geometry = QRectF(left, top, width, height);
        return add(node, shape);
    }

    // Makes either a plain auto shape or a default container. Both end up with the type ShapeAuto
    // and differ only in the fill; any other type code is refused before the document is touched.
    HRESULT STDMETHODCALLTYPE CreateShape(long typeCode, long flag, oldapi::VmoShape **shape) override
    {
        using namespace khost::codes;
        if (!shape)
            return E_POINTER;
        *shape = nullptr;
        if (!m_document)
            return E_FAIL;
        auto node = KxShapePtr::create();
        if (typeCode == CreateDefaultContainer) {
            // A presentation has no default container.
            if (m_document->kind() == KxDocument::Presentation)
                return E_INVALIDARG;
            // The container has its fill switched off in all three fields, the flag, the object
            // fill type and the drawing fill, so that they agree whichever one a reader looks at.
            node->hasFill = false;
            node->objectFillType = ObjectFillNone;
            node->fill = drawing::Fill(DrawingFillNone);
        } else if (typeCode != CreateAutoShape) {
            return E_INVALIDARG;
        }
        node->type = ShapeAuto;
        node->geometry = QRectF(0, 0, 100, 100);
        // The new shape takes over the rectangle of the first selected shape. Without a selection,
        // or with another flag, it keeps the 100 by 100 square at the origin set above.
        if (flag == CreateAtSelection) {
            const QList<KxShapePtr> selected = khost::control::selectedShapes(KxApplication::currentMainWindow());
            if (!selected.isEmpty())
                node->geometry = selected.first()->geometry;
        }
        return add(node, shape);
    }

    // Moves and resizes a shape, but only one that belongs to this object's page. A shape of
    // another page or document, or an object without a shape node, gives E_INVALIDARG.
    HRESULT STDMETHODCALLTYPE SetShapeRect(oldapi::VmoShape *shape, const QRect &rect) override
    {
        const KxShapePtr node = khost::detail::shapeNodeOf(shape);
        if (!node || !m_document || !m_document->shapes(m_page).contains(node))
            return E_INVALIDARG;
        // QRect is empty when its width or height is zero or less. Such a rectangle counts as
        // success but changes nothing, so a rectangle of 0 by 50 leaves the old geometry in place.
        if (rect.isEmpty())
            return S_OK;
        // The change goes through the document and not straight into the node. The rectangle is
        // captured by value, so the function does not depend on the caller's reference.
        m_document->changeShape(node, [rect](KxShape &changed) { changed.geometry = QRectF(rect); });
        return S_OK;
    }

private:
    // The common end of AddShape and CreateShape: inserts the finished node and wraps it for the
    // caller.
    HRESULT add(const KxShapePtr &node, oldapi::VmoShape **shape)
    {
        // Tested before the insertion, so a call without an out pointer cannot leave a shape in
        // the document that the caller never hears of.
        if (!shape)
            return E_POINTER;
        *shape = nullptr;
        // The order matters: the wrapper is made only after the document has accepted the node,
        // and a refusal leaves the result null.
        if (!m_document || !m_document->insertShape(m_page, node))
            return E_FAIL;
        *shape = khost::detail::createShapeObject(node, m_document);
        return S_OK;
    }

    const QPointer<KxDocument> m_document;
    const int m_page;
};

// A pair of text positions over the document, with the end exclusive. The positions are a
// snapshot: later edits of the text or moves of the selection do not adjust them.
class StandInRange final : public zolqapi::Range, public Counted
{
public:
    // A range of the selection moves the selection with its end.
    StandInRange(KxDocument *document, long start, long end, bool ofSelection = false)
        : Counted(g_liveObjects), m_document(document), m_start(start), m_end(end), m_ofSelection(ofSelection)
    {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<zolqapi::Range>(this, riid, object, IID_ZolqRange);
    }
    HRESULT STDMETHODCALLTYPE get_Start(long *start) override { return putOut(start, m_start); }
    HRESULT STDMETHODCALLTYPE get_End(long *end) override { return putOut(end, m_end); }
    // Only the end can move, and not before the start or past the text. An end equal to the start
    // is allowed and makes the range empty.
    HRESULT STDMETHODCALLTYPE put_End(long end) override
    {
        // This test also makes the narrowing to int below harmless, as the end cannot exceed the
        // text's own size.
        if (!m_document || end < m_start || end > m_document->text().size())
            return E_INVALIDARG;
        m_end = end;
        if (m_ofSelection) {
            // The whole selection is read, altered and written back, so its start, font names and
            // other information stay as the document has them now.
            KxTextSelection selection = m_document->textSelection();
            selection.end = static_cast<int>(end);
            m_document->setTextSelection(selection);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Text(BSTR *text) override
    {
        if (!text)
            return E_POINTER;
        if (!m_document)
            return E_FAIL;
        // The document may have shrunk since the range was made.
        const QString all = m_document->text();
        // Both ends are cut to the present length. A range of 4 to 10 over a text that now has 6
        // characters yields the last two; over one of 3 characters both ends become 3 and the
        // result is empty.
        const int start = static_cast<int>(qMin<long>(m_start, all.size()));
        const int end = static_cast<int>(qMin<long>(m_end, all.size()));
        return putOut(text, toBstr(all.mid(start, end - start)));
    }

private:
    const QPointer<KxDocument> m_document;
    const long m_start;
    long m_end;
    // Set only for ranges from the selection's get_Range. Ranges from the factory or
    // createZolqRange leave the selection alone.
    const bool m_ofSelection;
};

// Makes ranges by position for a text document. It keeps no state of its own, so CreateObject can
// make a new one for each request.
class StandInRangeFactory final : public IKRangeFactory, public Counted
{
public:
    StandInRangeFactory() : Counted(g_liveObjects) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<IKRangeFactory>(this, riid, object, IID_IKRangeFactory);
    }
    // Accepts only document objects that documentOf recognises and whose model is a text document.
    // The two further objects and the last number are ignored.
    HRESULT STDMETHODCALLTYPE GetDocumentRange(IUnknown *document, IUnknown *, IUnknown *, long start, long end,
                                               zolqapi::Range **range, long) override
    {
        if (!range)
            return E_POINTER;
        *range = nullptr;
        KxDocument *model = khost::detail::documentOf(document);
        if (!model || model->kind() != KxDocument::Text)
            return E_INVALIDARG;
        // For a text of 5 characters, 0 to 5 covers everything and 5 to 5 is a valid empty range,
        // while 3 to 6 is refused. Checking here means that the range starts out with positions
        // inside the text.
        if (start < 0 || end < start || end > model->text().size())
            return E_INVALIDARG;
        *range = new StandInRange(model, start, end);
        return S_OK;
    }
};

// The recent-file list: prepared from the application's list, newest first.
class StandInFileList final : public IKFileListService, public Counted
{
public:
    StandInFileList() : Counted(g_liveStaticObjects) {}
    // The list sits in static storage, so references are not counted and Release must never
    // destroy it. The fixed results merely look like those of an object that is still held.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<IKFileListService>(this, riid, object, IID_IKFileListService);
    }
    // Must run before getList, which fails until then. Calling it again replaces the records, so
    // pointers handed out by an earlier getList must no longer be used.
    HRESULT STDMETHODCALLTYPE prepareList(long kind) override
    {
        if (kind != khost::codes::FactoryRecentFiles)
            return E_NOTIMPL;
        m_records = KxDocument::recentFileRecords().toVector();
        // The sort is stable, so files with the same time keep the order of the application's
        // list: times 5, 9, 5 become 9, then the first 5, then the second.
        std::stable_sort(m_records.begin(), m_records.end(),
                         [](const KxRecentFileRecord &a, const KxRecentFileRecord &b) { return a.time > b.time; });
        m_prepared = true;
        return S_OK;
    }
    // Fills the caller's vector with pointers into m_records. The service keeps ownership, and the
    // pointers hold only until the next prepareList or reset. Earlier contents of the vector are
    // dropped.
    HRESULT STDMETHODCALLTYPE getList(long kind, long maxCount, long, QVector<const KxRecentFileRecord *> *records) override
    {
        if (!records)
            return E_POINTER;
        if (kind != khost::codes::FactoryRecentFiles)
            return E_NOTIMPL;
        if (!m_prepared)
            return E_FAIL;
        records->clear();
        // The loop variable has to be a reference: the address of a copy would dangle after each
        // pass.
        for (const KxRecentFileRecord &record : m_records) {
            // Tested before appending, so a maximum of zero or less gives an empty list and still
            // S_OK.
            if (records->size() >= maxCount)
                break;
            records->append(&record);
        }
        return S_OK;
    }
    // Also clears the prepared flag, so that getList reports failure until the list is prepared
    // again instead of returning an empty list as if it were current.
    void reset()
    {
        m_records.clear();
        m_prepared = false;
    }

private:
    QVector<KxRecentFileRecord> m_records;
    bool m_prepared = false;
};

// The one list shared by the object factory and the application's getFileListService. Both routes
// therefore see the same prepared state.
StandInFileList &fileList()
{
    static StandInFileList list;
    return list;
}

// Turns a kind code into a service object. The range factory is made anew for each call, while the
// recent-file list is the shared static one.
class StandInObjectFactory final : public IKObjectFactory, public Counted
{
public:
    StandInObjectFactory() : Counted(g_liveObjects) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<IKObjectFactory>(this, riid, object, IID_IKObjectFactory);
    }
    HRESULT STDMETHODCALLTYPE CreateObject(long kind, REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        switch (kind) {
        case khost::codes::FactoryRange: {
            auto *factory = new StandInRangeFactory;
            // The query takes the caller's reference, and the Release after it drops the one from
            // creation. If the interface is not supported, that Release is the last one and the
            // factory goes away, so nothing leaks.
            const HRESULT hr = factory->QueryInterface(riid, object);
            factory->Release();
            return hr;
        }
        case khost::codes::FactoryRecentFiles:
            return fileList().QueryInterface(riid, object);
        default:
            return E_NOTIMPL;
        }
    }
};

// The text document's selection. It stores no positions itself: each call reads the document's
// KxTextSelection, so several selection objects for one document agree with each other.
class StandInZolqSelection final : public zolqapi::Selection, public Counted
{
public:
    explicit StandInZolqSelection(KxDocument *document) : Counted(g_liveObjects), m_document(document) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<zolqapi::Selection>(this, riid, object, IID_ZolqSelection);
    }
    HRESULT STDMETHODCALLTYPE get_Start(long *start) override
    {
        return m_document ? putOut(start, m_document->textSelection().start) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_End(long *end) override
    {
        return m_document ? putOut(end, m_document->textSelection().end) : E_FAIL;
    }
    // The range gets the positions of this moment and is marked as belonging to the selection, so
    // its put_End moves the real selection too.
    HRESULT STDMETHODCALLTYPE get_Range(zolqapi::Range **range) override
    {
        if (!range)
            return E_POINTER;
        *range = nullptr;
        if (!m_document)
            return E_FAIL;
        const KxTextSelection selection = m_document->textSelection();
        return handOut<zolqapi::Range>(new StandInRange(m_document, selection.start, selection.end, true), range);
    }
    // Converts a stored information item into the VARIANT type that fits its QVariant type. The
    // caller owns the result and has to clear it, since a string arrives as an allocated BSTR.
    HRESULT STDMETHODCALLTYPE get_Information(long item, VARIANT *value) override
    {
        if (!value)
            return E_POINTER;
        // Done before the first failure return that follows, so the caller can clear the value
        // after any result except E_POINTER.
        VariantInit(value);
        if (!m_document)
            return E_FAIL;
        const QVariant information = m_document->textSelection().information.value(item);
        switch (information.type()) {
        case QVariant::Int:
        case QVariant::LongLong:
            value->vt = VT_I4;
            value->lVal = information.toInt();
            return S_OK;
        case QVariant::Double:
            value->vt = VT_R4;
            value->fltVal = information.toFloat();
            return S_OK;
        case QVariant::Bool:
            value->vt = VT_BOOL;
            // Automation's true is VARIANT_TRUE, which is -1 and not 1, hence the explicit choice.
            value->boolVal = information.toBool() ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case QVariant::String:
            value->vt = VT_BSTR;
            value->bstrVal = toBstr(information.toString());
            return S_OK;
        // An item that is absent comes back as an invalid QVariant and lands here, as do types
        // without a conversion. The value stays VT_EMPTY, and S_FALSE sets this apart from a real
        // answer.
        default:
            return S_FALSE;
        }
    }

    HRESULT STDMETHODCALLTYPE put_Start(long start) override
    {
        if (!m_document || start < 0 || start > m_document->text().size())
            return E_INVALIDARG;
        KxTextSelection selection = m_document->textSelection();
        selection.start = static_cast<int>(start);
        // Keeps the start from passing the end. With 5 to 8 selected, a start of 10 gives the
        // empty selection 10 to 10, while a start of 6 gives 6 to 8.
        selection.end = qMax(selection.end, selection.start);
        m_document->setTextSelection(selection);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_End(long end) override
    {
        if (!m_document || end < 0 || end > m_document->text().size())
            return E_INVALIDARG;
        KxTextSelection selection = m_document->textSelection();
        selection.end = static_cast<int>(end);
        // The mirror case of put_Start: with 5 to 8 selected, an end of 3 pulls the start back and
        // gives 3 to 3.
        selection.start = qMin(selection.start, selection.end);
        m_document->setTextSelection(selection);
        return S_OK;
    }
    // Replaces the selected text by rebuilding the document's paragraphs, then selects what was
    // inserted. With an empty selection it is a plain insertion.
    HRESULT STDMETHODCALLTYPE put_Text(BSTR text) override
    {
        if (!m_document)
            return E_FAIL;
        const QString inserted = khost::detail::fromBstr(text);
        const KxTextSelection before = m_document->textSelection();
        const QString all = m_document->text();
        // The stored selection may lie beyond the text, so it is cut to fit first, and the end is
        // bounded by the start already cut. A selection of 2 to 9 in a text of 5 characters
        // becomes 2 to 5.
        const int start = qBound(0, before.start, all.size());
        const int end = qBound(start, before.end, all.size());
        const QString changed = all.left(start) + inserted + all.mid(end);
        // The paragraphs are the text between the marks; each keeps its level
        // where the count stays, new ones are body text.
        const QStringList texts = changed.split(QLatin1Char('\r'));
        // Levels are matched by position, not by content. With levels 1 and 0 before and three
        // texts now, the new levels are 1, 0 and 0; with fewer texts, the levels at the end are
        // dropped.
        QList<KxParagraph> paragraphs = m_document->paragraphs();
        QList<KxParagraph> next;
        for (int i = 0; i < texts.size(); ++i)
            next.append({texts.at(i), i < paragraphs.size() ? paragraphs.at(i).headingLevel : 0});
        QPointer<KxDocument> document = m_document;
        // Registers how to put the old selection back, with its fonts and information, before
        // anything is altered. The function holds a QPointer and a copy, not this object, because
        // it may run after the selection object or the document is gone.
        m_document->recordChange([document, before] {
            if (document)
                document->setTextSelection(before);
        });
        m_document->setParagraphs(next);
        // Starts from the old selection to keep its fonts and information, and is set after the
        // text so that its positions refer to the new paragraphs. Inserting three characters at 2
        // selects 2 to 5.
        KxTextSelection selection = before;
        selection.start = start;
        selection.end = start + inserted.size();
        m_document->setTextSelection(selection);
        return S_OK;
    }
    // Defined after StandInZolqFont, which has to be complete before it can be created.
    HRESULT STDMETHODCALLTYPE get_Font(zolqapi::Font **font) override;

private:
    const QPointer<KxDocument> m_document;
};

// The font of a text document's selection: its names are the selection's.
class StandInZolqFont final : public zolqapi::Font, public Counted
{
public:
    explicit StandInZolqFont(KxDocument *document) : Counted(g_liveObjects), m_document(document) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<zolqapi::Font>(this, riid, object, IID_ZolqFont);
    }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) override
    {
        return m_document ? putOut(name, toBstr(m_document->textSelection().fontName)) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override
    {
        // The lambda keeps only the BSTR pointer. That is enough, because write() calls it before
        // returning, while the caller's string still exists.
        return write([name](KxTextSelection &selection) { selection.fontName = khost::detail::fromBstr(name); });
    }
    HRESULT STDMETHODCALLTYPE get_NameFarEast(BSTR *name) override
    {
        return m_document ? putOut(name, toBstr(m_document->textSelection().farEastFontName)) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE put_NameFarEast(BSTR name) override
    {
        return write([name](KxTextSelection &selection) { selection.farEastFontName = khost::detail::fromBstr(name); });
    }

private:
    // The common path of both font setters: records the way back, lets the given function alter a
    // copy of the selection, and stores the copy. The text and its paragraphs are not touched.
    HRESULT write(const std::function<void(KxTextSelection &)> &how)
    {
        if (!m_document)
            return E_FAIL;
        const KxTextSelection before = m_document->textSelection();
        QPointer<KxDocument> document = m_document;
        // Captures the selection as it was, so undoing restores the positions and both font names
        // together, not just the name that was written.
        m_document->recordChange([document, before] {
            if (document)
                document->setTextSelection(before);
        });
        KxTextSelection selection = before;
        how(selection);
        m_document->setTextSelection(selection);
        return S_OK;
    }

    const QPointer<KxDocument> m_document;
};

HRESULT STDMETHODCALLTYPE StandInZolqSelection::get_Font(zolqapi::Font **font)
{
    if (!font)
        return E_POINTER;
    *font = nullptr;
    if (!m_document)
        return E_FAIL;
    *font = new StandInZolqFont(m_document);
    return S_OK;
}

// Serves the page size of a presentation through two interfaces. It reads the document on each
// call, so a later change of the page size shows up without a new object.
class StandInPageSetup final : public vypapi::PageSetup, public vypapi::SlideSizeSource, public Counted
{
public:
    explicit StandInPageSetup(KxDocument *document) : Counted(g_liveObjects), m_document(document) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // IUnknown goes by way of PageSetup in every case, to keep a single identity for an object
        // with two interface bases.
        if (IsEqualIID(riid, IID_IUnknown))
            *object = static_cast<vypapi::PageSetup *>(this);
        else if (IsEqualIID(riid, IID_VypSlideSizeSource))
            *object = static_cast<vypapi::SlideSizeSource *>(this);
        else
            return E_NOINTERFACE;
        addRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SlideWidth(float *width) override
    {
        // The number is passed on as the model holds it, in twips; no conversion takes place here.
        return m_document ? putOut(width, m_document->pageSizeTwips().width()) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_SlideHeight(float *height) override
    {
        return m_document ? putOut(height, m_document->pageSizeTwips().height()) : E_FAIL;
    }

private:
    const QPointer<KxDocument> m_document;
};

// The presentation's face in the object model, made anew for each get_ActivePresentation call. Its
// page setup can be reached directly or through the PageSetupSource interface.
class StandInPresentation final : public vypapi::Presentation, public vypapi::PageSetupSource, public Counted
{
public:
    explicit StandInPresentation(KxDocument *document) : Counted(g_liveObjects), m_document(document) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_VypPresentation))
            *object = static_cast<vypapi::Presentation *>(this);
        else if (IsEqualIID(riid, IID_VypPageSetupSource))
            *object = static_cast<vypapi::PageSetupSource *>(this);
        else
            return E_NOINTERFACE;
        addRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) override
    {
        if (!name)
            return E_POINTER;
        return m_document ? putOut(name, toBstr(m_document->name())) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_PageSetup(vypapi::PageSetup **setup) override
    {
        // Each call makes a new page setup object, so two results are different objects over the
        // same document.
        return handOut<vypapi::PageSetup>(new StandInPageSetup(m_document), setup);
    }

private:
    const QPointer<KxDocument> m_document;
};

// The core application: one object for the process, alive as long as the
// host's core application is.
class StandInApplication final : public IKApplication, public vypapi::Application, public Counted
{
public:
    StandInApplication() : Counted(g_liveStaticObjects) {}
    // References are counted, but reaching zero destroys nothing, because the object is a static.
    // The count serves coreApplicationReferences, where callers can see whether their AddRef and
    // Release calls balance.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_references; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IKApplication))
            *object = static_cast<IKApplication *>(this);
        else if (IsEqualIID(riid, IID_VypApplication)
                 && QCoreApplication::applicationName() == QLatin1String("vyp"))
            *object = static_cast<vypapi::Application *>(this);
        else if (IsEqualIID(riid, IID_QirApplication)
                 && QCoreApplication::applicationName() == QLatin1String("qir")) {
            *object = khost::detail::createQirApplication();
            // Returns early because the result is a separate object. Falling through to AddRef
            // would add a reference to this application that no one would release.
            return S_OK;
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ActiveView(IKView **view) override
    {
        if (!view)
            return E_POINTER;
        *view = nullptr;
        KxMainWindow *window = KxApplication::currentMainWindow();
        // Having no window is not an error: the view is null and S_FALSE says so. Callers that
        // test only for failure must still check the pointer.
        if (!window)
            return S_FALSE;
        return window->coreWindow()->get_ActiveView(view);
    }
    HRESULT STDMETHODCALLTYPE get_ActiveDocument(IKDocument **document) override
    {
        if (!document)
            return E_POINTER;
        // The active document is looked up on each call. Without one, the result is null with
        // S_FALSE, in the same way as get_ActiveView.
        KxDocument *active = khost::detail::activeDocument();
        *document = active ? khost::detail::createDocumentObject(active) : nullptr;
        return active ? S_OK : S_FALSE;
    }
    IKServiceProvider *getServiceProvider() override { return khost::detail::standInServiceProvider(); }
    HRESULT STDMETHODCALLTYPE get_ObjectFactory(IKObjectFactory **factory) override
    {
        return handOut<IKObjectFactory>(new StandInObjectFactory, factory);
    }
    // Gives a plain pointer to the shared list, the same object that CreateObject returns for
    // FactoryRecentFiles.
    IKFileListService *getFileListService() override { return &fileList(); }

    HRESULT STDMETHODCALLTYPE get_ActivePresentation(vypapi::Presentation **presentation) override
    {
        if (!presentation)
            return E_POINTER;
        KxDocument *active = khost::detail::activeDocument();
        // An active document of another kind counts as no active presentation, so a text document
        // also gives null and S_FALSE.
        if (!active || active->kind() != KxDocument::Presentation) {
            *presentation = nullptr;
            return S_FALSE;
        }
        *presentation = new StandInPresentation(active);
        return S_OK;
    }

    int references() const { return m_references; }

private:
    // Starts at zero, not one, since no caller holds the application when it is first made.
    std::atomic<int> m_references{0};
};

// Created on the first call and kept until the process ends. Callers that hand it out check
// KCoreApplication::instance() first.
StandInApplication &application()
{
    static StandInApplication app;
    return app;
}

HRESULT STDMETHODCALLTYPE StandInDocument::get_Application(IKApplication **app)
{
    if (!app)
        return E_POINTER;
    *app = nullptr;
    if (!KCoreApplication::instance())
        return E_FAIL;
    // The caller receives its own reference here, unlike with coreApplication(), which lends the
    // pointer without adding one.
    application().AddRef();
    *app = &application();
    return S_OK;
}

} // namespace

// Makes a new object on each call, which the caller has to release. A null document gives null.
IKDocument *coreDocumentOf(KxDocument *document)
{
    return document ? khost::detail::createDocumentObject(document) : nullptr;
}

// The pointer is borrowed: no reference is added, so a caller must not release it without an
// AddRef of its own.
IKApplication *KxApplication::coreApplication()
{
    return KCoreApplication::instance() ? &application() : nullptr;
}

namespace khost {
namespace detail {

IKDocument *createDocumentObject(KxDocument *document)
{
    return new StandInDocument(document);
}

// Gets back from a COM object to its model. The dynamic_cast yields null for a null pointer and
// for objects of other classes, so any IUnknown may be passed; null also results when the model is
// already destroyed.
KxDocument *documentOf(IUnknown *object)
{
    auto *document = dynamic_cast<StandInDocument *>(object);
    return document ? document->document() : nullptr;
}

oldapi::VmoShapes *createShapesObject(KxDocument *document, int page)
{
    return new StandInShapes(document, page);
}

// The same class as createShapesObject makes, seen through another base. The conversion on return
// adjusts the pointer, so the two interfaces must be exchanged through QueryInterface and not by a
// raw cast.
IKShapeContainer *createShapeContainer(KxDocument *document, int page)
{
    return new StandInShapes(document, page);
}

// Takes the positions without the checks that GetDocumentRange makes, so the caller answers for
// their order and bounds.
zolqapi::Range *createZolqRange(KxDocument *document, long start, long end)
{
    return new StandInRange(document, start, end);
}

zolqapi::Selection *createZolqSelection(KxDocument *document)
{
    return new StandInZolqSelection(document);
}

vypapi::SlideSizeSource *createSlideSizeSource(KxDocument *document)
{
    return new StandInPageSetup(document);
}

KxDocument *activeDocument()
{
    KCoreApplication *app = KCoreApplication::instance();
    return app ? app->activeDocument() : nullptr;
}

// Drops the prepared recent files. Record pointers obtained from getList are invalid afterwards.
void resetObjectModel()
{
    fileList().reset();
}

} // namespace detail

namespace control {

// Sums three separate counters. The application and the file list are left out, so the total can
// return to zero once clients have released everything.
int liveObjectModelObjects()
{
    return g_liveObjects + khost::detail::liveWorkbookObjects() + khost::detail::liveDocumentFaceObjects();
}

// Reads the count without changing it. If the application object does not exist yet, this call
// creates it and reports zero.
int coreApplicationReferences()
{
    return application().references();
}

} // namespace control
} // namespace khost
