// Stand-in faces of documents and views by application (kxdocumentfaces.h).
#include <kcoreapplication.h>
#include <khost/control/app.h>
#include <khost/control/document.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <kxdocumentcodes.h>
#include <kxdocumentfaces.h>
#include <vmodocproperties.h>

#include <khost/kstandincom.h>

#include "kxstandin.h"

#include <QPointer>

#include <atomic>

// {0002096B-0000-4B30-A977-D214852036FE}
const IID IID_ZolqDocument = {0x0002096B, 0x0000, 0x4B30, {0xA9, 0x77, 0xD2, 0x14, 0x85, 0x20, 0x36, 0xFE}};
// {14EFEBDA-BED0-405D-A60F-B26F167A1748}
const IID IID_ZolqViewStateSource = {
    0x14EFEBDA, 0xBED0, 0x405D, {0xA6, 0x0F, 0xB2, 0x6F, 0x16, 0x7A, 0x17, 0x48}};
// {4472049D-94BF-4940-926D-4F38FECF2A47}
const IID IID_VypDocument = {0x4472049D, 0x94BF, 0x4940, {0x92, 0x6D, 0x4F, 0x38, 0xFE, 0xCF, 0x2A, 0x47}};
// {6206E15C-DFC2-4C7B-971D-D7259EA3FEA3}
const IID IID_VypSlideRange = {0x6206E15C, 0xDFC2, 0x4C7B, {0x97, 0x1D, 0xD7, 0x25, 0x9E, 0xA3, 0xFE, 0xA3}};
// {EB9D8A23-0693-40E2-81A9-2983D1E27A17}
const IID IID_QirView = {0xEB9D8A23, 0x0693, 0x40E2, {0x81, 0xA9, 0x29, 0x83, 0xD1, 0xE2, 0x7A, 0x17}};
// {8194CBC6-95C5-4857-A78B-1DB97A8F807F}
const IID IID_QirRangeAreas = {0x8194CBC6, 0x95C5, 0x4857, {0xA7, 0x8B, 0x1D, 0xB9, 0x7A, 0x8F, 0x80, 0x7F}};
// {3E5B1A6B-7C2D-4F8A-9B14-6D0E2F7A8C01}: the host's own.
const IID IID_QirDocumentSheet = {
    0x3E5B1A6B, 0x7C2D, 0x4F8A, {0x9B, 0x14, 0x6D, 0x0E, 0x2F, 0x7A, 0x8C, 0x01}};
// {8C0A6D3E-5E3B-4F0E-9A51-2D7B0C4E9F10}: the host's own.
const IID IID_IKDocumentView = {0x8C0A6D3E, 0x5E3B, 0x4F0E, {0x9A, 0x51, 0x2D, 0x7B, 0x0C, 0x4E, 0x9F, 0x10}};

// {4933E15F-AB7D-46BD-B2F6-CEE301F3502D}
const IID IID_IKSelectionPicture = {
    0x4933E15F, 0xAB7D, 0x46BD, {0xB2, 0xF6, 0xCE, 0xE3, 0x01, 0xF3, 0x50, 0x2D}};
// {6484F0CB-8739-40E0-84D3-31B377B9E120}
const IID IID_VmoSelectionType = {
    0x6484F0CB, 0x8739, 0x40E0, {0x84, 0xD3, 0x31, 0xB3, 0x77, 0xB9, 0xE1, 0x20}};

