/*
 * Drives the COM-style faces of text documents, presentations and workbooks and compares what they
 * return with the KxDocument behind them. The fixture sets the application name, opens a document
 * and makes its window current; a test then takes the document or view object from the core
 * application and queries it for the face it needs. Writes through a face must reach the document,
 * and undo must take back those made in a committed guard. The pointers handed out carry
 * references that the test has to release: several tests end by expecting no live objects, so a
 * single missed Release fails them.
 */
#include <gtest/gtest.h>

#include <kcoreapplication.h>
#include <kformattransguard.h>
#include <khost/control.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <kxdocumentcodes.h>
#include <kxdocumentfaces.h>
#include <kxobjectfactory.h>
#include <kxworkbook.h>
#include <vmodocproperties.h>
#include <vmoshapes.h>

#include <QCoreApplication>

namespace control = khost::control;
namespace codes = khost::codes;

namespace {

// Copies by the stored length, so the text may hold null characters, then frees the BSTR, which
// the caller must not touch again. A null BSTR gives an empty string, since SysStringLen returns 0
// for it.
QString take(BSTR text)
{
    const QString value =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(text), static_cast<int>(SysStringLen(text)));
    SysFreeString(text);
    return value;
}

// The caller owns the result. The tests free it as soon as the put call returns, because an input
// argument stays the property of the one who passed it.
BSTR bstr(const QString &text)
{
    return SysAllocStringLen(reinterpret_cast<const OLECHAR *>(text.utf16()), static_cast<UINT>(text.size()));
}

// Returns null if the object does not offer the face. Otherwise the pointer carries the reference
// that QueryInterface added, and the caller must release it. Face has to be the type that belongs
// to iid, since the cast checks nothing.
template <class Face> Face *query(IUnknown *object, const IID &iid)
{
    Face *face = nullptr;
    if (FAILED(object->QueryInterface(iid, reinterpret_cast<void **>(&face))))
        return nullptr;
    return face;
}

class DocumentFaces : public ::testing::Test
{
protected:
    // The name is set first because the document takes its kind from it on opening. A test may
    // call this again: the earlier document stays open, but the new one becomes the active one and
    // replaces the pointer kept here.
    void open(const char *application)
    {
        QCoreApplication::setApplicationName(QLatin1String(application));
        document = control::openDocument(QStringLiteral("doc"));
        control::setCurrentMainWindow(&window);
    }
    // Runs before the members are destroyed, so the window still exists when its selection is
    // cleared. The application name outlives the fixture and would otherwise reach the next test.
    void TearDown() override
    {
        control::clearShapeSelection(&window);
        control::setCurrentMainWindow(nullptr);
        QCoreApplication::setApplicationName(QString());
    }
    // Gives the object of whichever document is active at the call, which need not be the one in
    // the document member. The caller releases it.
    IKDocument *documentObject()
    {
        IKDocument *object = nullptr;
        KxApplication::coreApplication()->get_ActiveDocument(&object);
        return object;
    }
    IKView *view()
    {
        IKView *active = nullptr;
        KxApplication::coreApplication()->get_ActiveView(&active);
        return active;
    }

    // Members are destroyed in reverse order, so the window goes before the application it was
    // built under.
    KCoreApplication app;
    KxMainWindow window;
    // Not owned: the fixture never deletes it, and it must not be used once the document is
    // closed.
    KxDocument *document = nullptr;
};

TEST_F(DocumentFaces, EachDocumentShowsOnlyItsApplicationsFace)
{
    struct Case
    {
        const char *app;
        const IID *face;
    };
    const Case cases[] = {
        {"zolq", &IID_ZolqDocument}, {"vyp", &IID_VypDocument}, {"qir", &IID_QirDocumentSheet}};
    for (const Case &c : cases) {
        open(c.app);
        IKDocument *object = documentObject();
        for (const Case &other : cases) {
            // Asks each document for all three faces, nine pairs in total, of which only the three
            // matching ones may succeed.
            IUnknown *face = query<IUnknown>(object, *other.face);
            // Both pointers come from the same table, so comparing addresses is enough to tell
            // whether this is the document's own face.
            EXPECT_EQ(face != nullptr, other.face == c.face) << c.app;
            if (face)
                face->Release();
        }
        object->Release();
        control::closeDocument(document);
    }
    EXPECT_EQ(control::liveObjectModelObjects(), 0);
}

