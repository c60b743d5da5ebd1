// Stand-in objects of the spreadsheet's object model over a workbook of the
// document model (kxworkbook.h).
#include <khost/control/document.h>
#include <kxdocument.h>
#include <kxdocumentcodes.h>
#include <kxdocumentfaces.h>
#include <kxworkbook.h>

#include <khost/kstandincom.h>

#include "kxstandin.h"

#include <QPointer>
#include <QRegularExpression>

#include <atomic>

// {3E5B1A60-7C2D-4F8A-9B14-6D0E2F7A8C01} ... {3E5B1A6A-...}: the host's own.
const IID IID_QirApplication = {0x3E5B1A60, 0x7C2D, 0x4F8A, {0x9B, 0x14, 0x6D, 0x0E, 0x2F, 0x7A, 0x8C, 0x01}};
// The identifiers differ only in their first field, so another one needs a value there that is not
// yet taken.
const IID IID_QirWorkbook = {0x3E5B1A61, 0x7C2D, 0x4F8A, {0x9B, 0x14, 0x6D, 0x0E, 0x2F, 0x7A, 0x8C, 0x01}};
const IID IID_QirWorksheet = {0x3E5B1A62, 0x7C2D, 0x4F8A, {0x9B, 0x14, 0x6D, 0x0E, 0x2F, 0x7A, 0x8C, 0x01}};
const IID IID_QirWorksheets = {0x3E5B1A63, 0x7C2D, 0x4F8A, {0x9B, 0x14, 0x6D, 0x0E, 0x2F, 0x7A, 0x8C, 0x01}};
const IID IID_QirRange = {0x3E5B1A64, 0x7C2D, 0x4F8A, {0x9B, 0x14, 0x6D, 0x0E, 0x2F, 0x7A, 0x8C, 0x01}};
const IID IID_QirFont = {0x3E5B1A65, 0x7C2D, 0x4F8A, {0x9B, 0x14, 0x6D, 0x0E, 0x2F, 0x7A, 0x8C, 0x01}};
const IID IID_QirShapeTextSelection = {0x3E5B1A66, 0x7C2D, 0x4F8A, {0x9B, 0x14, 0x6D, 0x0E, 0x2F, 0x7A, 0x8C, 0x01}};
const IID IID_QirChartTextSelection = {0x3E5B1A67, 0x7C2D, 0x4F8A, {0x9B, 0x14, 0x6D, 0x0E, 0x2F, 0x7A, 0x8C, 0x01}};
const IID IID_IKCoreSheet = {0x3E5B1A68, 0x7C2D, 0x4F8A, {0x9B, 0x14, 0x6D, 0x0E, 0x2F, 0x7A, 0x8C, 0x01}};
const IID IID_IKCoreBook = {0x3E5B1A69, 0x7C2D, 0x4F8A, {0x9B, 0x14, 0x6D, 0x0E, 0x2F, 0x7A, 0x8C, 0x01}};
const IID IID_IKCellEnumerator = {0x3E5B1A6A, 0x7C2D, 0x4F8A, {0x9B, 0x14, 0x6D, 0x0E, 0x2F, 0x7A, 0x8C, 0x01}};

// The pointer leads into the value's own string and holds only while that value lives unchanged.
// Any kind other than a string gives null.
const ushort *msrGetStringResourceValue(const KxCellValue *value)
{
    if (!value || value->kind != khost::codes::CellValueString)
        return nullptr;
    return value->string.utf16();
}

