/*
 * Reads the text of the spreadsheet's selection, appends text to it, looks up workbook properties
 * and locates the active cell for the online task pane. getText and insertText both start from
 * currentSelection, whose kind decides between cells, shape text and chart text; each is reached
 * through a different interface. The values of cells are gathered by a visitor that the core book
 * calls during its walk. getSelectionPosition does not use that path: it asks the process's core
 * application for the active cell and the document for view and page.
 */
#include "kxqironlinetaskpanehelper.h"

#include "kxcomtext.h"
#include "kxshapeaccess.h"
#include "kxtaskpanesupport.h"

#include <kxapplication.h>
#include <kxdocumentcodes.h>
#include <kxdocumentfaces.h>
#include <vmodocproperties.h>
#include <vmoshapes.h>

#include <cmath>

namespace {

// The selection of the document's application's current window and its kind.
HRESULT currentSelection(IKDocument *document, KxHeld<IKApplication> &application,
                         KxHeld<oldapi::VmoSelection> &selection, unsigned &kind)
{
    if (!document)
        return E_FAIL;
    if (FAILED(document->get_Application(application.out())) || !application)
        return E_FAIL;
    KxHeld<IKView> window;
    HRESULT hr = application->get_ActiveView(window.out());
    if (FAILED(hr))
        return hr;
    // A call may succeed and still hand out null. That is turned into E_FAIL here and for the
    // selection below, so callers can use both pointers after S_OK without testing them.
    if (!window)
        return E_FAIL;
    hr = window->get_Selection(selection.out());
    if (FAILED(hr))
        return hr;
    if (!selection)
        return E_FAIL;
    long type = 0;
    hr = selection->get_Type(&type);
    if (FAILED(hr))
        return hr;
    // Set only on full success; on failure the caller's initial value stays.
    kind = static_cast<unsigned>(type);
    return S_OK;
}

// The values of the selected cells, through the core book's cell walk.
void readSelectedCells(IKApplication *application, oldapi::VmoSelection *selection, QString &text)
{
    KxHeld<qirapi::Application> sheets;
    KxHeld<qirapi::Worksheet> sheet;
    KxHeld<IKCoreSheet> coreSheet;
    KxHeld<IKCoreBook> book;
    KxHeld<qirapi::Range> cells;
    // The chain stops at the first failure, and each pointer is tested before the next call goes
    // through it. Every early return of this function leaves `text` as the caller passed it.
    if (FAILED(application->QueryInterface(IID_QirApplication, sheets.outVoid())) || !sheets ||
        FAILED(sheets->get_ActiveSheet(sheet.out())) || !sheet ||
        FAILED(sheet->get_CoreSheet(coreSheet.out())) || !coreSheet ||
        FAILED(coreSheet->get_Book(book.out())) || !book ||
        FAILED(selection->QueryInterface(IID_QirRange, cells.outVoid())) || !cells)
        return;
    long index = 0;
    long row = 0;
    long column = 0;
    long rows = 0;
    long columns = 0;
    long bookRows = 0;
    long bookColumns = 0;
    if (FAILED(coreSheet->get_Index(&index)) || FAILED(cells->get_Row(&row)) ||
        FAILED(cells->get_Column(&column)) || FAILED(cells->get_RowCount(&rows)) ||
        FAILED(cells->get_ColumnCount(&columns)) || FAILED(book->get_RowCount(&bookRows)) ||
        FAILED(book->get_ColumnCount(&bookColumns)))
        return;
    // The range counts rows and columns from 1 and gives sizes; the area counts from 0 with
    // inclusive ends. Row 3 with 2 rows becomes rowFirst 2 and rowLast 3. All three sheet fields
    // hold the same index, which limits the walk to one sheet.
    KxCellArea area;
    area.sheet = index;
    area.sheetFirst = index;
    area.sheetLast = index;
    area.rowFirst = row - 1;
    area.rowLast = row - 1 + rows - 1;
    area.columnFirst = column - 1;
    area.columnLast = column - 1 + columns - 1;
    // An area that does not fit is refused as a whole, not clipped. A row count of 0 shows up as
    // rowLast below rowFirst. In a book of 100 rows the last valid rowLast is 99, so selecting
    // full columns still passes.
    if (index < 0 || index >= khost::codes::QirMaxSheets || area.rowFirst < 0 || area.columnFirst < 0 ||
        area.rowLast < area.rowFirst || area.columnLast < area.columnFirst || area.rowLast >= bookRows ||
        area.columnLast >= bookColumns)
        return;
    KxHeld<IKCellEnumerator> enumerator;
    if (FAILED(book->CreateCellEnumerator(enumerator.out())) || !enumerator)
        return;
    // The visitor lives on the stack for the duration of the walk, and its text is handed over
    // only when the walk reports success.
    KxQirGetTextSheetEnumAcpt visitor;
    if (SUCCEEDED(enumerator->EnumCells(&area, &visitor)))
        text = visitor.text;
}

// Reads and writes the text of a text kind's selection through that kind's operations.
HRESULT readKindText(oldapi::VmoSelection *selection, unsigned kind, QString &text)
{
    KxBstr value;
    if (kind == khost::codes::QirSelectionShapeText) {
        KxHeld<qirapi::ShapeTextSelection> face;
        if (FAILED(selection->QueryInterface(IID_QirShapeTextSelection, face.outVoid())) || !face ||
            FAILED(face->get_Text(value.out())))
            return E_FAIL;
    } else {
        // Any kind other than shape text is treated as chart text here, so callers must check
        // isTextKind first.
        KxHeld<qirapi::ChartTextSelection> face;
        if (FAILED(selection->QueryInterface(IID_QirChartTextSelection, face.outVoid())) || !face ||
            FAILED(face->get_Caption(value.out())))
            return E_FAIL;
    }
    text = value.text();
    return S_OK;
}

bool isTextKind(unsigned kind)
{
    return kind == khost::codes::QirSelectionShapeText || kind == khost::codes::QirSelectionChartText;
}

} // namespace