TEST_F(DocumentFaces, ParagraphsWithLevelsRangesAndTheirEnd)
{
    open("zolq");
    document->setParagraphs(
        {{QStringLiteral("Title"), 1}, {QStringLiteral("Body"), 0}, {QStringLiteral("Sub"), 2}});
    IKDocument *object = documentObject();
    auto *text = query<zolqapi::Document>(object, IID_ZolqDocument);
    ASSERT_NE(text, nullptr);
    zolqapi::Paragraphs *paragraphs = nullptr;
    ASSERT_EQ(text->get_Paragraphs(&paragraphs), S_OK);
    long count = 0;
    paragraphs->get_Count(&count);
    EXPECT_EQ(count, 3);
    zolqapi::Range *all = nullptr;
    paragraphs->get_Range(&all);
    long end = 0;
    all->get_End(&end);
    // The texts have 5 + 4 + 3 = 12 characters, and a mark follows each paragraph but the last: 12
    // + 2 = 14.
    EXPECT_EQ(end, 14);
    all->Release();

    zolqapi::Paragraph *paragraph = nullptr;
    ASSERT_EQ(paragraphs->get_First(&paragraph), S_OK);
    // A heading level of 0 in the model comes out as the code for body text, while 1 and 2 pass
    // through unchanged.
    const long levels[] = {1, codes::OutlineLevelBodyText, 2};
    const char *texts[] = {"Title\r", "Body\r", "Sub"};
    for (int i = 0; i < 3; ++i) {
        long level = 0;
        paragraph->get_OutlineLevel(&level);
        EXPECT_EQ(level, levels[i]) << i;
        zolqapi::Range *range = nullptr;
        paragraph->get_Range(&range);
        BSTR value = nullptr;
        range->get_Text(&value);
        EXPECT_EQ(take(value), QLatin1String(texts[i])) << i;
        range->Release();
        // Next is also called on the third paragraph. It then returns S_FALSE with no paragraph,
        // so the loop ends with a null pointer and nothing left to release.
        zolqapi::Paragraph *next = nullptr;
        const HRESULT hr = paragraph->Next(1, &next);
        EXPECT_EQ(hr, i < 2 ? S_OK : S_FALSE) << i;
        paragraph->Release();
        // The old paragraph is released only after Next has been called on it; the reference to
        // the new one passes to the loop variable.
        paragraph = next;
    }
    EXPECT_EQ(paragraph, nullptr);
    paragraphs->Release();
    text->Release();
    object->Release();
    EXPECT_EQ(control::liveObjectModelObjects(), 0);
}

