// The spreadsheet's object model over a workbook of the document model
// (kxdocument.h): the spreadsheet application, workbooks, worksheets, cell
// ranges with their values, formulas and fonts, and the faces a view's
// selection shows while a workbook is active (`qirapi`); below them the core
// sheets and books with their cell enumerator and its visitor
// (ICellValueAcpt).
//
// Counting: worksheets, rows and columns of the object model count from 1;
// a cell area (KxCellArea) that the enumerator walks counts rows and
// columns from 0 and names its sheets by their index (from 1).
//
// The cell enumerator visits, sheet by sheet, row by row and left to right
// within a row, every stored cell of the area (one that holds a value, a
// formula or only a format); a cell without value is visited with a null
// value. The visitor's answer 0 goes on; any other answer stops the walk.
//
// Reference rules as in COM: an interface handed out carries one reference
// for the caller. Writes (values, texts, fonts) are changes of the document,
// recorded in the open undo step.
//
// The stand-ins are reached from the core application (qirapi::Application by
// QueryInterface while the running application is "qir"), from a workbook's
// document object (qirapi::Workbook) and from a view's selection while the
// active document is a workbook (the face of its kind, kxdocumentcodes.h).
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>
#include <vmoshapes.h>

#include <QString>

// A cell's value as the cell-value visitor receives it: its kind
// (kxdocumentcodes.h: CellValueNumber, CellValueString, CellValueBoolean)
// and, for a number or a boolean (1 or 0), its number. A string's text is
// read with msrGetStringResourceValue.
struct KHOST_API KxCellValue
{
    unsigned kind = 0;
    double number = 0;
    QString string; // the text of a string value
};

// The text of a string value, UTF-16 and zero-terminated; null for another
// kind or a null value. Valid as long as the value.
KHOST_API const ushort *msrGetStringResourceValue(const KxCellValue *value);

// The visitor of a cell walk.
class ICellValueAcpt
{
public:
    // One cell of the area (row and column from 0); `value` is null for a
    // cell that holds no value. 0 goes on, anything else stops the walk.
    virtual int STDMETHODCALLTYPE Do(long row, long column, const KxCellValue *value) = 0;

protected:
    ~ICellValueAcpt() = default;
};

// A block of cells: sheets by their index (from 1), rows and columns from 0,
// each pair first to last inclusive. Made with -1 for a first and -2 for a
// last that the worksheet is to fill in (qirapi::Worksheet::PrepareCellArea:
// the sheet, the whole sheet's rows and columns).
struct KxCellArea
{
    long sheet = 0;
    long sheetFirst = -1;
    long sheetLast = -2;
    long rowFirst = -1;
    long rowLast = -2;
    long columnFirst = -1;
    long columnLast = -2;
};

class IKCellEnumerator : public IUnknown
{
public:
    // Walks the area (see above); S_OK, also when the visitor stopped;
    // E_INVALIDARG for an area that is not inside the book or still holds
    // a -1 or -2; E_POINTER without visitor.
    virtual HRESULT STDMETHODCALLTYPE EnumCells(const KxCellArea *area, ICellValueAcpt *visitor) = 0;
};

// The core book of a workbook: its limits and its cell enumerator.
class IKCoreBook : public IUnknown
{
public:
    // Sheet indexes lie below 65536, rows below RowCount, columns below ColumnCount.
    virtual HRESULT STDMETHODCALLTYPE get_RowCount(long *rows) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ColumnCount(long *columns) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCellEnumerator(IKCellEnumerator **enumerator) = 0;
};

// The core sheet behind a worksheet.
class IKCoreSheet : public IUnknown
{
public:
    // Its index in its book, from 1.
    virtual HRESULT STDMETHODCALLTYPE get_Index(long *index) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Book(IKCoreBook **book) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCellEnumerator(IKCellEnumerator **enumerator) = 0;
};

namespace qirapi {

class Font : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
};