// Called once per cell of the walk. Numbers keep six significant digits, so 1234567 is added as
// "1.23457e+06" and 3.0 as "3". A null value or one of another kind adds nothing but still goes
// through the limit test.
int STDMETHODCALLTYPE KxQirGetTextSheetEnumAcpt::Do(long, long, const KxCellValue *value)
{
    if (value) {
        if (value->kind == khost::codes::CellValueNumber || value->kind == khost::codes::CellValueInteger) {
            text += QString::number(value->number, 'g', 6);
        } else if (value->kind == khost::codes::CellValueString) {
            if (const ushort *string = msrGetStringResourceValue(value))
                text += QString::fromUtf16(string);
        }
    }
    // The limit is tested after the value was added, and a value is never cut: 298 characters plus
    // "hello" make 303, and -1 then asks the walk to stop.
    return text.size() < limit ? 0 : -1;
}

// The helper is a function-local static: callers share it and must not delete it.
KxQirOnlineTaskPaneHelper *KxQirOnlineTaskPaneHelper::instance()
{
    static KxQirOnlineTaskPaneHelper helper;
    return &helper;
}

// The lookup also returns 0 for a property that does not exist, so the test for a non-empty value
// is what tells whether there is a key.
bool KxQirOnlineTaskPaneHelper::hasDownloadKey(IKDocument *document)
{
    QString value;
    return getDocCustomPropertyValue(document, QStringLiteral("VMODownloadKey"), &value) == 0 &&
           !value.isEmpty();
}

// For cells and text kinds the result is 0 even when reading failed, and *text then keeps what the
// caller put in. A caller that has to notice this should pass in an empty string.
int KxQirOnlineTaskPaneHelper::getText(IKDocument *document, QString *text)
{
    if (!document || !text)
        return E_FAIL;
    KxHeld<IKApplication> application;
    KxHeld<oldapi::VmoSelection> selection;
    unsigned kind = 0;
    const HRESULT hr = currentSelection(document, application, selection, kind);
    if (FAILED(hr))
        return hr;
    if (kind == khost::codes::QirSelectionCells) {
        readSelectedCells(application.get(), selection.get(), *text);
        return 0;
    }
    if (isTextKind(kind)) {
        QString value;
        if (SUCCEEDED(readKindText(selection.get(), kind, value)))
            *text = value;
        return 0;
    }
    return E_FAIL;
}