TEST_F(DocumentFaces, TheTextSelectionWritesItsTextAndFontInTheUndoStep)
{
    open("zolq");
    document->setParagraphs({{QStringLiteral("one two"), 1}, {QStringLiteral("three"), 0}});
    KxTextSelection selection;
    // Positions 4 to 7, the end not included, cover "two" in "one two\rthree".
    selection.start = 4;
    selection.end = 7;
    document->setTextSelection(selection);
    IKDocument *object = documentObject();
    auto *text = query<zolqapi::Document>(object, IID_ZolqDocument);
    zolqapi::Selection *current = nullptr;
    ASSERT_EQ(text->get_Selection(&current), S_OK);
    {
        // Gathers the text and the font change into one undo step. The commit keeps them, and the
        // single undo below must take back both.
        KFormatTransGuard step(KxApplication::coreApplication(), QStringLiteral("Edit"));
        // Five characters replace three, so the selection should end at 4 + 5 = 9. The \r inside
        // splits the first paragraph, which makes three paragraphs out of two.
        BSTR replacement = bstr(QStringLiteral("2\rnew"));
        EXPECT_EQ(current->put_Text(replacement), S_OK);
        SysFreeString(replacement);
        zolqapi::Font *font = nullptr;
        ASSERT_EQ(current->get_Font(&font), S_OK);
        BSTR name = bstr(QStringLiteral("Serif"));
        font->put_Name(name);
        SysFreeString(name);
        font->Release();
        step.commit();
    }
    EXPECT_EQ(document->text(), QStringLiteral("one 2\rnew\rthree"));
    EXPECT_EQ(document->paragraphs().size(), 3);
    EXPECT_EQ(document->paragraphs().at(0).headingLevel, 1);
    EXPECT_EQ(document->textSelection().start, 4);
    EXPECT_EQ(document->textSelection().end, 9) << "the new text is selected";
    EXPECT_EQ(document->textSelection().fontName, QStringLiteral("Serif"));
    ASSERT_TRUE(document->undo());
    EXPECT_EQ(document->text(), QStringLiteral("one two\rthree"));
    // Undo restores the selection along with the text: its end is back at 7 and the font name is
    // gone.
    EXPECT_EQ(document->textSelection().end, 7);
    EXPECT_TRUE(document->textSelection().fontName.isEmpty());

    // The text is 13 characters long again after the undo, so 99 lies outside it while 10 is a
    // valid start.
    EXPECT_EQ(current->put_Start(99), E_INVALIDARG);
    EXPECT_EQ(current->put_Start(10), S_OK);
    EXPECT_EQ(document->textSelection().end, 10) << "the end follows a start moved past it";
    // The reverse case: an end set before the start of 10 pulls the start back to 2.
    EXPECT_EQ(current->put_End(2), S_OK);
    EXPECT_EQ(document->textSelection().start, 2);
    zolqapi::Range *range = nullptr;
    current->get_Range(&range);
    // The range stays tied to the selection, so moving its end is a change to the document's own
    // selection and not to a copy.
    range->put_End(6);
    EXPECT_EQ(document->textSelection().end, 6) << "the selection's range moves the selection";
    range->Release();
    current->Release();
    text->Release();
    object->Release();
}