namespace {

using khost::detail::Counted;
using khost::detail::handOut;
using khost::detail::putOut;
using khost::detail::queryOnly;
using khost::detail::toBstr;

// Shared by the object classes of this file, which hand it to their Counted base;
// liveWorkbookObjects reports it.
std::atomic<int> g_liveObjects{0};

QString fromBstr(BSTR text)
{
    // The length comes from the string's own prefix, so embedded null characters survive; a null
    // string becomes an empty one.
    return text ? QString::fromUtf16(reinterpret_cast<const ushort *>(text), static_cast<int>(SysStringLen(text)))
                : QString();
}

// Booleans are not numbers here, and a type that is not listed is treated as text by the callers.
bool isNumber(const QVariant &value)
{
    switch (value.type()) {
    case QVariant::Double:
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
        return true;
    default:
        return false;
    }
}

// What a cell shows.
QString shownText(const KxCell &cell)
{
    const QVariant &value = cell.value;
    if (!value.isValid())
        return QString();
    if (value.type() == QVariant::Bool)
        return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    // Fifteen significant digits hide the rounding of binary fractions: 0.1 + 0.2 shows as 0.3.
    // From 1e15 upwards the text takes the exponent form, 1e+15.
    if (isNumber(value))
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

// An invalid value would come out as an empty string, so EnumCells keeps such values away from
// here.
KxCellValue visitedValue(const QVariant &value)
{
    KxCellValue visited;
    if (value.type() == QVariant::Bool) {
        visited.kind = khost::codes::CellValueBoolean;
        visited.number = value.toBool() ? 1 : 0;
    } else if (isNumber(value)) {
        visited.kind = khost::codes::CellValueNumber;
        visited.number = value.toDouble();
    } else {
        visited.kind = khost::codes::CellValueString;
        visited.string = value.toString();
    }
    return visited;
}

// A sheet of the document by its index from 0, if it still has it.
const KxWorksheet *sheetOf(const KxDocument *document, int sheet, QList<KxWorksheet> &holder)
{
    if (!document)
        return nullptr;
    // The result points into holder, so the caller's list must stay alive and unchanged while the
    // sheet is used. A null result means that the document is gone or no longer has that many
    // sheets.
    holder = document->worksheets();
    return sheet >= 0 && sheet < holder.size() ? &holder.at(sheet) : nullptr;
}

class StandInEnumerator final : public IKCellEnumerator, public Counted
{
public:
    explicit StandInEnumerator(KxDocument *document) : Counted(g_liveObjects), m_document(document) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<IKCellEnumerator>(this, riid, object, IID_IKCellEnumerator);
    }
    // Walks only the cells that are stored, sheet by sheet, and gives the visitor rows and columns
    // from 0. The area counts sheets from 1 but rows and columns from 0, with both ends included,
    // whereas the stored keys count rows and columns from 1.
    HRESULT STDMETHODCALLTYPE EnumCells(const KxCellArea *area, ICellValueAcpt *visitor) override
    {
        if (!area || !visitor)
            return E_POINTER;
        if (!m_document)
            return E_FAIL;
        // The walk runs over its own copy of the list, so a visitor that changes the document does
        // not disturb the iteration.
        const QList<KxWorksheet> sheets = m_document->worksheets();
        // The markers -1 and -2 for an open end fail this test, so an area that uses them has to
        // go through PrepareCellArea first.
        if (area->sheetFirst < 1 || area->sheetLast < area->sheetFirst || area->sheetLast > sheets.size()
            || area->rowFirst < 0 || area->rowLast < area->rowFirst || area->rowLast >= KxDocument::MaxRows
            || area->columnFirst < 0 || area->columnLast < area->columnFirst
            || area->columnLast >= KxDocument::MaxColumns)
            return E_INVALIDARG;
        for (long sheet = area->sheetFirst; sheet <= area->sheetLast; ++sheet) {
            const auto &cells = sheets.at(static_cast<int>(sheet - 1)).cells;
            // The cells are kept in row order, left to right within a row.
            for (auto it = cells.lowerBound({static_cast<int>(area->rowFirst) + 1, 0}); it != cells.cend(); ++it) {
                // Keys are row and column from 1, so the search key for rowFirst 4 was (5, 0).
                // Column 0 sorts before every real column, which makes the walk begin at the first
                // stored cell of that row or of a later one.
                const long row = it.key().first - 1;
                const long column = it.key().second - 1;
                // Past the last row nothing further can match, so the sheet is finished. A column
                // outside the area only skips the cell, because the next row may have one inside.
                if (row > area->rowLast)
                    break;
                if (column < area->columnFirst || column > area->columnLast)
                    continue;
                const bool hasValue = it.value().value.isValid();
                // A cell that is stored without a value is still visited, with a null pointer. The
                // value lives for this one step only, so a visitor has to copy any text it wants
                // to keep.
                const KxCellValue value = hasValue ? visitedValue(it.value().value) : KxCellValue();
                // Any answer other than 0 ends the whole walk, later sheets included, and still
                // counts as success.
                if (visitor->Do(row, column, hasValue ? &value : nullptr) != 0)
                    return S_OK;
            }
        }
        return S_OK;
    }

private:
    // Callers can hold these objects longer than the document lives. The pointer then turns null,
    // and the methods that need the document report failure; the other classes here rely on the
    // same rule.
    const QPointer<KxDocument> m_document;
};

// One object plays both the sheet and its book, so asking for the book gives the same object
// through its other face.
class StandInCoreSheet final : public IKCoreSheet, public IKCoreBook, public Counted
{
public:
    StandInCoreSheet(KxDocument *document, int sheet)
        : Counted(g_liveObjects), m_document(document), m_sheet(sheet)
    {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Each face has its own base subobject, hence the explicit casts. IUnknown is answered
        // through the sheet face every time, so comparing IUnknown pointers still identifies the
        // object.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IKCoreSheet))
            *object = static_cast<IKCoreSheet *>(this);
        else if (IsEqualIID(riid, IID_IKCoreBook))
            *object = static_cast<IKCoreBook *>(this);
        else
            return E_NOINTERFACE;
        addRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Index(long *index) override { return putOut(index, m_sheet + 1); }
    HRESULT STDMETHODCALLTYPE get_Book(IKCoreBook **book) override
    {
        if (!book)
            return E_POINTER;
        // The book is this object again, so it needs a reference of its own for the caller to
        // release.
        addRef();
        *book = this;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateCellEnumerator(IKCellEnumerator **enumerator) override
    {
        // The enumerator covers the whole document; which sheets are walked is decided by the area
        // given to it, not by this sheet.
        if (!m_document) {
            if (enumerator)
                *enumerator = nullptr;
            return E_FAIL;
        }
        return handOut<IKCellEnumerator>(new StandInEnumerator(m_document), enumerator);
    }
    HRESULT STDMETHODCALLTYPE get_RowCount(long *rows) override { return putOut(rows, KxDocument::MaxRows); }
    HRESULT STDMETHODCALLTYPE get_ColumnCount(long *columns) override
    {
        return putOut(columns, KxDocument::MaxColumns);
    }

private:
    const QPointer<KxDocument> m_document;
    const int m_sheet;
};

// The font of a cell (sheet, row and column from 1) or of a text kind's
// selection (row 0).
class StandInFont final : public qirapi::Font, public Counted
{
public:
    StandInFont(KxDocument *document, int sheet, int row, int column)
        : Counted(g_liveObjects), m_document(document), m_sheet(sheet), m_row(row), m_column(column)
    {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<qirapi::Font>(this, riid, object, IID_QirFont);
    }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) override
    {
        if (!name)
            return E_POINTER;
        if (!m_document)
            return E_FAIL;
        // Row 0 cannot be a cell, since rows count from 1, so it marks the font of the current
        // text selection.
        if (m_row == 0)
            return putOut(name, toBstr(m_document->cellSelection().fontName));
        QList<KxWorksheet> holder;
        const KxWorksheet *sheet = sheetOf(m_document, m_sheet, holder);
        if (!sheet)
            return E_FAIL;
        // A cell that is not stored reads as a default cell, whose font name is returned without
        // an error.
        return putOut(name, toBstr(sheet->cells.value({m_row, m_column}).fontName));
    }
    HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override
    {
        if (!m_document)
            return E_FAIL;
        const QString fontName = fromBstr(name);
        if (m_row == 0) {
            // The state before the change goes into a closure that puts it back, and it is
            // recorded before the new selection is set. Only the font name differs between the two
            // states.
            const KxCellSelection before = m_document->cellSelection();
            KxDocument *document = m_document;
            document->recordChange([document, before] { document->setCellSelection(before); });
            KxCellSelection after = before;
            after.fontName = fontName;
            document->setCellSelection(after);
            return S_OK;
        }
        QList<KxWorksheet> holder;
        const KxWorksheet *sheet = sheetOf(m_document, m_sheet, holder);
        if (!sheet)
            return E_FAIL;
        // Starting from the stored cell keeps its value and formula when the font name is
        // replaced.
        KxCell cell = sheet->cells.value({m_row, m_column});
        cell.fontName = fontName;
        return m_document->setCell(m_sheet, m_row, m_column, cell) ? S_OK : E_FAIL;
    }

private:
    const QPointer<KxDocument> m_document;
    // Counts from 0, as sheetOf expects, while row and column count from 1.
    const int m_sheet;
    const int m_row;
    const int m_column;
};

// A block of cells on one sheet. Text, value, formula and font are those of its top left cell,
// however large the block is, and writing a value is allowed for a single cell only.
class StandInRange final : public qirapi::Range, public Counted
{
public:
    StandInRange(KxDocument *document, int sheet, const QRect &cells)
        : Counted(g_liveObjects), m_document(document), m_sheet(sheet), m_cells(cells)
    {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        // The areas are asked of the document, which answers with its selected blocks rather than
        // with this range's own cells.
        if (object && IsEqualIID(riid, IID_QirRangeAreas))
            return khost::detail::queryRangeAreas(m_document, object);
        return queryOnly<qirapi::Range>(this, riid, object, IID_QirRange);
    }
    HRESULT STDMETHODCALLTYPE get_Row(long *row) override { return putOut(row, m_cells.top()); }
    HRESULT STDMETHODCALLTYPE get_Column(long *column) override { return putOut(column, m_cells.left()); }
    HRESULT STDMETHODCALLTYPE get_RowCount(long *rows) override { return putOut(rows, m_cells.height()); }
    HRESULT STDMETHODCALLTYPE get_ColumnCount(long *columns) override { return putOut(columns, m_cells.width()); }
    HRESULT STDMETHODCALLTYPE get_Text(BSTR *text) override
    {
        if (!text)
            return E_POINTER;
        KxCell cell;
        if (!topLeft(cell))
            return E_FAIL;
        return putOut(text, toBstr(shownText(cell)));
    }
    HRESULT STDMETHODCALLTYPE get_Value(VARIANT *value) override
    {
        if (!value)
            return E_POINTER;
        // Clearing the result first means that a failure or an empty cell leaves it as VT_EMPTY.
        VariantInit(value);
        KxCell cell;
        if (!topLeft(cell))
            return E_FAIL;
        if (!cell.value.isValid())
            return S_OK;
        if (cell.value.type() == QVariant::Bool) {
            value->vt = VT_BOOL;
            value->boolVal = cell.value.toBool() ? VARIANT_TRUE : VARIANT_FALSE;
        } else if (isNumber(cell.value)) {
            // Integers are handed out as doubles too: a stored 3 arrives as VT_R8 with 3.0.
            value->vt = VT_R8;
            value->dblVal = cell.value.toDouble();
        } else {
            value->vt = VT_BSTR;
            // The string becomes the caller's, to be freed with VariantClear.
            value->bstrVal = toBstr(cell.value.toString());
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Value(long dataType, VARIANT value) override
    {
        // Checked before the document is looked at, so a block such as A1:B2 is refused without
        // any change.
        if (dataType != khost::codes::QirValueDefault || m_cells.width() != 1 || m_cells.height() != 1)
            return E_INVALIDARG;
        KxCell cell;
        if (!topLeft(cell))
            return E_FAIL;
        switch (value.vt) {
        case VT_EMPTY:
            // Emptying a cell removes its value, while its font name stays because the cell was
            // read first.
            cell.value = QVariant();
            break;
        case VT_BSTR:
            cell.value = fromBstr(value.bstrVal);
            break;
        case VT_R8:
            cell.value = value.dblVal;
            break;
        case VT_I4:
            // Widened to a double, so that an integer is stored the same way as a VT_R8 number.
            cell.value = static_cast<double>(value.lVal);
            break;
        case VT_BOOL:
            // VARIANT_TRUE is -1, so the test is against VARIANT_FALSE and any other value counts
            // as true.
            cell.value = value.boolVal != VARIANT_FALSE;
            break;
        default:
            return E_INVALIDARG;
        }
        // A written value takes the place of the formula, so get_HasFormula answers false
        // afterwards.
        cell.formula.clear();
        return m_document->setCell(m_sheet, m_cells.top(), m_cells.left(), cell) ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_Formula(BSTR *formula) override
    {
        if (!formula)
            return E_POINTER;
        KxCell cell;
        if (!topLeft(cell))
            return E_FAIL;
        return putOut(formula, toBstr(cell.formula));
    }
    HRESULT STDMETHODCALLTYPE get_HasFormula(VARIANT_BOOL *hasFormula) override
    {
        KxCell cell;
        if (!hasFormula)
            return E_POINTER;
        if (!topLeft(cell))
            return E_FAIL;
        return putOut(hasFormula, cell.formula.isEmpty() ? VARIANT_FALSE : VARIANT_TRUE);
    }
    HRESULT STDMETHODCALLTYPE get_Font(qirapi::Font **font) override
    {
        KxCell cell;
        // The cell's content is not needed; the read only establishes that the sheet still exists.
        // On failure the result is cleared, so the caller holds no stale pointer.
        if (!topLeft(cell)) {
            if (font)
                *font = nullptr;
            return E_FAIL;
        }
        return handOut<qirapi::Font>(new StandInFont(m_document, m_sheet, m_cells.top(), m_cells.left()), font);
    }

private:
    // Fails only when the document or the sheet is gone. A cell that is not stored gives a default
    // cell and true, so empty cells are not errors.
    bool topLeft(KxCell &cell) const
    {
        QList<KxWorksheet> holder;
        const KxWorksheet *sheet = sheetOf(m_document, m_sheet, holder);
        if (!sheet)
            return false;
        cell = sheet->cells.value({m_cells.top(), m_cells.left()});
        return true;
    }

    const QPointer<KxDocument> m_document;
    const int m_sheet;
    const QRect m_cells; // x columns, y rows, from 1
};

class StandInWorksheet final : public qirapi::Worksheet, public Counted
{
public:
    StandInWorksheet(KxDocument *document, int sheet) : Counted(g_liveObjects), m_document(document), m_sheet(sheet)
    {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<qirapi::Worksheet>(this, riid, object, IID_QirWorksheet);
    }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) override
    {
        if (!name)
            return E_POINTER;
        QList<KxWorksheet> holder;
        const KxWorksheet *sheet = sheetOf(m_document, m_sheet, holder);
        return sheet ? putOut(name, toBstr(sheet->name)) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_Index(long *index) override { return putOut(index, m_sheet + 1); }
    HRESULT STDMETHODCALLTYPE get_UsedRange(qirapi::Range **range) override
    {
        if (!range)
            return E_POINTER;
        *range = nullptr;
        QList<KxWorksheet> holder;
        const KxWorksheet *sheet = sheetOf(m_document, m_sheet, holder);
        if (!sheet)
            return E_FAIL;
        // A sheet without a used range answers with cell A1 alone, so callers get a range of at
        // least one cell.
        QRect used = sheet->usedRange();
        if (used.isNull())
            used = QRect(1, 1, 1, 1);
        *range = new StandInRange(m_document, m_sheet, used);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Range(VARIANT cell1, VARIANT cell2, qirapi::Range **range) override
    {
        if (!range)
            return E_POINTER;
        *range = nullptr;
        QList<KxWorksheet> holder;
        if (!sheetOf(m_document, m_sheet, holder))
            return E_FAIL;
        QPoint first;
        QPoint last;
        // Both ends must be address strings; numbers, ranges and a missing second end are refused.
        if (cell1.vt != VT_BSTR || cell2.vt != VT_BSTR || !khost::control::parseCellAddress(fromBstr(cell1.bstrVal), first)
            || !khost::control::parseCellAddress(fromBstr(cell2.bstrVal), last))
            return E_INVALIDARG;
        // The corners may come in any order: C5 and A2 give columns 1 to 3 and rows 2 to 5, that
        // is A2:C5.
        const QRect cells = khost::control::cellBlock(first, last);
        *range = new StandInRange(m_document, m_sheet, cells);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreSheet(IKCoreSheet **sheet) override
    {
        if (!sheet)
            return E_POINTER;
        *sheet = nullptr;
        // The list is needed only to test that the sheet still exists.
        QList<KxWorksheet> holder;
        if (!sheetOf(m_document, m_sheet, holder))
            return E_FAIL;
        *sheet = new StandInCoreSheet(m_document, m_sheet);
        return S_OK;
    }
    // Fills in the open ends of an area for EnumCells: -1 stands for an open start and -2 for an
    // open end, and other values are left alone. On the first sheet, rows 4 to -2 become 4 to
    // MaxRows - 1, and open sheet ends both become 1.
    HRESULT STDMETHODCALLTYPE PrepareCellArea(KxCellArea *area) override
    {
        if (!area)
            return E_POINTER;
        const long index = m_sheet + 1;
        if (area->sheetFirst == -1)
            area->sheetFirst = index;
        if (area->sheetLast == -2)
            area->sheetLast = index;
        if (area->rowFirst == -1)
            area->rowFirst = 0;
        if (area->rowLast == -2)
            area->rowLast = KxDocument::MaxRows - 1;
        if (area->columnFirst == -1)
            area->columnFirst = 0;
        if (area->columnLast == -2)
            area->columnLast = KxDocument::MaxColumns - 1;
        return S_OK;
    }

private:
    const QPointer<KxDocument> m_document;
    const int m_sheet; // from 0
};

class StandInWorksheets final : public qirapi::Worksheets, public Counted
{
public:
    explicit StandInWorksheets(KxDocument *document) : Counted(g_liveObjects), m_document(document) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<qirapi::Worksheets>(this, riid, object, IID_QirWorksheets);
    }
    HRESULT STDMETHODCALLTYPE get_Count(long *count) override
    {
        return m_document ? putOut(count, m_document->worksheets().size()) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IUnknown **item) override
    {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        if (!m_document)
            return E_FAIL;
        // Sheets are found by a VT_I4 number from 1 to the count, not by name; number 1 becomes
        // index 0 of the document's list.
        if (index.vt != VT_I4 || index.lVal < 1 || index.lVal > m_document->worksheets().size())
            return E_INVALIDARG;
        *item = new StandInWorksheet(m_document, static_cast<int>(index.lVal - 1));
        return S_OK;
    }

private:
    const QPointer<KxDocument> m_document;
};

// Having no active sheet is not an error: the result is null and the code S_FALSE. SUCCEEDED
// accepts that code, so callers have to test the pointer as well.
HRESULT activeSheetOf(KxDocument *document, qirapi::Worksheet **sheet)
{
    if (!sheet)
        return E_POINTER;
    *sheet = nullptr;
    if (!document || document->activeSheet() < 0 || document->activeSheet() >= document->worksheets().size())
        return S_FALSE;
    *sheet = new StandInWorksheet(document, document->activeSheet());
    return S_OK;
}

class StandInWorkbook final : public qirapi::Workbook, public Counted
{
public:
    explicit StandInWorkbook(KxDocument *document) : Counted(g_liveObjects), m_document(document) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<qirapi::Workbook>(this, riid, object, IID_QirWorkbook);
    }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) override
    {
        if (!name)
            return E_POINTER;
        return m_document ? putOut(name, toBstr(m_document->name())) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_Worksheets(qirapi::Worksheets **sheets) override
    {
        // The result is cleared before failing, so the caller does not release a stale pointer.
        if (!m_document) {
            if (sheets)
                *sheets = nullptr;
            return E_FAIL;
        }
        return handOut<qirapi::Worksheets>(new StandInWorksheets(m_document), sheets);
    }
    HRESULT STDMETHODCALLTYPE get_ActiveSheet(qirapi::Worksheet **sheet) override
    {
        return activeSheetOf(m_document, sheet);
    }

private:
    const QPointer<KxDocument> m_document;
};

// Gives null when the active document is of another kind, which the application object treats like
// having no document at all.
KxDocument *activeWorkbook()
{
    KxDocument *document = khost::detail::activeDocument();
    return document && document->kind() == KxDocument::Workbook ? document : nullptr;
}

class StandInQirApplication final : public qirapi::Application, public Counted
{
public:
    StandInQirApplication() : Counted(g_liveObjects) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        return queryOnly<qirapi::Application>(this, riid, object, IID_QirApplication);
    }
    HRESULT STDMETHODCALLTYPE get_ActiveWorkbook(qirapi::Workbook **workbook) override
    {
        if (!workbook)
            return E_POINTER;
        // The active document is looked up on each call, so one application object follows the
        // user from workbook to workbook, while a workbook object stays with its document.
        KxDocument *document = activeWorkbook();
        *workbook = document ? new StandInWorkbook(document) : nullptr;
        return document ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_ActiveSheet(qirapi::Worksheet **sheet) override
    {
        return activeSheetOf(activeWorkbook(), sheet);
    }
    HRESULT STDMETHODCALLTYPE get_ActiveCell(qirapi::Range **cell) override
    {
        if (!cell)
            return E_POINTER;
        *cell = nullptr;
        KxDocument *document = activeWorkbook();
        if (!document || document->activeSheet() < 0 || document->activeSheet() >= document->worksheets().size())
            return S_FALSE;
        // The active cell is the top left of the selection, as a range of one cell. The
        // selection's kind is not asked, because a text selection keeps the row and column from
        // before.
        const KxCellSelection selection = document->cellSelection();
        *cell = new StandInRange(document, document->activeSheet(), QRect(selection.column, selection.row, 1, 1));
        return S_OK;
    }
};

// The text of a text kind's selection, through either text face.
class StandInTextSelection final : public qirapi::ShapeTextSelection, public qirapi::ChartTextSelection, public Counted
{
public:
    explicit StandInTextSelection(KxDocument *document) : Counted(g_liveObjects), m_document(document) {}
    KHOST_COUNTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // The kind is read at each query, so the face on offer follows the current selection. With
        // the document gone the kind is 0 and only IUnknown is certain to be answered.
        const unsigned kind = m_document ? m_document->cellSelection().kind : 0;
        if (IsEqualIID(riid, IID_QirShapeTextSelection) && kind == khost::codes::QirSelectionShapeText)
            *object = static_cast<qirapi::ShapeTextSelection *>(this);
        else if (IsEqualIID(riid, IID_QirChartTextSelection) && kind == khost::codes::QirSelectionChartText)
            *object = static_cast<qirapi::ChartTextSelection *>(this);
        else if (IsEqualIID(riid, IID_IUnknown))
            *object = static_cast<qirapi::ShapeTextSelection *>(this);
        else
            return E_NOINTERFACE;
        addRef();
        return S_OK;
    }
    // Text and caption are two names for the same selection text, so both faces share the helpers
    // below.
    HRESULT STDMETHODCALLTYPE get_Text(BSTR *text) override { return text_(text); }
    HRESULT STDMETHODCALLTYPE put_Text(BSTR text) override { return putText(text); }
    HRESULT STDMETHODCALLTYPE get_Font(qirapi::Font **font) override { return font_(font); }
    HRESULT STDMETHODCALLTYPE get_Caption(BSTR *caption) override { return text_(caption); }
    HRESULT STDMETHODCALLTYPE put_Caption(BSTR caption) override { return putText(caption); }
    HRESULT STDMETHODCALLTYPE get_CharactersFont(qirapi::Font **font) override { return font_(font); }

private:
    HRESULT text_(BSTR *text)
    {
        if (!text)
            return E_POINTER;
        return m_document ? putOut(text, toBstr(m_document->cellSelection().text)) : E_FAIL;
    }
    HRESULT putText(BSTR text)
    {
        if (!m_document)
            return E_FAIL;
        KxDocument *document = m_document;
        // As with the font name, the earlier selection is recorded for putting back before the new
        // one is set. The whole selection is copied, so its kind, cells and font name stay as they
        // were.
        const KxCellSelection before = document->cellSelection();
        document->recordChange([document, before] { document->setCellSelection(before); });
        KxCellSelection after = before;
        after.text = fromBstr(text);
        document->setCellSelection(after);
        return S_OK;
    }
    HRESULT font_(qirapi::Font **font)
    {
        if (!m_document) {
            if (font)
                *font = nullptr;
            return E_FAIL;
        }
        // Row 0 tells the font object to work on the selection's font name instead of a cell's.
        return handOut<qirapi::Font>(new StandInFont(m_document, 0, 0, 0), font);
    }

    const QPointer<KxDocument> m_document;
};

} // namespace

namespace khost {
namespace detail {

qirapi::Application *createQirApplication()
{
    return new StandInQirApplication;
}

qirapi::Workbook *createWorkbookObject(KxDocument *document)
{
    return new StandInWorkbook(document);
}

// Document and object must not be null, as both are used without a test. The selection's kind has
// to fit the face asked for: a cell selection gives only a range, a text selection only its own
// text face.
HRESULT querySelectionOfWorkbook(KxDocument *document, REFIID riid, void **object)
{
    *object = nullptr;
    const KxCellSelection selection = document->cellSelection();
    if (IsEqualIID(riid, IID_QirRange) && selection.kind == codes::QirSelectionCells) {
        // A cell selection without a valid active sheet has no range to offer.
        if (document->activeSheet() < 0 || document->activeSheet() >= document->worksheets().size())
            return E_NOINTERFACE;
        // The rectangle takes x, y, width and height, hence columns before rows.
        const QRect cells(selection.column, selection.row, selection.columns, selection.rows);
        *object = static_cast<qirapi::Range *>(new StandInRange(document, document->activeSheet(), cells));
        return S_OK;
    }
    if ((IsEqualIID(riid, IID_QirShapeTextSelection) && selection.kind == codes::QirSelectionShapeText)
        || (IsEqualIID(riid, IID_QirChartTextSelection) && selection.kind == codes::QirSelectionChartText)) {
        // The new object starts with one reference and the query adds the caller's. Releasing the
        // first leaves the caller as sole owner, or destroys the object if the query failed.
        auto *text = new StandInTextSelection(document);
        const HRESULT hr = text->QueryInterface(riid, object);
        text->Release();
        return hr;
    }
    return E_NOINTERFACE;
}

int liveWorkbookObjects()
{
    return g_liveObjects;
}

} // namespace detail

namespace control {

// Accepts a single address in either letter case, without dollar signs or leading zeros in the
// row. The cell is written only on success, with the column as x and the row as y.
bool parseCellAddress(const QString &address, QPoint &cell)
{
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z]{1,3})([1-9][0-9]{0,6})$"));
    const QRegularExpressionMatch match = pattern.match(address);
    if (!match.hasMatch())
        return false;
    long column = 0;
    // The letters are digits from 1 to 26 with no zero: AB is 1 * 26 + 2 = 28. Three letters reach
    // 18278 at most and the row has at most seven digits, so neither number can overflow.
    for (const QChar letter : match.captured(1).toUpper())
        column = column * 26 + (letter.unicode() - 'A' + 1);
    const long row = match.captured(2).toLong();
    if (column > KxDocument::MaxColumns || row > KxDocument::MaxRows)
        return false;
    cell = QPoint(static_cast<int>(column), static_cast<int>(row));
    return true;
}

QRect cellBlock(const QPoint &one, const QPoint &other)
{
    // Both corners belong to the block, so its width is the column difference plus one: columns 1
    // and 3 make a width of 3.
    return QRect(QPoint(qMin(one.x(), other.x()), qMin(one.y(), other.y())),
                 QPoint(qMax(one.x(), other.x()), qMax(one.y(), other.y())));
}

QString cellAddress(int row, int column)
{
    QString letters;
    // The reverse of parseCellAddress. Taking 1 off before each division allows for the missing
    // zero digit: 28 gives B, then 27 / 26 = 1 gives A, so AB; 26 gives Z and stops.
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar('A' + (c - 1) % 26));
    return letters + QString::number(row);
}

// Writes a block of values from its top left cell in one go: the sheets are copied, changed and
// set back once. Rows may differ in length.
bool setCells(KxDocument *document, int sheet, const QString &topLeft, const QList<QVariantList> &rows)
{
    QPoint first;
    if (!document || !parseCellAddress(topLeft, first) || sheet < 0 || sheet >= document->worksheets().size())
        return false;
    QList<KxWorksheet> sheets = document->worksheets();
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size(); ++c) {
            const QVariant &value = rows.at(r).at(c);
            // An invalid value is a gap that leaves the cell as it is.
            if (!value.isValid())
                continue;
            // A new cell replaces the stored one entirely, so an earlier formula and font name are
            // dropped with the old value.
            KxCell cell;
            cell.value = value;
            sheets[sheet].cells.insert({first.y() + r, first.x() + c}, cell);
        }
    }
    document->setWorksheets(sheets);
    return true;
}