namespace {

using khost::detail::Counted;
using khost::detail::handOut;
using khost::detail::putOut;
using khost::detail::queryOnly;
using khost::detail::toBstr;

std::atomic<int> g_liveObjects{0};

// What the control sets on a document, kept with it.
constexpr char kViewNotReady[] = "khost_viewNotReady";
// Both are dynamic QObject properties. One that was not set reads as an invalid QVariant, which
// the faces below take as ready and as normal mode.
constexpr char kSheetViewMode[] = "khost_sheetViewMode";

// The document's named values as a new collection.
HRESULT namedValuesOf(KxDocument *document, oldapi::VmoDocumentProperties **collection)
{
    // The result is cleared before any later failure, so the caller sees null unless S_OK is
    // returned. The collection is built from copied values, so later changes to the document's
    // values do not reach it.
    if (!collection)
        return E_POINTER;
    *collection = nullptr;
    if (!document)
        return E_FAIL;
    QList<khost::control::NamedValueSpec> specs;
    for (const KxDocument::NamedValue &value : document->namedValues())
        specs.append({value.name, value.value, value.type});
    *collection = khost::control::createNamedValueCollection(specs);
    return S_OK;
}

// The range of paragraph `index` (from 0): its text and, except for the last, its mark.
void paragraphBounds(KxDocument *document, int index, long &start, long &end)
{
    // The caller must make sure that index is in range. For paragraphs "ab" and "cde", index 0
    // gives 0 to 3, its mark included, and index 1 gives 3 to 6, which is also the length of the
    // document's text.
    const QList<KxParagraph> paragraphs = document->paragraphs();
    long position = 0;
    for (int i = 0; i < index; ++i)
        position += paragraphs.at(i).text.size() + 1;
    start = position;
    end = position + paragraphs.at(index).text.size() + (index + 1 < paragraphs.size() ? 1 : 0);
}

// Names a paragraph by position, not by content: after the document's paragraphs are replaced, the
// same object reads whatever now stands at that index. If the list has become too short, or the
// document is gone, calls fail with E_FAIL.
class StandInParagraph final : public zolqapi::Paragraph, public Counted
{
public:
    StandInParagraph(KxDocument *document, int index)
        : Counted(g_liveObjects), m_document(document), m_index(index)
    {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<zolqapi::Paragraph>(this, riid, object);
    }
    HRESULT STDMETHODCALLTYPE get_OutlineLevel(long *level) override
    {
        if (!valid())
            return E_FAIL;
        // Heading levels 1 to 9 pass through unchanged; any other level is reported as body text.
        const int heading = m_document->paragraphs().at(m_index).headingLevel;
        return putOut(level, heading >= 1 && heading <= 9 ? heading : khost::codes::OutlineLevelBodyText);
    }
    HRESULT STDMETHODCALLTYPE get_Range(zolqapi::Range **range) override
    {
        if (!range)
            return E_POINTER;
        *range = nullptr;
        if (!valid())
            return E_FAIL;
        long start = 0;
        long end = 0;
        // The bounds are computed at the time of the call, so a range fetched before an edit is
        // not recomputed here.
        paragraphBounds(m_document, m_index, start, end);
        *range = khost::detail::createZolqRange(m_document, start, end);
        return S_OK;
    }
    // A negative count steps back and 0 gives another object for the same paragraph. From index 2,
    // a count of -3 leads to -1, so the result is null with S_FALSE. That is a success code:
    // callers must test the pointer and not only FAILED.
    HRESULT STDMETHODCALLTYPE Next(long count, zolqapi::Paragraph **next) override
    {
        if (!next)
            return E_POINTER;
        *next = nullptr;
        if (!valid())
            return E_FAIL;
        const int index = m_index + static_cast<int>(count);
        if (index < 0 || index >= m_document->paragraphs().size())
            return S_FALSE;
        *next = new StandInParagraph(m_document, index);
        return S_OK;
    }

private:
    // Only the upper bound needs a test, because get_First passes 0 and Next rejects negative
    // indexes.
    bool valid() const { return m_document && m_index < m_document->paragraphs().size(); }

