/*
 * Checks the spreadsheet side of the object model: walking cells, reading and writing ranges,
 * finding sheets, and what the selection offers. The tests fill the document through the control
 * namespace and read it back through reference-counted interfaces, or write through those and
 * inspect the document. Two ways of counting meet here: the cell walk and the document's sheet
 * positions start at 0, while sheet indexes, ranges and addresses start at 1. The fixture compares
 * the number of live objects before and after each of its tests, so an interface that is not
 * released fails the test.
 */
#include <gtest/gtest.h>

#include <kcoreapplication.h>
#include <kformattransguard.h>
#include <khost/control.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <kxdocumentcodes.h>
#include <kxworkbook.h>
#include <vmoshapes.h>

#include <QCoreApplication>

#include <tuple>
#include <vector>

namespace control = khost::control;
namespace codes = khost::codes;

namespace {

// Takes over the string and frees it, so the caller's pointer must not be used afterwards except
// to receive a new string. The length comes from the BSTR itself and not from a search for a
// terminator.
QString fromBstr(BSTR text)
{
    const QString value = QString::fromUtf16(reinterpret_cast<const char16_t *>(text), static_cast<int>(SysStringLen(text)));
    SysFreeString(text);
    return value;
}

// The variant owns a newly allocated string, so the caller must pass it to VariantClear. The cast
// relies on OLECHAR being as wide as a UTF-16 unit.
VARIANT textVariant(const QString &text)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR *>(text.utf16()), static_cast<UINT>(text.size()));
    return value;
}

// Holds a plain number and owns no memory, so it can be passed as a temporary without
// VariantClear.
VARIANT intVariant(long number)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    return value;
}

// Records every cell it is shown and answers `answer` from the `stopAt`th on.
class RecordingVisitor final : public ICellValueAcpt
{
public:
    // Copies what the value holds at the time of the visit, so a test can look at it later without
    // keeping the value pointer.
    struct Visit
    {
        long row;
        long column;
        // Keeps a cell shown without a value apart from one whose number is 0, since both leave 0
        // in the number field.
        bool hasValue;
        unsigned kind;
        double number;
        QString string;
    };
    int STDMETHODCALLTYPE Do(long row, long column, const KxCellValue *value) override
    {
        // Called for a null value as well, which gives a null string here.
        const ushort *string = msrGetStringResourceValue(value);
        visits.push_back({row, column, value != nullptr, value ? value->kind : 0u, value ? value->number : 0,
                          string ? QString::fromUtf16(string) : QString()});
        // The visit is already stored when the count is compared. With stopAt 2 the first cell
        // answers 0, and the second gives the chosen answer and is still recorded.
        return static_cast<int>(visits.size()) >= stopAt ? answer : 0;
    }
    std::vector<std::tuple<long, long>> positions() const
    {
        std::vector<std::tuple<long, long>> result;
        for (const Visit &visit : visits)
            result.emplace_back(visit.row, visit.column);
        return result;
    }

    std::vector<Visit> visits;
    // About a billion, far more than the few cells filled here, so by default the walk is not
    // stopped.
    int stopAt = 1 << 30;
    int answer = 0;
};