// Nothing is calculated: the caller supplies the result that the cell shows beside its formula.
// The sheet index is left to setCell to judge.
bool setFormula(KxDocument *document, int sheet, const QString &address, const QString &formula,
                const QVariant &result)
{
    QPoint cell;
    if (!document || !parseCellAddress(address, cell))
        return false;
    return document->setCell(sheet, cell.y(), cell.x(), KxCell(result, formula));
}

// A bad address, a missing sheet and a cell that is not stored all give the same default cell, so
// the caller cannot tell them apart.
KxCell cellAt(KxDocument *document, int sheet, const QString &address)
{
    QPoint cell;
    if (!document || !parseCellAddress(address, cell) || sheet < 0 || sheet >= document->worksheets().size())
        return {};
    return document->worksheets().at(sheet).cells.value({cell.y(), cell.x()});
}

bool selectCells(KxDocument *document, const QString &cells)
{
    // Without a colon there is one part, which is both first and last, so B2 selects a single
    // cell. An empty string also gives one part, which then fails to parse.
    const QStringList ends = cells.split(QLatin1Char(':'));
    QPoint first;
    QPoint last;
    if (!document || ends.size() > 2 || !parseCellAddress(ends.first(), first)
        || !parseCellAddress(ends.last(), last))
        return false;
    const QRect block = cellBlock(first, last);
    // Starts from a fresh selection, so text and font name of an earlier text selection do not
    // carry over. C5:A2 becomes row 2, column 1, with 4 rows and 3 columns.
    KxCellSelection selection;
    selection.kind = codes::QirSelectionCells;
    selection.row = block.top();
    selection.column = block.left();
    selection.rows = block.height();
    selection.columns = block.width();
    document->setCellSelection(selection);
    return true;
}

bool selectWorkbookText(KxDocument *document, unsigned kind, const QString &text, const QString &fontName)
{
    if (!document || (kind != codes::QirSelectionShapeText && kind != codes::QirSelectionChartText))
        return false;
    // Starts from the current selection, unlike selectCells, so the cell position survives and
    // get_ActiveCell still finds it.
    KxCellSelection selection = document->cellSelection();
    selection.kind = kind;
    selection.text = text;
    selection.fontName = fontName;
    document->setCellSelection(selection);
    return true;
}

} // namespace control
} // namespace khost