    // A face may outlive its document: the QPointer then turns null, and methods that need the
    // document test it first. The other document faces below follow the same rule.
    const QPointer<KxDocument> m_document;
    const int m_index;
};

// Keeps no list of its own, so the count and the first paragraph follow the document's current
// content.
class StandInParagraphs final : public zolqapi::Paragraphs, public Counted
{
public:
    explicit StandInParagraphs(KxDocument *document) : Counted(g_liveObjects), m_document(document) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<zolqapi::Paragraphs>(this, riid, object);
    }
    HRESULT STDMETHODCALLTYPE get_Count(long *count) override
    {
        return m_document ? putOut(count, m_document->paragraphs().size()) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_First(zolqapi::Paragraph **first) override
    {
        if (!first)
            return E_POINTER;
        *first = nullptr;
        if (!m_document)
            return E_FAIL;
        // An empty document is no error: the result is null with S_FALSE, as when Next runs past
        // the end.
        if (m_document->paragraphs().isEmpty())
            return S_FALSE;
        *first = new StandInParagraph(m_document, 0);
        return S_OK;
    }
    // Covers the text from 0 to its full length. No mark follows the last paragraph, so "ab" and
    // "c" give 0 to 4, the same end that paragraphBounds gives for the last paragraph.
    HRESULT STDMETHODCALLTYPE get_Range(zolqapi::Range **range) override
    {
        if (!range)
            return E_POINTER;
        *range = nullptr;
        if (!m_document)
            return E_FAIL;
        *range = khost::detail::createZolqRange(m_document, 0, m_document->text().size());
        return S_OK;
    }

private:
    const QPointer<KxDocument> m_document;
};

// The entry to a text document's objects. Paragraphs are a new object on each call, so callers
// should not compare pointers to tell whether two are the same.
class StandInZolqDocument final : public zolqapi::Document, public Counted
{
public:
    explicit StandInZolqDocument(KxDocument *document) : Counted(g_liveObjects), m_document(document) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<zolqapi::Document>(this, riid, object, IID_ZolqDocument);
    }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) override
    {
        // Tested before the string is made, so no BSTR is allocated that nobody would receive and
        // free.
        if (!name)
            return E_POINTER;
        return m_document ? putOut(name, toBstr(m_document->name())) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_Paragraphs(zolqapi::Paragraphs **paragraphs) override
    {
        if (!m_document)
            return E_FAIL;
        return handOut<zolqapi::Paragraphs>(new StandInParagraphs(m_document), paragraphs);
    }
    HRESULT STDMETHODCALLTYPE get_Selection(zolqapi::Selection **selection) override
    {
        if (!m_document)
            return E_FAIL;
        return handOut<zolqapi::Selection>(khost::detail::createZolqSelection(m_document), selection);
    }
    HRESULT STDMETHODCALLTYPE get_Variables(oldapi::VmoDocumentProperties **variables) override
    {
        // namedValuesOf makes both checks: a null result pointer gives E_POINTER and a vanished
        // document E_FAIL.
        return namedValuesOf(m_document, variables);
    }

private:
    const QPointer<KxDocument> m_document;
};

// Bound to a position, so after slides are added or restored by undo it stands for whatever slide
// has that index.
class StandInVypSlide final : public vypapi::Slide, public Counted
{
public:
    StandInVypSlide(KxDocument *document, int index)
        : Counted(g_liveObjects), m_document(document), m_index(index)
    {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<vypapi::Slide>(this, riid, object);
    }
    // Index and number are the same value, counted from 1. Neither reads the document, so both
    // still answer after it is gone.
    HRESULT STDMETHODCALLTYPE get_SlideIndex(long *index) override { return putOut(index, m_index + 1); }
    HRESULT STDMETHODCALLTYPE get_SlideNumber(long *number) override { return putOut(number, m_index + 1); }
    HRESULT STDMETHODCALLTYPE get_Shapes(oldapi::VmoShapes **shapes) override
    {
        if (!m_document)
            return E_FAIL;
        return handOut<oldapi::VmoShapes>(khost::detail::createShapesObject(m_document, m_index), shapes);
    }

private:
    const QPointer<KxDocument> m_document;
    const int m_index; // from 0
};