// Sets up one workbook, and after each test verifies that the object model is back to the number
// of objects it had before.
class WorkbookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QCoreApplication::setApplicationName(QStringLiteral("qir"));
        // Counted before the document is opened and before a test asks for its first interface.
        liveBefore = control::liveObjectModelObjects();
        document = control::openDocument(QStringLiteral("book.xlsx"));
        control::setCurrentMainWindow(&window);
    }
    void TearDown() override
    {
        // The selection and the current window are cleared before counting, so that objects they
        // may hold do not pass for leaks. A test that forgets one Release fails in the line after
        // that, not where it forgot it.
        control::clearShapeSelection(&window);
        control::setCurrentMainWindow(nullptr);
        EXPECT_EQ(control::liveObjectModelObjects(), liveBefore);
        QCoreApplication::setApplicationName(QString());
    }
    // The query leaves the pointer null when the application does not offer the interface, and one
    // test relies on that null.
    qirapi::Application *qirApplication()
    {
        qirapi::Application *application = nullptr;
        KxApplication::coreApplication()->QueryInterface(IID_QirApplication, reinterpret_cast<void **>(&application));
        return application;
    }
    qirapi::Worksheet *activeSheet()
    {
        qirapi::Application *application = qirApplication();
        qirapi::Worksheet *sheet = nullptr;
        if (application) {
            application->get_ActiveSheet(&sheet);
            // The sheet has its own reference and outlives the application object released here.
            // Callers release the sheet.
            application->Release();
        }
        return sheet;
    }
    // Gives null when the worksheet refuses an address, so tests can check bad addresses by the
    // result alone. Both corners are cleared in either case, because get_Range does not take them
    // over.
    qirapi::Range *range(qirapi::Worksheet *sheet, const QString &from, const QString &to)
    {
        VARIANT first = textVariant(from);
        VARIANT last = textVariant(to);
        qirapi::Range *result = nullptr;
        sheet->get_Range(first, last, &result);
        VariantClear(&first);
        VariantClear(&last);
        return result;
    }
    // The caller releases the selection. The view is needed only to reach it.
    oldapi::VmoSelection *selection()
    {
        IKView *view = nullptr;
        KxApplication::coreApplication()->get_ActiveView(&view);
        oldapi::VmoSelection *result = nullptr;
        view->get_Selection(&result);
        view->Release();
        return result;
    }
    // The walk of the whole active sheet, from the area the worksheet prepares.
    HRESULT walkSheet(RecordingVisitor &visitor)
    {
        // The checks in here are EXPECT and not ASSERT, because a fatal assertion returns without
        // a value and so cannot stand in a function that returns an HRESULT.
        qirapi::Worksheet *sheet = activeSheet();
        IKCoreSheet *core = nullptr;
        EXPECT_EQ(sheet->get_CoreSheet(&core), S_OK);
        long index = 0;
        core->get_Index(&index);
        KxCellArea area;
        // The sheet index has to be filled in before PrepareCellArea, which completes the area for
        // the walk. Without that step the enumerator refuses the area.
        area.sheet = index;
        EXPECT_EQ(sheet->PrepareCellArea(&area), S_OK);
        IKCellEnumerator *enumerator = nullptr;
        EXPECT_EQ(core->CreateCellEnumerator(&enumerator), S_OK);
        const HRESULT hr = enumerator->EnumCells(&area, &visitor);
        enumerator->Release();
        core->Release();
        sheet->Release();
        return hr;
    }

    // The application is declared before the window, so it is destroyed after it.
    KCoreApplication app;
    KxMainWindow window;
    KxDocument *document = nullptr;
    int liveBefore = 0;
};

TEST_F(WorkbookTest, TheEnumeratorWalksRowByRowLeftToRightAndStopsOnAnyOtherAnswerThanZero)
{
    // An invalid QVariant leaves its cell empty. A1, C1, B2 and A3 are filled, and the formula in
    // D2 makes the fifth cell.
    ASSERT_TRUE(control::setCells(document, 0, QStringLiteral("A1"),
                                  {{1, QVariant(), QStringLiteral("c1")},
                                   {QVariant(), 2.5},
                                   {QStringLiteral("a3")}}));
    ASSERT_TRUE(control::setFormula(document, 0, QStringLiteral("D2"), QStringLiteral("=A1*2"), QVariant()));

    RecordingVisitor all;
    EXPECT_EQ(walkSheet(all), S_OK);
    // Pairs of row and column from 0, so C1 is {0, 2} and D2 is {1, 3}. The empty cells B1 and A2
    // are passed over.
    const std::vector<std::tuple<long, long>> order{{0, 0}, {0, 2}, {1, 1}, {1, 3}, {2, 0}};
    EXPECT_EQ(all.positions(), order);
    // A formula that shows no value is a cell without value.
    EXPECT_FALSE(all.visits.at(3).hasValue);
    EXPECT_TRUE(all.visits.at(2).hasValue);

    // Either sign ends the walk, and the walk still reports S_OK, so the caller cannot tell from
    // the result that it was cut short. Two visits out of five show that it stops right at the
    // answer.
    for (const int answer : {-1, 1}) {
        RecordingVisitor stopping;
        stopping.stopAt = 2;
        stopping.answer = answer;
        EXPECT_EQ(walkSheet(stopping), S_OK) << answer;
        EXPECT_EQ(stopping.visits.size(), 2u) << answer;
    }
}

