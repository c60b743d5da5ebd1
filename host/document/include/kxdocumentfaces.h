// The faces a document object of the object model (IKDocument) shows by
// QueryInterface, one per application, and the faces of the document's view:
//
// - a text document: zolqapi::Document (name, paragraphs with their outline
//   levels and ranges, the selection, the document variables);
// - a presentation: vypapi::Document (its application object, its tags); a
//   presentation view and a view's selection answer vypapi::SlideRange;
// - a workbook: qirapi::DocumentSheet (the active sheet's page, the custom
//   document properties); the view answers qirapi::View with its layout, and
//   the active cell qirapi::RangeAreas;
// - every document: IKDocumentView, the way to the document's view object,
//   which in a text document answers zolqapi::ViewStateSource.
//
// The view of a document is the current main window's view while the
// document is the active one; other documents have none.
//
// Counting: paragraphs, slides, areas from 1; rows and columns of a layout
// and of an area from 0. Layout positions are in 1/1440 inch: row r starts at
// r * RowTwips, column c at c * ColumnTwips; in page-layout mode (ViewModePage)
// a point converts by adding the page margin (PageMarginTwips) to both.
// A workbook's page of a cell is 1 + (row - 1) / RowsPerPage (rows from 1).
//
// Reference rules as in COM: an interface handed out carries one reference
// for the caller.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>
#include <kxobjectfactory.h>
#include <vmoshapes.h>

#include <QImage>

class KxDocument;
namespace oldapi {
class VmoDocumentProperties;
}

namespace khost {
namespace codes {
// An outline level of the word processor: 1 ... 9 headings, 10 body text.
constexpr long OutlineLevelBodyText = 10;
// The state value of a text document's view that tells it is ready.
constexpr long ViewStateReady = 1;
// A spreadsheet view's modes: 1 normal, 3 page layout.
constexpr long ViewModeNormal = 1;
constexpr long ViewModePage = 3;
constexpr float RowTwips = 300.0f;     // 15 points
constexpr float ColumnTwips = 1080.0f; // 54 points
constexpr float PageMarginTwips = 1440.0f;
constexpr long RowsPerPage = 45;
// The host option a text box's word wrap is kept under (KxShape::options).
constexpr long OptionWordWrap = 5;
} // namespace codes
} // namespace khost

namespace zolqapi {

class Paragraph : public IUnknown
{
public:
    // 1 ... 9, or 10 (body text).
    virtual HRESULT STDMETHODCALLTYPE get_OutlineLevel(long *level) = 0;
    // The paragraph with its mark ("\r"), except after the last one.
    virtual HRESULT STDMETHODCALLTYPE get_Range(Range **range) = 0;
    // The paragraph `count` on; S_FALSE with null past the last.
    virtual HRESULT STDMETHODCALLTYPE Next(long count, Paragraph **next) = 0;
};

class Paragraphs : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Count(long *count) = 0;
    // S_FALSE with null for a document without paragraphs.
    virtual HRESULT STDMETHODCALLTYPE get_First(Paragraph **first) = 0;
    // The range the paragraphs cover: the whole text.
    virtual HRESULT STDMETHODCALLTYPE get_Range(Range **range) = 0;
};

// A text document (the document object's face while it is one).
class Document : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Paragraphs(Paragraphs **paragraphs) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Selection(Selection **selection) = 0;
    // The document's named values (KxDocument::namedValues).
    virtual HRESULT STDMETHODCALLTYPE get_Variables(oldapi::VmoDocumentProperties **variables) = 0;
};

class ViewState : public IUnknown
{
public:
    // A state value by number; E_INVALIDARG for a number the view does not keep.
    virtual HRESULT STDMETHODCALLTYPE get_Value(long number, long *value) = 0;
};

// A text document's view: its state (khost::control::setDocumentViewReady).
class ViewStateSource : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_State(ViewState **state) = 0;
};

} // namespace zolqapi