// A view's slides (all of the presentation, the active one shown) or a
// selection's (the active slide only).
class StandInSlideRange final : public vypapi::SlideRange, public Counted
{
public:
    StandInSlideRange(KxDocument *document, bool activeOnly)
        : Counted(g_liveObjects), m_document(document), m_activeOnly(activeOnly)
    {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<vypapi::SlideRange>(this, riid, object, IID_VypSlideRange);
    }
    HRESULT STDMETHODCALLTYPE get_Count(long *count) override
    {
        if (!m_document)
            return E_FAIL;
        // Without an active slide the index is negative and the selection is empty, so Item then
        // rejects every index.
        if (m_activeOnly)
            return putOut(count, m_document->activeSlide() >= 0 ? 1 : 0);
        return putOut(count, m_document->slideCount());
    }
    HRESULT STDMETHODCALLTYPE Item(VARIANT index, vypapi::Slide **slide) override
    {
        if (!slide)
            return E_POINTER;
        *slide = nullptr;
        // Only a VT_I4 index is taken, with no conversion: a VT_I2 holding 1 is refused. A
        // vanished document is reported with the same code.
        if (!m_document || index.vt != VT_I4)
            return E_INVALIDARG;
        long count = 0;
        get_Count(&count);
        if (index.lVal < 1 || index.lVal > count)
            return E_INVALIDARG;
        // A selection has just one item, so index 1 stands for the active slide wherever it is.
        // With active index 3, Item(1) gives a slide whose SlideIndex is 4. In a view's range,
        // Item(1) is the presentation's first slide.
        const int slideIndex = m_activeOnly ? m_document->activeSlide() : static_cast<int>(index.lVal - 1);
        *slide = new StandInVypSlide(m_document, slideIndex);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SlideIndex(long *index) override
    {
        // Both kinds of range report the active slide, counted from 1; 0 means that none is
        // active.
        return m_document ? putOut(index, m_document->activeSlide() + 1) : E_FAIL;
    }

private:
    const QPointer<KxDocument> m_document;
    const bool m_activeOnly;
};

// The entry to a presentation's application and tags; its slides come from queryViewFace and
// querySelectionSlides instead.
class StandInVypDocument final : public vypapi::Document, public Counted
{
public:
    explicit StandInVypDocument(KxDocument *document) : Counted(g_liveObjects), m_document(document) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<vypapi::Document>(this, riid, object, IID_VypDocument);
    }
    HRESULT STDMETHODCALLTYPE get_Application(IUnknown **application) override
    {
        if (!application)
            return E_POINTER;
        *application = nullptr;
        IKApplication *app = KxApplication::coreApplication();
        if (!app)
            return E_FAIL;
        // The caller receives a reference of its own and must release it.
        app->AddRef();
        *application = app;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Tags(oldapi::VmoDocumentProperties **tags) override
    {
        return namedValuesOf(m_document, tags);
    }

private:
    const QPointer<KxDocument> m_document;
};

// Gives the page on which the selected cell lies, worked out from its row alone.
class StandInSheetPage final : public qirapi::SheetPage, public Counted
{
public:
    explicit StandInSheetPage(KxDocument *document) : Counted(g_liveObjects), m_document(document) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<qirapi::SheetPage>(this, riid, object);
    }
    // The first argument is ignored: the number depends only on the current cell selection.
    HRESULT STDMETHODCALLTYPE get_Number(long, long *number) override
    {
        if (!m_document)
            return E_FAIL;
        // An unset row counts as row 1, so the lowest page is 1. If RowsPerPage were 50, row 50
        // would give 1 + 49 / 50 = 1 and row 51 would give 2; subtracting 1 first keeps the last
        // row of a page on that page.
        const long row = qMax(1, m_document->cellSelection().row);
        return putOut(number, 1 + (row - 1) / khost::codes::RowsPerPage);
    }

private:
    const QPointer<KxDocument> m_document;
};