TEST_F(WorkbookTest, TheEnumeratorKeepsToItsAreaAndRefusesOneLeftUnprepared)
{
    ASSERT_TRUE(control::setCells(document, 0, QStringLiteral("A1"), {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
    document->setWorksheets(document->worksheets() << KxWorksheet{QStringLiteral("Sheet2"), {}, {}});
    ASSERT_TRUE(control::setCells(document, 1, QStringLiteral("B2"), {{10}}));

    qirapi::Worksheet *sheet = activeSheet();
    IKCoreSheet *core = nullptr;
    ASSERT_EQ(sheet->get_CoreSheet(&core), S_OK);
    long index = 0;
    EXPECT_EQ(core->get_Index(&index), S_OK);
    EXPECT_EQ(index, 1); // from 1: the first sheet is no failure
    IKCoreBook *book = nullptr;
    ASSERT_EQ(core->get_Book(&book), S_OK);
    long rows = 0;
    long columns = 0;
    book->get_RowCount(&rows);
    book->get_ColumnCount(&columns);
    EXPECT_EQ(rows, KxDocument::MaxRows);
    EXPECT_EQ(columns, KxDocument::MaxColumns);
    IKCellEnumerator *enumerator = nullptr;
    // The enumerator comes from the book here and from the sheet in walkSheet. This one is asked
    // to cross sheets.
    ASSERT_EQ(book->CreateCellEnumerator(&enumerator), S_OK);

    RecordingVisitor visitor;
    // Only the sheet is set. The other fields keep their defaults, which do not describe an area,
    // so the call is refused before the visitor sees a cell.
    KxCellArea unprepared;
    unprepared.sheet = 1;
    EXPECT_EQ(enumerator->EnumCells(&unprepared, &visitor), E_INVALIDARG);
    EXPECT_TRUE(visitor.visits.empty());

    // Rows 2..3 and columns B..C of both sheets, counted from 0.
    const KxCellArea block{1, 1, 2, 1, 2, 1, 2};
    EXPECT_EQ(enumerator->EnumCells(&block, &visitor), S_OK);
    ASSERT_EQ(visitor.visits.size(), 5u);
    // From the first sheet the lower right block of 1 to 9, row by row: 5, 6, 8, 9. Then B2 of the
    // second sheet with 10, so a sheet is finished before the next begins.
    const double expected[] = {5, 6, 8, 9, 10};
    for (size_t i = 0; i < visitor.visits.size(); ++i)
        EXPECT_EQ(visitor.visits.at(i).number, expected[i]) << i;

    // The sheets run from 1 to 3, but the book has two.
    const KxCellArea pastTheBook{1, 1, 3, 0, 0, 0, 0};
    EXPECT_EQ(enumerator->EnumCells(&pastTheBook, &visitor), E_INVALIDARG);
    // Rows count from 0, so the last valid one is MaxRows - 1 and MaxRows itself is one too far.
    const KxCellArea pastTheRows{1, 1, 1, 0, KxDocument::MaxRows, 0, 0};
    EXPECT_EQ(enumerator->EnumCells(&pastTheRows, &visitor), E_INVALIDARG);
    // The area is valid here, so the null visitor alone causes the error, and that error differs
    // from the one for a bad area.
    EXPECT_EQ(enumerator->EnumCells(&block, nullptr), E_POINTER);

    enumerator->Release();
    book->Release();
    core->Release();
    sheet->Release();
}

TEST_F(WorkbookTest, CellValuesComeWithTheirKindAndStringsThroughTheStringResource)
{
    // One row with an integer, a fraction, a text, a truth value and a non-ASCII text. The integer
    // and the fraction both arrive as the number kind.
    ASSERT_TRUE(control::setCells(document, 0, QStringLiteral("A1"),
                                  {{1, 2.5, QStringLiteral("ab"), true, QStringLiteral("\u4e2d\u6587")}}));
    RecordingVisitor visitor;
    ASSERT_EQ(walkSheet(visitor), S_OK);
    ASSERT_EQ(visitor.visits.size(), 5u);
    EXPECT_EQ(visitor.visits.at(0).kind, codes::CellValueNumber);
    EXPECT_EQ(visitor.visits.at(0).number, 1);
    EXPECT_EQ(visitor.visits.at(1).kind, codes::CellValueNumber);
    EXPECT_EQ(visitor.visits.at(1).number, 2.5);
    EXPECT_EQ(visitor.visits.at(2).kind, codes::CellValueString);
    EXPECT_EQ(visitor.visits.at(2).string, QStringLiteral("ab"));
    EXPECT_EQ(visitor.visits.at(3).kind, codes::CellValueBoolean);
    EXPECT_EQ(visitor.visits.at(3).string, QString()); // no string resource for another kind
    EXPECT_EQ(visitor.visits.at(4).string, QStringLiteral("\u4e2d\u6587"));
    EXPECT_EQ(msrGetStringResourceValue(nullptr), nullptr);
}

TEST_F(WorkbookTest, SheetsCountFromOneByIntegerVariant)
{
    document->setWorksheets(document->worksheets() << KxWorksheet{QStringLiteral("Data"), {}, {}});
    IKDocument *object = nullptr;
    KxApplication::coreApplication()->get_ActiveDocument(&object);
    qirapi::Workbook *workbook = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_QirWorkbook, reinterpret_cast<void **>(&workbook)), S_OK);
    // The workbook interface keeps its own reference, so the document object can be released right
    // after the query.
    object->Release();
    BSTR name = nullptr;
    ASSERT_EQ(workbook->get_Name(&name), S_OK);
    EXPECT_EQ(fromBstr(name), QStringLiteral("book.xlsx"));

    qirapi::Worksheets *sheets = nullptr;
    ASSERT_EQ(workbook->get_Worksheets(&sheets), S_OK);
    long count = 0;
    EXPECT_EQ(sheets->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    const QString names[] = {QStringLiteral("Sheet1"), QStringLiteral("Data")};
    for (long i = 1; i <= count; ++i) {
        IUnknown *item = nullptr;
        // The collection hands out a plain IUnknown, so a second query is needed to reach the
        // worksheet, after which the first reference is dropped.
        ASSERT_EQ(sheets->get_Item(intVariant(i), &item), S_OK);
        qirapi::Worksheet *sheet = nullptr;
        ASSERT_EQ(item->QueryInterface(IID_QirWorksheet, reinterpret_cast<void **>(&sheet)), S_OK);
        item->Release();
        ASSERT_EQ(sheet->get_Name(&name), S_OK);
        // The collection counts from 1 and the array from 0, hence i - 1.
        EXPECT_EQ(fromBstr(name), names[i - 1]);
        long index = 0;
        sheet->get_Index(&index);
        EXPECT_EQ(index, i);
        sheet->Release();
    }
    IUnknown *item = nullptr;
    // The two positions just outside the valid 1 to 2.
    EXPECT_EQ(sheets->get_Item(intVariant(0), &item), E_INVALIDARG);
    EXPECT_EQ(sheets->get_Item(intVariant(3), &item), E_INVALIDARG);
    // A sheet is not found by its name: the collection takes a number and refuses a string, even
    // that of an existing sheet.
    VARIANT byName = textVariant(QStringLiteral("Data"));
    EXPECT_EQ(sheets->get_Item(byName, &item), E_INVALIDARG);
    VariantClear(&byName);
    // None of the three refused calls has written to the pointer, so there is nothing to release.
    EXPECT_EQ(item, nullptr);
    sheets->Release();

    // The document counts its sheets from 0, so 1 is the second sheet, which the workbook would
    // call index 2.
    document->setActiveSheet(1);
    qirapi::Worksheet *active = nullptr;
    ASSERT_EQ(workbook->get_ActiveSheet(&active), S_OK);
    active->get_Name(&name);
    EXPECT_EQ(fromBstr(name), QStringLiteral("Data"));
    active->Release();
    workbook->Release();
}

TEST_F(WorkbookTest, TheUsedRangeSpansTheUsedCellsCountedFromOne)
{
    qirapi::Worksheet *sheet = activeSheet();
    ASSERT_NE(sheet, nullptr);
    struct Case
    {
        QList<QPair<QString, QVariant>> cells;
        long row, column, rows, columns;
    };
    // The span runs from the first to the last used row and column. B2 and C5 give 5 - 2 + 1 = 4
    // rows and 3 - 2 + 1 = 2 columns. Column AB is 1 * 26 + 2 = 28.
    const Case cases[] = {
        {{}, 1, 1, 1, 1}, // an empty sheet answers A1
        {{{QStringLiteral("B2"), 1}, {QStringLiteral("C5"), QStringLiteral("x")}}, 2, 2, 4, 2},
        {{{QStringLiteral("AB3"), 1}}, 3, 28, 1, 1},
    };
    for (const Case &c : cases) {
        // Each case starts with a fresh, empty sheet, while the worksheet object from before the
        // loop is kept. It therefore has to look up the cells at the time of the call.
        document->setWorksheets({KxWorksheet{QStringLiteral("Sheet1"), {}, {}}});
        for (const auto &cell : c.cells)
            ASSERT_TRUE(control::setCells(document, 0, cell.first, {{cell.second}}));
        qirapi::Range *used = nullptr;
        ASSERT_EQ(sheet->get_UsedRange(&used), S_OK);
        long row = 0, column = 0, rows = 0, columns = 0;
        used->get_Row(&row);
        used->get_Column(&column);
        used->get_RowCount(&rows);
        used->get_ColumnCount(&columns);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(columns, c.columns);
        used->Release();
    }
    sheet->Release();
}

TEST_F(WorkbookTest, RangesByAddressShowValuesAndKeepFormulasApart)
{
    ASSERT_TRUE(control::setCells(document, 0, QStringLiteral("A1"), {{2.5, QStringLiteral("ab 1")}}));
    ASSERT_TRUE(control::setFormula(document, 0, QStringLiteral("AB3"), QStringLiteral("=A1*2"), 5.0));
    qirapi::Worksheet *sheet = activeSheet();

    struct Case
    {
        const char *address;
        const char *text;
        const char *formula;
    };
    // A lower-case address works as well. The formula cell shows its value as text and its formula
    // separately, and an unused cell gives empty strings for both.
    const Case cases[] = {
        {"A1", "2.5", ""}, {"b1", "ab 1", ""}, {"AB3", "5", "=A1*2"}, {"C9", "", ""},
    };
    for (const Case &c : cases) {
        qirapi::Range *cell = range(sheet, QLatin1String(c.address), QLatin1String(c.address));
        ASSERT_NE(cell, nullptr) << c.address;
        BSTR text = nullptr;
        ASSERT_EQ(cell->get_Text(&text), S_OK);
        EXPECT_EQ(fromBstr(text), QLatin1String(c.text)) << c.address;
        ASSERT_EQ(cell->get_Formula(&text), S_OK);
        EXPECT_EQ(fromBstr(text), QLatin1String(c.formula)) << c.address;
        // Starts as true, so a call that wrote nothing would fail for the cells without a formula.
        VARIANT_BOOL hasFormula = VARIANT_TRUE;
        cell->get_HasFormula(&hasFormula);
        // The first character is the terminator exactly when the expected formula is empty.
        EXPECT_EQ(hasFormula != VARIANT_FALSE, *c.formula != 0) << c.address;
        cell->Release();
    }

    qirapi::Range *cell = range(sheet, QStringLiteral("AB3"), QStringLiteral("AB3"));
    long column = 0;
    cell->get_Column(&column);
    EXPECT_EQ(column, 28);
    // The value comes back as a double, which owns no memory, so the variant is not cleared.
    VARIANT value;
    ASSERT_EQ(cell->get_Value(&value), S_OK);
    EXPECT_EQ(value.vt, VT_R8);
    EXPECT_EQ(value.dblVal, 5.0);
    cell->Release();

    // Either corner first: the same block.
    qirapi::Range *block = range(sheet, QStringLiteral("C4"), QStringLiteral("B2"));
    ASSERT_NE(block, nullptr);
    long row = 0, rows = 0, columns = 0;
    block->get_Row(&row);
    block->get_Column(&column);
    block->get_RowCount(&rows);
    block->get_ColumnCount(&columns);
    EXPECT_EQ(std::make_tuple(row, column, rows, columns), std::make_tuple(2L, 2L, 3L, 2L));
    block->Release();

    // In turn: no address, row zero, digits before letters, a letter after the digits, one column
    // past XFD, one row past 1048576, and a minus sign.
    for (const char *bad : {"", "A0", "3A", "A1B", "XFE1", "A1048577", "A-1"})
        EXPECT_EQ(range(sheet, QLatin1String(bad), QStringLiteral("A1")), nullptr) << bad;
    qirapi::Range *none = nullptr;
    VARIANT a1 = textVariant(QStringLiteral("A1"));
    // A corner has to be a string. The number variant is refused although the other corner is
    // valid.
    EXPECT_EQ(sheet->get_Range(intVariant(1), a1, &none), E_INVALIDARG);
    VariantClear(&a1);
    sheet->Release();
}

TEST_F(WorkbookTest, WritingACellIsAnUndoableChangeAndReplacesItsFormula)
{
    ASSERT_TRUE(control::setFormula(document, 0, QStringLiteral("B2"), QStringLiteral("=1+1"), 2.0));
    // The figures are row 2, column 2, one row and one column, so B2 becomes the active cell.
    document->setCellSelection({codes::QirSelectionCells, 2, 2, 1, 1, {}, {}});
    qirapi::Application *application = qirApplication();
    ASSERT_NE(application, nullptr);
    qirapi::Range *cell = nullptr;
    ASSERT_EQ(application->get_ActiveCell(&cell), S_OK);
    application->Release();

    VARIANT text = textVariant(QStringLiteral("note"));
    // A value type other than the default is refused. This happens outside the guard and leaves no
    // undo step.
    EXPECT_EQ(cell->put_Value(1, text), E_INVALIDARG);
    {
        // The value and the font name are both written within this guard, so they end up in a
        // single step and one undo takes back both.
        KFormatTransGuard guard(KxApplication::coreApplication(), QStringLiteral("Write"), true);
        guard.start();
        ASSERT_EQ(cell->put_Value(codes::QirValueDefault, text), S_OK);
        qirapi::Font *font = nullptr;
        ASSERT_EQ(cell->get_Font(&font), S_OK);
        BSTR fontName = SysAllocString(u"Arial");
        EXPECT_EQ(font->put_Name(fontName), S_OK);
        // The setter does not take over the string, so it is freed here whatever the setter
        // returned.
        SysFreeString(fontName);
        font->Release();
        guard.commit();
    }
    VariantClear(&text);
    KxCell written = control::cellAt(document, 0, QStringLiteral("B2"));
    EXPECT_EQ(written.value, QVariant(QStringLiteral("note")));
    // Writing a value removes the formula. Otherwise the cell would hold both the note and =1+1.
    EXPECT_TRUE(written.formula.isEmpty());
    EXPECT_EQ(written.fontName, QStringLiteral("Arial"));
    // The formula set through the control namespace at the start is not in the list, so the undo
    // below goes back to it and not past it.
    EXPECT_EQ(document->undoStepNames(), QStringList{QStringLiteral("Write")});

    ASSERT_TRUE(document->undo());
    // The cell is a copy, so it has to be read again to see the undo.
    written = control::cellAt(document, 0, QStringLiteral("B2"));
    EXPECT_EQ(written.formula, QStringLiteral("=1+1"));
    EXPECT_EQ(written.value, QVariant(2.0));
    EXPECT_TRUE(written.fontName.isEmpty());
    cell->Release();

    qirapi::Worksheet *sheet = activeSheet();
    qirapi::Range *block = range(sheet, QStringLiteral("A1"), QStringLiteral("B2"));
    VARIANT number = intVariant(3);
    // Writing works on a single cell. A range of four is refused and not filled with the same
    // number.
    EXPECT_EQ(block->put_Value(codes::QirValueDefault, number), E_INVALIDARG);
    block->Release();
    sheet->Release();
}

TEST_F(WorkbookTest, TheSelectionReportsTheWorkbooksKindsAndTheirFaces)
{
    struct Case
    {
        unsigned kind;
        const IID *face;
    };
    const Case cases[] = {
        {codes::QirSelectionCells, &IID_QirRange},
        {codes::QirSelectionShapeText, &IID_QirShapeTextSelection},
        {codes::QirSelectionChartText, &IID_QirChartTextSelection},
    };
    // One selection object serves the whole test. It follows each new selection, so it need not be
    // fetched again.
    oldapi::VmoSelection *current = selection();
    for (const Case &c : cases) {
        if (c.kind == codes::QirSelectionCells)
            ASSERT_TRUE(control::selectCells(document, QStringLiteral("C3:B2")));
        else
            ASSERT_TRUE(control::selectWorkbookText(document, c.kind, QStringLiteral("Title"), QStringLiteral("Sans")));
        long type = 0;
        ASSERT_EQ(current->get_Type(&type), S_OK);
        EXPECT_EQ(static_cast<unsigned>(type), c.kind);
        // Each kind is asked for all three interfaces, and just its own may answer. The comparison
        // of addresses picks out that case, so of nine queries three succeed.
        for (const Case &other : cases) {
            IUnknown *face = nullptr;
            const HRESULT hr = current->QueryInterface(*other.face, reinterpret_cast<void **>(&face));
            EXPECT_EQ(hr, &other == &c ? S_OK : E_NOINTERFACE) << std::hex << c.kind << " " << other.kind;
            // A successful query adds a reference that has to go again, while a refused one leaves
            // the pointer null.
            if (face)
                face->Release();
        }
    }

    // The loop ended with chart text, so cells are selected once more. C3:B2 becomes the block
    // from B2 with two rows and two columns.
    ASSERT_TRUE(control::selectCells(document, QStringLiteral("C3:B2")));
    qirapi::Range *cells = nullptr;
    ASSERT_EQ(current->QueryInterface(IID_QirRange, reinterpret_cast<void **>(&cells)), S_OK);
    long row = 0, column = 0, rows = 0, columns = 0;
    cells->get_Row(&row);
    cells->get_Column(&column);
    cells->get_RowCount(&rows);
    cells->get_ColumnCount(&columns);
    EXPECT_EQ(std::make_tuple(row, column, rows, columns), std::make_tuple(2L, 2L, 2L, 2L));
    cells->Release();

    // The two text kinds each through their own text and font operations.
    ASSERT_TRUE(control::selectWorkbookText(document, codes::QirSelectionShapeText, QStringLiteral("Box"),
                                            QStringLiteral("Sans")));
    qirapi::ShapeTextSelection *boxText = nullptr;
    ASSERT_EQ(current->QueryInterface(IID_QirShapeTextSelection, reinterpret_cast<void **>(&boxText)), S_OK);
    BSTR text = nullptr;
    ASSERT_EQ(boxText->get_Text(&text), S_OK);
    EXPECT_EQ(fromBstr(text), QStringLiteral("Box"));
    // The earlier string was freed by fromBstr, so the variable can take a new one. That one
    // belongs to the test and is freed after the call.
    text = SysAllocString(u"Box two");
    EXPECT_EQ(boxText->put_Text(text), S_OK);
    SysFreeString(text);
    qirapi::Font *font = nullptr;
    ASSERT_EQ(boxText->get_Font(&font), S_OK);
    ASSERT_EQ(font->get_Name(&text), S_OK);
    EXPECT_EQ(fromBstr(text), QStringLiteral("Sans"));
    font->Release();
    boxText->Release();
    // Text written through the interface arrives in the document's own selection.
    EXPECT_EQ(document->cellSelection().text, QStringLiteral("Box two"));

    ASSERT_TRUE(control::selectWorkbookText(document, codes::QirSelectionChartText, QStringLiteral("Axis")));
    qirapi::ChartTextSelection *chartText = nullptr;
    ASSERT_EQ(current->QueryInterface(IID_QirChartTextSelection, reinterpret_cast<void **>(&chartText)), S_OK);
    ASSERT_EQ(chartText->get_Caption(&text), S_OK);
    EXPECT_EQ(fromBstr(text), QStringLiteral("Axis"));
    // Chart text names its operations differently, Caption and CharactersFont, but gives the same
    // kind of font object.
    ASSERT_EQ(chartText->get_CharactersFont(&font), S_OK);
    text = SysAllocString(u"Serif");
    EXPECT_EQ(font->put_Name(text), S_OK);
    SysFreeString(text);
    font->Release();
    chartText->Release();
    EXPECT_EQ(document->cellSelection().fontName, QStringLiteral("Serif"));

    // Selected shapes are what the selection reports then, without a workbook face.
    control::selectShapes(&window, {control::ShapeSpec()});
    long type = 0;
    current->get_Type(&type);
    // The expected number is computed for selected shapes, so it is none of the three workbook
    // kinds, although the chart text was selected just before.
    EXPECT_EQ(static_cast<unsigned>(type), codes::selectionTypeCode(codes::SelectionKindShapes, 0));
    IUnknown *face = nullptr;
    EXPECT_EQ(current->QueryInterface(IID_QirChartTextSelection, reinterpret_cast<void **>(&face)), E_NOINTERFACE);
    current->Release();
}

TEST_F(WorkbookTest, TheSpreadsheetFacesBelongToWorkbooksOnly)
{
    qirapi::Application *application = qirApplication();
    ASSERT_NE(application, nullptr);
    qirapi::Workbook *workbook = nullptr;
    EXPECT_EQ(application->get_ActiveWorkbook(&workbook), S_OK);
    ASSERT_NE(workbook, nullptr);
    workbook->Release();

    // The application interface stays valid after the document is closed. With no workbook left it
    // answers S_FALSE, which SUCCEEDED accepts as success, so callers have to check the pointer.
    khost::control::closeDocument(document);
    EXPECT_EQ(application->get_ActiveWorkbook(&workbook), S_FALSE);
    // The variable still held the released workbook, so null shows that the call clears its
    // result.
    EXPECT_EQ(workbook, nullptr);
    qirapi::Worksheet *sheet = nullptr;
    EXPECT_EQ(application->get_ActiveSheet(&sheet), S_FALSE);
    qirapi::Range *cell = nullptr;
    EXPECT_EQ(application->get_ActiveCell(&cell), S_FALSE);
    application->Release();

    // In another application neither the application nor a document has them.
    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    // The same query worked at the start of the test. Only the application name has changed since.
    EXPECT_EQ(qirApplication(), nullptr);
    KxDocument *text = control::openDocument(QStringLiteral("text"));
    IKDocument *object = nullptr;
    KxApplication::coreApplication()->get_ActiveDocument(&object);
    EXPECT_EQ(object->QueryInterface(IID_QirWorkbook, reinterpret_cast<void **>(&workbook)), E_NOINTERFACE);
    object->Release();
    oldapi::VmoSelection *current = selection();
    EXPECT_EQ(current->QueryInterface(IID_QirRange, reinterpret_cast<void **>(&cell)), E_NOINTERFACE);
    current->Release();
    // This second document was opened by the test itself, so the test closes it and TearDown has
    // nothing to do with it.
    control::closeDocument(text);
}

// Needs no fixture, because converting an address touches no document.
TEST(CellAddressTest, AddressesAndColumnLettersMatch)
{
    // Points hold the column as x and the row as y. Letters count in base 26 without a zero: AZ is
    // 26 + 26 = 52 and XFD is 24 * 676 + 6 * 26 + 4 = 16384, the last column.
    const QList<QPair<QString, QPoint>> cases{{QStringLiteral("A1"), {1, 1}},   {QStringLiteral("Z9"), {26, 9}},
                                              {QStringLiteral("AA1"), {27, 1}}, {QStringLiteral("AB3"), {28, 3}},
                                              {QStringLiteral("AZ2"), {52, 2}}, {QStringLiteral("XFD1048576"), {16384, 1048576}}};
    for (const auto &c : cases) {
        QPoint cell;
        ASSERT_TRUE(control::parseCellAddress(c.first, cell)) << c.first.toStdString();
        EXPECT_EQ(cell, c.second) << c.first.toStdString();
        // The way back takes the row first, so y comes before x.
        EXPECT_EQ(control::cellAddress(c.second.y(), c.second.x()), c.first);
    }
}

} // namespace