// Reads the present text, joins the new text to its end and writes the whole back: "abc" and "def"
// are stored as "abcdef". The step is opened before the first change and committed only after a
// successful write; every return of 1 leaves it uncommitted. The bool argument is not touched.
int KxQirOnlineTaskPaneHelper::insertText(IKDocument *document, const QString &text, bool &,
                                          const QString &fontName, const QString &secondFontName)
{
    KxInsertTextStep step(tr("Insert Text"));
    KxHeld<IKApplication> application;
    KxHeld<oldapi::VmoSelection> selection;
    unsigned kind = 0;
    if (FAILED(currentSelection(document, application, selection, kind)))
        return 1;

    if (kind == khost::codes::QirSelectionCells) {
        KxHeld<qirapi::Application> sheets;
        KxHeld<qirapi::Range> cell;
        if (FAILED(application->QueryInterface(IID_QirApplication, sheets.outVoid())) || !sheets ||
            FAILED(sheets->get_ActiveCell(cell.out())) || !cell)
            return 1;
        // Text written over a formula would lose it: the cell stays as it is.
        VARIANT_BOOL hasFormula = VARIANT_FALSE;
        // When the question itself fails, the cell is treated as if it held a formula and nothing
        // is written.
        if (FAILED(cell->get_HasFormula(&hasFormula)) || hasFormula != VARIANT_FALSE)
            return 1;
        if (!fontName.isEmpty() || !secondFontName.isEmpty()) {
            KxHeld<qirapi::Font> font;
            // A font that cannot be fetched does not stop the insertion; the text is then written
            // without the font change. The same holds for shape and chart text below.
            if (!fontName.isEmpty() && SUCCEEDED(cell->get_Font(font.out())) && font)
                font->put_Name(KxBstr(fontName).get());
        }
        KxBstr current;
        if (FAILED(cell->get_Text(current.out())))
            return 1;
        KxBstr joined(current.text() + text);
        // The variant only borrows the string of `joined`, which therefore has to stay alive until
        // put_Value returns.
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = joined.get();
        if (FAILED(cell->put_Value(khost::codes::QirValueDefault, value)))
            return 1;
        step.commit();
        return 0;
    }
    // Past this point the kind is either shape text or chart text, which is what lets the else
    // branch below assume a chart.
    if (!isTextKind(kind))
        return 1;

    KxHeld<qirapi::Font> font;
    KxBstr current;
    HRESULT written = E_FAIL;
    if (kind == khost::codes::QirSelectionShapeText) {
        KxHeld<qirapi::ShapeTextSelection> face;
        if (FAILED(selection->QueryInterface(IID_QirShapeTextSelection, face.outVoid())) || !face)
            return 1;
        if (!fontName.isEmpty() && SUCCEEDED(face->get_Font(font.out())) && font)
            font->put_Name(KxBstr(fontName).get());
        if (FAILED(face->get_Text(current.out())))
            return 1;
        // put_Text is given the old text together with the new, since the new text alone would
        // take the place of what was there.
        written = face->put_Text(KxBstr(current.text() + text).get());
    } else {
        KxHeld<qirapi::ChartTextSelection> face;
        if (FAILED(selection->QueryInterface(IID_QirChartTextSelection, face.outVoid())) || !face)
            return 1;
        if (!fontName.isEmpty() && SUCCEEDED(face->get_CharactersFont(font.out())) && font)
            font->put_Name(KxBstr(fontName).get());
        if (FAILED(face->get_Caption(current.out())))
            return 1;
        written = face->put_Caption(KxBstr(current.text() + text).get());
    }
    if (FAILED(written))
        return 1;
    step.commit();
    return 0;
}