// The entry to a workbook's page and properties. The page object reads the selection when asked,
// so one fetched earlier follows later selections.
class StandInDocumentSheet final : public qirapi::DocumentSheet, public Counted
{
public:
    explicit StandInDocumentSheet(KxDocument *document) : Counted(g_liveObjects), m_document(document) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<qirapi::DocumentSheet>(this, riid, object, IID_QirDocumentSheet);
    }
    HRESULT STDMETHODCALLTYPE get_Page(qirapi::SheetPage **page) override
    {
        if (!m_document)
            return E_FAIL;
        return handOut<qirapi::SheetPage>(new StandInSheetPage(m_document), page);
    }
    HRESULT STDMETHODCALLTYPE
    get_CustomDocumentProperties(oldapi::VmoDocumentProperties **properties) override
    {
        return namedValuesOf(m_document, properties);
    }

private:
    const QPointer<KxDocument> m_document;
};

// Leads from a document to the view that shows it. It may be built on a null document, in which
// case get_View gives null with S_FALSE.
class StandInDocumentView final : public IKDocumentView, public Counted
{
public:
    explicit StandInDocumentView(KxDocument *document) : Counted(g_liveObjects), m_document(document) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<IKDocumentView>(this, riid, object, IID_IKDocumentView);
    }
    HRESULT STDMETHODCALLTYPE get_View(IUnknown **view) override
    {
        if (!view)
            return E_POINTER;
        *view = nullptr;
        KxMainWindow *window = KxApplication::currentMainWindow();
        // Only the active document has a view, and only while there is a current main window. For
        // others the answer is S_FALSE with a null view, not an error.
        if (!m_document || !window || m_document != khost::detail::activeDocument())
            return S_FALSE;
        IKView *active = nullptr;
        // The reference that get_ActiveView hands out passes on to the caller, so none is added
        // here.
        if (FAILED(window->coreWindow()->get_ActiveView(&active)) || !active)
            return S_FALSE;
        *view = active;
        return S_OK;
    }

private:
    const QPointer<KxDocument> m_document;
};

// One object serves as both the source and its state, so no second object has to be tracked.
class StandInViewState final : public zolqapi::ViewState, public zolqapi::ViewStateSource, public Counted
{
public:
    explicit StandInViewState(KxDocument *document) : Counted(g_liveObjects), m_document(document) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Both bases derive from IUnknown, so the cast must name one of them. Using the same base
        // for IUnknown each time keeps the object's COM identity. The state interface is not
        // answered here; get_State is the way to it.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ZolqViewStateSource))
            *object = static_cast<zolqapi::ViewStateSource *>(this);
        else
            return E_NOINTERFACE;
        addRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(zolqapi::ViewState **state) override
    {
        if (!state)
            return E_POINTER;
        // The state is this same object, so the added reference keeps it alive after the caller
        // releases the source.
        addRef();
        *state = this;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Value(long number, long *value) override
    {
        if (!m_document)
            return E_FAIL;
        // Just one state number is known; others fail, even when the value pointer is valid.
        if (number != khost::codes::ViewStateReady)
            return E_INVALIDARG;
        // The property stores the negative, so a document on which it was not set reads as ready
        // and gives 1.
        return putOut(value, m_document->property(kViewNotReady).toBool() ? 0 : 1);
    }

private:
    const QPointer<KxDocument> m_document;
};

// View and layout in one object, in the same way as the view state above: QueryInterface answers
// for the view, and get_Layout is the way to the layout.
class StandInSheetView final : public qirapi::View, public qirapi::Layout, public Counted
{
public:
    explicit StandInSheetView(KxDocument *document) : Counted(g_liveObjects), m_document(document) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_QirView))
            *object = static_cast<qirapi::View *>(this);
        else
            return E_NOINTERFACE;
        addRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Layout(qirapi::Layout **layout) override
    {
        if (!layout)
            return E_POINTER;
        // The layout shares this object's count, so the caller must release it separately from the
        // view.
        addRef();
        *layout = this;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Mode(long *mode) override
    {
        if (!m_document)
            return E_FAIL;
        // Tested with isValid rather than against 0, so that a mode of 0 set on purpose is still
        // reported.
        const QVariant set = m_document->property(kSheetViewMode);
        return putOut(mode, set.isValid() ? set.toLongLong() : khost::codes::ViewModeNormal);
    }
    HRESULT STDMETHODCALLTYPE get_RowPosition(long row, float *y) override
    {
        // Rows have one fixed height and count from 0, so row 0 lies at 0 and row 3 at three times
        // RowTwips. The document is not read, so content and a vanished document make no
        // difference.
        return row < 0 ? E_INVALIDARG : putOut(y, static_cast<float>(row) * khost::codes::RowTwips);
    }
    HRESULT STDMETHODCALLTYPE get_ColumnPosition(long column, float *x) override
    {
        // Works like the row position, with one fixed column width.
        return column < 0 ? E_INVALIDARG : putOut(x, static_cast<float>(column) * khost::codes::ColumnTwips);
    }
    HRESULT STDMETHODCALLTYPE ConvertPoint(float *x, float *y) override
    {
        // Both pointers are tested before either value changes, so a failed call leaves the point
        // alone. The conversion works in place and adds the same margin to both: the point 0,0
        // becomes the margin on each axis, and a second call would add it again.
        if (!x || !y)
            return E_POINTER;
        *x += khost::codes::PageMarginTwips;
        *y += khost::codes::PageMarginTwips;
        return S_OK;
    }

private:
    const QPointer<KxDocument> m_document;
};