namespace vypapi {

class Slide : public IUnknown
{
public:
    // From 1, its place in the presentation.
    virtual HRESULT STDMETHODCALLTYPE get_SlideIndex(long *index) = 0;
    // The number shown on it: its index here.
    virtual HRESULT STDMETHODCALLTYPE get_SlideNumber(long *number) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Shapes(oldapi::VmoShapes **shapes) = 0;
};

// Slides: those of a presentation (a view's face) or those that hold a
// selection (a selection's face, the active slide).
class SlideRange : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Count(long *count) = 0;
    // Items from 1, a VT_I4 variant; of a view's slides the slide of that index.
    virtual HRESULT STDMETHODCALLTYPE Item(VARIANT index, Slide **slide) = 0;
    // The index of the slide shown (of a view) or of the first slide held; 0 for none.
    virtual HRESULT STDMETHODCALLTYPE get_SlideIndex(long *index) = 0;
};

// A presentation (the document object's face while it is one).
class Document : public IUnknown
{
public:
    // The core application (IKApplication), which answers vypapi::Application.
    virtual HRESULT STDMETHODCALLTYPE get_Application(IUnknown **application) = 0;
    // The presentation's named values (KxDocument::namedValues).
    virtual HRESULT STDMETHODCALLTYPE get_Tags(oldapi::VmoDocumentProperties **tags) = 0;
};

} // namespace vypapi

namespace qirapi {

// The printed page of a workbook's active cell.
class SheetPage : public IUnknown
{
public:
    // `reserved` is 0.
    virtual HRESULT STDMETHODCALLTYPE get_Number(long reserved, long *number) = 0;
};

// A workbook's worksheet face of its document (the active sheet).
class DocumentSheet : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Page(SheetPage **page) = 0;
    // The workbook's named values (KxDocument::namedValues).
    virtual HRESULT STDMETHODCALLTYPE
    get_CustomDocumentProperties(oldapi::VmoDocumentProperties **properties) = 0;
};

class Layout : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_RowPosition(long row, float *y) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ColumnPosition(long column, float *x) = 0;
    // From the sheet's plane to the page's in page-layout mode.
    virtual HRESULT STDMETHODCALLTYPE ConvertPoint(float *x, float *y) = 0;
};

// A spreadsheet's view (the document view object's face while a workbook is active).
class View : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Layout(Layout **layout) = 0;
    // ViewModeNormal or ViewModePage (khost::control::setSheetViewMode).
    virtual HRESULT STDMETHODCALLTYPE get_Mode(long *mode) = 0;
};

// The blocks of cells the active cell's selection covers (the active cell's face).
class RangeAreas : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Count(long *count) = 0;
    // Area `index` (from 1): its first row and column, from 0.
    virtual HRESULT STDMETHODCALLTYPE get_Area(long index, long *firstRow, long *firstColumn) = 0;
};

} // namespace qirapi

// The picture of a shape range (the range's face): the image of its first
// shape that holds a picture.
class IKSelectionPicture : public IUnknown
{
public:
    // E_FAIL, with the image untouched, when no shape of the range holds one.
    virtual HRESULT STDMETHODCALLTYPE getPicture(QImage *image) = 0;
};

// Every document object's way to its view (IKView of the current main
// window while the document is active); S_FALSE with null otherwise.
class IKDocumentView : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_View(IUnknown **view) = 0;
};

// The object-model document of a model document, with one reference for the
// caller; null for null.
KHOST_API IKDocument *coreDocumentOf(KxDocument *document);

KHOST_API extern const IID IID_ZolqDocument;        // {0002096B-0000-4B30-A977-D214852036FE}
KHOST_API extern const IID IID_ZolqViewStateSource; // {14EFEBDA-BED0-405D-A60F-B26F167A1748}
KHOST_API extern const IID IID_VypDocument;         // {4472049D-94BF-4940-926D-4F38FECF2A47}
KHOST_API extern const IID IID_VypSlideRange;       // {6206E15C-DFC2-4C7B-971D-D7259EA3FEA3}
KHOST_API extern const IID IID_QirView;             // {EB9D8A23-0693-40E2-81A9-2983D1E27A17}
KHOST_API extern const IID IID_QirRangeAreas;       // {8194CBC6-95C5-4857-A78B-1DB97A8F807F}
KHOST_API extern const IID IID_QirDocumentSheet;
KHOST_API extern const IID IID_IKDocumentView;
KHOST_API extern const IID IID_IKSelectionPicture; // {4933E15F-AB7D-46BD-B2F6-CEE301F3502D}
// A view's selection answers it with its VmoSelection face (its type code).
KHOST_API extern const IID IID_VmoSelectionType; // {6484F0CB-8739-40E0-84D3-31B377B9E120}