int KxQirOnlineTaskPaneHelper::getDocCustomPropertyValue(IKDocument *document, const QString &name,
                                                         QString *value)
{
    KxHeld<qirapi::DocumentSheet> sheet;
    // The null tests come first because the same condition already calls through `document`. On
    // E_FAIL *value is not changed.
    if (!document || !value || FAILED(document->QueryInterface(IID_QirDocumentSheet, sheet.outVoid())) ||
        !sheet)
        return E_FAIL;
    oldapi::VmoDocumentProperties *properties = nullptr;
    if (FAILED(sheet->get_CustomDocumentProperties(&properties)) || !properties)
        return E_FAIL;
    *value = namedValueText(properties, name);
    return 0;
}

// Point and page are found independently of each other: if the cell cannot be located, x and y
// stay zero and the page is still looked up.
KxCaretPosition KxQirOnlineTaskPaneHelper::getSelectionPosition(IKDocument *document)
{
    KxCaretPosition position;
    // The active cell comes from the core application, while layout and page come from `document`,
    // so the result describes that document's selection only while it is the active one.
    IKApplication *application = KxApplication::coreApplication();
    KxHeld<qirapi::Application> sheets;
    if (!document || !application ||
        FAILED(application->QueryInterface(IID_QirApplication, sheets.outVoid())) || !sheets)
        return position;

    KxHeld<IKDocumentView> viewSource;
    KxHeld<IUnknown> viewObject;
    KxHeld<qirapi::View> view;
    KxHeld<qirapi::Layout> layout;
    KxHeld<qirapi::Range> activeCell;
    KxHeld<qirapi::RangeAreas> areas;
    long count = 0;
    long row = 0;
    long column = 0;
    // Each step needs the object from the one before, and a failure anywhere skips the whole
    // block. Areas are counted from 1, hence the count test before area 1 is asked for its first
    // row and column.
    if (SUCCEEDED(document->QueryInterface(IID_IKDocumentView, viewSource.outVoid())) && viewSource &&
        SUCCEEDED(viewSource->get_View(viewObject.out())) && viewObject &&
        SUCCEEDED(viewObject->QueryInterface(IID_QirView, view.outVoid())) && view &&
        SUCCEEDED(view->get_Layout(layout.out())) && layout &&
        SUCCEEDED(sheets->get_ActiveCell(activeCell.out())) && activeCell &&
        SUCCEEDED(activeCell->QueryInterface(IID_QirRangeAreas, areas.outVoid())) && areas &&
        SUCCEEDED(areas->get_Count(&count)) && count >= 1 && SUCCEEDED(areas->get_Area(1, &row, &column))) {
        float x = 0;
        float y = 0;
        if (SUCCEEDED(layout->get_RowPosition(row, &y)) &&
            SUCCEEDED(layout->get_ColumnPosition(column, &x))) {
            long mode = 0;
            // Only page mode needs the conversion, which changes x and y in place and so has to
            // come before the division into points.
            if (SUCCEEDED(view->get_Mode(&mode)) && mode == khost::codes::ViewModePage)
                layout->ConvertPoint(&x, &y);
            // The layout's twips become whole points, cut towards zero: at 20 twips to the point,
            // 1450 gives 72.5 and is stored as 72.
            position.x = std::trunc(x / static_cast<float>(khost::codes::TwipsPerPoint));
            position.y = std::trunc(y / static_cast<float>(khost::codes::TwipsPerPoint));
        }
    }

    KxHeld<qirapi::DocumentSheet> sheet;
    KxHeld<qirapi::SheetPage> page;
    long number = 0;
    if (SUCCEEDED(document->QueryInterface(IID_QirDocumentSheet, sheet.outVoid())) && sheet &&
        SUCCEEDED(sheet->get_Page(page.out())) && page && SUCCEEDED(page->get_Number(0, &number)))
        position.page = static_cast<int>(number);
    return position;
}