// Presents the cell selection as a list of at most one area, read from the document at each call.
class StandInRangeAreas final : public qirapi::RangeAreas, public Counted
{
public:
    explicit StandInRangeAreas(KxDocument *document) : Counted(g_liveObjects), m_document(document) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<qirapi::RangeAreas>(this, riid, object, IID_QirRangeAreas);
    }
    HRESULT STDMETHODCALLTYPE get_Count(long *count) override
    {
        if (!m_document)
            return E_FAIL;
        // A selection of another kind, such as shapes, has no areas; get_Area then refuses every
        // index.
        return putOut(count, m_document->cellSelection().kind == khost::codes::QirSelectionCells ? 1 : 0);
    }
    HRESULT STDMETHODCALLTYPE get_Area(long index, long *firstRow, long *firstColumn) override
    {
        if (!firstRow || !firstColumn)
            return E_POINTER;
        long count = 0;
        // The count also guards the document: if it is gone, get_Count fails, and the selection
        // below is not reached. The caller then gets E_INVALIDARG, not E_FAIL.
        if (FAILED(get_Count(&count)) || index < 1 || index > count)
            return E_INVALIDARG;
        // The selection counts rows and columns from 1, while the result counts from 0 as the
        // layout's positions do: row 3, column 2 comes out as 2 and 1.
        const KxCellSelection selection = m_document->cellSelection();
        *firstRow = selection.row - 1;
        *firstColumn = selection.column - 1;
        return S_OK;
    }

private:
    const QPointer<KxDocument> m_document;
};

// Holds its own QImage and no document, so the picture stays available after the shapes change or
// the document closes.
class StandInRangePicture final : public IKSelectionPicture, public Counted
{
public:
    explicit StandInRangePicture(const QImage &image) : Counted(g_liveObjects), m_image(image) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<IKSelectionPicture>(this, riid, object, IID_IKSelectionPicture);
    }
    HRESULT STDMETHODCALLTYPE getPicture(QImage *image) override
    {
        if (!image)
            return E_POINTER;
        // A null image means that no shape had a picture. The failure leaves the caller's image
        // untouched.
        if (m_image.isNull())
            return E_FAIL;
        *image = m_image;
        return S_OK;
    }

private:
    const QImage m_image;
};

// The pointer must be turned into the requested interface before it becomes void. A class with
// several bases has them at different addresses, and the caller will read the void pointer as that
// interface. No reference is added, so the new object's first one goes to the caller.
template <class Face> HRESULT handOutFace(Face *face, void **object)
{
    *object = static_cast<Face *>(face);
    return S_OK;
}

} // namespace