// A block of cells of a worksheet.
class Range : public IUnknown
{
public:
    // The top-left cell, from 1.
    virtual HRESULT STDMETHODCALLTYPE get_Row(long *row) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Column(long *column) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RowCount(long *rows) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ColumnCount(long *columns) = 0;
    // The text the top-left cell shows: its value as text (a formula's
    // result, not the formula); "" for an empty cell.
    virtual HRESULT STDMETHODCALLTYPE get_Text(BSTR *text) = 0;
    // The top-left cell's value (VT_EMPTY for none, VT_R8, VT_BSTR, VT_BOOL).
    virtual HRESULT STDMETHODCALLTYPE get_Value(VARIANT *value) = 0;
    // Sets the value of a one-cell range, in place of any formula it held;
    // `dataType` is QirValueDefault (kxdocumentcodes.h). E_INVALIDARG for
    // another data type or a range of several cells.
    virtual HRESULT STDMETHODCALLTYPE put_Value(long dataType, VARIANT value) = 0;
    // The top-left cell's formula ("=..."), "" when it holds none.
    virtual HRESULT STDMETHODCALLTYPE get_Formula(BSTR *formula) = 0;
    // VARIANT_TRUE when the top-left cell holds a formula.
    virtual HRESULT STDMETHODCALLTYPE get_HasFormula(VARIANT_BOOL *hasFormula) = 0;
    // The font of the top-left cell.
    virtual HRESULT STDMETHODCALLTYPE get_Font(Font **font) = 0;
};

class Worksheet : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) = 0;
    // From 1.
    virtual HRESULT STDMETHODCALLTYPE get_Index(long *index) = 0;
    // From the top-left to the bottom-right cell that holds a value or a
    // formula; the cell A1 on a sheet without any.
    virtual HRESULT STDMETHODCALLTYPE get_UsedRange(Range **range) = 0;
    // The block between two cells in A1 notation ("B3", "ab12"), each a
    // VT_BSTR; E_INVALIDARG for another variant or a bad address.
    virtual HRESULT STDMETHODCALLTYPE get_Range(VARIANT cell1, VARIANT cell2, Range **range) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CoreSheet(IKCoreSheet **sheet) = 0;
    // Fills in the -1 and -2 of an area (KxCellArea); E_POINTER without one.
    virtual HRESULT STDMETHODCALLTYPE PrepareCellArea(KxCellArea *area) = 0;
};

class Worksheets : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Count(long *count) = 0;
    // Items count from 1; the index is a VT_I4 variant. The item answers
    // Worksheet by QueryInterface.
    virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IUnknown **item) = 0;
};

// A workbook (a document object's face while the document is a workbook).
class Workbook : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Worksheets(Worksheets **sheets) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ActiveSheet(Worksheet **sheet) = 0;
};

// The spreadsheet application (the core application's face while the
// running application is "qir"). Each answers S_FALSE with null while no
// workbook is active.
class Application : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_ActiveWorkbook(Workbook **workbook) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ActiveSheet(Worksheet **sheet) = 0;
    // The top-left cell of the selected cells.
    virtual HRESULT STDMETHODCALLTYPE get_ActiveCell(Range **cell) = 0;
};

// The selection of a text box's text (selection kind QirSelectionShapeText).
class ShapeTextSelection : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Text(BSTR *text) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Text(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Font(Font **font) = 0;
};

// The selection of a chart's text (selection kind QirSelectionChartText).
class ChartTextSelection : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Caption(BSTR *caption) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Caption(BSTR caption) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CharactersFont(Font **font) = 0;
};

} // namespace qirapi

// A view's selection answers IID_QirRange (the selected cells) while the
// selection's kind is cells, and the text face of a text kind while it is
// that kind.
KHOST_API extern const IID IID_QirApplication;
KHOST_API extern const IID IID_QirWorkbook;
KHOST_API extern const IID IID_QirWorksheet;
KHOST_API extern const IID IID_QirWorksheets;
KHOST_API extern const IID IID_QirRange;
KHOST_API extern const IID IID_QirFont;
KHOST_API extern const IID IID_QirShapeTextSelection;
KHOST_API extern const IID IID_QirChartTextSelection;
KHOST_API extern const IID IID_IKCoreSheet;
KHOST_API extern const IID IID_IKCoreBook;
KHOST_API extern const IID IID_IKCellEnumerator;
