/*
 * Runs the helpers that let a task pane read and change the active document, for the word
 * processor "zolq", the presentation program "vyp" and the spreadsheet "qir". A test opens a
 * document, sets its selection through the control functions, calls the application's shared
 * helper instance with the document's object, and then looks at the model, the selection and the
 * undo steps. Reading must leave no undo step, and a successful insertion leaves one called
 * "Insert Text". Custom values and caret positions are also read through free functions that take
 * the document itself; the tests register the readers before using those.
 */
#include <gtest/gtest.h>

#include "kxqironlinetaskpanehelper.h"
#include "kxtaskpanesupport.h"
#include "kxvyponlinetaskpanehelper.h"
#include "kxzolqonlinetaskpanehelper.h"

#include "documenttestsupport.h"

#include <kformattransguard.h>
#include <kxdocumentcodes.h>
#include <kxdocumentfaces.h>
#include <kxobjectfactory.h>

namespace control = khost::control;
namespace codes = khost::codes;

namespace {

// Keeps the document's object for a test and cleans up after it, even when an assertion ended the
// test early.
class TaskPaneHelpers : public doctest::DocumentTest
{
protected:
    void TearDown() override
    {
        // Null when the test never asked for the object. It is released before the base class
        // tears down the document.
        if (m_object)
            m_object->Release();
        // The guard is one instance shared by the whole process. A transaction left open by a test
        // that stopped between begin and end would otherwise carry over into the next test.
        if (KFormatStaticTransGuard::instance()->isActive())
            control::endStaticTransaction();
        doctest::DocumentTest::TearDown();
    }
    // The active document's object, released at the end of the test.
    IKDocument *object()
    {
        // Created on first use and then kept, so later calls return the same object even if
        // another document has been opened since. Tests that open several documents therefore call
        // documentObject() and release the result themselves.
        if (!m_object)
            m_object = documentObject();
        return m_object;
    }
    void selectText(int start, int end)
    {
        // Starts from the current selection so that its font names and other values survive; just
        // the two ends change. The end is exclusive: 0 to 5 selects "Hello" in "Hello world".
        KxTextSelection selection = document->textSelection();
        selection.start = start;
        selection.end = end;
        document->setTextSelection(selection);
    }

private:
    IKDocument *m_object = nullptr;
};

// ---- The word processor ----

TEST_F(TaskPaneHelpers, TheWordProcessorsTextIsTheSelectionAndLeavesTheDocumentAsItWas)
{
    openDocument("zolq");
    KxZolqOnlineTaskPaneHelper *helper = KxZolqOnlineTaskPaneHelper::instance();
    // One character more than the 10,000 that are read at most.
    const QString body(10001, QLatin1Char('x'));
    document->setParagraphs({{QStringLiteral("Hello world"), 1}, {body, 0}});
    struct Case
    {
        const char *what;
        int start;
        int end;
        int length;
    };
    // The first paragraph takes 11 characters and its "\r" one more, so the long body starts at
    // position 12.
    const Case cases[] = {
        {"a short selection", 0, 5, 5},
        {"10,000 characters whole", 12, 12 + 10000, 10000},
        {"10,001 characters cut to 10,000", 12, 12 + 10001, 10000},
        {"nothing selected", 3, 3, 0},
    };
    for (const Case &c : cases) {
        selectText(c.start, c.end);
        // A value that is neither empty nor expected. With nothing selected the helper has to
        // write an empty string and still answer 0, not leave the variable alone.
        QString text = QStringLiteral("unset");
        EXPECT_EQ(helper->getText(object(), &text), 0) << c.what;
        EXPECT_EQ(text.size(), c.length) << c.what;
        // Reading the text must not move the selection. This matters most for the 10,001 character
        // case, where less is read than is selected.
        EXPECT_EQ(document->textSelection().start, c.start) << c.what;
        EXPECT_EQ(document->textSelection().end, c.end) << c.what << ": the range's end is back";
    }
    selectText(0, 5);
    QString hello;
    helper->getText(object(), &hello);
    EXPECT_EQ(hello, QStringLiteral("Hello"));
    EXPECT_EQ(document->text(), QStringLiteral("Hello world\r") + body);
    EXPECT_TRUE(document->undoStepNames().isEmpty());
}

TEST_F(TaskPaneHelpers, TheWordProcessorsTextNeedsAReadyView)
{
    openDocument("zolq");
    KxZolqOnlineTaskPaneHelper *helper = KxZolqOnlineTaskPaneHelper::instance();
    document->setParagraphs({{QStringLiteral("abc"), 0}});
    selectText(0, 3);
    QString text = QStringLiteral("kept");
    // The document and its selection are fine at this point; the view alone is not ready. The
    // helper answers 1 and leaves the caller's string untouched.
    control::setDocumentViewReady(document, false);
    EXPECT_EQ(helper->getText(object(), &text), 1);
    EXPECT_EQ(text, QStringLiteral("kept"));
    control::setDocumentViewReady(document, true);
    EXPECT_EQ(helper->getText(object(), &text), 0);
    EXPECT_EQ(text, QStringLiteral("abc"));
    EXPECT_EQ(helper->getText(nullptr, &text), 1);
    // Comes last because the view stays gone for the rest of the test.
    control::setCurrentMainWindow(nullptr);
    EXPECT_EQ(helper->getText(object(), &text), 1) << "no view";
}

TEST_F(TaskPaneHelpers, TheWordProcessorInsertsAfterTheSelectionInOneStep)
{
    openDocument("zolq");
    KxZolqOnlineTaskPaneHelper *helper = KxZolqOnlineTaskPaneHelper::instance();
    document->setParagraphs({{QStringLiteral("Hello world"), 0}});
    selectText(0, 5);
    bool keep = true;
    // "XY" goes in at the end of the selection, position 5, and does not replace "Hello". With
    // keep set, the new text from 5 to 7 becomes the selection, and both fonts are applied to it.
    EXPECT_EQ(helper->insertText(object(), QStringLiteral("XY"), keep, QStringLiteral("Latin"),
                                 QStringLiteral("East")),
              0);
    EXPECT_EQ(document->text(), QStringLiteral("HelloXY world")) << "the selected text stays";
    EXPECT_EQ(document->textSelection().start, 5);
    EXPECT_EQ(document->textSelection().end, 7) << "kept selected";
    EXPECT_EQ(document->textSelection().fontName, QStringLiteral("Latin"));
    EXPECT_EQ(document->textSelection().farEastFontName, QStringLiteral("East"));
    EXPECT_EQ(document->undoStepNames(), QStringList{QStringLiteral("Insert Text")});

    keep = false;
    // Continues from the selection 5 to 7, so "!" lands at 7 and the cursor ends at 8. The empty
    // Latin name must not clear the font set by the first insertion.
    EXPECT_EQ(helper->insertText(object(), QStringLiteral("!"), keep, QString(), QStringLiteral("Other")), 0);
    EXPECT_EQ(document->text(), QStringLiteral("HelloXY! world"));
    EXPECT_EQ(document->textSelection().start, 8);
    EXPECT_EQ(document->textSelection().end, 8) << "the cursor after the text";
    EXPECT_EQ(document->textSelection().fontName, QStringLiteral("Latin")) << "an empty name is left alone";
    EXPECT_EQ(document->textSelection().farEastFontName, QStringLiteral("Other"));
    // One undo removes the "!" and keeps "XY", so the two insertions are separate steps.
    ASSERT_TRUE(document->undo());
    EXPECT_EQ(document->text(), QStringLiteral("HelloXY world"));
    EXPECT_EQ(helper->insertText(nullptr, QStringLiteral("!"), keep, QString(), QString()), 1);
}

TEST_F(TaskPaneHelpers, InsideTheStaticTransactionTheInsertionOnlyRenamesIt)
{
    openDocument("zolq");
    document->setParagraphs({{QStringLiteral("ab"), 0}});
    // An empty selection at the end of "ab" is a plain cursor, and insertion works there as well.
    selectText(2, 2);
    ASSERT_TRUE(control::beginStaticTransaction(document, QStringLiteral("Outer")));
    bool keep = false;
    EXPECT_EQ(KxZolqOnlineTaskPaneHelper::instance()->insertText(object(), QStringLiteral("c"), keep,
                                                                 QString(), QString()),
              0);
    EXPECT_EQ(KFormatStaticTransGuard::instance()->stepName(), QStringLiteral("Insert Text"));
    EXPECT_TRUE(document->undoStepNames().isEmpty()) << "nothing committed yet";
    // The text changes at once although the step is still open; ending the transaction adds the
    // step to the undo list and does not insert again.
    EXPECT_EQ(document->text(), QStringLiteral("abc"));
    ASSERT_TRUE(control::endStaticTransaction());
    EXPECT_EQ(document->undoStepNames(), QStringList{QStringLiteral("Insert Text")});
}

TEST_F(TaskPaneHelpers, CustomValuesAndTheDownloadKeyInEveryApplication)
{
    struct Case
    {
        const char *app;
        // The answer for a null document differs: the word processor gives 1, the other two give
        // E_FAIL. Callers can rely on it being non-zero, not on one shared code.
        int noDocument;
    };
    const Case cases[] = {{"zolq", 1}, {"vyp", static_cast<int>(E_FAIL)}, {"qir", static_cast<int>(E_FAIL)}};
    // Done once before the loop; getDocCustomProperty is then called for documents of the three
    // applications in turn.
    fabro::registerOnlineTaskPaneReaders();
    for (const Case &c : cases) {
        openDocument(c.app);
        document->setNamedValue(QStringLiteral("VMOTemplateUUID"), QStringLiteral("uuid-1"));
        QString value = QStringLiteral("unset");
        EXPECT_EQ(getDocCustomProperty(document, QStringLiteral("VMOTemplateUUID"), value), 0) << c.app;
        EXPECT_EQ(value, QStringLiteral("uuid-1")) << c.app;
        // Set again because an unknown name is no error: the answer is 0 and the value becomes
        // empty. The code alone cannot tell an unknown name from an empty value.
        value = QStringLiteral("unset");
        EXPECT_EQ(getDocCustomProperty(document, QStringLiteral("missing"), value), 0) << c.app;
        EXPECT_EQ(value, QString()) << c.app;

        // Obtained for each application's own document. The fixture's object() would keep
        // returning the first one.
        IKDocument *objectOfApp = documentObject();
        KxOnlineTaskPaneHelper *helper = nullptr;
        int noDocument = 0;
        QString out;
        if (QLatin1String(c.app) == QLatin1String("zolq")) {
            helper = KxZolqOnlineTaskPaneHelper::instance();
            noDocument =
                KxZolqOnlineTaskPaneHelper::instance()->getDocCustomPropertyValue(nullptr, QString(), &out);
        } else if (QLatin1String(c.app) == QLatin1String("vyp")) {
            helper = KxVypOnlineTaskPaneHelper::instance();
            noDocument =
                KxVypOnlineTaskPaneHelper::instance()->getDocCustomPropertyValue(nullptr, QString(), &out);
        } else {
            helper = KxQirOnlineTaskPaneHelper::instance();
            noDocument =
                KxQirOnlineTaskPaneHelper::instance()->getDocCustomPropertyValue(nullptr, QString(), &out);
        }
        EXPECT_EQ(noDocument, c.noDocument) << c.app;
        // Called through the common base class, so the three applications must agree: no value, an
        // empty value and a null document all mean that there is no key.
        EXPECT_FALSE(helper->hasDownloadKey(objectOfApp)) << c.app;
        document->setNamedValue(QStringLiteral("VMODownloadKey"), QString());
        EXPECT_FALSE(helper->hasDownloadKey(objectOfApp)) << c.app << ": an empty key";
        document->setNamedValue(QStringLiteral("VMODownloadKey"), QStringLiteral("k"));
        EXPECT_TRUE(helper->hasDownloadKey(objectOfApp)) << c.app;
        EXPECT_FALSE(helper->hasDownloadKey(nullptr)) << c.app;
        // Released before its document is closed and the next application's document is opened.
        objectOfApp->Release();
        control::closeDocument(document);
    }
    // Counts over the whole loop, so a named value object left unreleased by any of the three
    // helpers shows up here.
    EXPECT_EQ(control::liveNamedValueObjects(), 0);
}

TEST_F(TaskPaneHelpers, TheWordProcessorsPositionIsTheSelectionsInformation)
{
    openDocument("zolq");
    fabro::registerOnlineTaskPaneReaders();
    KxTextSelection selection;
    // The position is taken from the selection's own information without rounding or conversion,
    // hence the fractions that would reveal either.
    selection.information.insert(codes::InformationHorizontalPosition, 90.5);
    selection.information.insert(codes::InformationVerticalPosition, 120.25);
    selection.information.insert(codes::InformationPage, 3);
    document->setTextSelection(selection);
    const KxCaretPosition position = activeDocCaretPosition(document);
    EXPECT_EQ(position.x, 90.5);
    EXPECT_EQ(position.y, 120.25);
    EXPECT_EQ(position.page, 3);
    control::setCurrentMainWindow(nullptr);
    // Page 0 marks a position that could not be found; real pages start at 1.
    EXPECT_EQ(activeDocCaretPosition(document).page, 0);
}

TEST_F(TaskPaneHelpers, DocumentRangesComeFromTheRangeFactory)
{
    openDocument("zolq");
    document->setParagraphs({{QStringLiteral("Hello"), 0}, {QStringLiteral("world"), 0}});
    KxZolqOnlineTaskPaneHelper *helper = KxZolqOnlineTaskPaneHelper::instance();
    zolqapi::Range *range = nullptr;
    // Counting "\r" as one character, positions 3 to 8 of "Hello\rworld" cover "lo", the paragraph
    // end and "wo". The range belongs to the caller and has to be released.
    ASSERT_EQ(helper->getDocumentRange(object(), 3, 8, &range, 0), S_OK);
    BSTR text = nullptr;
    range->get_Text(&text);
    // The length comes from the BSTR itself rather than from a search for a terminator. The caller
    // also owns the string and frees it.
    EXPECT_EQ(
        QString::fromUtf16(reinterpret_cast<const ushort *>(text), static_cast<int>(SysStringLen(text))),
        QStringLiteral("lo\rwo"));
    SysFreeString(text);
    range->Release();
    // The end 99 lies far past the two short paragraphs. The variable still holds the range
    // released above, so the failing call must overwrite it with null.
    EXPECT_EQ(helper->getDocumentRange(object(), 3, 99, &range, 0), E_INVALIDARG);
    EXPECT_EQ(range, nullptr);
    EXPECT_EQ(helper->getDocumentRange(nullptr, 0, 1, &range, 0), E_FAIL);
}

// ---- The presentation program ----

TEST_F(TaskPaneHelpers, ThePresentationsTextAndInsertionIntoIt)
{
    openDocument("vyp");
    KxVypOnlineTaskPaneHelper *helper = KxVypOnlineTaskPaneHelper::instance();
    document->addSlide();
    control::selectText(&window, QStringLiteral("Title"));
    QString text;
    EXPECT_EQ(helper->getText(object(), &text), 0);
    EXPECT_EQ(text, QStringLiteral("Title"));
    bool keep = false;
    // The text is added behind the selected "Title" and the selection then covers both, which is
    // why reading it again gives "Title two".
    EXPECT_EQ(helper->insertText(object(), QStringLiteral(" two"), keep, QString(), QString()), 0);
    EXPECT_EQ(helper->getText(object(), &text), 0);
    EXPECT_EQ(text, QStringLiteral("Title two"));
    EXPECT_EQ(document->undoStepNames(), QStringList{QStringLiteral("Insert Text")});
    ASSERT_TRUE(document->undo());
    helper->getText(object(), &text);
    EXPECT_EQ(text, QStringLiteral("Title"));
    EXPECT_TRUE(document->shapes(0).isEmpty()) << "no text box when text is selected";
}

TEST_F(TaskPaneHelpers, ThePresentationAddsATextBoxInTheMiddleOfTheSlide)
{
    struct Case
    {
        const char *what;
        QSizeF pageTwips;
        QRectF geometry;
    };
    // The box is 100 by 100 points and centred: (720 - 100) / 2 = 310 and (540 - 100) / 2 = 220.
    // When a side of the slide is 0 there is no middle to work out, and the box goes to the fixed
    // place 100, 100.
    const Case cases[] = {
        {"a 720 by 540 point slide", QSizeF(14400, 10800), QRectF(310, 220, 100, 100)},
        {"a slide without size", QSizeF(0, 10800), QRectF(100, 100, 100, 100)},
    };
    for (const Case &c : cases) {
        openDocument("vyp");
        document->addSlide();
        document->setPageSizeTwips(c.pageTwips);
        // Without a text or shape selection the insertion has no text to extend, so it adds a text
        // box to the slide.
        control::clearShapeSelection(&window);
        bool keep = false;
        // Each case opens a new document, so its object is fetched and released here instead of
        // through the fixture.
        IKDocument *objectOfSlide = documentObject();
        EXPECT_EQ(KxVypOnlineTaskPaneHelper::instance()->insertText(objectOfSlide, QStringLiteral("hi"), keep,
                                                                    QString(), QString()),
                  0)
            << c.what;
        objectOfSlide->Release();
        const QList<KxShapePtr> shapes = document->shapes(0);
        ASSERT_EQ(shapes.size(), 1) << c.what;
        EXPECT_EQ(shapes.first()->type, codes::ShapeTextBox) << c.what;
        EXPECT_EQ(shapes.first()->geometry, c.geometry) << c.what;
        EXPECT_EQ(shapes.first()->text(), QStringLiteral("hi")) << c.what;
        EXPECT_EQ(shapes.first()->options.value(codes::OptionWordWrap), -1) << c.what;
        EXPECT_EQ(document->undoStepNames(), QStringList{QStringLiteral("Insert Text")}) << c.what;
        control::closeDocument(document);
    }
    bool keep = false;
    EXPECT_EQ(KxVypOnlineTaskPaneHelper::instance()->insertText(nullptr, QStringLiteral("x"), keep, QString(),
                                                                QString()),
              1);
    // The insertion creates shape objects on its way to the new text box; none of them may outlive
    // the calls.
    EXPECT_EQ(control::liveShapeObjects(), 0);
}

// The shape belongs to no document yet. Callers insert it into a slide before they select it.
KxShapePtr shapeAt(const QRectF &geometry, const QVariantMap &tags = {})
{
    auto shape = KxShapePtr::create();
    shape->geometry = geometry;
    shape->tags = tags;
    return shape;
}

TEST_F(TaskPaneHelpers, ThePresentationsMaskIsTheOnlySelectedShapeWithTheMaskTag)
{
    openDocument("vyp");
    document->addSlide();
    struct Case
    {
        const char *what;
        QList<QVariantMap> tags;
        bool mask;
    };
    const QVariantMap background{{QStringLiteral("maskTag"), QStringLiteral("bgMask")}};
    const QVariantMap normal{{QStringLiteral("maskTag"), QStringLiteral("normalMask_pic")}};
    // "bgMasks" is refused, so the background tag must match as a whole and not just at its start.
    // Two masks together are refused although either would pass alone: the selection has to be
    // exactly one shape.
    const Case cases[] = {
        {"a background mask", {background}, true},
        {"a normal mask", {normal}, true},
        {"another tag value", {{{QStringLiteral("maskTag"), QStringLiteral("bgMasks")}}}, false},
        {"no tag", {QVariantMap()}, false},
        {"two masks", {background, normal}, false},
        {"nothing", {}, false},
    };
    KxVypOnlineTaskPaneHelper *helper = KxVypOnlineTaskPaneHelper::instance();
    for (const Case &c : cases) {
        QList<KxShapePtr> shapes;
        for (const QVariantMap &tags : c.tags) {
            shapes.append(shapeAt(QRectF(0, 0, 10, 10), tags));
            // Shapes of earlier cases stay on the slide. They do not disturb the result because
            // the test depends on the selection, which is replaced for each case.
            document->insertShape(0, shapes.last());
        }
        control::selectModelShapes(&window, document, shapes);
        EXPECT_EQ(helper->isSelectionMask(), c.mask) << c.what;
    }
    control::setCurrentMainWindow(nullptr);
    EXPECT_FALSE(helper->isSelectionMask()) << "no window";
}

TEST_F(TaskPaneHelpers, ThePresentationsPositionBesideTheSelection)
{
    openDocument("vyp");
    document->addSlide();
    document->addSlide();
    // Slides are counted from 0 here but reported from 1, so the second slide is expected as page
    // 2.
    document->setActiveSlide(1);
    fabro::registerOnlineTaskPaneReaders();
    struct Case
    {
        const char *what;
        QSizeF pageTwips;
        QRectF selected; // null: nothing selected
        double x;
        double y;
        int page;
    };
    const QSizeF slide(14400, 10800); // 720 by 540 points
    // The numbers fit a 72 by 72 point box. Beside the first selection x is its right edge, 100 +
    // 200 = 300, and y is its middle less half the box, 150 - 36 = 114. A right edge at 700 leaves
    // too little room, so y becomes the bottom edge, 200, with x at 0. The slide's middle is (720
    // - 72) / 2 = 324 and (540 - 72) / 2 = 234.
    const Case cases[] = {
        {"right of the selection at its middle", slide, QRectF(100, 100, 200, 100), 300, 114, 2},
        {"below it when the right edge is near", slide, QRectF(600, 100, 100, 100), 0, 200, 2},
        {"the middle when below has no room either", slide, QRectF(600, 480, 100, 40), 324, 234, 2},
        {"up from the bottom edge", slide, QRectF(100, 500, 100, 40), 200, 468, 2},
        {"above the top edge is the top", slide, QRectF(100, 0, 100, 20), 200, 0, 2},
        {"nothing selected: the middle", slide, QRectF(), 324, 234, 2},
        {"a slide of 100 by 60 points", QSizeF(2000, 1200), QRectF(10, 10, 10, 10), 0, 0, 0},
    };
    // The vertical limits work on the same box: a middle of 520 would give 484, which is held at
    // 540 - 72 = 468, and a middle of 10 would give -26, which is held at 0. The last slide is 60
    // points high, too low for the box, and the answer is the empty position with page 0.
    for (const Case &c : cases) {
        document->setPageSizeTwips(c.pageTwips);
        if (c.selected.isNull()) {
            control::clearShapeSelection(&window);
        } else {
            const KxShapePtr shape = shapeAt(c.selected);
            // Inserted into slide index 1, the active one, since the position is sought on the
            // slide in view.
            document->insertShape(1, shape);
            control::selectModelShapes(&window, document, {shape});
        }
        const KxCaretPosition position = activeDocCaretPosition(document);
        EXPECT_EQ(position.x, c.x) << c.what;
        EXPECT_EQ(position.y, c.y) << c.what;
        EXPECT_EQ(position.page, c.page) << c.what;
    }
}

// ---- The spreadsheet ----

TEST_F(TaskPaneHelpers, TheSpreadsheetsTextOfCellsAndTexts)
{
    openDocument("qir");
    KxQirOnlineTaskPaneHelper *helper = KxQirOnlineTaskPaneHelper::instance();
    control::setCells(document, 0, QStringLiteral("A1"),
                      {{1, 2.5, QStringLiteral("ab")}, {QStringLiteral("below")}});
    // The values are joined without a separator: 1, 2.5 and "ab" become "12.5ab". "below" sits in
    // the second row, outside the selected range, and must not appear.
    ASSERT_TRUE(control::selectCells(document, QStringLiteral("A1:C1")));
    QString text;
    EXPECT_EQ(helper->getText(object(), &text), 0);
    EXPECT_EQ(text, QStringLiteral("12.5ab"));

    ASSERT_TRUE(
        control::selectWorkbookText(document, codes::QirSelectionShapeText, QStringLiteral("Box text")));
    EXPECT_EQ(helper->getText(object(), &text), 0);
    EXPECT_EQ(text, QStringLiteral("Box text"));
    ASSERT_TRUE(control::selectWorkbookText(document, codes::QirSelectionChartText, QStringLiteral("Chart")));
    EXPECT_EQ(helper->getText(object(), &text), 0);
    EXPECT_EQ(text, QStringLiteral("Chart"));

    // Whole shapes are selected now, not the text within one. This fails with the caller's string
    // untouched, unlike a successful read, which replaces it.
    control::selectShapes(&window, {control::ShapeSpec()});
    text = QStringLiteral("kept");
    EXPECT_EQ(helper->getText(object(), &text), static_cast<int>(E_FAIL)) << "shapes have no text here";
    EXPECT_EQ(text, QStringLiteral("kept"));
    EXPECT_EQ(helper->getText(nullptr, &text), static_cast<int>(E_FAIL));
    EXPECT_TRUE(document->undoStepNames().isEmpty());
}

TEST_F(TaskPaneHelpers, TheSpreadsheetsCellWalkStopsPast300Characters)
{
    openDocument("qir");
    // Three cells of 200 characters: after the first the total is 200 and the walk goes on, after
    // the second it is 400 and the walk ends. Values are taken whole, so the result may run past
    // 300.
    const QString block(200, QLatin1Char('w'));
    control::setCells(document, 0, QStringLiteral("A1"), {{block, block, block}});
    control::selectCells(document, QStringLiteral("A1:C1"));
    QString text;
    EXPECT_EQ(KxQirOnlineTaskPaneHelper::instance()->getText(object(), &text), 0);
    EXPECT_EQ(text.size(), 400) << "the value that reaches 300 is the last one";

    // The visitor is called directly here to check single values. The calls share its text, so the
    // final string shows what the three of them added together.
    KxQirGetTextSheetEnumAcpt visitor;
    KxCellValue number;
    number.kind = codes::CellValueNumber;
    number.number = 1.0 / 3.0;
    EXPECT_EQ(visitor.Do(0, 0, &number), 0);
    // An empty cell may arrive as null; it adds nothing and the answer is 0, as for a number.
    EXPECT_EQ(visitor.Do(0, 1, nullptr), 0);
    KxCellValue boolean;
    boolean.kind = codes::CellValueBoolean;
    boolean.number = 1;
    EXPECT_EQ(visitor.Do(0, 2, &boolean), 0);
    EXPECT_EQ(visitor.text, QStringLiteral("0.333333")) << "six significant digits; booleans add nothing";
}

TEST_F(TaskPaneHelpers, TheSpreadsheetAppendsToTheCellButKeepsAFormula)
{
    openDocument("qir");
    KxQirOnlineTaskPaneHelper *helper = KxQirOnlineTaskPaneHelper::instance();
    control::setCells(document, 0, QStringLiteral("A1"), {{QStringLiteral("ab")}});
    control::setFormula(document, 0, QStringLiteral("B1"), QStringLiteral("=1+1"), 2);
    control::selectCells(document, QStringLiteral("A1"));
    bool keep = false;
    // "cd" is put behind the existing "ab", and the font goes to the cell in the same undo step.
    EXPECT_EQ(helper->insertText(object(), QStringLiteral("cd"), keep, QStringLiteral("Serif"), QString()),
              0);
    EXPECT_EQ(control::cellAt(document, 0, QStringLiteral("A1")).value.toString(), QStringLiteral("abcd"));
    EXPECT_EQ(control::cellAt(document, 0, QStringLiteral("A1")).fontName, QStringLiteral("Serif"));
    EXPECT_EQ(document->undoStepNames(), QStringList{QStringLiteral("Insert Text")});

    control::selectCells(document, QStringLiteral("B1"));
    // A formula cell is refused before anything is touched: the answer is 1, the font stays unset
    // and no second step appears. Appending to the formula or to its result 2 would both destroy
    // the calculation.
    EXPECT_EQ(helper->insertText(object(), QStringLiteral("x"), keep, QStringLiteral("Mono"), QString()), 1);
    const KxCell formula = control::cellAt(document, 0, QStringLiteral("B1"));
    EXPECT_EQ(formula.formula, QStringLiteral("=1+1"));
    EXPECT_TRUE(formula.fontName.isEmpty()) << "nothing changes";
    EXPECT_EQ(document->undoStepNames().size(), 1);

    // Text selected inside a shape goes another way than a cell: it is extended itself, and the
    // font is set on the selection.
    ASSERT_TRUE(control::selectWorkbookText(document, codes::QirSelectionShapeText, QStringLiteral("Box")));
    EXPECT_EQ(helper->insertText(object(), QStringLiteral("!"), keep, QStringLiteral("Sans"), QString()), 0);
    QString text;
    helper->getText(object(), &text);
    EXPECT_EQ(text, QStringLiteral("Box!"));
    EXPECT_EQ(document->cellSelection().fontName, QStringLiteral("Sans"));
    control::selectShapes(&window, {control::ShapeSpec()});
    EXPECT_EQ(helper->insertText(object(), QStringLiteral("!"), keep, QString(), QString()), 1);
    // One step from the cell and one from the shape text; the refused insertions into the formula
    // and the selected shape added none.
    EXPECT_EQ(document->undoStepNames().size(), 2);
}

TEST_F(TaskPaneHelpers, TheSpreadsheetsPositionFromTheLayout)
{
    openDocument("qir");
    fabro::registerOnlineTaskPaneReaders();
    struct Case
    {
        const char *what;
        const char *cell;
        long mode;
        double x;
        double y;
        int page;
    };
    // In these cases column A is 54 wide and a row 15 high, so B3 lies at 54 and 2 * 15 = 30. The
    // page layout adds 72 in both directions, giving 126 and 102. A46 has 45 rows above it, 45 *
    // 15 = 675, and lies on page 2; its y still counts from the top of the sheet, not of the page.
    const Case cases[] = {
        {"B3 in the normal view", "B3", codes::ViewModeNormal, 54, 30, 1},
        {"B3 in the page layout", "B3", codes::ViewModePage, 126, 102, 1},
        {"a cell on the second page", "A46", codes::ViewModeNormal, 0, 675, 2},
    };
    for (const Case &c : cases) {
        // The cell is selected before the view mode is set, and the position is then worked out
        // from both.
        control::selectCells(document, QLatin1String(c.cell));
        control::setSheetViewMode(document, c.mode);
        const KxCaretPosition position = activeDocCaretPosition(document);
        EXPECT_EQ(position.x, c.x) << c.what;
        EXPECT_EQ(position.y, c.y) << c.what;
        EXPECT_EQ(position.page, c.page) << c.what;
    }
    control::setCurrentMainWindow(nullptr);
    const KxCaretPosition noView = activeDocCaretPosition(document);
    EXPECT_EQ(noView.x, 0.0) << "without a view only the page is known";
    // A46 is still selected from the last case, so its page remains known although the coordinates
    // need a view.
    EXPECT_EQ(noView.page, 2);
    // Asked directly for a null document, the helper answers with page 0 instead of failing.
    EXPECT_EQ(KxQirOnlineTaskPaneHelper::instance()->getSelectionPosition(nullptr).page, 0);
}

} // namespace