namespace khost {
namespace detail {

// An interface is given only if it fits the document's kind: asking a workbook for the text
// document interface gives E_NOINTERFACE. Each success makes a new object that the caller must
// release.
HRESULT queryDocumentFace(KxDocument *document, REFIID riid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Answered before the document is tested, so this face exists even for null and reports the
    // missing view itself.
    if (IsEqualIID(riid, IID_IKDocumentView))
        return handOutFace<IKDocumentView>(new StandInDocumentView(document), object);
    if (!document)
        return E_NOINTERFACE;
    if (IsEqualIID(riid, IID_ZolqDocument) && document->kind() == KxDocument::Text)
        return handOutFace<zolqapi::Document>(new StandInZolqDocument(document), object);
    if (IsEqualIID(riid, IID_VypDocument) && document->kind() == KxDocument::Presentation)
        return handOutFace<vypapi::Document>(new StandInVypDocument(document), object);
    if (IsEqualIID(riid, IID_QirDocumentSheet) && document->kind() == KxDocument::Workbook)
        return handOutFace<qirapi::DocumentSheet>(new StandInDocumentSheet(document), object);
    return E_NOINTERFACE;
}

// Takes the document that is active at the time of the query. The face stays bound to it, so after
// another document is activated the caller must query again.
HRESULT queryViewFace(REFIID riid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    KxDocument *document = activeDocument();
    if (!document)
        return E_NOINTERFACE;
    if (IsEqualIID(riid, IID_ZolqViewStateSource) && document->kind() == KxDocument::Text)
        return handOutFace<zolqapi::ViewStateSource>(new StandInViewState(document), object);
    if (IsEqualIID(riid, IID_QirView) && document->kind() == KxDocument::Workbook)
        return handOutFace<qirapi::View>(new StandInSheetView(document), object);
    // False asks for all slides; querySelectionSlides passes true for the active slide only.
    if (IsEqualIID(riid, IID_VypSlideRange) && document->kind() == KxDocument::Presentation)
        return handOutFace<vypapi::SlideRange>(new StandInSlideRange(document, false), object);
    return E_NOINTERFACE;
}

// Succeeds for a presentation even when no slide is active; the range then has a count of 0.
HRESULT querySelectionSlides(void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    KxDocument *document = activeDocument();
    if (!document || document->kind() != KxDocument::Presentation)
        return E_NOINTERFACE;
    return handOutFace<vypapi::SlideRange>(new StandInSlideRange(document, true), object);
}

// The kind is not tested here: a document of another kind also gets the face, whose count depends
// on its cell selection.
HRESULT queryRangeAreas(KxDocument *document, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!document)
        return E_NOINTERFACE;
    return handOutFace<qirapi::RangeAreas>(new StandInRangeAreas(document), object);
}

// Takes the first picture in list order and looks only at the given nodes, not at their members.
// Without one it still returns S_OK, and getPicture reports the failure later.
HRESULT queryRangePicture(const QList<KxShapePtr> &nodes, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    QImage image;
    for (const KxShapePtr &node : nodes) {
        if (node && !node->picture.isNull()) {
            image = node->picture.image();
            break;
        }
    }
    return handOutFace<IKSelectionPicture>(new StandInRangePicture(image), object);
}

// Counts the faces of all classes above together, whatever document they belong to.
int liveDocumentFaceObjects()
{
    return g_liveObjects;
}

} // namespace detail

namespace control {

// Stores the opposite of ready, so that a document nobody touched counts as ready. A null document
// is ignored.
void setDocumentViewReady(KxDocument *document, bool ready)
{
    if (document)
        document->setProperty(kViewNotReady, !ready);
}

void setSheetViewMode(KxDocument *document, long mode)
{
    // Converted to qlonglong because QVariant has no constructor for long; get_Mode reads it back
    // with toLongLong.
    if (document)
        document->setProperty(kSheetViewMode, static_cast<qlonglong>(mode));
}

} // namespace control
} // namespace khost