TEST_F(DocumentFaces, TheViewOfTheActiveDocumentAndItsReadyState)
{
    open("zolq");
    IKDocument *object = documentObject();
    auto *source = query<IKDocumentView>(object, IID_IKDocumentView);
    ASSERT_NE(source, nullptr);
    IUnknown *viewObject = nullptr;
    ASSERT_EQ(source->get_View(&viewObject), S_OK);
    auto *stateSource = query<zolqapi::ViewStateSource>(viewObject, IID_ZolqViewStateSource);
    ASSERT_NE(stateSource, nullptr);
    zolqapi::ViewState *state = nullptr;
    stateSource->get_State(&state);
    long value = 0;
    EXPECT_EQ(state->get_Value(codes::ViewStateReady, &value), S_OK);
    EXPECT_EQ(value, 1);
    // The state object already held is read again and must show the new value, so it does not keep
    // the one from its creation.
    control::setDocumentViewReady(document, false);
    state->get_Value(codes::ViewStateReady, &value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(state->get_Value(2, &value), E_INVALIDARG);
    EXPECT_EQ(query<qirapi::View>(viewObject, IID_QirView), nullptr) << "not a workbook";
    state->Release();
    stateSource->Release();
    viewObject->Release();

    KxDocument *first = document;
    open("zolq");
    // Opening the second document made it active, and source still belongs to the first. S_FALSE
    // counts as success for SUCCEEDED, so a caller has to test the pointer or compare with S_OK.
    EXPECT_EQ(source->get_View(&viewObject), S_FALSE) << "the first document is no longer active";
    // The pointer was released above but not cleared, so a null here shows that the call itself
    // resets it.
    EXPECT_EQ(viewObject, nullptr);
    control::activateDocument(first);
    // The first document is active again at this point, which leaves the absent window as the sole
    // reason for the next S_FALSE.
    control::setCurrentMainWindow(nullptr);
    EXPECT_EQ(source->get_View(&viewObject), S_FALSE) << "no window";
    source->Release();
    object->Release();
}

TEST_F(DocumentFaces, SlidesOfTheViewAndOfTheSelection)
{
    open("vyp");
    document->addSlide();
    document->addSlide();
    document->addSlide();
    // The model counts slides from 0, the faces from 1: active slide 1 is the second slide and is
    // reported as index 2.
    document->setActiveSlide(1);
    IKView *active = view();
    // Queried from the view, the range covers all three slides, while its slide index is that of
    // the active one.
    auto *slides = query<vypapi::SlideRange>(active, IID_VypSlideRange);
    ASSERT_NE(slides, nullptr);
    long count = 0;
    long index = 0;
    slides->get_Count(&count);
    slides->get_SlideIndex(&index);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(index, 2);
    VARIANT third;
    VariantInit(&third);
    third.vt = VT_I4;
    third.lVal = 3;
    vypapi::Slide *slide = nullptr;
    ASSERT_EQ(slides->Item(third, &slide), S_OK);
    long number = 0;
    slide->get_SlideNumber(&number);
    EXPECT_EQ(number, 3);
    slide->Release();
    // One past the three slides; the variant is reused, with just its number changed.
    third.lVal = 4;
    EXPECT_EQ(slides->Item(third, &slide), E_INVALIDARG);
    slides->Release();

    oldapi::VmoSelection *selection = nullptr;
    active->get_Selection(&selection);
    // The same interface queried from the selection holds one slide only. Its item 1 is therefore
    // the first of that range, which is slide number 2 of the document.
    auto *held = query<vypapi::SlideRange>(selection, IID_VypSlideRange);
    ASSERT_NE(held, nullptr);
    held->get_Count(&count);
    EXPECT_EQ(count, 1);
    third.lVal = 1;
    ASSERT_EQ(held->Item(third, &slide), S_OK);
    slide->get_SlideNumber(&number);
    EXPECT_EQ(number, 2) << "the selection's slide is the active one";
    slide->Release();
    held->Release();
    selection->Release();
    active->Release();
    EXPECT_EQ(control::liveObjectModelObjects(), 0);
}

TEST_F(DocumentFaces, TheWorkbooksLayoutAreasAndPage)
{
    open("qir");
    // The layout and cell faces count from 0, so C50 is row 49 and column 2 in the calls below.
    control::selectCells(document, QStringLiteral("C50:D52"));
    IKView *active = view();
    auto *sheetView = query<qirapi::View>(active, IID_QirView);
    ASSERT_NE(sheetView, nullptr);
    qirapi::Layout *layout = nullptr;
    sheetView->get_Layout(&layout);
    float y = 0;
    float x = 0;
    layout->get_RowPosition(49, &y);
    layout->get_ColumnPosition(2, &x);
    EXPECT_EQ(y, 49 * codes::RowTwips);
    EXPECT_EQ(x, 2 * codes::ColumnTwips);
    // Changes both values in place. The x checked next is the column's position plus the page
    // margin, so the unconverted position is lost unless it is read before.
    layout->ConvertPoint(&x, &y);
    EXPECT_EQ(x, 2 * codes::ColumnTwips + codes::PageMarginTwips);
    long mode = 0;
    sheetView->get_Mode(&mode);
    EXPECT_EQ(mode, codes::ViewModeNormal);
    control::setSheetViewMode(document, codes::ViewModePage);
    sheetView->get_Mode(&mode);
    EXPECT_EQ(mode, codes::ViewModePage);
    layout->Release();
    sheetView->Release();
    active->Release();

    qirapi::Application *sheets = nullptr;
    KxApplication::coreApplication()->QueryInterface(IID_QirApplication, reinterpret_cast<void **>(&sheets));
    qirapi::Range *cell = nullptr;
    sheets->get_ActiveCell(&cell);
    // The cell is queried for its areas, and the areas object is kept through the change of
    // selection below.
    auto *areas = query<qirapi::RangeAreas>(cell, IID_QirRangeAreas);
    long count = 0;
    long row = 0;
    long column = 0;
    areas->get_Count(&count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(areas->get_Area(1, &row, &column), S_OK);
    EXPECT_EQ(row, 49);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(areas->get_Area(2, &row, &column), E_INVALIDARG);
    // With text selected, the areas object got before must count 0 instead of 1, so it follows the
    // selection as it is now.
    control::selectWorkbookText(document, codes::QirSelectionShapeText, QStringLiteral("t"));
    areas->get_Count(&count);
    EXPECT_EQ(count, 0) << "a text holds no cells";
    areas->Release();
    cell->Release();
    sheets->Release();

    IKDocument *object = documentObject();
    auto *sheet = query<qirapi::DocumentSheet>(object, IID_QirDocumentSheet);
    qirapi::SheetPage *page = nullptr;
    sheet->get_Page(&page);
    long number = 0;
    // Row index 49 has one full page of 45 rows before it, as 49 / 45 is 1 in whole numbers, and
    // pages count from 1: hence page 2.
    page->get_Number(0, &number);
    EXPECT_EQ(number, 2) << "row 50 lies on the second page of 45 rows";
    page->Release();
    // A named value set on the model must turn up as a custom property of the sheet's face.
    document->setNamedValue(QStringLiteral("ICV"), QStringLiteral("v"));
    oldapi::VmoDocumentProperties *properties = nullptr;
    ASSERT_EQ(sheet->get_CustomDocumentProperties(&properties), S_OK);
    properties->get_Count(&count);
    EXPECT_EQ(count, 1);
    properties->Release();
    sheet->Release();
    object->Release();
    EXPECT_EQ(control::liveObjectModelObjects(), 0);
}

TEST_F(DocumentFaces, TextRangesWriteBackWhereTheyBelong)
{
    open("vyp");
    document->addSlide();
    auto box = KxShapePtr::create();
    box->type = codes::ShapeTextBox;
    box->paragraphs = QStringList{QStringLiteral("old")};
    document->insertShape(0, box);
    IKView *active = view();
    oldapi::VmoShapes *shapes = nullptr;
    active->get_Shapes(&shapes);
    VARIANT first;
    VariantInit(&first);
    first.vt = VT_I4;
    first.lVal = 1;
    oldapi::VmoShape *shape = nullptr;
    shapes->Item(first, &shape);
    oldapi::VmoTextFrame *frame = nullptr;
    shape->get_TextFrame(&frame);
    oldapi::VmoTextRange *range = nullptr;
    frame->get_TextRange(&range);
    {
        // Text and word wrap are written through the same frame inside one committed step; the
        // undo below is checked on the text.
        KFormatTransGuard step(KxApplication::coreApplication(), QStringLiteral("Write"));
        BSTR text = bstr(QStringLiteral("new\rlines"));
        EXPECT_EQ(range->put_Text(text), S_OK);
        SysFreeString(text);
        EXPECT_EQ(frame->put_WordWrap(-1), S_OK);
        step.commit();
    }
    // The \r in the written text separates paragraphs, so one paragraph becomes two.
    EXPECT_EQ(box->paragraphs, (QStringList{QStringLiteral("new"), QStringLiteral("lines")}));
    EXPECT_EQ(box->options.value(codes::OptionWordWrap), -1);
    ASSERT_TRUE(document->undo());
    EXPECT_EQ(box->text(), QStringLiteral("old"));
    range->Release();
    frame->Release();
    shape->Release();
    shapes->Release();

    // From here on the text belongs to the window's selection and no longer to the box, though the
    // range variable is used again.
    control::selectText(&window, QStringLiteral("Sel"));
    oldapi::VmoSelection *selection = nullptr;
    active->get_Selection(&selection);
    selection->get_TextRange(&range);
    // Receives a range over just the appended part, not over the whole text. It can be read, but
    // writing to it gives E_NOTIMPL.
    oldapi::VmoTextRange *added = nullptr;
    BSTR more = bstr(QStringLiteral("ected"));
    EXPECT_EQ(range->InsertAfter(more, &added), S_OK);
    SysFreeString(more);
    BSTR value = nullptr;
    added->get_Text(&value);
    EXPECT_EQ(take(value), QStringLiteral("ected"));
    EXPECT_EQ(added->put_Text(nullptr), E_NOTIMPL) << "the appended part's range belongs to nothing";
    added->Release();
    range->Release();
    // The range is fetched anew from the selection, which shows that the insertion reached the
    // selection itself: "Sel" + "ected".
    selection->get_TextRange(&range);
    range->get_Text(&value);
    EXPECT_EQ(take(value), QStringLiteral("Selected"));
    range->Release();
    selection->Release();
    active->Release();
    EXPECT_EQ(control::liveShapeObjects(), 0);
}

} // namespace
